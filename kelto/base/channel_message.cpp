#include "channel_message.hpp"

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
        while (at_ < text_.size() &&
               (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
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
            if (!escape(out)) {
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
        while (at_ < text_.size() &&
               std::string_view("0123456789.eE+-").find(text_[at_]) != std::string_view::npos) {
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
    // One escape after a backslash, appended to `out` in UTF-8; false when it is malformed.
    bool escape(std::string& out) {
        if (at_ >= text_.size()) {
            return false;
        }
        const char e = text_[at_++];
        const std::string_view simple = "\"\\/bfnrt";
        const std::string_view meaning = "\"\\/\b\f\n\r\t";
        if (const auto i = simple.find(e); i != std::string_view::npos) {
            out.push_back(meaning[i]);
            return true;
        }
        if (e != 'u') {
            return false;
        }
        const long unit = hex4();
        if (unit < 0) {
            return false;
        }
        auto cp = static_cast<char32_t>(unit);
        if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(at_, 2) == "\\u") {
            at_ += 2;
            const long low = hex4();
            if (low < 0) {
                return false;
            }
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
            } else {
                append_utf8(out, 0xFFFD);  // a lone high surrogate
                cp = static_cast<char32_t>(low);
            }
        }
        append_utf8(out, cp >= 0xD800 && cp <= 0xDFFF ? 0xFFFD : cp);
        return true;
    }

    // Four hexadecimal digits; -1 when they are not.
    long hex4() {
        if (at_ + 4 > text_.size()) {
            return -1;
        }
        long value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9') {
                value |= c - '0';
            } else if (c >= 'a' && c <= 'f') {
                value |= c - 'a' + 10;
            } else if (c >= 'A' && c <= 'F') {
                value |= c - 'A' + 10;
            } else {
                return -1;
            }
        }
        return value;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

// {"name": value, ...}; false when it is anything else.
bool read_args(Reader& in, CommandArgs& args) {
    if (!in.take('{')) {
        return false;
    }
    if (in.take('}')) {
        return true;
    }
    do {
        auto name = in.string();
        if (!name || !in.take(':')) {
            return false;
        }
        auto value = in.value();
        if (!value) {
            return false;
        }
        args.insert_or_assign(std::move(*name), std::move(*value));
    } while (in.take(','));
    return in.take('}');
}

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
                if (!read_args(in, message.call.args)) {
                    return std::nullopt;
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
