// Window placement arithmetic, kept free of any windowing system so that it can be tested directly.
#pragma once

#include <cstdint>
#include <utility>

namespace kelto {

struct Rect {
    std::int64_t x = 0;
    std::int64_t y = 0;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

struct Point {
    std::int64_t x = 0;
    std::int64_t y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

// Where a window whose framed size is `framed_width` x `framed_height` (device pixels) goes so that it
// sits in the middle of `work_area`: half the spare width to the left, half the spare height above,
// rounded down. A window larger than the work area reaches past it on both sides (fitted_frame() is
// the placement that keeps it in).
constexpr Point centered_origin(const Rect& work_area, std::int64_t framed_width,
                                std::int64_t framed_height) {
    auto half_floor = [](std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    return Point{work_area.x + half_floor(work_area.width - framed_width),
                 work_area.y + half_floor(work_area.height - framed_height)};
}

struct Size {
    std::int64_t width = 0;
    std::int64_t height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

// A window's frame (outer rectangle), in device pixels.
struct Frame {
    Point origin;
    Size size;
    friend bool operator==(const Frame&, const Frame&) = default;
};

// Where a window of framed size `framed` goes on `work_area`, and how big it is, when its framed size
// may not go below `min_framed`. Each direction on its own: a window that fits is centred as
// centered_origin() places it; one that does not is shrunk to the work area, never below the
// minimum, and its frame kept inside the work area; when even the minimum does not fit, the frame
// starts at the work area's edge, so that the title bar stays reachable.
constexpr Frame fitted_frame(const Rect& work_area, Size framed, Size min_framed) {
    auto fit = [](std::int64_t start, std::int64_t room, std::int64_t wanted, std::int64_t least) {
        if (wanted <= room) {
            const std::int64_t spare = room - wanted;
            return std::pair{start + (spare >= 0 ? spare / 2 : 0), wanted};
        }
        return std::pair{start, room >= least ? room : least};
    };
    const auto [x, width] = fit(work_area.x, work_area.width, framed.width, min_framed.width);
    const auto [y, height] = fit(work_area.y, work_area.height, framed.height, min_framed.height);
    return Frame{{x, y}, {width, height}};
}

}  // namespace kelto
