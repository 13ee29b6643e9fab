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

BridgeDecision decide_navigation(std::string_view url, std::optional<std::string_view> query,
                                 std::string_view page_url, std::string_view service_origin) {
    const bool notify = url.find(kNotifyMarker) != std::string_view::npos;
    const bool sign_in = !notify && url.find(kSignInMarker) != std::string_view::npos;
    if (!notify && !sign_in) {
        return {};
    }
    // Other sites can be shown in the window too; they must not raise notifications under the
    // product's name or start sign-ins that would hand them the token.
    const auto page_origin = kelto::origin_of(page_url);
    const auto service = kelto::origin_of(service_origin);
    if (!page_origin || !service || *page_origin != *service) {
        return {BridgeDecision::Action::cancel_only, {}};
    }
    if (notify) {
        return {BridgeDecision::Action::notify, notify_request_from_query(query)};
    }
    return {BridgeDecision::Action::sign_in, {}};
}

}  // namespace dovrenna
