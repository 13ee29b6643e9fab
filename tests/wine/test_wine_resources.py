"""The Windows executable's resources and image settings, read back from the built file with pefile."""

import os
import struct
import unittest

import pefile

from wine_harness import EXE, SOURCE_DIR

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
US_ENGLISH = 1033
SYSTEM_DLLS = {"ADVAPI32.DLL", "COMCTL32.DLL", "GDI32.DLL", "KERNEL32.DLL", "MSVCRT.DLL", "SHELL32.DLL",
               "USER32.DLL", "WS2_32.DLL", "OLE32.DLL", "SHLWAPI.DLL"}


def ico_images(path):
    """(width, height, bytes) of each image of an .ico file, in file order."""
    with open(path, "rb") as f:
        data = f.read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    assert kind == 1
    images = []
    for i in range(count):
        w, h, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        images.append((w or 256, h or 256, data[offset:offset + size]))
    return images


class Resources(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(EXE)
        cls.resources = {}
        for kind in cls.pe.DIRECTORY_ENTRY_RESOURCE.entries:
            for entry in kind.directory.entries:
                for language in entry.directory.entries:
                    rva, size = language.data.struct.OffsetToData, language.data.struct.Size
                    cls.resources[(kind.id, entry.id, language.id)] = cls.pe.get_data(rva, size)

    def test_only_the_four_kinds_all_in_us_english(self):
        self.assertEqual({(k, n) for k, n, _ in self.resources},
                         {(RT_ICON, i) for i in range(1, 7)} | {(RT_GROUP_ICON, 32512), (RT_VERSION, 1), (RT_MANIFEST, 1)})
        self.assertEqual({language for _, _, language in self.resources}, {US_ENGLISH})

    def test_icon_group_lists_six_png_images_in_order(self):
        group = self.resources[(RT_GROUP_ICON, 32512, US_ENGLISH)]
        reserved, kind, count = struct.unpack_from("<HHH", group, 0)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        sources = ico_images(os.path.join(SOURCE_DIR, "desktop", "icons", "icon.ico"))
        expected_sizes = [32, 16, 24, 48, 64, 256]
        for i in range(count):
            w, h, colors, reserved, planes, bits, size, number = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
            side = expected_sizes[i]
            with self.subTest(entry=i + 1):
                self.assertEqual(number, i + 1)
                self.assertEqual((w, h), (side % 256, side % 256))  # 256 is written as 0
                self.assertEqual((colors, reserved, planes, bits), (0, 0, 1, 32))
                image = self.resources[(RT_ICON, number, US_ENGLISH)]
                self.assertEqual(size, len(image))
                # The PNG file, byte for byte: 8 bits a channel, colour type 6 (RGBA), that size.
                self.assertEqual(image, sources[i][2])
                self.assertEqual(image[:8], b"\x89PNG\r\n\x1a\n")
                width, height, depth, colour_type = struct.unpack_from(">IIBB", image, 16)
                self.assertEqual((width, height, depth, colour_type), (side, side, 8, 6))

    def test_version_information(self):
        fixed = self.pe.VS_FIXEDFILEINFO[0]
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00010000, 0))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00010000, 0))
        self.assertEqual((fixed.FileFlagsMask, fixed.FileFlags), (0x3F, 0))
        self.assertEqual((fixed.FileOS, fixed.FileType, fixed.FileSubtype), (0x00040004, 1, 0))
        self.assertEqual((fixed.FileDateMS, fixed.FileDateLS), (0, 0))
        tables, translations = [], []
        for info in self.pe.FileInfo[0]:
            if info.Key == b"StringFileInfo":
                tables.extend(info.StringTable)
            elif info.Key == b"VarFileInfo":
                translations.extend(var.entry for var in info.Var)
        self.assertEqual(len(tables), 1)
        self.assertEqual(tables[0].LangID, b"000004b0")
        self.assertEqual(tables[0].entries, {
            b"CompanyName": b"Kestrel Games",
            b"FileDescription": b"Dovrenna",
            b"FileVersion": b"1.0.0",
            b"ProductName": b"Dovrenna",
            b"ProductVersion": b"1.0.0",
        })
        self.assertEqual(translations, [{b"Translation": "0x0000 0x04b0"}])

    def test_manifest_declares_only_common_controls_six(self):
        manifest = self.resources[(RT_MANIFEST, 1, US_ENGLISH)]
        self.assertEqual(len(manifest), 334)
        with open(os.path.join(SOURCE_DIR, "desktop", "resources", "dovrenna.manifest"), "rb") as f:
            self.assertEqual(manifest, f.read())
        self.assertFalse(manifest.startswith(b"\xef\xbb\xbf"))
        text = manifest.decode("utf-8")
        self.assertIn('xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"', text)
        self.assertEqual(text.count("<assemblyIdentity"), 1)
        for attribute in ('type="win32"', 'name="Microsoft.Windows.Common-Controls"', 'version="6.0.0.0"',
                          'processorArchitecture="*"', 'publicKeyToken="6595b64144ccf1df"', 'language="*"'):
            self.assertIn(attribute, text)
        for absent in ("dpiAware", "supportedOS", "requestedExecutionLevel", "longPathAware", "activeCodePage"):
            self.assertNotIn(absent, text)

    def test_image_settings(self):
        header, optional = self.pe.FILE_HEADER, self.pe.OPTIONAL_HEADER
        self.assertEqual(header.Machine, 0x8664)
        self.assertEqual(optional.Subsystem, 2)  # Windows GUI
        self.assertEqual((optional.MajorOperatingSystemVersion, optional.MinorOperatingSystemVersion), (6, 0))
        self.assertEqual((optional.MajorSubsystemVersion, optional.MinorSubsystemVersion), (6, 0))
        flags = optional.DllCharacteristics
        for name, bit in (("high-entropy ASLR", 0x20), ("ASLR", 0x40), ("DEP", 0x100), ("terminal-server aware", 0x8000)):
            self.assertTrue(flags & bit, name)
        self.assertEqual(optional.SizeOfStackReserve, 1024 * 1024)

    def test_imports_only_system_dlls(self):
        imported = {entry.dll.decode().upper() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        self.assertLessEqual(imported, SYSTEM_DLLS)
        self.assertIn("COMCTL32.DLL", imported)  # the task dialog comes from the version-6 controls


if __name__ == "__main__":
    unittest.main()
