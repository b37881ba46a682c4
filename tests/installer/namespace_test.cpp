// The install script as it runs on a Mac, and under faults, on Linux: in a private mount
// namespace /usr is overlaid with stand-ins for the macOS programs (ditto, BSD stat, chown in
// /usr/sbin, osascript) and pkexec, and every program the script runs is wrapped so that a test
// can make it fail, change the disk around it, or signal the install at that step. Needs root.
#include "installer/install_command.h"
#include "installer/plim_panel_installer.h"
#include "tests/installer/scenarios.h"
#include "tests/support/panel_archive.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using Installer::Route;
using PlimPanel::Failure;

namespace {

struct Script
{
    const char* name;
    std::string_view text;
    Route elevated;
};
const Script scripts[] = {
    {"macOS", PlimPanelInstaller::macScript, Route::appleScript},
    {"Linux", PlimPanelInstaller::linuxScript, Route::polkit},
};

// The programs the script runs, each wrapped: what the wrapper does in place of the real one.
struct StandIn
{
    const char* path; // under /usr
    const char* action;
};
const StandIn standIns[] = {
    {"bin/ditto",
     R"([[ $# == 5 && $1 == -x && $2 == -k && $3 == --noqtn ]] || { echo "ditto: unexpected arguments: $*" >&2; exit 2; }
"$REAL/bin/unzip" -q "$4" -d "$5")"},
    {"bin/stat",
     R"(if [[ $1 == -f ]]; then format=$2; shift 2; "$REAL/bin/stat" -c "$format" "$@"; else "$REAL/bin/stat" "$@"; fi)"},
    {"sbin/chown", R"("$REAL/bin/chown" "$@")"},
    {"bin/osascript", R"("$OSASCRIPT" "$@")"},
    {"bin/pkexec", R"([[ $1 == /* ]] || exit 127
if [[ -n ${PLIM_PKEXEC_DISMISS:-} ]]; then (exit 126); else "$@"; fi)"},
    {"bin/mkdir", R"("$REAL/bin/mkdir" "$@")"},
    {"bin/mktemp", R"("$REAL/bin/mktemp" "$@")"},
    {"bin/unzip", R"("$REAL/bin/unzip" "$@")"},
    {"bin/grep", R"("$REAL/bin/grep" "$@")"},
    {"bin/chmod", R"("$REAL/bin/chmod" "$@")"},
    {"bin/id", R"("$REAL/bin/id" "$@")"},
    {"bin/chown", R"("$REAL/bin/chown" "$@")"},
    {"bin/mv", R"("$REAL/bin/mv" "$@")"},
    {"bin/rm", R"("$REAL/bin/rm" "$@")"},
};

// The wrapper around each action. With PLIM_FAULTS set it sources $PLIM_FAULTS/hook before and
// after the action, with $phase, $name and the program's arguments; a hook may exit, change
// $status, touch the disk or signal the install's process group (kill -s SIG 0).
std::string wrapper(const std::string& real, const StandIn& standIn)
{
    return "#!/bin/bash\nREAL='" + real + "'\nOSASCRIPT='" PLIM_OSASCRIPT_STANDIN "'\nname=" +
           std::filesystem::path(standIn.path).filename().string() +
           "\nphase=before\n[[ -z ${PLIM_FAULTS:-} ]] || source \"$PLIM_FAULTS/hook\"\n" + standIn.action +
           "\nstatus=$?\nphase=after\n[[ -z ${PLIM_FAULTS:-} ]] || source \"$PLIM_FAULTS/hook\"\nexit "
           "$status\n";
}

class Namespace : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (geteuid() != 0) {
            whyNot = "needs root to make a private mount namespace; run the suite as root (CI does)";
            return;
        }
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            whyNot = std::string("cannot make a private mount namespace: ") + std::strerror(errno);
            return;
        }
        std::string pattern = "/tmp/plim-namespace-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            whyNot = "cannot make a folder for the mounts";
            return;
        }
        base = pattern;
        const auto real = base / "real";
        const auto upper = base / "upper";
        const auto work = base / "work";
        if (mount("tmpfs", base.c_str(), "tmpfs", 0, "mode=0755") != 0) {
            whyNot = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        for (const auto& folder : {real, upper / "bin", upper / "sbin", work}) {
            std::filesystem::create_directories(folder);
        }
        for (const auto& standIn : standIns) {
            PlimTest::writeFile(upper / standIn.path, wrapper(real.string(), standIn));
            std::filesystem::permissions(upper / standIn.path, std::filesystem::perms(0755));
        }
        const std::string options =
            "lowerdir=" + real.string() + ",upperdir=" + upper.string() + ",workdir=" + work.string();
        if (mount("/usr", real.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
            mount("overlay", "/usr", "overlay", 0, options.c_str()) != 0) {
            whyNot = std::string("cannot overlay /usr: ") + std::strerror(errno);
            return;
        }
        ready = true;
    }

    static void TearDownTestSuite()
    {
        if (!base.empty()) {
            for (const char* folder : {"root/usr", "root/etc", "root/dev"}) {
                umount2((base / folder).c_str(), MNT_DETACH);
            }
            umount2((base / "root" / (base / "real").relative_path()).c_str(), MNT_DETACH);
            umount2("/usr", MNT_DETACH);
            umount2((base / "real").c_str(), MNT_DETACH);
            umount2(base.c_str(), MNT_DETACH);
            rmdir(base.c_str());
        }
    }

    void SetUp() override
    {
        if (!ready) {
            GTEST_SKIP() << whyNot;
        }
        std::filesystem::create_directories(tmp / "faults");
        PlimTest::writeFile(tmp / "faults/count", "0");
        PlimTest::writeFile(tmp / "faults/hook", "");
    }

    void TearDown() override
    {
        unsetenv("PLIM_FAULTS");
        unsetenv("PLIM_PLACE");
    }

    // Arms a hook for the following installs.
    void hook(const std::string& text)
    {
        PlimTest::writeFile(tmp / "faults/count", "0");
        PlimTest::writeFile(tmp / "faults/hook", text);
        setenv("PLIM_FAULTS", (tmp / "faults").c_str(), 1);
    }
    int count() const { return std::stoi(PlimTest::readFile(tmp / "faults/count")); }

    // Installs `script` directly into `extensions`, in a process group of its own that hooks may
    // signal. Returns how the script ended.
    Platform::ProcessResult installInOwnGroup(std::string_view script,
                                              const std::filesystem::path& extensions)
    {
        return Platform::defaultProcessRunner()->run(
            "/usr/bin/setsid", {"-w", "/bin/bash", "-c", std::string(script), "plim-panel",
                                (tmp / "resources/PlimPanel.zxp").string(), extensions.string(), "1.2.0"});
    }

    std::optional<Failure> install(Route route, std::string_view script,
                                   const std::filesystem::path& extensions)
    {
        const PlimPanelInstaller installer{
            .resources = tmp / "resources", .elevatedRoute = route, .installScript = script};
        try {
            installer.install({extensions, route != Route::direct}, "1.2.0");
        } catch (const Failure& failure) {
            return failure;
        }
        return std::nullopt;
    }

    static inline bool ready = false;
    static inline std::string whyNot;
    static inline std::filesystem::path base;
    PlimTest::TempDir tmp;
};

