#include <gtest/gtest.h>

#include "bridge/navigation_bridge.hpp"
#include "kelto/url.hpp"

namespace {

using dovrenna::BridgeDecision;
using Action = BridgeDecision::Action;

constexpr std::string_view kOrigin = "https://gra.example.pl";
constexpr std::string_view kPage = "https://gra.example.pl/mapa";

BridgeDecision decide(std::string_view url, std::string_view page = kPage, bool top_frame = true,
                      bool redirect = false, std::string_view referrer = {}) {
    const kelto::Navigation navigation{.url = url,
                                       .query = kelto::query_of(url),
                                       .page_url = page,
                                       .top_frame = top_frame,
                                       .redirect = redirect,
                                       .referrer = referrer};
    return dovrenna::decide_navigation(navigation, kOrigin);
}

TEST(NavigationBridge, NotificationRequestsFollowTheQueryRules) {
    struct Case {
        std::string url;
        std::string title;
        std::string body;
    };
    const std::vector<Case> cases = {
        {"https://gra.example.pl/__app_notify?t=Hi&b=There", "Hi", "There"},
        {"https://gra.example.pl/__app_notify", "Dovrenna", ""},
        {"https://gra.example.pl/__app_notify?b=x", "Dovrenna", "x"},
        {"https://gra.example.pl/__app_notify?t=", "", ""},
        {"https://gra.example.pl/__app_notify?t=A&t=B&b=1&b=2", "B", "2"},
        {"https://gra.example.pl/__app_notify?title=A&body=B", "Dovrenna", ""},
        {"https://gra.example.pl/__app_notify?t=Nowe+zlecenie%21", "Nowe zlecenie!", ""},
        {"https://gra.example.pl/__app_notify?t=%E2%9C%93", "\u2713", ""},
        {"https://gra.example.pl/__app_notify?t=%FF", "\uFFFD", ""},
        {"https://gra.example.pl/__app_notify?t=50%", "50%", ""},
        {"https://gra.example.pl/__app_notify?%74=escaped", "escaped", ""},
        {"https://gra.example.pl/__app_notify?T=capital&B=x", "Dovrenna", ""},
        {"https://gra.example.pl/x?t=frag#__app_notify", "frag", ""},            // marker in the fragment
        {"https://gra.example.pl/a/__app_notify/b?b=path", "Dovrenna", "path"},  // marker in the path
        {"https://__app_notify.example.pl/?t=host", "host", ""},                 // marker in the host
        {"https://gra.example.pl/?t=q#b=fragment-is-not-query&__app_notify", "q", ""},
        {"https://gra.example.pl/__app_notify__app_google?t=both", "both", ""},  // notification wins
    };
    for (const auto& c : cases) {
        const BridgeDecision decision = decide(c.url);
        EXPECT_EQ(decision.action, Action::notify) << c.url;
        EXPECT_EQ(decision.request.title, c.title) << c.url;
        EXPECT_EQ(decision.request.body, c.body) << c.url;
    }
}

TEST(NavigationBridge, SignInAndOrdinaryNavigations) {
    struct Case {
        std::string url;
        Action action;
    };
    const std::vector<Case> cases = {
        {"https://gra.example.pl/__app_google", Action::sign_in},
        {"https://gra.example.pl/?x=1#__app_google", Action::sign_in},
        {"https://gra.example.pl/__app_google?t=ignored", Action::sign_in},
        {"https://gra.example.pl/", Action::proceed},
        {"https://gra.example.pl/__APP_NOTIFY?t=x", Action::proceed},  // markers are case-sensitive
        {"https://gra.example.pl/__App_Google", Action::proceed},
        {"https://gra.example.pl/__app_notif", Action::proceed},
        {"https://other.example.com/", Action::proceed},
        {"about:blank", Action::proceed},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide(c.url).action, c.action) << c.url;
    }
}

TEST(NavigationBridge, OnlyPagesOfTheServiceOriginMayUseTheBridge) {
    struct Case {
        std::string page;
        Action action;
    };
    const std::vector<Case> cases = {
        {"https://gra.example.pl/", Action::notify},
        {"https://GRA.example.pl:443/x?y", Action::notify},  // same origin, written differently
        {"https://evil.example.com/", Action::cancel_only},
        {"http://gra.example.pl/", Action::cancel_only},        // scheme differs
        {"https://gra.example.pl:8443/", Action::cancel_only},  // port differs
        {"https://gra.example.pl.evil.com/", Action::cancel_only},
        {"", Action::cancel_only},  // nothing shown yet
        {"about:blank", Action::cancel_only},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide("https://gra.example.pl/__app_notify?t=x", c.page).action, c.action) << c.page;
        const Action sign_in = c.action == Action::notify ? Action::sign_in : Action::cancel_only;
        EXPECT_EQ(decide("https://gra.example.pl/__app_google", c.page).action, sign_in) << c.page;
    }
    // Ordinary navigations proceed whatever the page.
    EXPECT_EQ(decide("https://gra.example.pl/", "https://evil.example.com/").action, Action::proceed);
}

