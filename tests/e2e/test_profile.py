"""The player's profile folder: one program on it at a time, also without a session bus, and a
profile that cannot be written said to the player instead of forgetting the sign-in in silence."""

import os
import shutil
import tempfile
import unittest

from Xlib import X

import harness

IDENTIFIER = "pl.kestrelgames.dovrenna"
ALREADY_RUNNING = "kelto: Gra Dovrenna jest już uruchomiona."
UNWRITABLE = ("kelto: Nie można zapisywać danych gry w folderze „{}”. Gra działa, ale po jej zamknięciu "
              "logowanie nie zostanie zapamiętane.")


def shown_dialogs(xserver):
    """The program's own dialogs: shown windows titled with the product's name (GTK's hidden leader
    window carries that name too)."""
    shown = []
    for window in xserver.windows_titled("Dovrenna"):
        try:
            if window.get_attributes().map_state == X.IsViewable:
                shown.append(window)
        except Exception:  # a window that went meanwhile
            continue
    return shown


class Profile(unittest.TestCase):
    def setUp(self):
        # No session bus: each start is on its own as far as the desktop knows.
        desktop = harness.Desktop(self.addCleanup, browser_kind="none", program=False)
        self.xserver, self.service = desktop.xserver, desktop.service
        self.home = tempfile.mkdtemp(prefix="dovrenna-home-")
        self.addCleanup(shutil.rmtree, self.home, True)

    def start(self, **program_args):
        after = self.service.last_seq()
        program = harness.Program(self.xserver, home=self.home, **program_args)
        self.addCleanup(program.kill)
        self.service.wait_for_event("load", after=after)
        [window] = harness.wait_until(lambda: self.xserver.windows_titled(harness.TITLE), what="the window")
        return program, window

    def answer(self, dialog):
        self.xserver.close_window(dialog)  # the player closes the message

    def test_a_second_start_without_a_session_bus_says_the_game_runs_and_ends_with_0(self):
        first, window = self.start()
        second = harness.Program(self.xserver, home=self.home)
        self.addCleanup(second.kill)
        [dialog] = harness.wait_until(lambda: shown_dialogs(self.xserver), what="the message")
        self.assertEqual(len(self.xserver.windows_titled(harness.TITLE)), 1)  # one game
        self.answer(dialog)
        code, out, err = second.wait(timeout=30)
        self.assertEqual((code, out, err), (0, "", ALREADY_RUNNING + "\n"))
        self.assertIsNone(first.process.poll())  # the game goes on
        self.xserver.close_window(window)
        code, _, err = first.wait(timeout=30)
        self.assertEqual(code, 0, err)
        # The lock goes with the program: the next start is the game.
        program, window = self.start()
        self.xserver.close_window(window)
        self.assertEqual(program.wait(timeout=30)[0], 0)

    def test_a_profile_that_cannot_be_written_is_said_once_and_the_game_runs(self):
        # The player's data folder as a read-only folder would be: theirs to read, not to write
        # (the program runs as the player, who is not root).
        harness.chown_tree(self.home, harness.NOBODY)
        data_home = os.path.join(self.home, "data")
        cases = [
            ("cannot be created", os.path.join(data_home, IDENTIFIER)),  # data_home is root's, 0755
            ("cannot be written", os.path.join(data_home, IDENTIFIER)),  # the folder is root's, 0755
        ]
        os.makedirs(data_home, mode=0o755)
        os.makedirs(os.path.join(self.home, "run"), mode=0o700)
        os.chown(os.path.join(self.home, "run"), harness.NOBODY, harness.NOBODY)
        for what, folder in cases:
            with self.subTest(what=what):
                if what == "cannot be written":
                    os.makedirs(folder, mode=0o755)
                program, window = self.start(user=harness.NOBODY,
                                             extra_env={"XDG_DATA_HOME": data_home,
                                                        "XDG_RUNTIME_DIR": os.path.join(self.home, "run")})
                [dialog] = harness.wait_until(lambda: shown_dialogs(self.xserver), what="the message")
                self.answer(dialog)
                harness.wait_until(lambda: not shown_dialogs(self.xserver), what="the message to go")
                self.assertIsNone(program.process.poll())  # the game goes on
                self.xserver.close_window(window)
                code, _, err = program.wait(timeout=30)
                self.assertEqual(code, 0, err)
                # Once, whatever the engine itself says about the folder (libsoup warns that it
                # cannot open the cookie database), and the sandbox's line on a machine without it.
                ours = [line for line in err.splitlines()
                        if line.startswith("kelto:") and "without its sandbox" not in line]
                self.assertEqual(ours, [UNWRITABLE.format(folder)])


if __name__ == "__main__":
    unittest.main()
