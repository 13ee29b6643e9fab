#include <gtest/gtest.h>

#include "colour.hpp"

namespace {

TEST(Colour, DarkIsWhereWhiteTextContrastsMore) {
    const struct {
        kelto::Rgb colour;
        bool dark;
    } cases[] = {
        {{0x07, 0x0b, 0x12}, true},                               // the game's background
        {{0x00, 0x00, 0x00}, true},  {{0x2f, 0x2f, 0x2f}, true},  // a dark theme's window
        {{0x75, 0x75, 0x75}, true},                               // luminance 0.178, just below the crossing
        {{0x76, 0x76, 0x76}, false},                              // luminance 0.181, just above it
        {{0x0f, 0x0f, 0xff}, true},                               // saturated blue is dark
        {{0xff, 0xff, 0x00}, false},                              // saturated yellow is light
        {{0xf6, 0xf6, 0xf6}, false}, {{0xff, 0xff, 0xff}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelto::is_dark(c.colour), c.dark) << kelto::hex_text(c.colour);
    }
}

TEST(Colour, HexTextIsLowerCaseWithTwoDigitsAChannel) {
    EXPECT_EQ(kelto::hex_text({0x07, 0x0b, 0x12}), "#070b12");
    EXPECT_EQ(kelto::hex_text({0xff, 0xA0, 0x00}), "#ffa000");
}

}  // namespace
