#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "web_sandbox.hpp"

namespace {

using kelto::SandboxProbe;
using kelto::SandboxSituation;

TEST(WebSandbox, OnWhereItCanWorkAndOffWithOneLineWhereItCannot) {
    struct Case {
        std::string name;
        SandboxSituation situation;
        bool probe_needed;
        bool enable;
        std::string notice_part;  // "" for no line at all
    };
    const std::vector<Case> cases = {
        {"works", {.probe = SandboxProbe::works}, true, true, ""},
        {"no-namespaces", {.probe = SandboxProbe::no_namespaces}, true, false, "cannot create namespaces"},
        {"no-bubblewrap", {.probe = SandboxProbe::no_bubblewrap}, true, false, "/usr/bin/bwrap"},
        {"no-proxy", {.probe = SandboxProbe::no_dbus_proxy}, true, false, "xdg-dbus-proxy"},
        {"probe-never-ran", {.probe = SandboxProbe::not_run}, true, false, "could not be tried"},
        // Flatpak makes the sandbox its own way: no probe, on.
        {"flatpak", {.in_flatpak = true}, false, true, ""},
        // The previous start died in the sandbox: off this once, whatever else holds.
        {"died-before", {.unfinished_sandboxed_start = true}, false, false, "previous start"},
        {"died-before-flatpak",
         {.in_flatpak = true, .unfinished_sandboxed_start = true},
         false,
         false,
         "previous start"},
        // The player's variable: the engine keeps it off by itself and says so; nothing from us.
        {"player", {.disabled_by_player = true}, false, false, ""},
        {"player-died-before",
         {.disabled_by_player = true, .unfinished_sandboxed_start = true},
         false,
         false,
         ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(kelto::sandbox_needs_probe(c.situation), c.probe_needed) << c.name;
        const auto choice = kelto::choose_sandbox(c.situation);
        EXPECT_EQ(choice.enable, c.enable) << c.name;
        if (c.notice_part.empty()) {
            EXPECT_EQ(choice.notice, "") << c.name;
        } else {
            EXPECT_NE(choice.notice.find(c.notice_part), std::string::npos)
                << c.name << ": " << choice.notice;
            EXPECT_EQ(choice.notice.find('\n'), std::string::npos) << c.name;  // one line
        }
    }
}

TEST(WebSandbox, GstreamersRegistryGoesToTheProgramsOwnCacheUnlessThePlayerChose) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> environment;
        std::string folder;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"default",
         {},
         "/home/p/.cache/pl.kestrelgames.dovrenna",
         "/home/p/.cache/pl.kestrelgames.dovrenna/gstreamer-registry.bin"},
        {"player-chose", {{"GST_REGISTRY", "/srv/registry.bin"}}, "/home/p/.cache/x", std::nullopt},
        {"player-chose-empty", {{"GST_REGISTRY", ""}}, "/home/p/.cache/x", std::nullopt},
        {"other-gst-variables", {{"GST_REGISTRY_UPDATE", "no"}}, "/c/x", "/c/x/gstreamer-registry.bin"},
        {"no-folder", {}, "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto lookup = [&c](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        const auto setting = kelto::gstreamer_registry(c.folder, lookup);
        ASSERT_EQ(setting.has_value(), c.expected.has_value()) << c.name;
        if (setting) {
            EXPECT_EQ(setting->name, "GST_REGISTRY") << c.name;
            EXPECT_EQ(setting->value, *c.expected) << c.name;
        }
    }
}

}  // namespace
