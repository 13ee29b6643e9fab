#include "kelto/channel_message.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "kelto/text.hpp"

namespace kelto {
namespace {

// A reader for the JSON subset of the channel: objects only at the top and for "args".
class Reader {
  public:
    explicit Reader(std::string_view text) : text_(text) {}

    void space() {
        while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
            ++at_;
        }
    }
    bool take(char c) {
        space();
        if (at_ < text_.size() && text_[at_] == c) {
            ++at_;
            return true;
        }
        return false;
    }
    bool take_word(std::string_view word) {
        space();
        if (text_.substr(at_, word.size()) == word) {
            at_ += word.size();
            return true;
        }
        return false;
    }
    bool done() {
        space();
        return at_ == text_.size();
    }
    char peek() {
        space();
        return at_ < text_.size() ? text_[at_] : '\0';
    }

    std::optional<std::string> string() {
        if (!take('"')) {
            return std::nullopt;
        }
        std::string out;
        while (at_ < text_.size()) {
            const char c = text_[at_++];
            if (c == '"') {
                return utf8_with_replacement(out) == out ? std::optional(out) : std::nullopt;
            }
            if (static_cast<unsigned char>(c) < 0x20) {
                return std::nullopt;
            }
            if (c != '\\') {
                out.push_back(c);
                continue;
            }
            if (at_ >= text_.size()) {
                return std::nullopt;
            }
            const char e = text_[at_++];
            switch (e) {
                case '"': out.push_back('"'); break;
                case '\\': out.push_back('\\'); break;
                case '/': out.push_back('/'); break;
                case 'b': out.push_back('\b'); break;
                case 'f': out.push_back('\f'); break;
                case 'n': out.push_back('\n'); break;
                case 'r': out.push_back('\r'); break;
                case 't': out.push_back('\t'); break;
                case 'u': {
                    auto unit = hex4();
                    if (!unit) {
                        return std::nullopt;
                    }
                    char32_t cp = *unit;
                    if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
                        at_ += 2;
                        auto low = hex4();
                        if (!low) {
                            return std::nullopt;
                        }
                        if (*low >= 0xDC00 && *low <= 0xDFFF) {
                            cp = 0x10000 + ((cp - 0xD800) << 10) + (*low - 0xDC00);
                        } else {
                            append_utf8(out, 0xFFFD);  // a lone high surrogate
                            cp = *low;
                        }
                    }
                    append_utf8(out, cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp);
                    break;
                }
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

    std::optional<double> number() {
        space();
        const std::size_t start = at_;
        if (at_ < text_.size() && text_[at_] == '-') {
            ++at_;
        }
        while (at_ < text_.size() && std::string_view("0123456789.eE+-").find(text_[at_]) != std::string_view::npos) {
            ++at_;
        }
        if (at_ == start) {
            return std::nullopt;
        }
        const std::string digits(text_.substr(start, at_ - start));
        char* end = nullptr;
        const double value = std::strtod(digits.c_str(), &end);
        if (end != digits.c_str() + digits.size() || !std::isfinite(value)) {
            return std::nullopt;
        }
        return value;
    }

    std::optional<ArgValue> value() {
        switch (peek()) {
            case '"':
                if (auto s = string()) {
                    return ArgValue(*s);
                }
                return std::nullopt;
            case 't':
                return take_word("true") ? std::optional(ArgValue(true)) : std::nullopt;
            case 'f':
                return take_word("false") ? std::optional(ArgValue(false)) : std::nullopt;
            case 'n':
                return take_word("null") ? std::optional(ArgValue(std::monostate{})) : std::nullopt;
            case '[': {
                take('[');
                std::vector<std::string> items;
                if (take(']')) {
                    return ArgValue(items);
                }
                do {
                    auto item = string();
                    if (!item) {
                        return std::nullopt;
                    }
                    items.push_back(std::move(*item));
                } while (take(','));
                return take(']') ? std::optional(ArgValue(std::move(items))) : std::nullopt;
            }
            default:
                if (auto n = number()) {
                    return ArgValue(*n);
                }
                return std::nullopt;
        }
    }

  private:
    std::optional<char32_t> hex4() {
        if (at_ + 4 > text_.size()) {
            return std::nullopt;
        }
        char32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= static_cast<char32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                value |= static_cast<char32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                value |= static_cast<char32_t>(c - 'A' + 10);
            } else {
                return std::nullopt;
            }
        }
        return value;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace

std::optional<ChannelMessage> parse_channel_message(std::string_view json) {
    Reader in(json);
    ChannelMessage message;
    bool have_id = false;
    bool have_cmd = false;
    if (!in.take('{')) {
        return std::nullopt;
    }
    if (!in.take('}')) {
        do {
            auto key = in.string();
            if (!key || !in.take(':')) {
                return std::nullopt;
            }
            if (*key == "id") {
                auto id = in.number();
                if (!id) {
                    return std::nullopt;
                }
                message.id = *id;
                have_id = true;
            } else if (*key == "cmd") {
                auto cmd = in.string();
                if (!cmd) {
                    return std::nullopt;
                }
                message.call.name = std::move(*cmd);
                have_cmd = true;
            } else if (*key == "args") {
                if (!in.take('{')) {
                    return std::nullopt;
                }
                if (!in.take('}')) {
                    do {
                        auto name = in.string();
                        if (!name || !in.take(':')) {
                            return std::nullopt;
                        }
                        auto value = in.value();
                        if (!value) {
                            return std::nullopt;
                        }
                        message.call.args.insert_or_assign(std::move(*name), std::move(*value));
                    } while (in.take(','));
                    if (!in.take('}')) {
                        return std::nullopt;
                    }
                }
            } else {
                return std::nullopt;
            }
        } while (in.take(','));
        if (!in.take('}')) {
            return std::nullopt;
        }
    }
    if (!in.done() || !have_id || !have_cmd) {
        return std::nullopt;
    }
    return message;
}

std::string channel_reply(double id, const CommandResult& result) {
    char number[32];
    std::snprintf(number, sizeof number, "%.17g", id);
    if (result) {
        return std::string("{\"id\":") + number + ",\"ok\":true,\"value\":" + *result + "}";
    }
    return std::string("{\"id\":") + number + ",\"ok\":false,\"error\":" + json_string(result.error()) + "}";
}

}  // namespace kelto
