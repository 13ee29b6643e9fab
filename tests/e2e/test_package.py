"""The Debian package: built from this build with the packaging script, checked with the desktop's own
validators and lintian, unpacked into a temporary root and run from there."""

import os
import shutil
import subprocess
import tempfile
import unittest

import harness

BUILD_DIR = os.path.dirname(os.path.dirname(os.path.abspath(harness.EXE)))
IDENTIFIER = "pl.kestrelgames.dovrenna"


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


class Package(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="dovrenna-package-")
        built = run(os.path.join(harness.SOURCE_DIR, "scripts", "make-deb.sh"), BUILD_DIR, cls.work)
        if built.returncode != 0:
            raise AssertionError(built.stderr)
        cls.deb = built.stdout.strip()
        cls.root = os.path.join(cls.work, "root")
        subprocess.run(["dpkg-deb", "-x", cls.deb, cls.root], check=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_name_contents_and_dependencies(self):
        self.assertEqual(os.path.basename(self.deb), "dovrenna-desktop_1.0.0_amd64.deb")
        listing = run("dpkg-deb", "-c", self.deb).stdout
        for path in ["./usr/lib/dovrenna-desktop/dovrenna-desktop", "./usr/lib/dovrenna-desktop/notif-logo.png",
                     f"./usr/share/applications/{IDENTIFIER}.desktop", f"./usr/share/metainfo/{IDENTIFIER}.metainfo.xml",
                     *[f"./usr/share/icons/hicolor/{size}/apps/{IDENTIFIER}.png"
                       for size in ("32x32", "48x48", "64x64", "128x128", "256x256", "128x128@2")]]:
            self.assertIn(path, listing)
        self.assertEqual(os.readlink(os.path.join(self.root, "usr/bin/dovrenna-desktop")),
                         "../lib/dovrenna-desktop/dovrenna-desktop")
        depends = run("dpkg-deb", "-f", self.deb, "Depends").stdout
        self.assertIn("libwebkit2gtk-4.1-0", depends)  # computed from the binary
        self.assertIn("libnotify4", depends)

    def test_desktop_file_metainfo_and_lintian(self):
        desktop = os.path.join(self.root, f"usr/share/applications/{IDENTIFIER}.desktop")
        checked = run("desktop-file-validate", desktop)
        self.assertEqual((checked.returncode, checked.stdout + checked.stderr), (0, ""))
        with open(desktop, encoding="utf-8") as entry:
            text = entry.read()
        for line in ("Name=Dovrenna", "Exec=dovrenna-desktop", "Categories=Game;Simulation;",
                     f"StartupWMClass={IDENTIFIER}", "X-GNOME-UsesNotifications=true", f"Icon={IDENTIFIER}"):
            self.assertIn(line + "\n", text)
        metainfo = run("appstreamcli", "validate", "--no-net", "--pedantic",
                       os.path.join(self.root, f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml"))
        self.assertEqual(metainfo.returncode, 0, metainfo.stdout)
        self.assertNotRegex(metainfo.stdout, r"(?m)^[WE]:")
        lint = run("lintian", "--tag-display-limit", "0", self.deb)
        self.assertNotRegex(lint.stdout, r"(?m)^E:", lint.stdout)

    def test_the_unpacked_program_runs_and_finds_its_icon_beside_the_real_executable(self):
        desktop = harness.Desktop(self.addCleanup, bus=True, program=False)
        program = harness.Program(desktop.xserver, exe=os.path.join(self.root, "usr/bin/dovrenna-desktop"),
                                  extra_env=desktop.env)
        self.addCleanup(program.kill)
        desktop.service.wait_for_event("load")
        [window] = harness.wait_until(lambda: desktop.xserver.windows_titled(harness.TITLE), what="the window")
        desktop.service.command(navigate=harness.ORIGIN + "/__app_notify?t=z-pakietu")
        desktop.server.wait_until_titled("z-pakietu")
        icon = desktop.server.notify_calls()[0][3]
        self.assertEqual(icon, os.path.join(self.root, "usr/lib/dovrenna-desktop/notif-logo.png"))
        desktop.xserver.close_window(window)
        code, _, err = program.wait(timeout=30)
        self.assertEqual(code, 0, err)


if __name__ == "__main__":
    unittest.main()
