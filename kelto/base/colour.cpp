#include "colour.hpp"

#include <cmath>
#include <cstdio>

namespace kelto {
namespace {

double linear(std::uint8_t channel) {
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

}  // namespace

bool is_dark(Rgb colour) {
    const double luminance =
        0.2126 * linear(colour.red) + 0.7152 * linear(colour.green) + 0.0722 * linear(colour.blue);
    // White contrasts more when (1 + 0.05) / (L + 0.05) > (L + 0.05) / 0.05.
    return (luminance + 0.05) * (luminance + 0.05) < 1.05 * 0.05;
}

std::string hex_text(Rgb colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colour.red, colour.green, colour.blue);
    return text;
}

}  // namespace kelto
