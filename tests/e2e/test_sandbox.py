"""The engine's web processes in WebKitGTK's bubblewrap sandbox: confined where it can work, the game
unharmed where it cannot, and a start that died in it not dying again."""

import os
import shutil
import socket
import subprocess
import tempfile
import unittest

import harness

IDENTIFIER = "pl.kestrelgames.dovrenna"
OFF_LINE = "kelto: the web content runs without its sandbox: "
BUBBLEWRAP = ["/usr/bin/bwrap", "--ro-bind", "/", "/", "--proc", "/proc", "--dev", "/dev", "--unshare-all",
              "--die-with-parent", "true"]


def machine_allows(command, **as_user):
    try:
        return subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30,
                              **as_user).returncode == 0
    except (OSError, subprocess.TimeoutExpired):
        return False


# What these tests stand on, about the machine rather than the program: a container that forbids
# namespaces to everyone leaves nothing to confine or to take away.
SANDBOX_HERE = machine_allows(BUBBLEWRAP) and machine_allows(
    BUBBLEWRAP, user=harness.NOBODY, group=harness.NOBODY, extra_groups=[])
USER_NAMESPACES_HERE = machine_allows(["unshare", "--user", "--map-root-user", "true"])
NO_SANDBOX_HERE = "this machine lets no one make the namespaces of bubblewrap"


def namespace(pid, kind):
    return os.readlink(f"/proc/{pid}/ns/{kind}")


def writable_mounts(pid):
    """The mount points that process `pid` may write to, as it sees them."""
    points = []
    with open(f"/proc/{pid}/mountinfo") as table:
        for line in table:
            fields = line.split()
            if "rw" in fields[5].split(","):
                points.append(fields[4])
    return points


def start_game(test, xserver, service, home, **program_args):
    """Starts the program and waits for the game's page; the program is stopped at the end of the test."""
    after = service.last_seq()
    program = harness.Program(xserver, home=home, **program_args)
    test.addCleanup(program.kill)
    service.wait_for_event("load", after=after)
    [window] = harness.wait_until(lambda: xserver.windows_titled(harness.TITLE), what="the window")
    return program, window


def close_game(test, xserver, program, window):
    xserver.close_window(window)
    code, _, err = program.wait(timeout=30)
    test.assertEqual(code, 0, err)
    return err


class PlayersHome(unittest.TestCase):
    """A player's home folder with things of theirs in it, for the program run as that player."""

    def setUp(self):
        desktop = harness.Desktop(self.addCleanup, browser_kind="none", program=False)
        self.xserver, self.service = desktop.xserver, desktop.service
        self.home = tempfile.mkdtemp(prefix="dovrenna-player-")
        self.addCleanup(shutil.rmtree, self.home, True)
        for folder in (".cache/another-program", ".ssh"):
            os.makedirs(os.path.join(self.home, folder))
        for name in (".ssh/id_ed25519", "notes.txt", ".cache/another-program/data"):
            with open(os.path.join(self.home, name), "w") as out:
                out.write("the player's own\n")
        self.runtime = os.path.join(self.home, ".run")  # the session's runtime folder, the player's
        os.makedirs(self.runtime, mode=0o700)
        harness.chown_tree(self.home, harness.NOBODY)
        self.env = {"XDG_RUNTIME_DIR": self.runtime}


@unittest.skipUnless(SANDBOX_HERE, NO_SANDBOX_HERE)
class Confined(PlayersHome):
    def test_the_web_process_sees_only_the_programs_folders_and_the_game_keeps_its_cookies(self):
        program, window = start_game(self, self.xserver, self.service, self.home, user=harness.NOBODY,
                                     extra_env=self.env)
        [web] = harness.wait_until(lambda: harness.web_processes(program.process.pid), what="the web process")
        for kind in ("user", "mnt"):
            self.assertNotEqual(namespace(web, kind), namespace(program.process.pid, kind), kind)
        inside = f"/proc/{web}/root"
        data = os.path.join(self.home, ".local", "share", IDENTIFIER)
        cache = os.path.join(self.home, ".cache", IDENTIFIER)
        self.assertTrue(os.path.isdir(inside + cache))
        for name in ("notes.txt", ".ssh", ".cache/another-program"):
            self.assertTrue(os.path.exists(os.path.join(self.home, name)))
            self.assertFalse(os.path.exists(inside + os.path.join(self.home, name)), name)
        # Writable from inside, in the home folder: the program's own folders and the session's
        # runtime folder (the engine's sockets), nothing else (not the whole ~/.cache).
        own = (data, cache, self.runtime)
        for point in writable_mounts(web):
            if point == self.home or point.startswith(self.home + "/"):
                self.assertTrue(any(point == folder or point.startswith(folder + "/") for folder in own), point)

        after = self.service.last_seq()
        self.service.command(eval="fetch('/set-cookies').then(r => r.text())")
        self.assertTrue(self.service.wait_for_event("eval", after=after)["ok"])
        err = close_game(self, self.xserver, program, window)
        self.assertNotIn(OFF_LINE, err)

        after = self.service.last_seq()
        program, window = start_game(self, self.xserver, self.service, self.home, user=harness.NOBODY,
                                     extra_env=self.env)
        [request] = [e for e in self.service.events("request", after=after) if e["path"] == "/"]
        self.assertEqual(request["cookie"], "trwale=tak")
        close_game(self, self.xserver, program, window)


