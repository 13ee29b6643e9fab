#include <gtest/gtest.h>

#include "recovery_policy.hpp"

namespace {

using namespace std::chrono_literals;

TEST(RecoveryPolicy, RetriesDoubleUpToAMinute) {
    const std::vector<std::pair<int, std::chrono::seconds>> cases = {
        {1, 2s}, {2, 4s}, {3, 8s}, {4, 16s}, {5, 32s}, {6, 60s}, {7, 60s}, {100, 60s}, {0, 2s}, {-3, 2s}};
    for (const auto& [failures, delay] : cases) {
        EXPECT_EQ(kelto::retry_delay(failures), delay) << failures;
    }
}

TEST(RecoveryPolicy, GatewayAndMaintenanceAnswersAreRetriedUntilTheServiceAnswersOtherwise) {
    struct Case {
        int status;
        bool retrying;
        bool retried;
    };
    const std::vector<Case> cases = {
        {502, false, true},
        {503, false, true},
        {504, false, true},
        {503, true, true},
        {500, false, false},
        {500, true, true},
        {599, true, true},  // a 5xx goes on retrying, never starts
                            // it
        {200, true, false},
        {404, false, false},
        {429, true, false},  // the service answered: shown as it is
        {301, false, false},
        {0, false, false},
        {0, true, false},  // no answer is the offline page's
        {600, true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelto::retries_server_answer(c.status, c.retrying), c.retried)
            << c.status << " " << c.retrying;
    }
}

TEST(RecoveryPolicy, BackIsThePlayersOnlyAwayFromHome) {
    constexpr std::string_view home = "https://gra.example.pl/";
    const std::vector<std::pair<std::string_view, bool>> cases = {
        {"https://gra.example.pl/", false},
        {"https://gra.example.pl/mapa?x=1#y", false},
        {"https://inne.example.com/forum", true},
        {"http://gra.example.pl/", true},  // another scheme, another origin
        {"https://gra.example.pl:8443/", true},
        {"https://GRA.example.pl/mapa", false},
        {"https://cdn.gra.example.pl/", true},  // another host is another site
        {"https://gra.example.pl.inne.example.com/", true},
        {"about:blank", false},  // no origin: WebView2's offline page
        {"", false},             // nothing shown yet
    };
    for (const auto& [shown, players] : cases) {
        EXPECT_EQ(kelto::back_is_the_players(shown, home), players) << shown;
        // The home may be given as its origin alone.
        EXPECT_EQ(kelto::back_is_the_players(shown, "https://gra.example.pl"), players) << shown;
    }
}

TEST(RecoveryPolicy, TheThirdCrashWithinFiveMinutesGivesUp) {
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    kelto::CrashHistory spread;
    EXPECT_FALSE(spread.record(start));
    EXPECT_FALSE(spread.record(start + 3min));
    EXPECT_FALSE(spread.record(start + 5min));  // the first one has just left the window
    EXPECT_TRUE(spread.record(start + 7min));   // three within five minutes: 3, 5, 7

    kelto::CrashHistory quick;
    EXPECT_FALSE(quick.record(start));
    EXPECT_FALSE(quick.record(start + 1s));
    EXPECT_TRUE(quick.record(start + 2s));
    quick.clear();
    EXPECT_FALSE(quick.record(start + 3s));  // a fresh start after the player's retry
}

TEST(RecoveryPolicy, OneStallIsOneEpisodeAndThePlayerIsAskedAfterThirtySeconds) {
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    // Windows repeats its report every few seconds while the page hangs: asked once, at the first
    // report 30 s into the stall, not at every report after it.
    kelto::Stall stall;
    std::vector<int> asked_at;
    for (int second = 0; second <= 60; second += 5) {
        if (stall.report(start + std::chrono::seconds(second))) {
            asked_at.push_back(second);
        }
    }
    EXPECT_EQ(asked_at, std::vector<int>{30});
    EXPECT_TRUE(stall.active());

    // "Wait": asked again 30 s after the answer, if the reports go on.
    stall.waited(start + 62s);
    EXPECT_FALSE(stall.report(start + 85s));
    EXPECT_TRUE(stall.report(start + 92s));

    // The page responds again (or is reloaded): the next report starts a new stall.
    stall.end();
    EXPECT_FALSE(stall.active());
    EXPECT_FALSE(stall.report(start + 95s));
    EXPECT_FALSE(stall.report(start + 120s));
    EXPECT_TRUE(stall.report(start + 125s));

    // Reports more than 45 s apart are two stalls, each with its own 30 s.
    kelto::Stall apart;
    EXPECT_FALSE(apart.report(start));
    EXPECT_FALSE(apart.report(start + 20s));
    EXPECT_FALSE(apart.report(start + 66s));  // 46 s after the last: a new stall
    EXPECT_FALSE(apart.report(start + 90s));
    EXPECT_TRUE(apart.report(start + 96s));
}

TEST(RecoveryPolicy, ZoomStepsAreABrowsers) {
    struct Case {
        double current;
        int direction;
        double next;
    };
    const std::vector<Case> cases = {
        {1.0, 1, 1.1},    {1.1, 1, 1.25},       {1.0, -1, 0.9},       {0.9, -1, 0.8}, {5.0, 1, 5.0},
        {0.25, -1, 0.25}, {1.05, 1, 1.1},       {1.05, -1, 1.0},      {1.0, 0, 1.0},  {9.0, -1, 5.0},
        {0.1, 1, 0.25},   {0.6700001, 1, 0.75}, {0.6699999, -1, 0.5},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(kelto::next_zoom_level(c.current, c.direction), c.next)
            << c.current << " " << c.direction;
    }
}

}  // namespace

namespace {

TEST(RecoveryPolicy, OfflinePageCarriesTheReasonAndASafeRetryAddress) {
    const std::string html =
        "<body data-reason=\"__KELTO_REASON__\"><script>go(__KELTO_RETRY_URL__); "
        "again(__KELTO_RETRY_URL__)</script>";
    EXPECT_EQ(kelto::offline_page(html, "network", "https://dovrenna.pl/gra?x=1"),
              "<body data-reason=\"network\"><script>go('https://dovrenna.pl/gra?x=1'); "
              "again('https://dovrenna.pl/gra?x=1')</script>");
    // An address that tries to end the literal or the script element stays inside the literal, and an
    // address that names a placeholder is not filled in again.
    EXPECT_EQ(
        kelto::offline_page(html, "tls", "https://x/'</script><script>alert(1)//__KELTO_REASON__"),
        "<body "
        "data-reason=\"tls\"><script>go('https://x/\\'\\x3c/script>\\x3cscript>alert(1)//__KELTO_REASON__'); "
        "again('https://x/\\'\\x3c/script>\\x3cscript>alert(1)//__KELTO_REASON__')</script>");
}

}  // namespace
