#include "semver.hpp"

#include <algorithm>
#include <charconv>
#include <vector>

namespace kelto::codegen {
namespace {

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

kelto::Result<std::uint64_t> parse_number(std::string_view part, std::string_view whole) {
    if (part.empty() || !std::all_of(part.begin(), part.end(), is_digit) ||
        (part.size() > 1 && part[0] == '0')) {
        return kelto::fail(kelto::Error::Kind::invalid, "invalid version number '" + std::string(part) +
                                                            "' in '" + std::string(whole) + "'");
    }
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc{}) {
        return kelto::fail(kelto::Error::Kind::invalid,
                           "version number out of range in '" + std::string(whole) + "'");
    }
    return value;
}

// Dot-separated identifiers; numeric pre-release identifiers may not have leading zeros.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
    if (text.empty()) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const auto dot = text.find('.', start);
        std::string_view id = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
        if (id.empty() || !std::all_of(id.begin(), id.end(), is_identifier_char)) {
            return false;
        }
        if (numeric_rule && id.size() > 1 && id[0] == '0' && std::all_of(id.begin(), id.end(), is_digit)) {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        start = dot + 1;
    }
}

}  // namespace

kelto::Result<SemanticVersion> parse_semantic_version(std::string_view text) {
    std::string_view core = text;
    SemanticVersion version;
    if (const auto plus = core.find('+'); plus != std::string_view::npos) {
        version.build_metadata = std::string(core.substr(plus + 1));
        if (!valid_identifiers(version.build_metadata, false)) {
            return kelto::fail(kelto::Error::Kind::invalid,
                               "invalid build metadata in version '" + std::string(text) + "'");
        }
        core = core.substr(0, plus);
    }
    if (const auto dash = core.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(core.substr(dash + 1));
        if (!valid_identifiers(version.pre_release, true)) {
            return kelto::fail(kelto::Error::Kind::invalid,
                               "invalid pre-release in version '" + std::string(text) + "'");
        }
        core = core.substr(0, dash);
    }
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (std::size_t dot; (dot = core.find('.', start)) != std::string_view::npos; start = dot + 1) {
        parts.push_back(core.substr(start, dot - start));
    }
    parts.push_back(core.substr(start));
    if (parts.size() != 3) {
        return kelto::fail(kelto::Error::Kind::invalid,
                           "version '" + std::string(text) + "' is not MAJOR.MINOR.PATCH");
    }
    auto major = parse_number(parts[0], text);
    auto minor = parse_number(parts[1], text);
    auto patch = parse_number(parts[2], text);
    for (const auto* part : {&major, &minor, &patch}) {
        if (!*part) {
            return std::unexpected(part->error());
        }
    }
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

}  // namespace kelto::codegen
