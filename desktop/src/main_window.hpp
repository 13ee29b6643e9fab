#pragma once

#include <string>
#include <string_view>

#include "kelto/shell.hpp"

namespace dovrenna {

// Creates window `main` on the root of `service_origin`, with the navigation hook installed on its web
// view, and `new_window_hook` for the page's requests for new windows. Runs on the UI thread from the
// setup hook.
kelto::Result<kelto::Window> create_main_window(const kelto::ShellHandle& shell,
                                                std::string_view service_origin, kelto::NavigationHook hook,
                                                kelto::NewWindowHook new_window_hook);

}  // namespace dovrenna
