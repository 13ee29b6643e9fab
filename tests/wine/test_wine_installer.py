"""The Windows installer (built as `make package` builds it) under Wine: a silent per-user install puts
the program and its icon in %LOCALAPPDATA%\\Programs\\Dovrenna, a Start-menu shortcut (with the
program's AppUserModelID and our toast activator CLSID set through the shell's property store) and the
entry in the user's list of installed programs; the installed program starts against the stand-in runtime and ends with 0 when
closed; a silent uninstall takes everything away, the toast identity and the notifications' URI scheme
included, and leaves only the web profile. A desktop shortcut comes on request. Run as a player runs it, the installer's welcome and finish
pages show the game's own side picture (the one make-icons.py draws), every page names the game in
declined Polish, and the player can decline starting the game at the end."""

import getpass
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from PIL import Image, ImageChops, ImageStat
from Xlib import X

from wine_harness import (ARTIFACTS, FAKE_WEBVIEW2_DLL, MICROSOFT_LOADER, PREFIX, SCHEME_KEY, SOURCE_DIR,
                          TOAST_KEY, WEBVIEW2_CLIENT_KEY, GuiTestCase, reg_add, reg_delete_key, reg_query, reg_values,
                          wait_until, windows_path, wine, wine_env)

INSTALLER = os.environ.get("DOVRENNA_INSTALLER", "")
TITLE = "Dovrenna \u2014 menad\u017cer logistyczny"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\pl.kestrelgames.dovrenna"
USER_DIR = os.path.join(PREFIX, "drive_c", "users", getpass.getuser())
LOCAL = os.path.join(USER_DIR, "AppData", "Local")
INSTALL_DIR = os.path.join(LOCAL, "Programs", "Dovrenna")
PROFILE = os.path.join(LOCAL, "pl.kestrelgames.dovrenna")
START_MENU_LINK = os.path.join(USER_DIR, "AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs",
                               "Dovrenna.lnk")
DESKTOP_LINK = os.path.join(USER_DIR, "Desktop", "Dovrenna.lnk")
with open(os.path.join(SOURCE_DIR, "desktop", "kelto.conf.json"), encoding="utf-8") as config:
    TOAST_ACTIVATOR_CLSID = json.load(config)["toastActivatorClsid"]
# The format ID of the System.AppUserModel properties (PKEY_AppUserModel_ID is 5 in it,
# PKEY_AppUserModel_ToastActivatorCLSID 26).
APP_USER_MODEL_FMTID = "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}"
# Wine's notes on the shell's property store, and its trace of every GUID made from a string.
PROPERTY_STORE_CALL = re.compile(r"^([0-9a-f]+):fixme:shell:propertystore_(SetValue|Commit)\b")
GUID_FROM_STRING = re.compile(r'^([0-9a-f]+):trace:ole:guid_from_string L"(\{[^"]*\})"')
MAKE_ICONS = os.path.join(SOURCE_DIR, "desktop", "icons", "make-icons.py")
CAPTION = "Instalator gry Dovrenna"
# Wine's trace of its window calls: every control that a page creates, and every text set on one.
TRACED_TEXT = re.compile(r'(?:WIN_CreateWindowEx|set_window_text) L"((?:[^"\\]|\\.)*)"')
TRACE_ESCAPE = re.compile(r"\\([0-9a-fA-F]{4}|.)")
# The forms of "gra" that carry the game's name, which Polish leaves undeclined after them.
DECLINED_GAME = ("gra", "gry", "grę", "grą", "grze")


def traced_texts(path):
    """The window texts that Wine's +win trace in `path` shows, decoded, in order, each once."""
    def unescape(match):
        code = match.group(1)
        return chr(int(code, 16)) if len(code) == 4 else {"n": "\n", "r": "\r", "t": "\t"}.get(code, code)

    with open(path, encoding="utf-8", errors="replace") as trace:
        found = [TRACE_ESCAPE.sub(unescape, m.group(1)) for m in TRACED_TEXT.finditer(trace.read())]
    return list(dict.fromkeys(found))