TEST_F(Namespace, EveryScriptOnEveryRouteEndsEveryScenarioAsItShould)
{
    int index = 0;
    for (const auto& script : scripts) {
        for (const Route route : {Route::direct, script.elevated}) {
            for (const auto& scenario : Scenarios::all()) {
                if (scenario.unprivileged && route != Route::direct) {
                    continue;
                }
                SCOPED_TRACE(std::string(script.name) +
                             (route == Route::direct ? " direct: " : " elevated: ") + scenario.name);
                const auto root = tmp / std::to_string(index++);
                hook(scenario.hook ? scenario.hook : "");
                setenv("PLIM_PLACE", (root / scenario.folder / "co.plim.panel").c_str(), 1);
                Scenarios::run(scenario, root, route, script.text);
            }
        }
    }
}

TEST_F(Namespace, ARefusedPasswordPromptIsCancelledAndChangesNothing)
{
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");
    Scenarios::oldPanel(tmp / "ext/co.plim.panel");
    setenv("PLIM_OSASCRIPT_REFUSE", "1", 1);
    const auto mac = install(Route::appleScript, PlimPanelInstaller::macScript, tmp / "ext");
    unsetenv("PLIM_OSASCRIPT_REFUSE");
    setenv("PLIM_PKEXEC_DISMISS", "1", 1);
    const auto linux = install(Route::polkit, PlimPanelInstaller::linuxScript, tmp / "ext");
    unsetenv("PLIM_PKEXEC_DISMISS");
    EXPECT_EQ(mac, Failure::cancelled());
    EXPECT_EQ(linux, Failure::cancelled());
    EXPECT_EQ(PlimTest::panelMarker(tmp / "ext/co.plim.panel"), "old");
    EXPECT_TRUE(Scenarios::workFolders(tmp / "ext").empty());
}

