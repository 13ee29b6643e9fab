#include "web_sandbox.hpp"

namespace kelto {

bool sandbox_needs_probe(const SandboxSituation& situation) {
    return !situation.disabled_by_player && !situation.in_flatpak && !situation.unfinished_sandboxed_start;
}

SandboxChoice choose_sandbox(const SandboxSituation& situation) {
    constexpr const char* kOff = "kelto: the web content runs without its sandbox: ";
    if (situation.disabled_by_player) {
        return {};  // the player's own choice, which the engine reports itself
    }
    if (situation.unfinished_sandboxed_start) {
        return {.enable = false,
                .notice = std::string(kOff) +
                          "the previous start ended before its first page; the sandbox is tried again "
                          "at the next start"};
    }
    if (situation.in_flatpak) {
        return {.enable = true, .notice = {}};
    }
    switch (situation.probe) {
        case SandboxProbe::works:
            return {.enable = true, .notice = {}};
        case SandboxProbe::no_bubblewrap:
            return {.enable = false,
                    .notice = std::string(kOff) + "bubblewrap (/usr/bin/bwrap) cannot be started"};
        case SandboxProbe::no_namespaces:
            return {.enable = false,
                    .notice = std::string(kOff) + "bubblewrap cannot create namespaces on this system"};
        case SandboxProbe::no_dbus_proxy:
            return {.enable = false, .notice = std::string(kOff) + "/usr/bin/xdg-dbus-proxy is missing"};
        case SandboxProbe::not_run:
            break;
    }
    // Not probed although the probe was needed (no thread to run it on): off, as nothing is known.
    return {.enable = false, .notice = std::string(kOff) + "bubblewrap could not be tried"};
}

std::optional<EnvironmentSetting> gstreamer_registry(const std::filesystem::path& own_cache_folder,
                                                     const std::function<const char*(const char*)>& lookup) {
    if (lookup("GST_REGISTRY") != nullptr || own_cache_folder.empty()) {
        return std::nullopt;
    }
    return EnvironmentSetting{"GST_REGISTRY", (own_cache_folder / "gstreamer-registry.bin").generic_string()};
}

}  // namespace kelto
