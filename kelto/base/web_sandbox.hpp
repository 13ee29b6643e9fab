// Whether the engine's web processes run in WebKitGTK's bubblewrap sandbox, and what the player is told
// when they do not: pure rules over what the start found, so that a test can give it every case.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "engine_environment.hpp"

namespace kelto {

// What running bubblewrap the way WebKitGTK runs it said about this machine.
enum class SandboxProbe {
    not_run,        // not needed: the answer was known without it
    works,          // bwrap made its namespaces, and xdg-dbus-proxy is there
    no_bubblewrap,  // /usr/bin/bwrap is missing or cannot be started
    no_namespaces,  // bwrap ran and failed: no user namespaces here (AppArmor, a container)
    no_dbus_proxy,  // /usr/bin/xdg-dbus-proxy is missing
};

struct SandboxSituation {
    // WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS is set: the engine leaves the sandbox off by itself.
    bool disabled_by_player = false;
    // Inside Flatpak (/.flatpak-info) the engine makes its sandbox through Flatpak, not bubblewrap.
    bool in_flatpak = false;
    // A sandboxed start left its marker and never committed a page: it died in the sandbox.
    bool unfinished_sandboxed_start = false;
    SandboxProbe probe = SandboxProbe::not_run;
};

struct SandboxChoice {
    bool enable = false;
    std::string notice;  // the one line for stderr when the sandbox is off for a reason of ours; or ""
    friend bool operator==(const SandboxChoice&, const SandboxChoice&) = default;
};

// Whether the start needs to run the probe before it can choose.
bool sandbox_needs_probe(const SandboxSituation& situation);

// On when it can work: WebKitGTK ends the whole program from its launcher when bubblewrap cannot make
// its namespaces, with nothing a program can catch, so a failed probe or a previous start that died
// before its first page keeps it off for this start, with one line saying why.
SandboxChoice choose_sandbox(const SandboxSituation& situation);

// GStreamer's registry for the engine's processes. The sandbox mounts the folder that holds the
// registry writable; GStreamer's default is in $XDG_CACHE_HOME itself, which would hand the whole
// cache folder to the web process. In the program's own cache folder instead, unless the player
// chose a registry (GST_REGISTRY set, to whatever value).
std::optional<EnvironmentSetting> gstreamer_registry(const std::filesystem::path& own_cache_folder,
                                                     const std::function<const char*(const char*)>& lookup);

}  // namespace kelto