TEST_F(Namespace, GivesTheNewCopyTheFoldersOwnerUnderAHome)
{
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");
    const auto extensions = tmp / "home/Library/Application Support/Adobe/CEP/extensions";
    std::filesystem::create_directories(extensions);
    ASSERT_EQ(chown(extensions.c_str(), 65534, 65534), 0);
    for (const auto& script : scripts) {
        for (const Route route : {Route::direct, script.elevated}) {
            SCOPED_TRACE(script.name);
            std::filesystem::remove_all(extensions / "co.plim.panel");
            ASSERT_EQ(install(route, script.text, extensions), std::nullopt);
            struct stat info
            {
            };
            ASSERT_EQ(stat((extensions / "co.plim.panel/CSXS/manifest.xml").c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, 65534u);
            EXPECT_EQ(info.st_gid, 65534u);
        }
    }
}

TEST_F(Namespace, LeavesTheSuperusersOwnerInTheSystemFolder)
{
    // A root of its own, inside the namespace's memory file system, where /Library can exist
    // without touching the machine's: the overlaid /usr, /etc (read-only), /dev and the real
    // programs bound in, nothing else. Direct route only: the elevated one runs the same bash
    // command line.
    const auto root = base / "root";
    const std::filesystem::path system = "/Library/Application Support/Adobe/CEP/extensions";
    if (!std::filesystem::exists(root)) {
        for (const char* folder : {"usr", "etc", "dev", "tmp", "res"}) {
            std::filesystem::create_directories(root / folder);
        }
        for (const char* link : {"bin", "sbin", "lib", "lib64"}) {
            std::filesystem::create_symlink(std::string("usr/") + link, root / link);
        }
        ASSERT_EQ(mount("/usr", (root / "usr").c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0);
        ASSERT_EQ(mount("/etc", (root / "etc").c_str(), nullptr, MS_BIND, nullptr), 0);
        ASSERT_EQ(mount(nullptr, (root / "etc").c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr),
                  0);
        ASSERT_EQ(mount("/dev", (root / "dev").c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0);
        // The wrappers call the real programs by this path.
        const auto real = root / (base / "real").relative_path();
        std::filesystem::create_directories(real);
        ASSERT_EQ(mount((base / "real").c_str(), real.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0);
    }
    PlimTest::writePanelArchive(root / "res/PlimPanel.zxp");
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name);
        std::filesystem::remove_all(root / "Library");
        std::filesystem::create_directories(root / system.relative_path());
        ASSERT_EQ(chown((root / system.relative_path()).c_str(), 65534, 65534), 0);
        const auto result = Platform::defaultProcessRunner()->run(
            "/usr/sbin/chroot", {root.string(), "/bin/bash", "-c", std::string(script.text), "plim-panel",
                                 "/res/PlimPanel.zxp", system.string(), "1.2.0"});
        ASSERT_EQ(result.status, 0) << result.errorText;
        struct stat info
        {
        };
        ASSERT_EQ(stat((root / system.relative_path() / "co.plim.panel/CSXS/manifest.xml").c_str(), &info),
                  0);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_gid, 0u);
    }
}

TEST_F(Namespace, KeepsBothCopiesWhenSomethingAppearsBetweenTheRenames)
{
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");
    const struct
    {
        const char* name;
        const char* make; // run right after the old copy has been moved aside; $dest is the place
    } appearances[] = {
        {"a folder", R"("$REAL/bin/mkdir" "$dest")"},
        {"a dangling link", R"(ln_target=/nowhere; "$REAL/bin/ln" -s "$ln_target" "$dest")"},
    };
    int index = 0;
    for (const auto& script : scripts) {
        for (const Route route : {Route::direct, script.elevated}) {
            for (const auto& appearance : appearances) {
                SCOPED_TRACE(std::string(script.name) + ": " + appearance.name);
                const auto extensions = tmp / std::to_string(index++);
                Scenarios::oldPanel(extensions / "co.plim.panel");
                hook(std::string("if [[ $name == mv && $phase == after && $2 == */old ]]; then dest=$1; ") +
                     appearance.make + "; fi\n");
                EXPECT_EQ(install(route, script.text, extensions), Failure::swapFailed());
                const auto work = Scenarios::workFolders(extensions);
                ASSERT_EQ(work.size(), 1u);
                EXPECT_EQ(PlimTest::panelMarker(work[0] / "old"), "old");
                EXPECT_EQ(PlimTest::panelMarker(work[0] / "new"), "new");
                EXPECT_EQ(PlimTest::panelMarker(extensions / "co.plim.panel"), std::nullopt);
            }
        }
    }
}

TEST_F(Namespace, EndsEachFailingStepAsTheStateTableSays)
{
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");
    enum class Work
    {
        none,
        removed,
        kept
    };
    const struct
    {
        const char* name;
        const char* hook;
        std::optional<Failure> failure; // a Failure::other matches any detail
        Scenarios::Place place;
        Work work;
        bool old = true; // an old copy is at the place before
    } cases[] = {
        {"the extensions folder cannot be made", R"([[ $name == mkdir && $phase == before ]] && exit 1)",
         Failure::other(""), Scenarios::Place::oldCopy, Work::none},
        {"the work folder cannot be made", R"([[ $name == mktemp && $phase == before ]] && exit 1)",
         Failure::other(""), Scenarios::Place::oldCopy, Work::none},
        {"permissions cannot be set", R"([[ $name == chmod && $phase == before ]] && exit 1)",
         Failure::other(""), Scenarios::Place::oldCopy, Work::removed},
        {"the owner cannot be set", R"([[ $name == chown && $phase == before ]] && exit 1)",
         Failure::swapFailed(), Scenarios::Place::oldCopy, Work::removed},
        {"the old copy cannot be moved aside",
         R"([[ $name == mv && $phase == before && $2 == */old ]] && exit 1)", Failure::swapFailed(),
         Scenarios::Place::oldCopy, Work::removed},
        {"the new copy cannot be moved in, the old one goes back",
         R"([[ $name == mv && $phase == before && $1 == */new ]] && exit 1)", Failure::swapFailed(),
         Scenarios::Place::oldCopy, Work::removed},
        {"neither the new copy nor the old one can be moved in",
         R"([[ $name == mv && $phase == before && $2 == */co.plim.panel ]] && exit 1)", Failure::swapFailed(),
         Scenarios::Place::unchanged, Work::kept},
        {"the new copy cannot be moved in where there was none",
         R"([[ $name == mv && $phase == before && $1 == */new ]] && exit 1)", Failure::swapFailed(),
         Scenarios::Place::unchanged, Work::removed, false},
    };
    int index = 0;
    for (const auto& script : scripts) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(script.name) + ": " + c.name);
            // chown runs only as root outside /Library, which is where these installs go.
            const auto extensions = tmp / std::to_string(index++);
            if (c.old) {
                Scenarios::oldPanel(extensions / "co.plim.panel");
            } else {
                std::filesystem::create_directories(extensions);
            }
            hook(c.hook);
            const auto failure = install(Route::direct, script.text, extensions);
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->value().index(), c.failure->value().index()) << failure->what();
            const auto work = Scenarios::workFolders(extensions);
            if (c.place == Scenarios::Place::oldCopy) {
                EXPECT_EQ(PlimTest::panelMarker(extensions / "co.plim.panel"), "old");
            } else {
                EXPECT_FALSE(
                    std::filesystem::exists(std::filesystem::symlink_status(extensions / "co.plim.panel")));
            }
            if (c.work == Work::kept) {
                ASSERT_EQ(work.size(), 1u);
                EXPECT_EQ(PlimTest::panelMarker(work[0] / "old"), "old");
                EXPECT_EQ(PlimTest::panelMarker(work[0] / "new"), "new");
            } else {
                EXPECT_TRUE(work.empty());
            }
        }
    }
}

