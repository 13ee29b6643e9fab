// The page's way in: navigations of window `main` whose URL carries a bridge marker are cancelled
// and turned into work for a worker thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "bridge_decision.hpp"
#include "kelto/shell.hpp"

namespace dovrenna {

// The hook installed on window `main`. It owns `shell` and gives each worker a clone of it.
kelto::NavigationHook make_navigation_hook(kelto::ShellHandle shell, std::string service_origin);

// The new-window hook of window `main`: links the player opens from the service's pages go to the
// default browser (through `shell`, which the hook does not keep alive); nothing else opens anywhere.
kelto::NewWindowHook make_new_window_hook(const kelto::ShellHandle& shell, std::string service_origin);

}  // namespace dovrenna
