"""The panel-only package's postinstall, run as Installer runs it, over a scripts folder laid out as
the package carries it: the application (here with the built plim-panel) beside the script."""
import os
import pathlib
import pwd
import shutil
import subprocess
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ["PLIM_SOURCE_DIR"])
TOOL = pathlib.Path(os.environ["PLIM_CLI_PROGRAM"])
POSTINSTALL = SOURCE / "packaging/macos/postinstall"


class Postinstall(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.folder.chmod(0o755)
        self.scripts = self.folder / "scripts"
        self.macos = self.scripts / "Plim Panel Installer.app/Contents/MacOS"
        self.macos.mkdir(parents=True)
        shutil.copy(POSTINSTALL, self.scripts / "postinstall")

    def carry(self, tool):
        (self.macos / "plim-panel").symlink_to(tool)

    def run_as_installer(self, volume="/", user=None, environment=None):
        command = [str(self.scripts / "postinstall"), "/tmp/panel.pkg", "/", volume]
        return self.run_command(command, user, environment)

    def run_command(self, command, user, environment=None):
        # Never as root here: as root it would install into this machine's system folder.
        if os.getuid() == 0:
            command = ["setpriv", f"--reuid={user or 'nobody'}", f"--regid={user or 'nogroup'}",
                       "--clear-groups", *command]
        return subprocess.run(command, capture_output=True, text=True, timeout=120,
                              env=environment or {"PATH": "/usr/bin:/bin"}, cwd=self.folder)

    def test_refuses_other_volume(self):
        self.carry(TOOL)
        result = self.run_as_installer(volume="/Volumes/Other")
        self.assertEqual(result.returncode, 64)
        self.assertIn("/Volumes/Other", result.stderr)

    def test_needs_the_application(self):
        result = self.run_as_installer()
        self.assertEqual(result.returncode, 70)
        self.assertIn("plim-panel", result.stderr)

    def test_passes_exit_code_on(self):
        self.carry(TOOL)
        through_script = self.run_as_installer()
        direct = self.run_command([str(TOOL), "install", "--system"], None)
        self.assertNotEqual(direct.returncode, 0, direct.stdout)
        self.assertEqual(through_script.returncode, direct.returncode, through_script.stderr)
        self.assertEqual(through_script.stdout, direct.stdout)

    def test_installs_for_every_user(self):
        # As root, in a private mount namespace whose root is an overlay of this machine's: the
        # system folder the postinstall fills is a throwaway copy's.
        if os.getuid() != 0 or not shutil.which("unshare"):
            self.skipTest("needs root and unshare")
        self.carry(TOOL)
        overlay = self.folder / "overlay"
        overlay.mkdir()
        panel = "Library/Application Support/Adobe/CEP/extensions/co.plim.panel/CSXS/manifest.xml"
        script = r"""
            set -e
            mount -t tmpfs tmpfs "$1"
            mkdir "$1/upper" "$1/work" "$1/root"
            mount -t overlay overlay -o "lowerdir=/,upperdir=$1/upper,workdir=$1/work" "$1/root"
            mount --rbind /proc "$1/root/proc"
            mount --rbind /dev "$1/root/dev"
            for run in first again; do
                status=0
                chroot "$1/root" /usr/bin/env -i PATH=/usr/bin:/bin "$2" /tmp/panel.pkg / / >&2 || status=$?
                echo "$run $status"
            done
            test -f "$1/upper/$3" && echo installed
        """
        result = subprocess.run(["unshare", "-m", "--propagation", "private", "sh", "-c", script, "sh",
                                 str(overlay), str(self.scripts / "postinstall"), panel],
                                capture_output=True, text=True, timeout=300)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout.splitlines()[-3:], ["first 0", "again 0", "installed"],
                         result.stdout + result.stderr)
        self.assertFalse(pathlib.Path("/" + panel).exists())

    def test_runs_with_minimal_environment(self):
        stand_in = self.folder / "plim-panel"
        stand_in.write_text('#!/bin/sh\nenv | sort\necho "$@"\nexit 42\n')
        stand_in.chmod(0o755)
        self.carry(stand_in)
        result = self.run_as_installer(environment={"PATH": "/usr/bin:/bin", "LD_PRELOAD": "/tmp/x.so",
                                                    "HOME": "/home/someone", "ENV": "/tmp/evil"})
        self.assertEqual(result.returncode, 42)
        lines = result.stdout.splitlines()
        self.assertEqual(lines[-1], "install --system")
        names = {line.split("=", 1)[0] for line in lines[:-1]}
        self.assertLessEqual(names, {"PATH", "LANG", "PWD", "SHLVL", "_"})
        self.assertIn("PATH=/usr/bin:/bin:/usr/sbin:/sbin", lines)


if __name__ == "__main__":
    unittest.main()
