// Byte and text helpers shared by the URL, request and path rules. All pure.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelto {

// Decodes `bytes` as UTF-8, replacing every maximal invalid subsequence with U+FFFD (the decoder of
// the WHATWG Encoding Standard). The result is valid UTF-8.
std::string utf8_with_replacement(std::string_view bytes);

// Appends code point `cp` to `out` in UTF-8.
void append_utf8(std::string& out, char32_t cp);

// UTF-16 to UTF-8, every unpaired surrogate replaced by U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// UTF-8 to UTF-16 (for the wide-character calls of Windows); invalid sequences become U+FFFD first.
std::u16string utf8_to_utf16(std::string_view text);

// Percent-decodes into bytes: "%" followed by two hexadecimal digits becomes that byte; every other
// byte, including a "%" that does not start such an escape, is copied unchanged. "+" stays "+".
std::string percent_decode(std::string_view text);

// The application/x-www-form-urlencoded parser of the WHATWG URL Standard: split at "&", skip empty
// pieces, split each at its first "=", "+" to space, percent-decode, UTF-8 decode with U+FFFD.
std::vector<std::pair<std::string, std::string>> parse_form_urlencoded(std::string_view input);

}  // namespace kelto