@unittest.skipUnless(USER_NAMESPACES_HERE, "this machine makes no user namespaces to start the program in")
class WithoutNamespaces(unittest.TestCase):
    def setUp(self):
        desktop = harness.Desktop(self.addCleanup, browser_kind="none", program=False)
        self.xserver, self.service = desktop.xserver, desktop.service
        self.home = tempfile.mkdtemp(prefix="dovrenna-home-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def test_a_system_without_user_namespaces_gets_the_game_without_the_sandbox(self):
        # The program in a user namespace of its own that allows no further user namespaces, without
        # the rights that would let bubblewrap do without one: as on a system whose AppArmor
        # restricts them, or a container that forbids them.
        confined = ["unshare", "--user", "--map-root-user", "sh", "-c",
                    'echo 0 > /proc/sys/user/max_user_namespaces && '
                    'exec setpriv --bounding-set=-all --inh-caps=-all -- "$0"', harness.EXE]
        after = self.service.last_seq()
        program = harness.Program(self.xserver, exe=confined[0], args=confined[1:], home=self.home)
        self.addCleanup(program.kill)
        self.service.wait_for_event("load", after=after)
        [window] = harness.wait_until(lambda: self.xserver.windows_titled(harness.TITLE), what="the window")
        err = close_game(self, self.xserver, program, window)
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertTrue(lines[0].startswith(OFF_LINE), err)
        self.assertIn("namespaces", lines[0])


class PlayersChoice(unittest.TestCase):
    def test_webkits_own_variable_keeps_the_sandbox_off_without_a_word_from_the_program(self):
        desktop = harness.Desktop(self.addCleanup, browser_kind="none", program=False)
        home = tempfile.mkdtemp(prefix="dovrenna-home-")
        self.addCleanup(shutil.rmtree, home, True)
        program, window = start_game(self, desktop.xserver, desktop.service, home,
                                     extra_env={"WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS": "1"})
        [web] = harness.wait_until(lambda: harness.web_processes(program.process.pid), what="the web process")
        self.assertEqual(namespace(web, "mnt"), namespace(program.process.pid, "mnt"))
        self.assertNotIn("kelto:", close_game(self, desktop.xserver, program, window))
        self.assertFalse(os.path.exists(os.path.join(home, ".local", "share", IDENTIFIER, "sandboxed-start.pending")))


class SilentService:
    """The service's port taken by a listener that never answers: a start waits for its first page."""

    def __init__(self):
        self.socket = socket.socket()
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind(("127.0.0.1", harness.PORT))
        self.socket.listen(16)

    def stop(self):
        self.socket.close()


@unittest.skipUnless(SANDBOX_HERE, NO_SANDBOX_HERE)
class DiedInTheSandbox(unittest.TestCase):
    def test_a_start_killed_before_its_first_page_makes_the_next_one_run_without_the_sandbox(self):
        xserver = harness.Xserver()
        self.addCleanup(xserver.stop)
        home = tempfile.mkdtemp(prefix="dovrenna-home-")
        self.addCleanup(shutil.rmtree, home, True)
        marker = os.path.join(home, ".local", "share", IDENTIFIER, "sandboxed-start.pending")

        silent = SilentService()
        first = harness.Program(xserver, home=home)
        self.addCleanup(first.kill)
        harness.wait_until(lambda: harness.web_processes(first.process.pid), what="the first web process")
        self.assertTrue(os.path.exists(marker))
        first.kill()  # as the engine's launcher ends a start that cannot make its sandbox
        silent.stop()
        self.assertTrue(os.path.exists(marker))

        service = harness.StandInService()
        self.addCleanup(service.stop)
        # The next start: without the sandbox, said once; the one after it tries the sandbox again.
        for round, sandboxed in ((2, False), (3, True)):
            program, window = start_game(self, xserver, service, home)
            [web] = harness.wait_until(lambda: harness.web_processes(program.process.pid), what="the web process")
            self.assertEqual(namespace(web, "mnt") != namespace(program.process.pid, "mnt"), sandboxed, round)
            self.assertFalse(os.path.exists(marker), round)  # the first page has committed
            lines = close_game(self, xserver, program, window).splitlines()
            if sandboxed:
                self.assertEqual(lines, [])
            else:
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith(OFF_LINE), lines)
                self.assertIn("previous start", lines[0])


if __name__ == "__main__":
    unittest.main()
