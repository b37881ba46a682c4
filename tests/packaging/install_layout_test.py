"""packaging/linux/check-install over the layout `cmake --install` makes from this build: it passes,
and fails once a program that loads a library outside the system and the prefix is added."""
import os
import pathlib
import shutil
import subprocess
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ["PLIM_SOURCE_DIR"])
BUILD = pathlib.Path(os.environ["PLIM_BUILD_DIR"])
CHECK = SOURCE / "packaging/linux/check-install"
OUTSIDE_USER = pathlib.Path(os.environ["PLIM_OUTSIDE_USER"])


class InstallLayout(unittest.TestCase):
    def test_passes_and_refuses_outside_library(self):
        prefix = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, prefix)
        subprocess.run(["cmake", "--install", str(BUILD), "--prefix", str(prefix)], check=True,
                       capture_output=True)
        self.assertTrue((prefix / "bin/plim-panel").exists())

        clean = subprocess.run([str(CHECK), str(prefix)], capture_output=True, text=True)
        self.assertEqual(clean.returncode, 0, clean.stderr)

        shutil.copy(OUTSIDE_USER, prefix / "bin")
        outside = subprocess.run([str(CHECK), str(prefix)], capture_output=True, text=True)
        self.assertEqual(outside.returncode, 1)
        self.assertIn("libplim_outside.so", outside.stderr)
        self.assertIn(str(prefix / "bin" / OUTSIDE_USER.name), outside.stderr)

        # A library the loader cannot find at all fails too.
        library = OUTSIDE_USER.parent / "libplim_outside.so"
        away = prefix / "libplim_outside.so.away"
        shutil.move(library, away)
        self.addCleanup(shutil.move, away, library)
        missing = subprocess.run([str(CHECK), str(prefix)], capture_output=True, text=True)
        self.assertEqual(missing.returncode, 1)
        self.assertIn("cannot find", missing.stderr)


if __name__ == "__main__":
    unittest.main()
