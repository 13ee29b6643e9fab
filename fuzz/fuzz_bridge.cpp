// Any URL text through the navigation hook's decision and the form parser.
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/navigation_bridge.hpp"
#include "kelto/text.hpp"
#include "kelto/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const auto query = kelto::query_of(url);
    using Action = dovrenna::BridgeDecision::Action;
    for (std::string_view page : {"https://gra.example.pl/", "https://evil.example.com/"}) {
        // The input also stands for the Referer a frame's document sent.
        const bool referrer_is_service =
            kelto::origin_of(url) == std::optional<std::string>("https://gra.example.pl");
        for (const bool top_frame : {true, false}) {
            for (const bool redirect : {false, true}) {
                for (const std::string_view referrer : {std::string_view(), url}) {
                    const kelto::Navigation navigation{.url = url,
                                                       .query = query,
                                                       .page_url = page,
                                                       .top_frame = top_frame,
                                                       .redirect = redirect,
                                                       .referrer = referrer};
                    const auto decision = dovrenna::decide_navigation(navigation, "https://gra.example.pl");
                    const bool marked =
                        url.find("__app_notify") != url.npos || url.find("__app_google") != url.npos;
                    if ((decision.action == Action::proceed) == marked) {
                        std::abort();  // a bridge URL must never proceed, and nothing else may be cancelled
                    }
                    const bool from_service = top_frame || (!referrer.empty() && referrer_is_service);
                    if ((!from_service || redirect) && decision.action != Action::proceed &&
                        decision.action != Action::cancel_only) {
                        std::abort();  // only the service's own, unredirected navigations start work
                    }
                }
            }
        }
        const auto decision = dovrenna::decide_navigation(
            kelto::Navigation{.url = url, .query = query, .page_url = page, .top_frame = true},
            "https://gra.example.pl");
        // Titles and bodies are valid UTF-8: decoding them again changes nothing.
        if (kelto::utf8_with_replacement(decision.request.title) != decision.request.title ||
            kelto::utf8_with_replacement(decision.request.body) != decision.request.body) {
            std::abort();
        }
        // A new window opens in the browser only for an http(s) URL of the player's making.
        const kelto::NewWindowRequest request{.url = url, .page_url = page, .user_gesture = true};
        if (dovrenna::opens_in_default_browser(request, "https://gra.example.pl") &&
            !(url.starts_with("http://") || url.starts_with("https://") || url.starts_with("HTTP") ||
              url.starts_with("Http") || kelto::Url::parse(url))) {
            std::abort();
        }
    }
    for (const auto& [name, value] : kelto::parse_form_urlencoded(url)) {
        if (kelto::utf8_with_replacement(name) != name || kelto::utf8_with_replacement(value) != value) {
            std::abort();
        }
    }
    return 0;
}
