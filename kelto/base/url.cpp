#include "kelto/url.hpp"

#include <algorithm>
#include <charconv>

namespace kelto {
namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

bool valid_scheme(std::string_view scheme) {
    if (scheme.empty() || !((scheme[0] | 0x20) >= 'a' && (scheme[0] | 0x20) <= 'z')) {
        return false;
    }
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
               c == '-' || c == '.';
    });
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    return std::nullopt;
}

}  // namespace

std::expected<Url, std::string> Url::parse(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || !valid_scheme(text.substr(0, colon)) ||
        text.substr(colon + 1, 2) != "//") {
        return std::unexpected("not an absolute URL with an authority: " + std::string(text));
    }
    Url url;
    url.scheme_ = lowered(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 3);
    const auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view tail =
        authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    if (authority.find('@') != std::string_view::npos) {
        return std::unexpected("URL carries user information: " + std::string(text));
    }
    std::string_view host = authority;
    if (const auto port_colon = authority.rfind(':');
        port_colon != std::string_view::npos && authority.find(']', port_colon) == std::string_view::npos) {
        host = authority.substr(0, port_colon);
        std::string_view port_text = authority.substr(port_colon + 1);
        if (!port_text.empty()) {
            unsigned value = 0;
            auto [end, error] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
            if (error != std::errc{} || end != port_text.data() + port_text.size() || value > 65535) {
                return std::unexpected("URL has an invalid port: " + std::string(text));
            }
            if (default_port(url.scheme_) != value) {
                url.port_ = static_cast<std::uint16_t>(value);
            }
        }
    }
    if (host.empty() || host.find_first_of(" \t\r\n\\") != std::string_view::npos) {
        return std::unexpected("URL has an invalid host: " + std::string(text));
    }
    url.host_ = lowered(host);
    std::string_view path = tail.substr(0, tail.find_first_of("?#"));
    url.path_ = path.empty() ? "/" : std::string(path);
    url.text_ = url.origin() + url.path_ + std::string(tail.substr(path.size()));
    return url;
}

std::string Url::origin() const {
    std::string origin = scheme_ + "://" + host_;
    if (port_) {
        origin += ':' + std::to_string(*port_);
    }
    return origin;
}

std::optional<std::string_view> query_of(std::string_view url) {
    const auto fragment = url.find('#');
    std::string_view before_fragment = url.substr(0, fragment);
    const auto question = before_fragment.find('?');
    if (question == std::string_view::npos) {
        return std::nullopt;
    }
    return before_fragment.substr(question + 1);
}

std::optional<std::string> origin_of(std::string_view url) {
    auto parsed = Url::parse(url);
    if (!parsed) {
        return std::nullopt;
    }
    return parsed->origin();
}

std::string_view without_fragment(std::string_view url) {
    return url.substr(0, url.find('#'));
}

}  // namespace kelto
