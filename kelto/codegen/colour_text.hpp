// Colours written in the configuration.
#pragma once

#include <optional>
#include <string_view>

#include "kelto/config.hpp"

namespace kelto::codegen {

// "#rrggbb", six hexadecimal digits of either case; nothing for any other form (no shorthand, no
// alpha, no names), so that a colour means the same to every engine.
std::optional<kelto::Rgb> parse_hex_colour(std::string_view text);

}  // namespace kelto::codegen
