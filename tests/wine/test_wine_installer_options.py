"""What `make package` adds to the Windows installer when the packager asks for it, built here through
make-installer.sh from this build's program: signing (a throwaway self-signed certificate stands in for
the real one) signs the program, the uninstaller, the installer and every plug-in DLL that the installer
and the uninstaller extract, each with an RFC 3161 time stamp from a local time-stamp server (openssl
ts), and the signed installer still installs and uninstalls silently under Wine; a certificate without
a time-stamp server stops the build unless the packager says that is meant, and an unreachable server
fails it; without a certificate one line says the build is unsigned and nothing carries a signature.
A WebView2 loader, when given (a DLL of the tests stands in for it), is installed beside the program and
taken away by the uninstaller; a loader that is no x64 DLL is refused. By default the installer carries
Microsoft's own loader from the restored SDK package, untouched by our signing; without one the build
stops, unless the packager asks for an installer without it, which one line then says."""

import http.server
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import unittest

from test_wine_installer import INSTALL_DIR, START_MENU_LINK, UNINSTALL_KEY, undo_install_afterwards
from wine_harness import (EXE, FAKE_WEBVIEW2_DLL, MICROSOFT_LOADER, SOURCE_DIR, GuiTestCase, reg_query,
                          wait_until, wine, wine_env)

MAKE_INSTALLER = os.path.join(SOURCE_DIR, "desktop", "windows", "make-installer.sh")
PROGRAM_DIR = os.path.dirname(EXE)
SUBJECT = "/CN=Dovrenna Test Signing/O=Kestrel Games Test"
PASSWORD = "tajne hasło testu"
SIGNING_VARIABLES = ("DOVRENNA_SIGN_PKCS12", "DOVRENNA_SIGN_PASSWORD_FILE", "DOVRENNA_SIGN_TIMESTAMP_URL",
                     "DOVRENNA_SIGN_NO_TIMESTAMP",
                     "WEBVIEW2_LOADER", "DOVRENNA_NO_WEBVIEW2_LOADER", "DOVRENNA_WEBVIEW2_SDK")
INSTALLED = ["WebView2Loader.dll", "dovrenna-desktop.exe", "notif-logo.png", "uninstall.exe"]
TSA_SUBJECT = "/CN=Dovrenna Test Time Stamps"
# The unsigned attribute that carries an RFC 3161 time-stamp token in an Authenticode signature
# (the legacy Authenticode time stamp is a PKCS #9 counter-signature instead).
RFC3161_TIMESTAMP_OID = "1.3.6.1.4.1.311.3.3.1"
TSA_CONFIG = """[ req ]
distinguished_name = name
[ name ]
[ tsa_certificate ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = ./serial
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
ess_cert_id_alg = sha256
accuracy = secs:1
"""


class TimeStampServer:
    """An RFC 3161 time-stamp authority on 127.0.0.1 (RFC 3161 section 3.4, over HTTP): every POST is a
    TimeStampReq that `openssl ts -reply` answers with a token signed by a throwaway TSA certificate; a
    request that is no TimeStampReq (a legacy Authenticode one) gets 400 and fails the signing."""

    def __init__(self, root):
        self.dir = os.path.join(root, "tsa")
        os.makedirs(self.dir)
        self.cert = os.path.join(self.dir, "tsa.pem")
        self.key = os.path.join(self.dir, "tsa-key.pem")
        self.config = os.path.join(self.dir, "tsa.cnf")
        with open(self.config, "w") as out:
            out.write(TSA_CONFIG)
        with open(os.path.join(self.dir, "serial"), "w") as out:
            out.write("01\n")
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", self.key, "-out",
                        self.cert, "-days", "2", "-subj", TSA_SUBJECT, "-config", self.config, "-extensions",
                        "tsa_certificate"], check=True, capture_output=True)
        self.answered = 0
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                request = self.rfile.read(int(self.headers.get("Content-Length", 0)))
                work = tempfile.mkdtemp(dir=server.dir)
                query, reply = os.path.join(work, "query.tsq"), os.path.join(work, "reply.tsr")
                with open(query, "wb") as out:
                    out.write(request)
                made = subprocess.run(["openssl", "ts", "-reply", "-config", server.config, "-queryfile", query,
                                       "-signer", server.cert, "-inkey", server.key, "-out", reply],
                                      cwd=server.dir, capture_output=True)
                if made.returncode != 0 or not os.path.exists(reply):
                    self.send_error(400)
                    return
                with open(reply, "rb") as answer:
                    body = answer.read()
                server.answered += 1
                self.send_response(200)
                self.send_header("Content-Type", "application/timestamp-reply")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def closed_port_url():
    """A URL on 127.0.0.1 where nothing listens (the port was just free)."""
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    return "http://127.0.0.1:%d/" % port


