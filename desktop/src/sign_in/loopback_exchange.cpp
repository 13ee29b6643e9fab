#include "loopback_exchange.hpp"

#include <algorithm>
#include <array>
#include <string>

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

namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) {
                   return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
               };
               return lower(x) == lower(y);
           });
}

// The header fields that decide, each with how often it came.
struct ReturnHeaders {
    std::optional<std::string_view> host, mode, dest;
    int host_count = 0, mode_count = 0, dest_count = 0;
};

void note_field(ReturnHeaders& fields, std::string_view line) {
    const auto colon = line.find(':');
    if (colon == std::string_view::npos) {
        return;
    }
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trimmed(line.substr(colon + 1));
    if (equal_ignoring_ascii_case(name, "Host")) {
        fields.host = value;
        ++fields.host_count;
    } else if (equal_ignoring_ascii_case(name, "Sec-Fetch-Mode")) {
        fields.mode = value;
        ++fields.mode_count;
    } else if (equal_ignoring_ascii_case(name, "Sec-Fetch-Dest")) {
        fields.dest = value;
        ++fields.dest_count;
    }
}

}  // namespace

bool from_the_browsers_return(std::string_view header_lines, std::uint16_t port) {
    ReturnHeaders fields;
    while (!header_lines.empty()) {
        const auto end = header_lines.find('\n');
        const std::string_view line = header_lines.substr(0, end);
        if (trimmed(line).empty()) {
            break;  // the end of the header section
        }
        note_field(fields, line);
        header_lines = end == std::string_view::npos ? std::string_view() : header_lines.substr(end + 1);
    }
    const std::string port_text = ":" + std::to_string(port);
    std::string numeric = "127.0.0.1";
    numeric += port_text;
    std::string named = "localhost";
    named += port_text;
    const bool host_ok = fields.host_count == 1 && (equal_ignoring_ascii_case(*fields.host, numeric) ||
                                                    equal_ignoring_ascii_case(*fields.host, named));
    const bool mode_ok = fields.mode_count == 0 || (fields.mode_count == 1 && *fields.mode == "navigate");
    const bool dest_ok = fields.dest_count == 0 || (fields.dest_count == 1 && *fields.dest == "document");
    return host_ok && mode_ok && dest_ok;
}

std::optional<std::string> token_from_request(std::string_view received, std::uint16_t port) {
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
    const auto line_end = std::string_view(text).find('\n');
    const std::string_view headers =
        line_end == std::string_view::npos ? std::string_view() : std::string_view(text).substr(line_end + 1);
    if (!from_the_browsers_return(headers, port)) {
        return std::nullopt;
    }
    return kelto::utf8_with_replacement(kelto::percent_decode(raw));
}

}  // namespace dovrenna
