"""A private D-Bus session bus for the benchmarks that starts no service by activation.

With the standard session configuration, the first WebKit start on a bus activates the accessibility
bus (at-spi-bus-launcher and a dbus-daemon of its own), which outlive the bus that started them; and
without any bus, GLib autolaunches one per start, which outlives the program. Here every name that is
not owned is simply unknown, answered at once, and nothing is left running after stop()."""

import os
import shutil
import subprocess
import tempfile

CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={folder}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class QuietSessionBus:
    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="dovrenna-bench-bus-")
        config = os.path.join(self.folder, "session.conf")
        with open(config, "w") as out:
            out.write(CONFIG.format(folder=self.folder))
        self.process = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--print-address=1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        self.address = self.process.stdout.readline().strip()
        if not self.address:
            raise RuntimeError("dbus-daemon did not start")

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)
        self.process.stdout.close()
        shutil.rmtree(self.folder, ignore_errors=True)
