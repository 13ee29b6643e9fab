// When a window whose content cannot be reached tries again, when a crashing web view gives up, and
// the zoom steps of the browser keys: pure rules, shared by the engine backends.
#pragma once

#include <chrono>
#include <deque>

namespace kelto {

// The wait before the next automatic retry after `failures` failed loads in a row (1, 2, ...): 2, 4,
// 8 ... seconds, never more than a minute.
std::chrono::seconds retry_delay(int failures);

// The web process's ends within the last five minutes. record() says whether the view should give up
// reloading by itself: the third end within that time.
class CrashHistory {
  public:
    static constexpr int kLimit = 3;
    static constexpr std::chrono::minutes kWindow{5};

    bool record(std::chrono::steady_clock::time_point now);
    void clear() { ends_.clear(); }

  private:
    std::deque<std::chrono::steady_clock::time_point> ends_;
};

// The zoom level one step in (`direction` > 0) or out (< 0) from `current`, over the steps browsers
// use (25 % to 500 %); `current` need not be one of them.
double next_zoom_level(double current, int direction);

}  // namespace kelto
