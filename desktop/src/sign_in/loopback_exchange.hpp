// The loopback HTTP exchange: one request read from a connection on the sign-in port, one answer
// written. The token comes from the request line; the headers say whether the request may deliver it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dovrenna {

inline constexpr std::size_t kReceiveBufferBytes = 8192;

// The confirmation page the browser shows after a successful sign-in (338 bytes of UTF-8).
extern const std::string_view kConfirmationPage;
// The full answers, headers included.
extern const std::string_view kConfirmationAnswer;
extern const std::string_view kEmptyAnswer;

// The decoded token that the request bytes carry in their request target, or nothing. A token counts
// only from the browser's own return to this port: the request names the port as its host
// ("127.0.0.1:<port>" or "localhost:<port>", once), and when the browser sends Fetch Metadata it is a
// top-level navigation (Sec-Fetch-Mode "navigate", Sec-Fetch-Dest "document"). Without these a page
// in the player's browser could plant a token of its own with an image or fetch(), or through a host
// name that it rebinds to 127.0.0.1.
std::optional<std::string> token_from_request(std::string_view received, std::uint16_t port);

// Whether the header lines of a request (the text after its request line) show the browser's
// top-level return to `port`, by the rules above.
bool from_the_browsers_return(std::string_view header_lines, std::uint16_t port);

// The request target: the second whitespace-separated word of the request line, if there is one.
std::optional<std::string_view> request_target(std::string_view request_text);

// The answer that goes with a request: the confirmation when it carried a token.
inline std::string_view answer_for(const std::optional<std::string>& token) {
    return token ? kConfirmationAnswer : kEmptyAnswer;
}

}  // namespace dovrenna
