#include <gtest/gtest.h>

#include <string_view>

#include "click_route.hpp"

namespace {

// The servers' names as their GetServerInformation gives them. Only GNOME Shell activates the
// application itself; a name that merely resembles it is another server.
TEST(ClickRoute, OnlyGnomeShellIsLeftToActivateTheApplication) {
    struct Case {
        std::string_view server;
        kelto::ClickRoute route;
    };
    for (const Case& c : {
             Case{"gnome-shell", kelto::ClickRoute::server_activates_application},
             Case{"Plasma", kelto::ClickRoute::default_action},
             Case{"notification-daemon", kelto::ClickRoute::default_action},
             Case{"dunst", kelto::ClickRoute::default_action},
             Case{"mako", kelto::ClickRoute::default_action},
             Case{"Xfce Notify Daemon", kelto::ClickRoute::default_action},
             Case{"Portal Notification", kelto::ClickRoute::default_action},
             Case{"GNOME", kelto::ClickRoute::default_action},  // the vendor, not the name
             Case{"gnome-shell ", kelto::ClickRoute::default_action},
             Case{"", kelto::ClickRoute::default_action},
         }) {
        EXPECT_EQ(kelto::click_route(c.server), c.route) << c.server;
    }
}

}  // namespace
