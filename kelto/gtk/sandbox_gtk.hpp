// Finds out, off the UI thread, whether WebKitGTK's bubblewrap sandbox can start on this machine:
// when bubblewrap cannot make its namespaces the engine's launcher ends the whole program with a
// g_error, which no program can catch, about 0.3 s after start and before any page.
#pragma once

#include <thread>

#include "web_sandbox.hpp"

namespace kelto::gtk {

// Runs bubblewrap as WebKitGTK does, with every namespace, and checks that xdg-dbus-proxy is there.
SandboxProbe probe_sandbox();

// The probe on a thread of its own, started with the object, so that it runs while GTK starts and
// the window is built.
class SandboxProbeThread {
  public:
    SandboxProbeThread();
    SandboxProbeThread(const SandboxProbeThread&) = delete;
    SandboxProbeThread& operator=(const SandboxProbeThread&) = delete;
    ~SandboxProbeThread();

    // The answer; waits for the probe the first time.
    SandboxProbe result();

  private:
    SandboxProbe result_ = SandboxProbe::not_run;
    std::thread thread_;
};

}  // namespace kelto::gtk
