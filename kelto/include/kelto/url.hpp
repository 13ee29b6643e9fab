// Small, allocation-light URL helpers for the absolute http(s)-style URLs the shell deals with.
// Engines hand us URLs already serialised in their standard form; these functions only split them.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace kelto {

class Url {
  public:
    // Parses "scheme://host[:port][/path][?query][#fragment]". Scheme and host are lower-cased;
    // an empty path becomes "/". Fails on anything without an authority, an empty host or a bad port.
    static std::expected<Url, std::string> parse(std::string_view text);

    const std::string& text() const { return text_; }
    const std::string& scheme() const { return scheme_; }
    const std::string& host() const { return host_; }
    std::optional<std::uint16_t> port() const { return port_; }
    const std::string& path() const { return path_; }
    // "scheme://host" plus ":port" when the port is not the scheme's default.
    std::string origin() const;

  private:
    std::string text_;
    std::string scheme_;
    std::string host_;
    std::optional<std::uint16_t> port_;
    std::string path_;
};

// The query component of a serialised URL: the text after the first "?" up to the "#" of the
// fragment or the end. Nothing when the URL has no "?" before its fragment.
std::optional<std::string_view> query_of(std::string_view url);

// A serialised URL without its fragment ("#..."), if it has one.
std::string_view without_fragment(std::string_view url);

// The origin of a serialised URL as Url::origin() gives it, or nothing if it has none (about:blank,
// data:, a malformed text).
std::optional<std::string> origin_of(std::string_view url);

}  // namespace kelto
