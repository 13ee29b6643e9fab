#include "kelto/activation_uri.hpp"

#include <algorithm>

namespace kelto {
namespace {

char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string activation_uri(std::string_view identifier) {
    return std::string(identifier) + ":focus";
}

bool is_activation_uri(std::string_view argument, std::string_view identifier) {
    if (identifier.empty() || argument.size() <= identifier.size() || argument[identifier.size()] != ':') {
        return false;
    }
    return std::ranges::equal(argument.substr(0, identifier.size()), identifier,
                              [](char a, char b) { return ascii_lower(a) == ascii_lower(b); });
}

}  // namespace kelto
