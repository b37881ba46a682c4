"""packaging/macos/release, on any machine: its dry run's command list and its refusals, with
stand-ins in place of every program it would run, so that nothing real is signed or removed."""
import os
import pathlib
import shlex
import shutil
import subprocess
import tempfile
import unittest

SOURCE = pathlib.Path(os.environ["PLIM_SOURCE_DIR"])
BUILD = pathlib.Path(os.environ["PLIM_BUILD_DIR"])
RELEASE = SOURCE / "packaging/macos/release"
VERSION = os.environ["PLIM_BUNDLE_VERSION"]

ENVIRONMENT = {
    "PLIM_SIGN_APPLICATION": "Developer ID Application: Plim Test (TEAM123456)",
    "PLIM_SIGN_INSTALLER": "Developer ID Installer: Plim Test (TEAM123456)",
    "PLIM_TEAM_ID": "TEAM123456",
    "PLIM_NOTARY_PROFILE": "plim-notary",
}
# Every program the release runs through its command list.
PROGRAMS = ["cmake", "macdeployqt", "codesign", "xcrun", "spctl", "ditto", "hdiutil", "pkgbuild",
            "productbuild", "rm", "mkdir", "ln", "cp"]
APP = "Plim Panel Installer.app"
# The bundle as macdeployqt leaves it, innermost code first as it must be signed.
NESTED = [
    "Contents/PlugIns/platforms/libqcocoa.dylib",
    "Contents/Frameworks/libicuuc.74.dylib",
    "Contents/Frameworks/QtCore.framework",
    "Contents/MacOS/plim-panel",
]


