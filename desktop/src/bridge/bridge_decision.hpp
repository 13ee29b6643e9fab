// What the navigation hook does with a URL: a pure decision, kept apart from the threads it starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kelto/shell.hpp"
#include "notifications/notify_request.hpp"

namespace dovrenna {

inline constexpr std::string_view kNotifyMarker = "__app_notify";
inline constexpr std::string_view kSignInMarker = "__app_google";

struct BridgeDecision {
    enum class Action {
        proceed,      // not a bridge URL: let it load
        notify,       // cancel, show `request`
        sign_in,      // cancel, start a sign-in
        cancel_only,  // a bridge URL from a page that may not use the bridge: cancel, do nothing
    };
    Action action = Action::proceed;
    NotifyRequest request;  // filled for `notify`
};

// The notification request that a bridge URL's query describes.
NotifyRequest notify_request_from_query(std::optional<std::string_view> query);

// Decides what to do with a navigation of window `main`. Only navigations started by a document of
// `service_origin` (the top frame's own, or with a Referer of that origin), not reached by a
// redirect, while the page is on `service_origin`, may use the bridge; every other navigation to a
// bridge URL is cancelled and nothing else happens.
BridgeDecision decide_navigation(const kelto::Navigation& navigation, std::string_view service_origin);

// Whether a page's request for a new window opens `url` in the player's default browser: only from a
// page of `service_origin`, only when the player started it, only for http: and https:. Anything
// else is dropped.
bool opens_in_default_browser(const kelto::NewWindowRequest& request, std::string_view service_origin);

}  // namespace dovrenna
