// Settings of the engine that depend on the machine it runs on, decided before anything starts: a
// pure rule over a root folder and the environment, so that a test can give it both.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kelto {

struct EnvironmentSetting {
    std::string name;
    std::string value;
    friend bool operator==(const EnvironmentSetting&, const EnvironmentSetting&) = default;
};

// The variables that WebKitGTK should start with on the machine whose file system is at `root`,
// given the program's environment (`lookup` returns null for an unset variable). With NVIDIA's
// proprietary driver loaded (`<root>/sys/module/nvidia`), WebKitGTK's DMA-BUF renderer leaves the
// window blank on X11 and can end the program with a protocol error on Wayland
// (https://github.com/wailsapp/wails/issues/4985, https://github.com/lugvitc/whats4linux/issues/72):
// WEBKIT_DISABLE_DMABUF_RENDERER=1 then, unless the player set that variable (to whatever value).
std::vector<EnvironmentSetting> engine_environment(const std::filesystem::path& root,
                                                   const std::function<const char*(const char*)>& lookup);

// The variables that only this program's engine needs, which a browser it starts must not inherit.
inline constexpr const char* kEngineOnlyVariables[] = {"WEBKIT_DISABLE_DMABUF_RENDERER",
                                                       "WEBKIT_DISABLE_COMPOSITING_MODE"};

}  // namespace kelto
