// What the shell derives from the configured background colour: pure rules, shared by the backends.
#pragma once

#include <string>

#include "kelto/config.hpp"

namespace kelto {

// Whether text and window frames on `colour` should be light, as on a dark theme: its relative
// luminance (sRGB, as WCAG defines it) is below the point where white text contrasts with it more
// than black text does (about 0.179).
bool is_dark(Rgb colour);

// "#rrggbb", in lower case.
std::string hex_text(Rgb colour);

}  // namespace kelto
