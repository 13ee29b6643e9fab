#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "engine_environment.hpp"

namespace {

namespace fs = std::filesystem;

// A machine's /sys/module as a fixture folder: which kernel modules are loaded.
fs::path machine_with(const std::vector<std::string>& modules, const std::string& name) {
    const fs::path root = fs::path(testing::TempDir()) / ("engine-environment-" + name);
    fs::remove_all(root);
    fs::create_directories(root / "sys" / "module");
    for (const auto& module : modules) {
        fs::create_directories(root / "sys" / "module" / module);
    }
    return root;
}

TEST(EngineEnvironment, NvidiasDriverTurnsTheDmabufRendererOffUnlessThePlayerChose) {
    const kelto::EnvironmentSetting off{"WEBKIT_DISABLE_DMABUF_RENDERER", "1"};
    struct Case {
        std::string name;
        std::vector<std::string> modules;
        std::map<std::string, std::string> environment;
        std::vector<kelto::EnvironmentSetting> expected;
    };
    const std::vector<Case> cases = {
        {"nvidia", {"nvidia", "nvidia_drm", "snd"}, {}, {off}},
        {"nvidia-alone", {"nvidia"}, {{"WEBKIT_DISABLE_COMPOSITING_MODE", "1"}}, {off}},
        {"nouveau", {"nouveau", "drm"}, {}, {}},
        {"intel", {"i915"}, {}, {}},
        {"nvidia-drm-only", {"nvidia_drm"}, {}, {}},
        {"player-chose-on", {"nvidia"}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", "0"}}, {}},
        {"player-chose-empty", {"nvidia"}, {{"WEBKIT_DISABLE_DMABUF_RENDERER", ""}}, {}},
    };
    for (const auto& c : cases) {
        const auto lookup = [&c](const char* name) -> const char* {
            const auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(kelto::engine_environment(machine_with(c.modules, c.name), lookup), c.expected) << c.name;
    }
    // No /sys at all (a container): nothing.
    EXPECT_TRUE(kelto::engine_environment(fs::path(testing::TempDir()) / "no-such-root",
                                          [](const char*) -> const char* { return nullptr; })
                    .empty());
}

}  // namespace