def undeclined_names(texts):
    """Texts that put "Dovrenna" anywhere but after a form of "gra" (paths aside)."""
    bad = []
    for text in texts:
        if "\\" in text:
            continue
        for match in re.finditer(r"(\S*)\s*\bDovrenna\b", text):
            if match.group(1).lower() not in DECLINED_GAME:
                bad.append(text)
                break
    return bad


def captioned(xserver, caption):
    """Viewable windows titled `caption` (NSIS adds a space to it on inner pages)."""
    d = xserver.display
    net_wm_name = d.intern_atom("_NET_WM_NAME")
    found = []
    for window in d.screen().root.query_tree().children:
        try:
            prop = window.get_full_property(net_wm_name, 0)
            if (prop is not None and bytes(prop.value).decode("utf-8", "replace").strip() == caption
                    and window.get_attributes().map_state == X.IsViewable):
                found.append(window)
        except Exception:  # a window that went meanwhile
            continue
    return found


def press(xserver, window, key):
    subprocess.run(["xdotool", "key", "--window", str(window.id), key], env={**os.environ, "DISPLAY": xserver.name},
                   check=True, stderr=subprocess.DEVNULL)


def side_picture_difference(shot, picture):
    """Where the dark picture on the left of a welcome or finish page ends (width, height), and its mean
    difference per channel (0-255) from `picture`, scaled to the same size."""
    def dark(x, y):
        return max(shot.getpixel((x, y))) < 90

    height = 0
    while height < shot.height and dark(3, height):
        height += 1
    if height < picture.height // 2:
        return (None, height), 255.0
    row = height * 9 // 10
    width = 0
    while width < shot.width and dark(width, row):
        width += 1
    if width < picture.width // 2:
        return (width, height), 255.0
    strip = shot.crop((0, 0, width, height)).resize(picture.size, Image.BILINEAR)
    return (width, height), sum(ImageStat.Stat(ImageChops.difference(strip, picture)).mean) / 3