def extracted_dlls(archive, into):
    """The DLLs that the NSIS installer or uninstaller `archive` extracts to its temporary folder and
    loads from there (7-Zip reads NSIS's data and shows that folder as $PLUGINSDIR), extracted into
    `into`."""
    subprocess.run(["7z", "x", "-y", "-o" + into, archive, "$PLUGINSDIR/*.dll"], check=True, capture_output=True)
    found = []
    for folder, _, names in os.walk(into):
        found += [os.path.join(folder, name) for name in names if name.lower().endswith(".dll")]
    return sorted(found)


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
        """make-installer.sh as `make package` runs it, with only the given packaging variables set
        (None: not set); the loader is the tests' stand-in unless said otherwise."""
        out = os.path.join(self.root, "out")
        env = {k: v for k, v in os.environ.items() if k not in SIGNING_VARIABLES}
        env.update({"WEBVIEW2_LOADER": FAKE_WEBVIEW2_DLL, **variables})
        env = {k: v for k, v in env.items() if v is not None}
        result = subprocess.run([MAKE_INSTALLER, PROGRAM_DIR, out], env=env, capture_output=True, text=True,
                                timeout=600)
        installer = os.path.join(out, "Dovrenna-1.0.0-setup.exe")
        return result, installer

    def time_stamp_server(self):
        server = TimeStampServer(self.root)
        self.addCleanup(server.close)
        return server

    def verify(self, path, cert, tsa=None):
        command = ["osslsigncode", "verify", "-CAfile", cert, "-in", path]
        if tsa:
            command[2:2] = ["-TSA-CAfile", tsa.cert]
        return subprocess.run(command, capture_output=True, text=True, timeout=120)

    def assert_signed(self, path, cert, tsa=None):
        """`path` carries our SHA-256 signature; with `tsa`, time-stamped by it the RFC 3161 way, without,
        not time-stamped at all."""
        result = self.verify(path, cert, tsa)
        report = result.stdout + result.stderr
        self.assertEqual(result.returncode, 0, f"{path}: {report}")
        self.assertIn("Signature verification: ok", report, path)
        self.assertIn(f"Subject: {SUBJECT}", report, path)
        self.assertRegex(report, r"Message digest algorithm\s*: SHA256", path)
        signature = os.path.join(self.root, "signature.der")
        subprocess.run(["osslsigncode", "extract-signature", "-in", path, "-out", signature], check=True,
                       capture_output=True)
        parsed = subprocess.run(["openssl", "asn1parse", "-inform", "DER", "-in", signature], check=True,
                                capture_output=True, text=True).stdout
        os.remove(signature)
        if tsa:
            self.assertIn("Timestamp Server Signature verification: ok", report, path)
            self.assertIn(f"Subject: {TSA_SUBJECT}", report, path)
            self.assertIn(f":{RFC3161_TIMESTAMP_OID}", parsed, path)
        else:
            self.assertIn("Timestamp is not available", report, path)
            self.assertNotIn(RFC3161_TIMESTAMP_OID, parsed, path)

    def assert_plugins_signed(self, archive, cert, tsa):
        """Every DLL that `archive` extracts when it runs carries our time-stamped signature; System.dll
        (which the script calls) is among them, so that the list cannot be empty."""
        dlls = extracted_dlls(archive, tempfile.mkdtemp(dir=self.root))
        self.assertIn("System.dll", [os.path.basename(dll) for dll in dlls], archive)
        for dll in dlls:
            with self.subTest(archive=os.path.basename(archive), dll=os.path.basename(dll)):
                self.assert_signed(dll, cert, tsa)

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

    def test_a_certificate_signs_program_uninstaller_installer_and_plugins(self):
        cert, pkcs12, password = self.make_certificate()
        tsa = self.time_stamp_server()
        result, installer = self.build(DOVRENNA_SIGN_PKCS12=pkcs12, DOVRENNA_SIGN_PASSWORD_FILE=password,
                                       DOVRENNA_SIGN_TIMESTAMP_URL=tsa.url)
        output = result.stdout + result.stderr
        self.assertEqual(result.returncode, 0, output)
        self.assertNotIn("unsigned", output)
        self.assertNotIn(PASSWORD, output)
        self.assert_signed(installer, cert, tsa)
        self.assert_plugins_signed(installer, cert, tsa)
        # The build folder's program stays as the build made it.
        self.assertNotEqual(self.verify(EXE, cert).returncode, 0)

        self.install(installer)
        self.assertEqual(sorted(os.listdir(INSTALL_DIR)), INSTALLED)
        self.assert_signed(os.path.join(INSTALL_DIR, "dovrenna-desktop.exe"), cert, tsa)
        uninstaller = os.path.join(INSTALL_DIR, "uninstall.exe")
        self.assert_signed(uninstaller, cert, tsa)
        self.assert_plugins_signed(uninstaller, cert, tsa)
        self.uninstall()
        self.assertFalse(os.path.exists(START_MENU_LINK))

    def test_a_wrong_password_fails_the_build(self):
        _, pkcs12, _ = self.make_certificate()
        wrong = os.path.join(self.root, "wrong.txt")
        with open(wrong, "w") as out:
            out.write("not the password\n")
        result, installer = self.build(DOVRENNA_SIGN_PKCS12=pkcs12, DOVRENNA_SIGN_PASSWORD_FILE=wrong,
                                       DOVRENNA_SIGN_NO_TIMESTAMP="1")
        self.assertNotEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertIn("sign: osslsigncode could not sign", result.stderr)
        self.assertFalse(os.path.exists(installer))
        self.assertNotIn("not the password", result.stdout + result.stderr)

    def test_signing_without_a_time_stamp_server(self):
        """Without a time-stamp server the build stops, unless the packager says that is meant (then
        one line says what it means, and the signatures carry no time stamp); a server that cannot be
        reached fails the build."""
        cert, pkcs12, password = self.make_certificate()
        unreachable = closed_port_url()
        cases = [
            ({}, False, "DOVRENNA_SIGN_NO_TIMESTAMP=1"),
            ({"DOVRENNA_SIGN_NO_TIMESTAMP": "0"}, False, "DOVRENNA_SIGN_TIMESTAMP_URL"),
            ({"DOVRENNA_SIGN_NO_TIMESTAMP": "1"}, True,
             "make-installer: DOVRENNA_SIGN_NO_TIMESTAMP=1: the signatures carry no time stamp and stop validating"
             " when the certificate expires"),
            ({"DOVRENNA_SIGN_TIMESTAMP_URL": unreachable}, False, unreachable),
        ]
        for variables, builds, said in cases:
            with self.subTest(**variables):
                shutil.rmtree(os.path.join(self.root, "out"), ignore_errors=True)
                result, installer = self.build(DOVRENNA_SIGN_PKCS12=pkcs12, DOVRENNA_SIGN_PASSWORD_FILE=password,
                                               **variables)
                self.assertEqual(result.returncode == 0, builds, result.stdout + result.stderr)
                self.assertEqual(os.path.exists(installer), builds)
                self.assertIn(said, result.stderr)
                if variables.get("DOVRENNA_SIGN_TIMESTAMP_URL"):
                    # osslsigncode's own words: the URL was asked for an RFC 3161 time stamp (-ts).
                    self.assertIn("sign: osslsigncode could not sign", result.stderr)
                    self.assertIn("RFC 3161 timestamping failed", result.stderr)
                if builds:
                    self.assertEqual(result.stderr.splitlines(), [said])
                    self.assert_signed(installer, cert)
                    self.assert_plugins_signed(installer, cert, None)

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
        refused = [logo, os.path.join(self.root, "missing.dll")]
        if MICROSOFT_LOADER:  # the same package's 32-bit loader
            refused.append(os.path.join(os.path.dirname(os.path.dirname(MICROSOFT_LOADER)), "x86", "WebView2Loader.dll"))
        for loader in refused:
            with self.subTest(loader=loader):
                result, installer = self.build(WEBVIEW2_LOADER=loader)
                self.assertNotEqual(result.returncode, 0)
                self.assertIn(loader, result.stderr)
                self.assertFalse(os.path.exists(installer))

    def test_microsofts_loader_from_the_sdk_package_by_default(self):
        if not MICROSOFT_LOADER:
            self.skipTest("Microsoft's WebView2 SDK package was not restored")
        cert, pkcs12, password = self.make_certificate()
        tsa = self.time_stamp_server()
        sdk = os.path.dirname(os.path.dirname(os.path.dirname(os.path.dirname(MICROSOFT_LOADER))))
        result, installer = self.build(WEBVIEW2_LOADER=None, DOVRENNA_WEBVIEW2_SDK=sdk, DOVRENNA_SIGN_PKCS12=pkcs12,
                                       DOVRENNA_SIGN_PASSWORD_FILE=password, DOVRENNA_SIGN_TIMESTAMP_URL=tsa.url)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stderr, "")
        self.install(installer)
        self.assertEqual(sorted(os.listdir(INSTALL_DIR)), INSTALLED)
        installed = os.path.join(INSTALL_DIR, "WebView2Loader.dll")
        with open(MICROSOFT_LOADER, "rb") as given, open(installed, "rb") as copy:
            self.assertEqual(copy.read(), given.read())
        # Microsoft's signature, not ours: our signing leaves Microsoft's files alone.
        report = self.verify(installed, cert)
        self.assertIn("O=Microsoft Corporation/CN=Microsoft Corporation", report.stdout + report.stderr)
        self.assertNotIn(SUBJECT, report.stdout + report.stderr)
        self.assert_signed(os.path.join(INSTALL_DIR, "dovrenna-desktop.exe"), cert, tsa)
        self.uninstall()

    def test_without_a_loader_the_build_stops_unless_the_packager_asks(self):
        nowhere = os.path.join(self.root, "no-sdk")
        result, installer = self.build(WEBVIEW2_LOADER=None, DOVRENNA_WEBVIEW2_SDK=nowhere)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("DOVRENNA_NO_WEBVIEW2_LOADER=1", result.stderr)
        self.assertFalse(os.path.exists(installer))

        result, installer = self.build(WEBVIEW2_LOADER=None, DOVRENNA_WEBVIEW2_SDK=nowhere,
                                       DOVRENNA_NO_WEBVIEW2_LOADER="1")
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        lines = result.stderr.splitlines()
        self.assertEqual([line for line in lines if "loader" in line],
                         ["make-installer: DOVRENNA_NO_WEBVIEW2_LOADER=1: the installer carries no WebView2 loader"])
        self.install(installer)
        self.assertEqual(sorted(os.listdir(INSTALL_DIR)), [name for name in INSTALLED if name != "WebView2Loader.dll"])
        self.uninstall()


if __name__ == "__main__":
    unittest.main()
