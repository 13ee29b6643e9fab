// Any URL text through the navigation hook's decision and the form parser.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bridge/navigation_bridge.hpp"
#include "kelto/text.hpp"
#include "kelto/url.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view url(reinterpret_cast<const char*>(data), size);
    const auto query = kelto::query_of(url);
    for (std::string_view page : {"https://gra.example.pl/", "https://evil.example.com/"}) {
        const auto decision = dovrenna::decide_navigation(url, query, page, "https://gra.example.pl");
        const bool marked = url.find("__app_notify") != url.npos || url.find("__app_google") != url.npos;
        if ((decision.action == dovrenna::BridgeDecision::Action::proceed) == marked) {
            std::abort();  // a bridge URL must never proceed, and nothing else may be cancelled
        }
        // Titles and bodies are valid UTF-8: decoding them again changes nothing.
        if (kelto::utf8_with_replacement(decision.request.title) != decision.request.title ||
            kelto::utf8_with_replacement(decision.request.body) != decision.request.body) {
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
