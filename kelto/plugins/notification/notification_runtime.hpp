// The facility's platform part, one per backend (libnotify, Windows toasts), and the pure pieces
// they compose notifications with.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "kelto/error.hpp"

namespace kelto {

// What the platform layer receives for one notification.
struct NotificationContent {
    std::string app_id;
    std::string app_name;
    std::string title;
    std::string body;
    std::string icon_path;  // empty: no icon
    // Called on a thread of the platform (not the UI thread) when the player clicks the notification,
    // with the activation token that the notification server gave with the click (empty when none);
    // may be empty.
    std::function<void(std::string activation_token)> on_click;
};

class NotificationRuntime {
  public:
    virtual ~NotificationRuntime() = default;
    // Any thread; must not block on the display.
    virtual Result<void> enqueue(NotificationContent content) = 0;
};
std::unique_ptr<NotificationRuntime> make_notification_runtime();

// The XML of a Windows toast with a title and a body: ToastGeneric, silent, short, no image, no
// actions; both texts escaped so that they show as typed. A click opens `launch` (the program's
// activation URI) by protocol activation.
std::string toast_xml(std::string_view title, std::string_view body, std::string_view launch);

// Escapes &, <, >, " and ' as XML entities (also right for Pango markup).
std::string escape_markup(std::string_view text);

}  // namespace kelto
