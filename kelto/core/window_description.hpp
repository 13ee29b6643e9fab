// A window as the program describes it through WindowBuilder, as the backend receives it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kelto/commands.hpp"
#include "kelto/shell.hpp"
#include "kelto/url.hpp"

namespace kelto::detail {

// Answers a call of the internal channel; `page_url` is the calling page. UI thread.
using CommandHandler = std::function<CommandResult(std::string_view page_url, const CommandCall& call)>;

struct WindowDescription {
    std::string label;
    Url content;
    std::string title;
    LogicalSize inner{800, 600};
    std::optional<LogicalSize> min_inner;
    bool resizable = true;
    bool centered = false;
    std::optional<std::string> user_agent;
    NavigationHook navigation_hook;
    NewWindowHook new_window_hook;
    std::optional<std::string> offline_page;  // a built-in file's key
    bool browser_keys = false;
    bool active_in_background = false;
    // Filled by WindowBuilder::build(): the facilities' scripts, and the answer to the internal
    // channel's calls.
    std::vector<PageScript> page_scripts;
    CommandHandler command_handler;
};

}  // namespace kelto::detail
