"""What the build writes for the bundle, read back as a Mac reads it: the Info.plist (plistlib),
the package's component list, and the .icns (icnsutils' icns2png)."""
import os
import pathlib
import plistlib
import shutil
import struct
import subprocess
import tempfile
import unittest

BUILD = pathlib.Path(os.environ["PLIM_BUILD_DIR"])
INFO_PLIST = pathlib.Path(os.environ["PLIM_INFO_PLIST"])
ICNS = pathlib.Path(os.environ["PLIM_ICNS"])


def png_size(path):
    data = path.read_bytes()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", data[16:24])


class Bundle(unittest.TestCase):
    def test_info_plist_keys(self):
        with INFO_PLIST.open("rb") as file:
            info = plistlib.load(file)
        version = os.environ["PLIM_BUNDLE_VERSION"]
        self.assertRegex(version, r"^[0-9]+(\.[0-9]+)*$")
        self.assertEqual(info["CFBundleShortVersionString"], version)
        self.assertEqual(info["CFBundleVersion"], version)
        self.assertEqual(info["LSMinimumSystemVersion"], os.environ["PLIM_DEPLOYMENT_TARGET"])
        self.assertEqual(info["CFBundleIconFile"] + ".icns", ICNS.name)
        self.assertEqual(info["CFBundleExecutable"], "Plim Panel Installer")
        self.assertEqual(info["CFBundleIdentifier"], "co.plim.panel-installer")
        self.assertEqual(info["CFBundlePackageType"], "APPL")
        for key, value in info.items():
            with self.subTest(key=key):
                self.assertNotEqual(value, "")
                self.assertNotIn("@", str(value))
                self.assertNotIn("${", str(value))

    def test_package_component_not_relocatable(self):
        with (BUILD / "packaging/components.plist").open("rb") as file:
            (component,) = plistlib.load(file)
        self.assertIs(component["BundleIsRelocatable"], False)
        self.assertEqual(component["RootRelativeBundlePath"], "Plim Panel Installer.app")

    def test_icns_readable(self):
        folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, folder)
        subprocess.run(["icns2png", "-x", "-o", str(folder), str(ICNS)], check=True, capture_output=True)
        sizes = sorted(png_size(png) for png in folder.glob("*.png"))
        for size in (16, 32, 128, 256, 512):
            self.assertIn((size, size), sizes)
        # Not blank: the artwork's pixels differ from one another.
        largest = max(folder.glob("*.png"), key=lambda png: png_size(png)[0])
        self.assertGreater(len(set(largest.read_bytes()[100:4000])), 16)


if __name__ == "__main__":
    unittest.main()
