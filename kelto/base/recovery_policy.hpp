// When a window whose content cannot be reached tries again, when a crashing web view gives up, and
// the zoom steps of the browser keys: pure rules, shared by the engine backends.
#pragma once

#include <chrono>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace kelto {

// The wait before the next automatic retry after `failures` failed loads in a row (1, 2, ...): 2, 4,
// 8 ... seconds, never more than a minute.
std::chrono::seconds retry_delay(int failures);

// Whether the top document's HTTP answer `status` is reloaded by itself, on retry_delay()'s back-off:
// a gateway or maintenance answer (502, 503, 504) starts the retries, and they go on while the answer
// is any 5xx (`retrying`: the previous answer was retried). Other answers, 4xx among them, are shown
// as they are; 0 (no answer) is the offline page's.
bool retries_server_answer(int status, bool retrying);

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

// One stall of the page's web process (a script that runs long, a machine that is busy), which is not
// a crash: the engine reports it (Windows repeats the report every few seconds while it lasts, GTK
// tells its start and its end), and the player is asked whether to wait or to reload once it has
// lasted kAskAfter, and again kAskAfter after each "wait". Reports further apart than kGap belong to
// different stalls.
class Stall {
  public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kAskAfter{30};
    static constexpr std::chrono::seconds kGap{45};

    // The process does not respond at `now`: true when the player is to be asked now (once, until
    // waited() or end()).
    bool report(Clock::time_point now);
    // The player chose to wait: asked again kAskAfter after `now` if the stall goes on.
    void waited(Clock::time_point now);
    // The process responds again, or the page is reloaded.
    void end();
    bool active() const { return since_.has_value(); }

  private:
    std::optional<Clock::time_point> since_;
    Clock::time_point last_{};
    Clock::time_point ask_at_{};
    bool asking_ = false;
};

// The question asked about a stall (both engines), and its two answers.
inline constexpr char kStalledInstruction[] = "Gra nie odpowiada";
inline constexpr char kStalledContent[] =
    "Strona gry od dłuższej chwili nie odpowiada. Możesz zaczekać, aż skończy pracę, albo wczytać ją "
    "ponownie.";
inline constexpr char kStalledWait[] = "Czekaj";
inline constexpr char kStalledReload[] = "Wczytaj ponownie";

// The offline page as shown: its "__KELTO_REASON__" placeholders replaced by `reason` (network,
// timeout, tls, crash) and its "__KELTO_RETRY_URL__" placeholders by `retry_url` as a JavaScript
// string literal that cannot end the script it stands in.
std::string offline_page(std::string html, std::string_view reason, std::string_view retry_url);

// Whether the browser's Back (Alt+Left, the mouse's back button) is the player's: only while the top
// frame shows a page of another origin than `home_url`'s (a linked site that replaced the game),
// where the window has no other way home; on the home origin's own pages, and on pages without an
// origin, those keys are the page's. `home_url` may be an origin itself.
bool back_is_the_players(std::string_view shown_url, std::string_view home_url);

// The zoom level one step in (`direction` > 0) or out (< 0) from `current`, over the steps browsers
// use (25 % to 500 %); `current` need not be one of them.
double next_zoom_level(double current, int direction);

}  // namespace kelto
