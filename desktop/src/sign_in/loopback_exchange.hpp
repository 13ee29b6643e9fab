// The loopback HTTP exchange: one request read from a connection on the sign-in port, one answer
// written. Only the request line is examined.
#pragma once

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

// The decoded token that the request bytes carry in their request target, or nothing.
std::optional<std::string> token_from_request(std::string_view received);

// The request target: the second whitespace-separated word of the request line, if there is one.
std::optional<std::string_view> request_target(std::string_view request_text);

// The answer that goes with a request: the confirmation when it carried a token.
inline std::string_view answer_for(const std::optional<std::string>& token) {
    return token ? kConfirmationAnswer : kEmptyAnswer;
}

}  // namespace dovrenna
