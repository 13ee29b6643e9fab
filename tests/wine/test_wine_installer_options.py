"""What `make package` adds to the Windows installer when the packager asks for it, built here through
make-installer.sh from this build's program: signing (a throwaway self-signed certificate stands in for
the real one) signs the program, the uninstaller and the installer, and the signed installer still
installs and uninstalls silently under Wine; without a certificate one line says the build is unsigned
and nothing carries a signature. Microsoft's WebView2 loader, when given (a DLL of the tests stands in
for it), is installed beside the program and taken away by the uninstaller; a loader that is no x64
DLL is refused."""

import os
import shutil
import subprocess
import tempfile
import unittest

from test_wine_installer import INSTALL_DIR, START_MENU_LINK, UNINSTALL_KEY, undo_install_afterwards
from wine_harness import (EXE, FAKE_WEBVIEW2_DLL, SOURCE_DIR, GuiTestCase, reg_query, wait_until, wine,
                          wine_env)

MAKE_INSTALLER = os.path.join(SOURCE_DIR, "desktop", "windows", "make-installer.sh")
PROGRAM_DIR = os.path.dirname(EXE)
SUBJECT = "/CN=Dovrenna Test Signing/O=Kestrel Games Test"
PASSWORD = "tajne hasło testu"
SIGNING_VARIABLES = ("DOVRENNA_SIGN_PKCS12", "DOVRENNA_SIGN_PASSWORD_FILE", "DOVRENNA_SIGN_TIMESTAMP_URL",
                     "WEBVIEW2_LOADER")