TEST_F(Namespace, AFailingCleanUpNeverChangesTheOutcome)
{
    // The work folder cannot be removed: the install still ends as it would have, and the work
    // folder stays behind.
    const struct
    {
        const char* name;
        const char* hook; // besides the failing rm
        std::optional<Failure> failure;
        const char* version = "1.2.0"; // the archive's
    } cases[] = {
        {"an install", "", std::nullopt},
        {"an archive declaring another version", "", Failure::badBundle(), "1.3.0"},
        {"the old copy cannot be moved aside",
         R"([[ $name == mv && $phase == before && $2 == */old ]] && exit 1)", Failure::swapFailed()},
        {"another extension takes the place",
         R"([[ $name == chmod && $phase == before && $2 != u+rwX ]] && echo '<x/>' > "$PLIM_PLACE/CSXS/manifest.xml")",
         Failure::notOurs()},
    };
    int index = 0;
    for (const auto& script : scripts) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(script.name) + ": " + c.name);
            PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp", {.version = c.version});
            const auto extensions = tmp / std::to_string(index++);
            Scenarios::oldPanel(extensions / "co.plim.panel");
            setenv("PLIM_PLACE", (extensions / "co.plim.panel").c_str(), 1);
            hook(std::string("[[ $name == rm && $phase == before ]] && exit 1\n") + c.hook + "\n");
            EXPECT_EQ(install(Route::direct, script.text, extensions), c.failure);
            EXPECT_EQ(Scenarios::workFolders(extensions).size(), 1u);
        }
    }
}

