#include "loopback_exchange.hpp"

#include <array>

#include "kelto/text.hpp"

namespace dovrenna {
namespace {

constexpr std::string_view kPage =
    "<!doctype html><html lang=pl><head><meta charset=utf-8><title>Dovrenna</title></head><body "
    "style=\"font-family:system-ui,sans-serif;background:#070b12;color:#dce6f2;text-align:center;padding-top:"
    "90px;margin:0\"><h2 style=\"color:#7fdca0\">Zalogowano \u2713</h2><p>Mo\u017cesz wr\u00f3ci\u0107 do "
    "aplikacji Dovrenna \u2014 ju\u017c jeste\u015b w grze.</p></body></html>";
static_assert(kPage.size() == 338);

constexpr std::string_view kHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 338\r\nConnection: "
    "close\r\n\r\n";

constexpr auto kAnswerStorage = [] {
    std::array<char, kHead.size() + kPage.size()> bytes{};
    std::size_t i = 0;
    for (char c : kHead) {
        bytes[i++] = c;
    }
    for (char c : kPage) {
        bytes[i++] = c;
    }
    return bytes;
}();

// Unicode White_Space, read from the start of `text`: its length in bytes, or 0.
std::size_t whitespace_length(std::string_view text) {
    if (text.empty()) {
        return 0;
    }
    const auto b0 = static_cast<unsigned char>(text[0]);
    if (b0 == ' ' || (b0 >= 0x09 && b0 <= 0x0D)) {
        return 1;
    }
    auto at = [&](std::size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
    if (b0 == 0xC2 && (at(1) == 0x85 || at(1) == 0xA0)) {
        return 2;  // U+0085, U+00A0
    }
    if (b0 == 0xE1 && at(1) == 0x9A && at(2) == 0x80) {
        return 3;  // U+1680
    }
    if (b0 == 0xE2 && at(1) == 0x80 &&
        ((at(2) >= 0x80 && at(2) <= 0x8A) || at(2) == 0xA8 || at(2) == 0xA9 || at(2) == 0xAF)) {
        return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
    }
    if (b0 == 0xE2 && at(1) == 0x81 && at(2) == 0x9F) {
        return 3;  // U+205F
    }
    if (b0 == 0xE3 && at(1) == 0x80 && at(2) == 0x80) {
        return 3;  // U+3000
    }
    return 0;
}

}  // namespace

const std::string_view kConfirmationPage = kPage;
const std::string_view kConfirmationAnswer(kAnswerStorage.data(), kAnswerStorage.size());
const std::string_view kEmptyAnswer = "HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n";

std::optional<std::string_view> request_target(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    // Walk the words; the text is valid UTF-8, so whitespace is recognised on code point boundaries.
    std::size_t i = 0;
    int word = 0;
    while (i < line.size()) {
        while (i < line.size()) {
            const std::size_t ws = whitespace_length(line.substr(i));
            if (ws == 0) {
                break;
            }
            i += ws;
        }
        if (i >= line.size()) {
            break;
        }
        const std::size_t start = i;
        while (i < line.size() && whitespace_length(line.substr(i)) == 0) {
            ++i;
        }
        if (++word == 2) {
            return line.substr(start, i - start);
        }
    }
    return std::nullopt;
}

std::optional<std::string> token_from_request(std::string_view received) {
    const std::string text = kelto::utf8_with_replacement(received);
    if (text.empty()) {
        return std::nullopt;
    }
    auto target = request_target(text);
    if (!target) {
        return std::nullopt;
    }
    constexpr std::string_view kMarker = "token=";
    const auto marker = target->find(kMarker);
    if (marker == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view raw = target->substr(marker + kMarker.size());
    raw = raw.substr(0, raw.find('&'));
    if (raw.empty()) {
        return std::nullopt;
    }
    return kelto::utf8_with_replacement(kelto::percent_decode(raw));
}

}  // namespace dovrenna
