"""packaging/macos/check-bundle's resolution of load commands, on any machine: stand-ins for the
Mac's file and otool read each fixture Mach-O file's load commands and run paths from its text."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ["PLIM_SOURCE_DIR"])
CHECK = SOURCE / "packaging/macos/check-bundle"

# A fixture Mach-O file: "MACHO", then "L <install name>" and "R <run path>" lines.
FILE = """#!/bin/sh
head -n 1 "$2" | grep -q '^MACHO' && echo 'Mach-O 64-bit executable arm64' || echo 'data'
"""
OTOOL = """#!/bin/sh
if [ "$1" = -L ]; then
    echo "$2:"
    awk '/^L / { sub(/^L /, ""); printf "\\t%s (compatibility version 1.0.0, current version 1.0.0)\\n", $0 }' "$2"
else
    awk '/^R / { sub(/^R /, ""); printf "      cmd LC_RPATH\\n  cmdsize 48\\n     path %s (offset 12)\\n", $0 }' "$2"
fi
"""
SYSTEM = ["L /usr/lib/libSystem.B.dylib", "L /System/Library/Frameworks/AppKit.framework/Versions/C/AppKit"]


class CheckBundle(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.bin = self.folder / "bin"
        self.bin.mkdir()
        for name, text in (("file", FILE), ("otool", OTOOL)):
            (self.bin / name).write_text(text)
            (self.bin / name).chmod(0o755)
        self.app = self.folder / "Plim Panel Installer.app"
        self.outside = self.folder / "opt/homebrew/lib"
        self.outside.mkdir(parents=True)
        (self.outside / "libicuuc.74.dylib").write_text("MACHO\n")
        self.macho("Contents/Frameworks/QtCore.framework/Versions/A/QtCore", SYSTEM)
        self.macho("Contents/Frameworks/libicuuc.74.dylib", SYSTEM)
        self.macho("Contents/Resources/PlimPanel.version", [], text="1.0.0\n")

    def macho(self, path, lines, text=None):
        file = self.app / path
        file.parent.mkdir(parents=True, exist_ok=True)
        file.write_text(text if text is not None else "\n".join(["MACHO", *lines]) + "\n")

    def check(self):
        return subprocess.run([str(CHECK), str(self.app)], capture_output=True, text=True, timeout=60,
                              env={"PATH": f"{self.bin}:/usr/bin:/bin"})

    def test_resolves_as_dyld(self):
        inside = [*SYSTEM, "L @rpath/QtCore.framework/Versions/A/QtCore", "L @executable_path/../Frameworks/libicuuc.74.dylib"]
        cases = [
            ("deployed", inside + ["R @executable_path/../Frameworks"], None),
            ("loader path", [*SYSTEM, "L @loader_path/../Frameworks/libicuuc.74.dylib"], None),
            ("homebrew path", [*SYSTEM, f"L {self.outside}/libicuuc.74.dylib"], "outside"),
            ("run path outside first", [*SYSTEM, "L @rpath/libicuuc.74.dylib", f"R {self.outside}",
                                        "R @executable_path/../Frameworks"], "outside"),
            ("run path inside first", [*SYSTEM, "L @rpath/libicuuc.74.dylib", "R @executable_path/../Frameworks",
                                       f"R {self.outside}"], None),
            ("no run path", [*SYSTEM, "L @rpath/QtCore.framework/Versions/A/QtCore"], "none of its run paths"),
            ("missing library", [*SYSTEM, "L @executable_path/../Frameworks/libzip.5.dylib"], "not there"),
        ]
        for name, lines, fault in cases:
            with self.subTest(name):
                self.macho("Contents/MacOS/plim-panel", lines)
                result = self.check()
                if fault is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(fault, result.stderr)
                    self.assertIn("plim-panel", result.stderr)


if __name__ == "__main__":
    unittest.main()
