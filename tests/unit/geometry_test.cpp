#include <gtest/gtest.h>

#include "geometry.hpp"

namespace {

TEST(CenteredOrigin, PlacesTheFramedWindowInTheMiddleOfTheWorkArea) {
    struct Case {
        kelto::Rect work;
        std::int64_t width, height;
        kelto::Point expected;
    };
    const std::vector<Case> cases = {
        {{0, 0, 1920, 1040}, 1366, 860, {277, 90}},
        {{0, 0, 1920, 1080}, 1366, 860, {277, 110}},
        {{0, 40, 1920, 1040}, 1366, 860, {277, 130}},       // taskbar at the top
        {{1920, 0, 2560, 1400}, 2732, 1720, {1834, -160}},  // a larger window reaches past both sides
        {{0, 0, 1367, 861}, 1366, 860, {0, 0}},             // odd spare pixels round down
        {{0, 0, 1365, 859}, 1366, 860, {-1, -1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelto::centered_origin(c.work, c.width, c.height), c.expected)
            << c.work.x << "," << c.work.y << " " << c.work.width << "x" << c.work.height;
    }
}

// Sizes in device pixels: the program's window framed (content 1366 x 860 plus a frame of 16 x 39 at
// scale 1) and its framed minimum (1024 x 640 plus the same frame), at scale factors 1 and 1.25.
TEST(FittedFrame, KeepsTheWholeFrameOnSmallScreensAndChangesNothingOnLargeOnes) {
    using kelto::Frame;
    using kelto::Rect;
    using kelto::Size;
    const Size window{1382, 899}, minimum{1040, 679};
    const Size window_125{1724, 1124}, minimum_125{1300, 849};
    struct Case {
        const char* screen;
        Rect work;
        Size framed, min_framed;
        Frame expected;
    };
    const std::vector<Case> cases = {
        {"1920x1080, taskbar", {0, 0, 1920, 1040}, window, minimum, {{269, 70}, window}},
        {"1920x1080, no taskbar", {0, 0, 1920, 1080}, window, minimum, {{269, 90}, window}},
        {"1366x768, taskbar", {0, 0, 1366, 728}, window, minimum, {{0, 0}, {1366, 728}}},
        {"1366x768, panel at the top", {0, 32, 1366, 736}, window, minimum, {{0, 32}, {1366, 736}}},
        {"1280x720", {0, 0, 1280, 680}, window, minimum, {{0, 0}, {1280, 680}}},
        {"1024x600 netbook: the minimum, from the corner",
         {0, 0, 1024, 560},
         window,
         minimum,
         {{0, 0}, minimum}},
        {"wide but short", {0, 0, 2560, 700}, window, minimum, {{589, 0}, {1382, 700}}},
        {"second monitor", {1920, 0, 1366, 728}, window, minimum, {{1920, 0}, {1366, 728}}},
        {"1920x1080 at 125 %", {0, 0, 1920, 1040}, window_125, minimum_125, {{98, 0}, {1724, 1040}}},
        {"2560x1440 at 125 %", {0, 0, 2560, 1400}, window_125, minimum_125, {{418, 138}, window_125}},
    };
    for (const auto& c : cases) {
        const Frame frame = kelto::fitted_frame(c.work, c.framed, c.min_framed);
        EXPECT_EQ(frame, c.expected) << c.screen;
        // Whenever the minimum fits, the whole frame lies in the work area.
        if (c.min_framed.width <= c.work.width && c.min_framed.height <= c.work.height) {
            EXPECT_GE(frame.origin.x, c.work.x) << c.screen;
            EXPECT_GE(frame.origin.y, c.work.y) << c.screen;
            EXPECT_LE(frame.origin.x + frame.size.width, c.work.x + c.work.width) << c.screen;
            EXPECT_LE(frame.origin.y + frame.size.height, c.work.y + c.work.height) << c.screen;
        }
    }
}

}  // namespace
