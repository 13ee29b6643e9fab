// How a click on a notification brings the program forward, chosen by the notification server that
// shows it (its name from GetServerInformation).
#pragma once

#include <string_view>

namespace kelto {

enum class ClickRoute {
    // The notification carries the default action: the server reports the click (ActionInvoked,
    // after ActivationToken where the server has one) and the program presents its window itself.
    default_action,
    // No default action: the server activates the application that sent the notification itself.
    server_activates_application,
};

// GNOME Shell 43 (Debian 12) sends ActionInvoked without an activation token, and a window that
// presents itself without one is refused the focus: the shell shows a "... is ready" banner
// instead. For a notification without a default action the shell activates the sender's
// application (found by the sender's process through its window tracker, or by the desktop-entry
// hint) and raises its window on its own authority, on Wayland and Xwayland alike; later shells,
// which do send a token, still do the same for such a notification (js/ui/notificationDaemon.js,
// `source.open()`). Every other server keeps the default action: Plasma sends a token with it, and
// X11 window managers accept a present without one.
constexpr ClickRoute click_route(std::string_view server_name) {
    return server_name == "gnome-shell" ? ClickRoute::server_activates_application
                                        : ClickRoute::default_action;
}

}  // namespace kelto