class Release(unittest.TestCase):
    def setUp(self):
        self.folder = pathlib.Path(tempfile.mkdtemp())
        self.addCleanup(shutil.rmtree, self.folder)
        self.build = self.folder / "build"
        (self.build / "packaging").mkdir(parents=True)
        for name in ("release.conf", "components.plist"):
            shutil.copy(BUILD / "packaging" / name, self.build / "packaging" / name)
        self.out = self.folder / "out"
        self.app = self.out / "stage" / APP
        for path in ["Contents/MacOS/Plim Panel Installer", "Contents/MacOS/plim-panel",
                     "Contents/PlugIns/platforms/libqcocoa.dylib", "Contents/Frameworks/libicuuc.74.dylib",
                     "Contents/Frameworks/QtCore.framework/Versions/A/QtCore"]:
            (self.app / path).parent.mkdir(parents=True, exist_ok=True)
            (self.app / path).write_bytes(b"")
        # Stand-ins: each notes that it ran; one named in self.failing fails with its own message.
        self.bin = self.folder / "bin"
        self.bin.mkdir()
        self.ran = self.folder / "ran"
        for program in PROGRAMS:
            stand_in = self.bin / program
            stand_in.write_text(
                "#!/bin/sh\n"
                f'echo "{program} $*" >> "{self.ran}"\n'
                f'if [ "{program}" = "$FAIL_PROGRAM" ]; then echo "{program}: no such identity" >&2; exit 3; fi\n')
            stand_in.chmod(0o755)

    def release(self, *arguments, environment=ENVIRONMENT, fail=""):
        env = {"PATH": f"{self.bin}:/usr/bin:/bin", "FAIL_PROGRAM": fail, **environment}
        return subprocess.run([str(RELEASE), *arguments, str(self.build), str(self.out)], env=env,
                              capture_output=True, text=True, timeout=60)

    def commands(self):
        result = self.release("--dry-run")
        self.assertEqual(result.returncode, 0, result.stderr)
        return [shlex.split(line) for line in result.stdout.splitlines()]

    def test_dry_run_prints_every_command_in_order(self):
        commands = self.commands()
        app = str(self.app)
        signed = [c[-1] for c in commands if c[0] == "codesign" and "--sign" in c]

        # Nested code first, innermost first, the bundle last; then the disk image.
        self.assertEqual(signed[:len(NESTED) + 1], [f"{app}/{path}" for path in NESTED] + [app])
        self.assertTrue(signed[-1].endswith(f"{VERSION}.dmg"), signed)
        for command in commands:
            if command[0] == "codesign" and "--sign" in command:
                self.assertIn("--timestamp", command)
                self.assertEqual(command[command.index("--sign") + 1], ENVIRONMENT["PLIM_SIGN_APPLICATION"])
                if not command[-1].endswith(".dmg"):
                    self.assertEqual(command[command.index("--options") + 1], "runtime", command)
            self.assertFalse(any("password" in word for word in command), command)

        def first(predicate):
            return next(i for i, c in enumerate(commands) if predicate(c))

        deploy = first(lambda c: c[0] == "macdeployqt")
        install = first(lambda c: c[:2] == ["cmake", "--install"])
        check = first(lambda c: c[0].endswith("/check-bundle"))
        first_signature = first(lambda c: c[0] == "codesign")
        app_signature = first(lambda c: c[0] == "codesign" and c[-1] == app)
        verify = first(lambda c: c[:2] == ["codesign", "--verify"])
        self.assertLess(install, deploy)
        self.assertEqual(commands[deploy], ["macdeployqt", app, f"-executable={app}/Contents/MacOS/plim-panel",
                                            "-always-overwrite"])
        self.assertLess(deploy, check)
        self.assertLess(check, first_signature)
        self.assertLess(app_signature, verify)
        self.assertIn("--strict", commands[verify])

        # Every artifact is notarized with the keychain profile, stapled, then assessed.
        submitted = [i for i, c in enumerate(commands) if c[:3] == ["xcrun", "notarytool", "submit"]]
        self.assertEqual(len(submitted), 4)
        for i in submitted:
            submit = commands[i]
            self.assertEqual(submit[submit.index("--keychain-profile") + 1], "plim-notary")
            self.assertIn("--wait", submit)
            self.assertEqual(commands[i + 1][:3], ["xcrun", "stapler", "staple"])
            self.assertEqual(commands[i + 2][0], "spctl")
        self.assertGreater(submitted[0], verify)

        # The packages: the application into /Applications with the bundle's identifier and version,
        # the panel-only one without a payload; both signed with the installer identity.
        builds = [c for c in commands if c[0] == "pkgbuild"]
        self.assertEqual(len(builds), 2)
        application, panel = builds
        for option, value in [("--install-location", "/Applications"), ("--identifier", "co.plim.panel-installer"),
                              ("--version", VERSION)]:
            self.assertEqual(application[application.index(option) + 1], value)
        self.assertIn("--component-plist", application)
        self.assertIn("--nopayload", panel)
        self.assertEqual(panel[panel.index("--identifier") + 1], "co.plim.panel-installer.panel")
        products = [c for c in commands if c[0] == "productbuild"]
        self.assertEqual(len(products), 2)
        for product in products:
            self.assertEqual(product[product.index("--sign") + 1], ENVIRONMENT["PLIM_SIGN_INSTALLER"])
            self.assertIn("--timestamp", product)
        self.assertIn(["cp", str(SOURCE / "packaging/macos/postinstall"), str(self.out / "scripts/postinstall")],
                      commands)

    def test_dry_run_runs_nothing(self):
        self.commands()
        self.assertFalse(self.ran.exists(), self.ran.read_text() if self.ran.exists() else "")
        self.assertTrue((self.app / "Contents/MacOS/plim-panel").exists())

    def test_refuses_without_environment(self):
        for variable in ENVIRONMENT:
            with self.subTest(variable=variable):
                environment = {k: v for k, v in ENVIRONMENT.items() if k != variable}
                result = self.release("--dry-run", environment=environment)
                self.assertEqual(result.returncode, 64)
                self.assertIn(variable, result.stderr)
                self.assertEqual(result.stdout, "")

    def test_refuses_identity_of_another_team(self):
        result = self.release("--dry-run", environment={**ENVIRONMENT, "PLIM_TEAM_ID": "OTHER00000"})
        self.assertEqual(result.returncode, 64)
        self.assertIn("OTHER00000", result.stderr)
        self.assertEqual(result.stdout, "")

    def test_stops_at_first_failure(self):
        result = self.release(fail="macdeployqt")
        self.assertEqual(result.returncode, 3)
        self.assertIn("macdeployqt: no such identity", result.stderr)
        ran = self.ran.read_text().splitlines()
        self.assertTrue(ran[-1].startswith("macdeployqt "), ran)
        self.assertFalse(any(line.startswith("codesign") for line in ran))


if __name__ == "__main__":
    unittest.main()
