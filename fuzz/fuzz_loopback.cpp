// Arbitrary bytes as the one receive of the loopback exchange.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kelto/text.hpp"
#include "sign_in/loopback_exchange.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > dovrenna::kReceiveBufferBytes) {
        return -1;  // one receive never holds more
    }
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    constexpr std::uint16_t kPort = 4711;
    const auto token = dovrenna::token_from_request(received, kPort);
    const std::string text = kelto::utf8_with_replacement(received);
    const auto target = dovrenna::request_target(text);
    bool has_value = false;
    if (target) {
        const auto marker = target->find("token=");
        has_value =
            marker != std::string_view::npos && marker + 6 < target->size() && (*target)[marker + 6] != '&';
    }
    // A token needs a value in the request line and the headers of the browser's return.
    const auto line_end = std::string_view(text).find('\n');
    const bool from_browser =
        line_end != std::string_view::npos &&
        dovrenna::from_the_browsers_return(std::string_view(text).substr(line_end + 1), kPort);
    if (token.has_value() != (has_value && from_browser) || (token && token->empty())) {
        std::abort();
    }
    const auto answer = dovrenna::answer_for(token);
    if (answer != dovrenna::kConfirmationAnswer && answer != dovrenna::kEmptyAnswer) {
        std::abort();
    }
    if (token && kelto::utf8_with_replacement(*token) != *token) {
        std::abort();
    }
    return 0;
}