TEST(NavigationBridge, OnlyTheTopFramesOwnUnredirectedNavigationsUseTheBridge) {
    struct Case {
        bool top_frame;
        bool redirect;
        Action notify;
        Action sign_in;
    };
    const std::vector<Case> cases = {
        {true, false, Action::notify, Action::sign_in},
        {false, false, Action::cancel_only,
         Action::cancel_only},  // a frame, or a start the engine cannot vouch for
        {true, true, Action::cancel_only, Action::cancel_only},  // a linked site redirecting to a bridge URL
        {false, true, Action::cancel_only, Action::cancel_only},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decide("https://gra.example.pl/__app_notify?t=x", kPage, c.top_frame, c.redirect).action,
                  c.notify)
            << c.top_frame << c.redirect;
        EXPECT_EQ(decide("https://gra.example.pl/__app_google", kPage, c.top_frame, c.redirect).action,
                  c.sign_in)
            << c.top_frame << c.redirect;
        // Ordinary navigations proceed whatever their frame or redirect.
        EXPECT_EQ(decide("https://inne.example.com/forum", kPage, c.top_frame, c.redirect).action,
                  Action::proceed);
    }
}

// Where the engine cannot vouch for the top frame, a Referer of the service origin stands for a
// document of the service (what `Referrer-Policy: origin` or `strict-origin` leave of the page's URL).
TEST(NavigationBridge, AReferrerOfTheServiceOriginStandsForTheServicesDocument) {
    struct Case {
        std::string_view referrer;
        std::string_view page;
        bool redirect;
        Action notify;
    };
    const std::vector<Case> cases = {
        {"https://gra.example.pl/", kPage, false, Action::notify},          // origin, strict-origin
        {"https://gra.example.pl/mapa?x=1", kPage, false, Action::notify},  // same-origin frame
        {"https://gra.example.pl", kPage, false, Action::notify},
        {"", kPage, false, Action::cancel_only},                           // no-referrer fails closed
        {"https://inne.example.com/", kPage, false, Action::cancel_only},  // a foreign frame
        {"https://gra.example.pl.inne.example.com/", kPage, false, Action::cancel_only},
        {"http://gra.example.pl/", kPage, false, Action::cancel_only},        // another scheme
        {"https://gra.example.pl:8443/", kPage, false, Action::cancel_only},  // another port
        {"not a url", kPage, false, Action::cancel_only},
        {"https://gra.example.pl/", "https://inne.example.com/", false, Action::cancel_only},  // foreign page
        {"https://gra.example.pl/", kPage, true, Action::cancel_only},  // still no redirects
    };
    for (const auto& c : cases) {
        EXPECT_EQ(
            decide("https://gra.example.pl/__app_notify?t=x", c.page, false, c.redirect, c.referrer).action,
            c.notify)
            << c.referrer << " " << c.page;
        const Action sign_in = c.notify == Action::notify ? Action::sign_in : Action::cancel_only;
        EXPECT_EQ(decide("https://gra.example.pl/__app_google", c.page, false, c.redirect, c.referrer).action,
                  sign_in)
            << c.referrer << " " << c.page;
    }
}

TEST(NewWindows, OnlyThePlayersWebLinksFromServicePagesGoToTheBrowser) {
    struct Case {
        std::string url;
        std::string page;
        bool user_gesture;
        bool opens;
    };
    const std::vector<Case> cases = {
        {"https://forum.example.pl/watek/1", "https://gra.example.pl/mapa", true, true},
        {"http://zasady.example.pl/", "https://gra.example.pl/", true, true},
        {"https://forum.example.pl/", "https://gra.example.pl/", false,
         false},  // window.open without a click
        {"https://forum.example.pl/", "https://evil.example.com/", true, false},  // not a service page
        {"https://forum.example.pl/", "", true, false},
        {"mailto:gracz@example.pl", "https://gra.example.pl/", true, false},
        {"javascript:alert(1)", "https://gra.example.pl/", true, false},
        {"file:///etc/passwd", "https://gra.example.pl/", true, false},
        {"kelto://localhost/", "https://gra.example.pl/", true, false},
        {"about:blank", "https://gra.example.pl/", true, false},
        {"not a url", "https://gra.example.pl/", true, false},
    };
    for (const auto& c : cases) {
        const kelto::NewWindowRequest request{
            .url = c.url, .page_url = c.page, .user_gesture = c.user_gesture};
        EXPECT_EQ(dovrenna::opens_in_default_browser(request, kOrigin), c.opens)
            << c.url << " from " << c.page;
    }
}

}  // namespace