class InstallerOptions(GuiTestCase, unittest.TestCase):
    def setUp(self):
        undo_install_afterwards(self)
        self.root = tempfile.mkdtemp(prefix="dovrenna-package-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def make_certificate(self):
        """A self-signed RSA certificate and its key as PKCS#12, protected by a password kept in a file."""
        cert, key = os.path.join(self.root, "cert.pem"), os.path.join(self.root, "key.pem")
        pkcs12, password = os.path.join(self.root, "signing.p12"), os.path.join(self.root, "password.txt")
        with open(password, "w", encoding="utf-8") as out:
            out.write(PASSWORD + "\n")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", SUBJECT], check=True, capture_output=True)
        subprocess.run(["openssl", "pkcs12", "-export", "-in", cert, "-inkey", key, "-out", pkcs12,
                        "-passout", f"file:{password}"], check=True, capture_output=True)
        return cert, pkcs12, password

    def build(self, **variables):
        """make-installer.sh as `make package` runs it, with only the given packaging variables set."""
        out = os.path.join(self.root, "out")
        env = {k: v for k, v in os.environ.items() if k not in SIGNING_VARIABLES}
        env.update(variables)
        result = subprocess.run([MAKE_INSTALLER, PROGRAM_DIR, out], env=env, capture_output=True, text=True,
                                timeout=600)
        installer = os.path.join(out, "Dovrenna-1.0.0-setup.exe")
        return result, installer

    def verify(self, path, cert):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", cert, "-in", path], capture_output=True,
                              text=True, timeout=120)

    def assert_signed(self, path, cert):
        result = self.verify(path, cert)
        report = result.stdout + result.stderr
        self.assertEqual(result.returncode, 0, f"{path}: {report}")
        self.assertIn("Signature verification: ok", report, path)
        self.assertIn(f"Subject: {SUBJECT}", report, path)
        self.assertRegex(report, r"Message digest algorithm\s*: SHA256", path)

    def install(self, installer):
        result = wine([installer, "/S"], env=wine_env(DISPLAY=self.x.name))
        self.assertEqual(result.returncode, 0, result.stderr)
        wait_until(lambda: os.path.isfile(os.path.join(INSTALL_DIR, "uninstall.exe")), what="the install")

    def uninstall(self):
        result = wine([os.path.join(INSTALL_DIR, "uninstall.exe"), "/S"], env=wine_env(DISPLAY=self.x.name))
        self.assertEqual(result.returncode, 0, result.stderr)
        # The uninstaller runs from a copy of itself in the temporary folder.
        wait_until(lambda: not os.path.exists(INSTALL_DIR) and reg_query(UNINSTALL_KEY, "DisplayName") is None,
                   what="the uninstall to finish")

    def test_a_certificate_signs_program_uninstaller_and_installer(self):
        cert, pkcs12, password = self.make_certificate()
        result, installer = self.build(DOVRENNA_SIGN_PKCS12=pkcs12, DOVRENNA_SIGN_PASSWORD_FILE=password)
        output = result.stdout + result.stderr
        self.assertEqual(result.returncode, 0, output)
        self.assertNotIn("unsigned", output)
        self.assertNotIn(PASSWORD, output)
        self.assert_signed(installer, cert)
        # The build folder's program stays as the build made it.
        self.assertNotEqual(self.verify(EXE, cert).returncode, 0)

        self.install(installer)
        self.assertEqual(sorted(os.listdir(INSTALL_DIR)), ["dovrenna-desktop.exe", "notif-logo.png", "uninstall.exe"])
        self.assert_signed(os.path.join(INSTALL_DIR, "dovrenna-desktop.exe"), cert)
        self.assert_signed(os.path.join(INSTALL_DIR, "uninstall.exe"), cert)
        self.uninstall()
        self.assertFalse(os.path.exists(START_MENU_LINK))

    def test_a_wrong_password_fails_the_build(self):
        _, pkcs12, _ = self.make_certificate()
        wrong = os.path.join(self.root, "wrong.txt")
        with open(wrong, "w") as out:
            out.write("not the password\n")
        result, installer = self.build(DOVRENNA_SIGN_PKCS12=pkcs12, DOVRENNA_SIGN_PASSWORD_FILE=wrong)
        self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertFalse(os.path.exists(installer))
        self.assertNotIn("not the password", result.stdout + result.stderr)

    def test_without_a_certificate_one_line_says_the_build_is_unsigned(self):
        cert, _, _ = self.make_certificate()
        result, installer = self.build()
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = (result.stdout + result.stderr).splitlines()
        unsigned = [line for line in lines if "unsigned" in line]
        self.assertEqual(len(unsigned), 1, lines)
        self.assertIn("DOVRENNA_SIGN_PKCS12", unsigned[0])
        # Nothing else: that line on stderr, the installer's path on stdout.
        self.assertEqual(result.stderr.splitlines(), unsigned)
        self.assertEqual(result.stdout.splitlines(), [installer])
        verified = self.verify(installer, cert)
        self.assertNotEqual(verified.returncode, 0)
        self.assertIn("No signature found", verified.stdout + verified.stderr)

    def test_the_webview2_loader_is_installed_beside_the_program_and_removed_with_it(self):
        loader = os.path.join(self.root, "loader-from-the-sdk.dll")
        shutil.copy(FAKE_WEBVIEW2_DLL, loader)
        result, installer = self.build(WEBVIEW2_LOADER=loader)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.install(installer)
        self.assertEqual(sorted(os.listdir(INSTALL_DIR)),
                         ["WebView2Loader.dll", "dovrenna-desktop.exe", "notif-logo.png", "uninstall.exe"])
        with open(loader, "rb") as given, open(os.path.join(INSTALL_DIR, "WebView2Loader.dll"), "rb") as installed:
            self.assertEqual(installed.read(), given.read())
        self.uninstall()
        self.assertFalse(os.path.exists(INSTALL_DIR))

    def test_a_loader_that_is_no_x64_dll_is_refused(self):
        logo = os.path.join(PROGRAM_DIR, "notif-logo.png")
        for loader in (logo, os.path.join(self.root, "missing.dll")):
            with self.subTest(loader=loader):
                result, installer = self.build(WEBVIEW2_LOADER=loader)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(loader, result.stderr)
                self.assertFalse(os.path.exists(installer))


if __name__ == "__main__":
    unittest.main()