def game_processes():
    """Running instances of the installed game (Wine shows a process's Windows command line)."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as cmdline:
                text = cmdline.read().decode("utf-8", "replace").lower()
        except OSError:
            continue
        if "\\programs\\dovrenna\\dovrenna-desktop.exe" in text:
            found.append(int(entry))
    return found


def shortcut_property_calls(notes):
    """What the thread that set the shortcuts' properties did, in order: each call of the property
    store, and each of the two GUIDs that matter (the properties' format ID, our activator CLSID) as
    System.dll made it from its string."""
    threads = {m.group(1) for m in map(PROPERTY_STORE_CALL.match, notes.splitlines()) if m}
    calls = []
    for line in notes.splitlines():
        if m := PROPERTY_STORE_CALL.match(line):
            calls.append(m.group(2))
        elif (m := GUID_FROM_STRING.match(line)) and m.group(1) in threads:
            guid = m.group(2).upper()
            if guid in (APP_USER_MODEL_FMTID, TOAST_ACTIVATOR_CLSID.upper()):
                calls.append("fmtid" if guid == APP_USER_MODEL_FMTID else "activator")
    return calls


# For each shortcut: the identifier (its key's format ID, one value), then our activator CLSID made into
# the GUID that the second value points to, under the same format ID, and one commit.
ONE_SHORTCUT = ["fmtid", "SetValue", "activator", "fmtid", "SetValue", "Commit"]


def undo_install_afterwards(test):
    """What an install leaves (the folder, the registry's keys, the shortcuts) goes after `test`, which
    finds none of it before."""
    test.assertFalse(os.path.exists(INSTALL_DIR), "an earlier install is still there")
    for key in (UNINSTALL_KEY, TOAST_KEY, SCHEME_KEY):
        test.addCleanup(reg_delete_key, key)
    test.addCleanup(shutil.rmtree, INSTALL_DIR, True)
    for link in (START_MENU_LINK, DESKTOP_LINK):
        test.addCleanup(lambda link=link: os.path.exists(link) and os.remove(link))


class Installer(GuiTestCase, unittest.TestCase):
    def setUp(self):
        undo_install_afterwards(self)
        self.root = tempfile.mkdtemp(prefix="dovrenna-installer-", dir=os.path.join(PREFIX, "drive_c"))
        self.addCleanup(shutil.rmtree, self.root, True)

    def install(self, *options):
        """Runs the installer silently; Wine's notes on the shell's property store come back, each
        call of the store that the installer makes leaves one, with its trace of the GUIDs made from
        strings."""
        result = wine([INSTALLER, "/S", *options],
                      env=wine_env(DISPLAY=self.x.name, WINEDEBUG="-all,fixme+shell,trace+ole"))
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stderr.decode("utf-8", "replace")

    def uninstall(self):
        uninstaller = reg_query(UNINSTALL_KEY, "QuietUninstallString")
        self.assertIsNotNone(uninstaller)
        program, option = uninstaller.rsplit(" ", 1)
        self.assertEqual(option, "/S")
        result = wine([program.strip('"'), option], env=wine_env(DISPLAY=self.x.name))
        self.assertEqual(result.returncode, 0, result.stderr)
        # The uninstaller runs from a copy of itself in the temporary folder, which may still be at
        # work when the one started has ended.
        wait_until(lambda: not os.path.exists(INSTALL_DIR) and reg_query(UNINSTALL_KEY, "DisplayName") is None,
                   what="the uninstall to finish")

    def assert_installed_files(self):
        """The program, its notification icon, the uninstaller, and Microsoft's own loader as the SDK
        package holds it (the build's installer carries it whenever the package could be restored)."""
        expected = ["dovrenna-desktop.exe", "notif-logo.png", "uninstall.exe"]
        if MICROSOFT_LOADER:
            expected.append("WebView2Loader.dll")
            with open(MICROSOFT_LOADER, "rb") as given, open(os.path.join(INSTALL_DIR, "WebView2Loader.dll"),
                                                             "rb") as installed:
                self.assertEqual(installed.read(), given.read())
        self.assertEqual(sorted(os.listdir(INSTALL_DIR)), sorted(expected))

    def test_install_run_and_uninstall(self):
        notes = self.install()
        self.assert_installed_files()
        self.assertTrue(os.path.isfile(START_MENU_LINK))
        self.assertFalse(os.path.exists(DESKTOP_LINK))
        # Wine keeps no property store in its shortcuts (its SetValue and Commit are stubs that leave a
        # note), so only Windows itself can show the identifier and the toast activator in the
        # shortcut; here, that the installer set two values, the second one made from our CLSID, both
        # under the AppUserModel format ID, and committed them.
        self.assertEqual(notes.count("propertystore_SetValue"), 2, notes)
        self.assertEqual(notes.count("propertystore_Commit"), 1, notes)
        self.assertEqual(shortcut_property_calls(notes), ONE_SHORTCUT)

        install_dir = windows_path(INSTALL_DIR)
        self.assertEqual(install_dir.lower(), r"c:\users\%s\appdata\local\programs\dovrenna" % getpass.getuser())
        expected = {
            "DisplayName": "Dovrenna",
            "DisplayIcon": install_dir + r"\dovrenna-desktop.exe,0",
            "DisplayVersion": "1.0.0",
            "Publisher": "Kestrel Games",
            "UninstallString": '"%s\\uninstall.exe"' % install_dir,
            "QuietUninstallString": '"%s\\uninstall.exe" /S' % install_dir,
        }
        for value, data in expected.items():
            self.assertEqual(reg_query(UNINSTALL_KEY, value), data, value)
        # The handler of the scheme that a click on a notification opens: the installed program, the
        # URI as its one argument.
        exe = install_dir + r"\dovrenna-desktop.exe"
        scheme = {
            SCHEME_KEY: {"": "URL:Dovrenna", "URL Protocol": ""},
            SCHEME_KEY + r"\DefaultIcon": {"": f'"{exe}",0'},
            SCHEME_KEY + r"\shell\open\command": {"": f'"{exe}" "%1"'},
        }
        for key, values in scheme.items():
            self.assertEqual(reg_values(key), values, key)
        size = wine(["reg", "query", UNINSTALL_KEY, "/v", "EstimatedSize"]).stdout.decode()
        kilobytes = int(size.split("REG_DWORD")[1].split()[0], 16)
        on_disk = sum(os.path.getsize(os.path.join(INSTALL_DIR, name)) for name in os.listdir(INSTALL_DIR))
        self.assertLessEqual(abs(kilobytes - on_disk // 1024), 2, (kilobytes, on_disk))

        # The installed program against the stand-in runtime (named by the override variable, so that
        # nothing is added to the install folder): its window, and 0 when the player closes it.
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(os.path.join(runtime, "EBWebView", "x64"))
        shutil.copy(FAKE_WEBVIEW2_DLL, os.path.join(runtime, "EBWebView", "x64", "EmbeddedBrowserWebView.dll"))
        log = os.path.join(self.root, "calls.txt")
        process = subprocess.Popen(
            ["wine", os.path.join(INSTALL_DIR, "dovrenna-desktop.exe")], stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            env=wine_env(DISPLAY=self.x.name, WEBVIEW2_BROWSER_EXECUTABLE_FOLDER=windows_path(runtime),
                         DOVRENNA_FAKE_WEBVIEW2_LOG=windows_path(log)))
        self.addCleanup(lambda: process.poll() is None and process.kill())
        window = wait_until(lambda: self.x.windows_titled(TITLE), what="the installed program's window")[0]
        def calls():
            try:
                with open(log, encoding="utf-8") as text:
                    return text.read().splitlines()
            except FileNotFoundError:
                return []
        wait_until(lambda: "visible" in calls(), what="the web view")
        # The program wrote its toast identity at start; the uninstaller takes it away.
        wait_until(lambda: reg_query(TOAST_KEY, "DisplayName"), what="the toast identity")
        self.x.close_window(window)
        self.assertEqual(process.wait(timeout=60), 0)
        self.assertTrue(os.path.isdir(PROFILE))

        self.uninstall()
        self.assertFalse(os.path.exists(START_MENU_LINK))
        self.assertIsNone(reg_query(TOAST_KEY, "DisplayName"))
        self.assertIsNone(reg_values(SCHEME_KEY))
        self.assertTrue(os.path.isdir(PROFILE), "the player's web profile stays")
        self.assertFalse(os.path.exists(os.path.join(LOCAL, "Programs", "Dovrenna")))

    def test_a_desktop_shortcut_on_request(self):
        notes = self.install("/DESKTOP")
        self.assertTrue(os.path.isfile(DESKTOP_LINK))
        self.assertTrue(os.path.isfile(START_MENU_LINK))
        # The desktop shortcut carries the identifier too (one taskbar button whichever shortcut
        # started the game), and the toast activator: two values set and committed for each of the two
        # shortcuts.
        self.assertEqual(notes.count("propertystore_SetValue"), 4, notes)
        self.assertEqual(notes.count("propertystore_Commit"), 2, notes)
        self.assertEqual(shortcut_property_calls(notes), ONE_SHORTCUT * 2)
        self.uninstall()
        self.assertFalse(os.path.exists(DESKTOP_LINK))
        self.assertFalse(os.path.exists(START_MENU_LINK))

    def assert_side_picture(self, window, picture, name):
        """Screenshots the page into the artifacts as `name` until its left strip is `picture`."""
        os.makedirs(ARTIFACTS, exist_ok=True)
        path = os.path.join(ARTIFACTS, name)
        seen = {}

        def shows_picture():
            taken = subprocess.run(["/usr/bin/import", "-display", self.x.name, "-window", hex(window.id), path],
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if taken.returncode != 0:
                return False
            with Image.open(path) as shot:
                seen["strip"], seen["difference"] = side_picture_difference(shot.convert("RGB"), picture)
            return seen["difference"] < 6

        try:
            wait_until(shows_picture, timeout=30, what=name)
        except AssertionError:
            self.fail(f"{name}: the page's left strip is not the game's picture: {seen}")

    def test_the_interactive_installer_looks_like_the_game_and_speaks_polish(self):
        # A runtime is registered, so that the notice about a missing one stays out of the way.
        reg_add(WEBVIEW2_CLIENT_KEY, "pv", "131.0.2903.146")
        self.addCleanup(reg_delete_key, WEBVIEW2_CLIENT_KEY)
        self.addCleanup(lambda: [os.kill(pid, signal.SIGKILL) for pid in game_processes()])
        pictures = os.path.join(self.root, "pictures")
        subprocess.run(["/usr/bin/python3", MAKE_ICONS, "--installer-bitmaps", pictures], check=True)
        with Image.open(os.path.join(pictures, "welcome.bmp")) as bitmap:
            welcome = bitmap.convert("RGB")

        trace = os.path.join(self.root, "trace.txt")
        with open(trace, "wb") as out:
            process = subprocess.Popen(["wine", INSTALLER], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                       stderr=out, env=wine_env(DISPLAY=self.x.name, WINEDEBUG="-all,+win"))
        self.addCleanup(lambda: process.poll() is None and process.kill())

        def page(text, timeout=60):
            wait_until(lambda: text in traced_texts(trace), timeout=timeout, what=repr(text))

        page("Witamy w instalatorze gry Dovrenna")
        window = wait_until(lambda: captioned(self.x, CAPTION), what="the installer's window")[0]
        self.assert_side_picture(window, welcome, "installer-welcome.png")

        # Cancelling asks first, in our words; "No" carries on.
        press(self.x, window, "Escape")
        page("Czy na pewno chcesz przerwać instalację gry Dovrenna?")
        question = wait_until(lambda: [w for w in captioned(self.x, CAPTION) if w.id != window.id],
                              what="the question")[0]
        press(self.x, question, "n")
        wait_until(lambda: [w.id for w in captioned(self.x, CAPTION)] == [window.id], what="the question to close")

        press(self.x, window, "Return")
        page("Wybierz, co zainstalować")
        press(self.x, window, "Return")
        page("Wybierz miejsce instalacji")
        press(self.x, window, "Return")
        page("Gra Dovrenna jest zainstalowana", timeout=120)
        page("&Uruchom grę Dovrenna")
        self.assert_side_picture(window, welcome, "installer-finish.png")

        # The finish page offers to start the game: the player unticks it (Alt+U) and finishes.
        press(self.x, window, "alt+u")
        press(self.x, window, "Return")
        self.assertEqual(process.wait(timeout=60), 0)
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            self.assertEqual(game_processes(), [], "the game started although the player declined")
            time.sleep(0.1)
        self.assert_installed_files()
        self.assertTrue(os.path.isfile(START_MENU_LINK))

        texts = traced_texts(trace)
        for text in ("Instalator pomoże Ci zainstalować grę Dovrenna", "Zaznacz elementy gry Dovrenna",
                     "Instalator zainstaluje grę Dovrenna", "Proszę czekać, trwa instalacja gry Dovrenna.",
                     "Gra Dovrenna została zainstalowana"):
            self.assertTrue(any(t.startswith(text) for t in texts), (text, texts))
        self.assertEqual(undeclined_names(texts), [])
        self.assertFalse([t for t in texts if "kreator" in t.lower()], "NSIS's own wizard sentences")

        self.uninstall()
        self.assertFalse(os.path.exists(START_MENU_LINK))


if __name__ == "__main__":
    unittest.main()