TEST_F(Namespace, AFullDiskDuringUnpackingIsABadBundleThatLeavesNothingBehind)
{
    // A panel too large for the small file system that holds the extensions folder.
    std::mt19937 random(7);
    std::string noise(2 << 20, '\0');
    for (auto& c : noise) {
        c = static_cast<char>(random());
    }
    PlimTest::TempDir staging;
    PlimTest::writePanel(staging / "panel");
    PlimTest::writeFile(staging / "panel/assets/noise.bin", noise);
    PlimTest::zipFolder(staging / "panel", tmp / "resources/PlimPanel.zxp");

    int index = 0;
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name);
        const auto extensions = tmp / ("small-" + std::to_string(index++));
        std::filesystem::create_directories(extensions);
        ASSERT_EQ(mount("tmpfs", extensions.c_str(), "tmpfs", 0, "size=1m"), 0) << std::strerror(errno);
        Scenarios::oldPanel(extensions / "co.plim.panel");
        const auto before = Scenarios::describe(extensions / "co.plim.panel");

        EXPECT_EQ(install(Route::direct, script.text, extensions), Failure::badBundle());
        EXPECT_EQ(Scenarios::describe(extensions / "co.plim.panel"), before);
        EXPECT_TRUE(Scenarios::workFolders(extensions).empty());
        umount2(extensions.c_str(), MNT_DETACH);
    }
}

