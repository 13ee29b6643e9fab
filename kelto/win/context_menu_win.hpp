// The runtime's context menu, trimmed to what a game page needs: editing and links.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host_state_win.hpp"

namespace kelto::win {

// Runtimes before 101 have no ContextMenuRequested: nothing is added, and their menu stays as it is.
std::optional<EventRegistration> add_context_menu(abi::ICoreWebView2& web_view);

// One entry of a context menu as the runtime names it: its English name in lower camel case ("copy",
// "saveAs") and its COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND.
struct MenuEntry {
    std::string name;
    int kind = 0;
};

// Which entries of the runtime's context menu stay: the editing entries and the link entries (and
// "Inspect" when `developer_tools`), and the separators between kept entries (none first or last,
// never two in a row). Unknown names go.
std::vector<bool> kept_menu_entries(const std::vector<MenuEntry>& entries, bool developer_tools);

}  // namespace kelto::win
