#include "sandbox_gtk.hpp"

#include <glib.h>

#include <system_error>

#include "gobject_ptr.hpp"

namespace kelto::gtk {

SandboxProbe probe_sandbox() {
    // The paths WebKitGTK's launcher uses on Debian and Ubuntu. The command is the core of the one
    // the launcher builds: a read-only view of the system and every namespace bubblewrap can make
    // (a user namespace unless it runs with the right to make the others without one). 16 to 30 ms.
    constexpr const char* kBubblewrap = "/usr/bin/bwrap";
    constexpr const char* kDbusProxy = "/usr/bin/xdg-dbus-proxy";
    if (g_file_test(kDbusProxy, G_FILE_TEST_IS_EXECUTABLE) == FALSE) {
        return SandboxProbe::no_dbus_proxy;
    }
    const char* argv[] = {
        kBubblewrap,     "--ro-bind",         "/",    "/",    "--proc", "/proc", "--dev", "/dev",
        "--unshare-all", "--die-with-parent", "true", nullptr};
    gint status = 0;
    GError* raw_error = nullptr;
    const bool spawned =
        g_spawn_sync(nullptr, const_cast<gchar**>(argv), nullptr,
                     static_cast<GSpawnFlags>(G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL),
                     nullptr, nullptr, nullptr, nullptr, &status, &raw_error) != FALSE;
    const GErrorPtr error(raw_error);
    if (!spawned) {
        return SandboxProbe::no_bubblewrap;
    }
    return g_spawn_check_wait_status(status, nullptr) != FALSE ? SandboxProbe::works
                                                               : SandboxProbe::no_namespaces;
}

SandboxProbeThread::SandboxProbeThread() {
    try {
        // Sandbox probe thread: owned by this object (held by the GTK backend); touches only its
        // bubblewrap child and `result_`; ends after one probe, joined by result() or the destructor.
        thread_ = std::thread([this] { result_ = probe_sandbox(); });
    } catch (const std::system_error&) {
        // No thread: the result stays not_run, and the sandbox stays off.
    }
}

SandboxProbeThread::~SandboxProbeThread() {
    if (thread_.joinable()) {
        thread_.join();
    }
}

SandboxProbe SandboxProbeThread::result() {
    if (thread_.joinable()) {
        thread_.join();
    }
    return result_;
}

}  // namespace kelto::gtk