// After an install that was stopped at some step, the panel's place holds a complete copy, old
// or new; or, only when the stop could not be caught, nothing, with the old copy kept whole in a
// hidden work folder.
void expectNoCopyLost(const std::filesystem::path& extensions, bool mayLeaveThePlaceEmpty)
{
    const auto place = extensions / "co.plim.panel";
    if (const auto marker = PlimTest::panelMarker(place)) {
        EXPECT_TRUE(*marker == "old" || *marker == "new") << *marker;
        return;
    }
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(place)))
        << "a half copy is in place";
    EXPECT_TRUE(mayLeaveThePlaceEmpty) << "the place was left empty";
    bool kept = false;
    for (const auto& work : Scenarios::workFolders(extensions)) {
        kept = kept || PlimTest::panelMarker(work / "old") == "old";
    }
    EXPECT_TRUE(kept) << "the old copy is gone";
}

TEST_F(Namespace, NeverLosesThePanelWhenKilledAtAnyStep)
{
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");
    int index = 0;
    for (const auto& script : scripts) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE(std::string(script.name) + ", killed after program " + std::to_string(step));
            const auto extensions = tmp / std::to_string(index++);
            Scenarios::oldPanel(extensions / "co.plim.panel");
            hook("if [[ $phase == after ]]; then n=$(( $(<\"$PLIM_FAULTS/count\") + 1 )); echo $n > "
                 "\"$PLIM_FAULTS/count\"; (( n == " +
                 std::to_string(step) + " )) && kill -s KILL 0; fi\n");
            const auto result = installInOwnGroup(script.text, extensions);
            expectNoCopyLost(extensions, true);
            if (count() < step) {
                EXPECT_EQ(result.status, 0) << "the last step was reached without the kill";
                EXPECT_EQ(PlimTest::panelMarker(extensions / "co.plim.panel"), "new");
                break;
            }
            EXPECT_EQ(result.status, 128 + SIGKILL);
        }
    }
}

TEST_F(Namespace, NeverLosesThePanelWhenHungUpInterruptedOrTerminatedAtAnyStep)
{
    // The signal reaches the install's whole process group (as a logout's does) just before or
    // just after each program the script runs. Every step takes about one program start here, so
    // the matrix is kept to what differs: termination at both moments for both texts, hang-up
    // and interrupt while each program runs for the Linux text.
    const struct
    {
        const Script& script;
        const char* signal;
        const char* phase;
    } stops[] = {
        {scripts[0], "TERM", "before"}, {scripts[0], "TERM", "after"}, {scripts[1], "TERM", "before"},
        {scripts[1], "TERM", "after"},  {scripts[1], "HUP", "before"}, {scripts[1], "INT", "before"},
    };
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");
    int index = 0;
    for (const auto& stop : stops) {
        for (int step = 1;; ++step) {
            SCOPED_TRACE(std::string(stop.script.name) + ": SIG" + stop.signal + " " + stop.phase +
                         " program " + std::to_string(step));
            const auto extensions = tmp / std::to_string(index++);
            Scenarios::oldPanel(extensions / "co.plim.panel");
            hook(std::string("if [[ $phase == ") + stop.phase +
                 " ]]; then n=$(( $(<\"$PLIM_FAULTS/count\") + 1 )); echo $n > \"$PLIM_FAULTS/count\"; (( n "
                 "== " +
                 std::to_string(step) + " )) && kill -s " + stop.signal + " 0; fi\n");
            installInOwnGroup(stop.script.text, extensions);
            expectNoCopyLost(extensions, false);
            // A stop before the clean-up is in force may leave the work folder behind, empty;
            // never with a copy in it.
            for (const auto& work : Scenarios::workFolders(extensions)) {
                EXPECT_TRUE(std::filesystem::is_empty(work)) << work;
            }
            if (count() < step) {
                break;
            }
        }
    }
}

} // namespace
