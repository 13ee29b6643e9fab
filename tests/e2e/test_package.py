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
        # A game's command in /usr/games, its manual page in section 6, the package in games (Debian
        # Policy 11.11).
        self.assertEqual(os.readlink(os.path.join(self.root, "usr/games/dovrenna-desktop")),
                         "../lib/dovrenna-desktop/dovrenna-desktop")
        self.assertNotIn("./usr/bin/", listing)
        self.assertIn("./usr/share/man/man6/dovrenna-desktop.6.gz", listing)
        self.assertNotIn("/man1/", listing)
        self.assertEqual(run("dpkg-deb", "-f", self.deb, "Section").stdout.strip(), "games")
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
                     f"StartupWMClass={IDENTIFIER}", "X-GNOME-UsesNotifications=true", f"Icon={IDENTIFIER}",
                     "X-GNOME-SingleWindow=true", "Keywords=logistyka;transport;gra;menedżer;",
                     "GenericName=Menadżer logistyczny"):
            self.assertIn(line + "\n", text)
        metainfo = run("appstreamcli", "validate", "--no-net", "--pedantic",
                       os.path.join(self.root, f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml"))
        self.assertEqual(metainfo.returncode, 0, metainfo.stdout)
        self.assertNotRegex(metainfo.stdout, r"(?m)^[WE]:")
        with open(os.path.join(self.root, f"usr/share/metainfo/{IDENTIFIER}.metainfo.xml"), encoding="utf-8") as m:
            component = m.read()
        self.assertRegex(component, r'<developer id="[a-z.]+">\s*<name>Kestrel Games</name>\s*</developer>')
        self.assertNotIn("developer_name", component)
        lint = run("lintian", "--tag-display-limit", "0", self.deb)
        self.assertNotRegex(lint.stdout, r"(?m)^[EW]:", lint.stdout)

    def test_the_unpacked_program_runs_and_finds_its_icon_beside_the_real_executable(self):
        desktop = harness.Desktop(self.addCleanup, bus=True, program=False)
        program = harness.Program(desktop.xserver, exe=os.path.join(self.root, "usr/games/dovrenna-desktop"),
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

    def install_and_remove(self, parser):
        """Installs the package into a root of its own with real dpkg (the maintainer scripts run
        without a chroot, given the root in DPKG_ROOT), then purges it. `parser`: "accepts" or
        "rejects" for a stand-in apparmor_parser (with AppArmor enabled), None for a system without
        one. Returns the stand-in's calls, the profile as it was after the installation (or None),
        and what the purge left."""
        work = tempfile.mkdtemp(prefix="dovrenna-dpkg-")
        self.addCleanup(shutil.rmtree, work, True)
        root, tools, log = os.path.join(work, "root"), os.path.join(work, "tools"), os.path.join(work, "calls")
        admin = os.path.join(root, "var", "lib", "dpkg")
        for folder in ("info", "updates", "triggers"):
            os.makedirs(os.path.join(admin, folder))
        for name in ("status", "available"):
            open(os.path.join(admin, name), "w").close()
        os.makedirs(tools)
        if parser is not None:
            os.makedirs(os.path.join(root, "etc", "apparmor.d"))  # the system's, where AppArmor is
            refuse = "exit 1" if parser == "rejects" else "exit 0"
            stand_ins = {
                "apparmor_parser": f'echo "$*" >> {log}\ncase "$1" in --skip-kernel-load) {refuse};; esac\nexit 0\n',
                "aa-enabled": "exit 0\n",
            }
            for name, body in stand_ins.items():
                with open(os.path.join(tools, name), "w") as script:
                    script.write("#!/bin/sh\n" + body)
                os.chmod(os.path.join(tools, name), 0o755)
        env = {**os.environ, "PATH": tools + ":/usr/sbin:/usr/bin:/sbin:/bin"}
        dpkg = ["dpkg", f"--root={root}", "--force-script-chrootless", "--force-depends", "--log=/dev/null"]
        installed = subprocess.run([*dpkg, "--install", self.deb], env=env, capture_output=True, text=True)
        self.assertEqual(installed.returncode, 0, installed.stdout + installed.stderr)
        status = subprocess.run([*dpkg, "--status", "dovrenna-desktop"], env=env, capture_output=True, text=True)
        self.assertIn("Status: install ok installed", status.stdout)
        profile_path = os.path.join(root, "etc/apparmor.d/dovrenna-desktop")
        profile = open(profile_path).read() if os.path.exists(profile_path) else None
        purged = subprocess.run([*dpkg, "--purge", "dovrenna-desktop"], env=env, capture_output=True, text=True)
        self.assertEqual(purged.returncode, 0, purged.stdout + purged.stderr)
        left = sorted(os.path.relpath(os.path.join(folder, name), root)
                      for folder, names, files in os.walk(root) for name in files + names
                      if not os.path.join(folder, name).startswith(admin))
        calls = open(log).read().splitlines() if os.path.exists(log) else []
        return root, calls, profile, left

    def test_the_apparmor_profile_goes_in_place_only_where_the_parser_takes_it(self):
        shipped = "/usr/share/dovrenna-desktop/apparmor/dovrenna-desktop"
        with open(os.path.join(self.root, shipped.lstrip("/"))) as text:
            profile_text = text.read()
        self.assertIn("userns,", profile_text)
        # Nothing of the package is left after the purge, whatever the case: the folders of the
        # root's dpkg and of its AppArmor are all that remain.
        nothing_left = {"accepts": ["etc", "etc/apparmor.d", "var", "var/lib"],
                        "rejects": ["etc", "etc/apparmor.d", "var", "var/lib"], None: ["var", "var/lib"]}
        for parser in ("accepts", "rejects", None):
            with self.subTest(parser=parser):
                if parser is None and shutil.which("apparmor_parser", path="/usr/sbin:/usr/bin:/sbin:/bin"):
                    self.skipTest("this machine has AppArmor's parser: no system without one to stand for")
                root, calls, profile, left = self.install_and_remove(parser)
                installed = os.path.join(root, "etc/apparmor.d/dovrenna-desktop")
                self.assertEqual(left, nothing_left[parser])
                if parser == "accepts":
                    self.assertEqual(profile, profile_text)
                    self.assertEqual(calls, [f"--skip-kernel-load --skip-cache {root}{shipped}",
                                             f"--replace --skip-read-cache --write-cache {installed}",
                                             f"--remove {installed}"])
                elif parser == "rejects":
                    self.assertIsNone(profile)
                    self.assertEqual(calls, [f"--skip-kernel-load --skip-cache {root}{shipped}"])
                else:
                    self.assertIsNone(profile)
                    self.assertEqual(calls, [])


if __name__ == "__main__":
    unittest.main()
