#include "bridge_decision.hpp"

#include "kelto/text.hpp"
#include "kelto/url.hpp"
#include "product.hpp"

namespace dovrenna {

NotifyRequest notify_request_from_query(std::optional<std::string_view> query) {
    NotifyRequest request{std::string(kProductName), std::string()};
    if (!query) {
        return request;
    }
    for (auto& [name, value] : kelto::parse_form_urlencoded(*query)) {
        if (name == "t") {
            request.title = std::move(value);
        } else if (name == "b") {
            request.body = std::move(value);
        }
    }
    return request;
}

namespace {

bool on_service_origin(std::string_view page_url, std::string_view service_origin) {
    const auto page_origin = kelto::origin_of(page_url);
    const auto service = kelto::origin_of(service_origin);
    return page_origin && service && *page_origin == *service;
}

// Whether a document of the service started the navigation: the engine vouches for the top frame,
// or the Referer names the service origin. A service that sends `Referrer-Policy: origin` or
// `strict-origin` cuts every Referer down to its origin, which the engine can no longer match with
// the page; a document of the service is trusted all the same (a frame of the service's own origin
// could script the top page anyway), and a foreign frame's Referer always names its own origin. No
// Referer at all (`no-referrer`) fails closed.
bool started_on_service(const kelto::Navigation& navigation, std::string_view service_origin) {
    return navigation.top_frame ||
           (!navigation.referrer.empty() && on_service_origin(navigation.referrer, service_origin));
}

}  // namespace

BridgeDecision decide_navigation(const kelto::Navigation& navigation, std::string_view service_origin) {
    const std::string_view url = navigation.url;
    const bool notify = url.find(kNotifyMarker) != std::string_view::npos;
    const bool sign_in = !notify && url.find(kSignInMarker) != std::string_view::npos;
    if (!notify && !sign_in) {
        return {};
    }
    // Other sites can be shown in the window, in a frame of the service's page, or reached through a
    // link that redirects: none of them may raise notifications under the product's name or start
    // sign-ins that would hand them the token.
    if (!started_on_service(navigation, service_origin) || navigation.redirect ||
        !on_service_origin(navigation.page_url, service_origin)) {
        return {BridgeDecision::Action::cancel_only, {}};
    }
    if (notify) {
        return {BridgeDecision::Action::notify, notify_request_from_query(navigation.query)};
    }
    return {BridgeDecision::Action::sign_in, {}};
}

bool opens_in_default_browser(const kelto::NewWindowRequest& request, std::string_view service_origin) {
    if (!request.user_gesture || !on_service_origin(request.page_url, service_origin)) {
        return false;
    }
    const auto target = kelto::Url::parse(request.url);
    return target && (target->scheme() == "http" || target->scheme() == "https");
}

}  // namespace dovrenna
