// What the navigation hook does with a URL: a pure decision, kept apart from the threads it starts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// Decides what to do with a navigation to `url` (with its `query`) while the web view shows `page_url`.
// Only pages of `service_origin` may use the bridge; from any other page a bridge URL is cancelled and
// nothing else happens.
BridgeDecision decide_navigation(std::string_view url, std::optional<std::string_view> query,
                                 std::string_view page_url, std::string_view service_origin);

}  // namespace dovrenna
