"""Files that the game sends as downloads, with the real engine: they land in the player's XDG
download folder, never over a file that is there, under a name of their own (no folder of the
sender's choosing), are never opened or made executable, and one that fails half-way leaves nothing
under its name. The game stays on its page."""

import os
import shutil
import stat
import tempfile
import unittest
import urllib.parse

import harness


class Downloads(unittest.TestCase):
    def setUp(self):
        desktop = harness.Desktop(self.addCleanup, program=False)
        self.xserver, self.service, self.browser = desktop.xserver, desktop.service, desktop.browser
        root = tempfile.mkdtemp(prefix="dovrenna-downloads-")
        self.addCleanup(shutil.rmtree, root, True)
        self.folder = os.path.join(root, "Pobrane")
        config = os.path.join(root, "config")
        os.makedirs(config)
        with open(os.path.join(config, "user-dirs.dirs"), "w", encoding="utf-8") as dirs:
            dirs.write(f'XDG_DOWNLOAD_DIR="{self.folder}"\n')
        os.makedirs(self.folder)
        with open(os.path.join(self.folder, "raport.csv"), "w", encoding="utf-8") as old:
            old.write("stary raport")
        self.program = harness.Program(self.xserver, extra_env=dict(desktop.env, XDG_CONFIG_HOME=config))
        self.addCleanup(self.program.kill)
        self.service.wait_for_event("load")

    def download(self, name, size, cut=False):
        query = {"name": name, "size": str(size)}
        if cut:
            query["cut"] = "1"
        after = self.service.last_seq()
        self.service.command(navigate=harness.ORIGIN + "/download?" + urllib.parse.urlencode(query))
        self.service.wait_for_event("download", after=after)

    def saved(self, name, size):
        path = os.path.join(self.folder, name)
        return (os.path.isfile(path) and os.path.getsize(path) == size
                and not os.path.exists(path + ".wkdownload"))

    def test_names_already_there_are_kept_and_the_new_files_get_their_own(self):
        for size in (3000, 5000):
            self.download("raport.csv", size)
            harness.wait_until(lambda s=size: any(self.saved(n, s) for n in os.listdir(self.folder)),
                               what=f"the {size}-byte download")
        self.download("../../ucieczka.txt", 700)
        harness.wait_until(lambda: self.saved("ucieczka.txt", 700), what="the download named with a path")
        self.assertEqual(sorted(os.listdir(self.folder)),
                         ["raport (1).csv", "raport (2).csv", "raport.csv", "ucieczka.txt"])
        with open(os.path.join(self.folder, "raport.csv"), encoding="utf-8") as old:
            self.assertEqual(old.read(), "stary raport")
        self.assertEqual(os.path.getsize(os.path.join(self.folder, "raport (1).csv")), 3000)
        self.assertEqual(os.path.getsize(os.path.join(self.folder, "raport (2).csv")), 5000)
        self.assertFalse(os.path.exists(os.path.join(os.path.dirname(self.folder), "ucieczka.txt")))
        for name in os.listdir(self.folder):
            self.assertEqual(os.stat(os.path.join(self.folder, name)).st_mode & 0o111, 0, name)
        # Nothing was opened, and the game is still on its page.
        self.assertEqual(self.browser.opened(), [])
        after = self.service.last_seq()
        command = self.service.command(eval="location.href")
        self.assertEqual(self.service.wait_for_event("eval", lambda e: e["id"] == command, after=after)["result"],
                         harness.ORIGIN + "/")

    def test_a_download_cut_off_half_way_leaves_nothing_under_its_name(self):
        self.download("ucięty.bin", 8 << 20, cut=True)
        partial = os.path.join(self.folder, "ucięty.bin.wkdownload")
        harness.wait_until(lambda: os.path.exists(partial), what="the download under way")
        harness.wait_until(lambda: not os.path.exists(partial), what="the download to fail")
        # A later download that completes: the failed one has been dealt with before it.
        self.download("potem.txt", 100)
        harness.wait_until(lambda: self.saved("potem.txt", 100), what="the next download")
        self.assertEqual(sorted(os.listdir(self.folder)), ["potem.txt", "raport.csv"])


if __name__ == "__main__":
    unittest.main()
