"""kelto-codegen refuses broken inputs with exit code 1 and a message naming the file at fault, and
writes no output then."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

CODEGEN = os.environ.get("KELTO_CODEGEN", "")
SOURCE = os.environ.get("DOVRENNA_SOURCE_DIR", os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))


class CodegenErrors(unittest.TestCase):
    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="kelto-codegen-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.desktop = os.path.join(self.root, "desktop")
        shutil.copytree(os.path.join(SOURCE, "desktop", "icons"), os.path.join(self.desktop, "icons"))
        shutil.copytree(os.path.join(SOURCE, "src"), os.path.join(self.root, "src"))
        self.config_path = os.path.join(self.desktop, "kelto.conf.json")
        with open(os.path.join(SOURCE, "desktop", "kelto.conf.json")) as f:
            self.config = json.load(f)
        self.output = os.path.join(self.root, "out.cpp")

    def generate(self, config=None, raw=None):
        with open(self.config_path, "w") as f:
            f.write(raw if raw is not None else json.dumps(config or self.config))
        return subprocess.run([CODEGEN, "--config", self.config_path, "--output", self.output],
                              capture_output=True, text=True)

    def assert_refused(self, result, names):
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(names, result.stderr)
        self.assertFalse(os.path.exists(self.output))

    def test_the_unchanged_inputs_generate(self):
        result = self.generate()
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(self.output) as f:
            self.assertIn("build_config", f.read())

    def test_broken_inputs_are_refused(self):
        icon = lambda: os.path.join(self.desktop, "icons", "32x32.png")  # noqa: E731
        cases = {
            "invalid JSON": (lambda: None, "{ not json", lambda: self.config_path),
            "missing field": (lambda: self.config.pop("identifier"), None, lambda: self.config_path),
            "bad version": (lambda: self.config.update(version="1.0"), None, lambda: self.config_path),
            "missing icon": (lambda: os.remove(icon()), None, icon),
            "not a PNG": (lambda: open(icon(), "wb").write(b"GIF89a not a png"), None, icon),
            "wrong size": (lambda: shutil.copy(os.path.join(self.desktop, "icons", "128x128.png"), icon()), None, icon),
            "missing front-end": (lambda: shutil.rmtree(os.path.join(self.root, "src")), None, lambda: "src"),
            "colour without #": (lambda: self.config["app"].update(backgroundColor="070b12"), None,
                                 lambda: "backgroundColor"),
            "colour by name": (lambda: self.config["app"].update(backgroundColor="black"), None,
                               lambda: "backgroundColor"),
            "colour not a string": (lambda: self.config["app"].update(backgroundColor=7), None,
                                    lambda: "backgroundColor"),
        }
        for name, (breakage, raw, named) in cases.items():
            with self.subTest(name):
                self.setUp()  # fresh copies for each case
                breakage()
                self.assert_refused(self.generate(raw=raw), named())

    def test_a_missing_configuration_file_is_named(self):
        missing = os.path.join(self.root, "nowhere.json")
        result = subprocess.run([CODEGEN, "--config", missing, "--output", self.output], capture_output=True, text=True)
        self.assert_refused(result, missing)


if __name__ == "__main__":
    unittest.main()
