// The install script as it runs on a Mac, and under faults, on Linux: in a private mount
// namespace /usr is overlaid with stand-ins for the macOS programs (ditto, which as root keeps the
// owner the archive names; BSD stat; chown in /usr/sbin; a grep that reads GREP_OPTIONS;
// osascript) and pkexec, and every program the script runs is wrapped so that a test can make it
// fail, change the disk around it, or signal the install at that step. Needs root.
#include "installer/archive_digest.h"
#include "installer/install_command.h"
#include "installer/plim_panel_installer.h"
#include "installer/removal.h"
#include "installer/scripts.h"
#include "tests/installer/scenarios.h"
#include "tests/support/panel_archive.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unsigned_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <grp.h>
#include <map>
#include <random>
#include <sched.h>
#include <set>
#include <sstream>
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
    {"macOS", Installer::Scripts::macInstall, Route::appleScript},
    {"Linux", Installer::Scripts::linuxInstall, Route::polkit},
};

// The programs the script runs, each wrapped: what the wrapper does in place of the real one.
struct StandIn
{
    const char* path; // under /usr
    const char* action;
};
const StandIn standIns[] = {
    // Run as root, a Mac's ditto gives each file the owner and group the archive names.
    {"bin/ditto",
     R"([[ $# == 5 && $1 == -x && $2 == -k && $3 == --noqtn ]] || { echo "ditto: unexpected arguments: $*" >&2; exit 2; }
"$REAL/bin/unzip" -q -X "$4" -d "$5")"},
    // BSD stat's formats, with a Mac's names for root's group and the administrators'.
    {"bin/stat", R"(if [[ $1 == -f ]]; then
  format=${2//%Lp/%a} && shift 2
  if [[ $format == *%Sg* ]]; then
    group=$("$REAL/bin/stat" -c %G "$@") || exit
    case $group in root) group=wheel ;; sudo) group=admin ;; esac
    format=${format//%Sg/$group}
  fi
  "$REAL/bin/stat" -c "$format" "$@"
else "$REAL/bin/stat" "$@"; fi)"},
    {"bin/shasum",
     R"([[ $# == 2 && $1 == -a && $2 == 256 ]] || { echo "shasum: unexpected arguments: $*" >&2; exit 2; }
"$REAL/bin/sha256sum")"},
    {"sbin/chown", R"("$REAL/bin/chown" "$@")"},
    // A Mac's ls -lde lists a folder's ACL entries under it: here each named entry of its POSIX ACL
    // that grants write, as an entry allowing to add and delete.
    {"bin/ls", R"(if [[ $1 == -lde ]]; then
  "$REAL/bin/ls" -ld "$2" || exit
  "$REAL/bin/getfacl" -cp "$2" 2>/dev/null | "$REAL/bin/awk" -F: '($1 == "user" || $1 == "group") && $2 != "" && $3 ~ /w/ { print " " n++ ": " $1 ":" $2 " allow add_file,add_subdirectory,delete_child" }'
else "$REAL/bin/ls" "$@"; fi)"},
    {"bin/osascript", R"("$OSASCRIPT" "$@")"},
    {"bin/pkexec", R"([[ $1 == /* ]] || exit 127
if [[ -n ${PLIM_PKEXEC_DISMISS:-} ]]; then (exit 126); else "$@"; fi)"},
    {"bin/mkdir", R"("$REAL/bin/mkdir" "$@")"},
    {"bin/mktemp", R"("$REAL/bin/mktemp" "$@")"},
    {"bin/unzip", R"("$REAL/bin/unzip" "$@")"},
    // Apple's grep takes the options in GREP_OPTIONS before its own arguments.
    {"bin/grep", R"(options=${GREP_OPTIONS:-} && unset GREP_OPTIONS
# shellcheck disable=SC2086
"$REAL/bin/grep" $options "$@")"},
    {"bin/chmod", R"("$REAL/bin/chmod" "$@")"},
    {"bin/id", R"("$REAL/bin/id" "$@")"},
    {"bin/chown", R"("$REAL/bin/chown" "$@")"},
    {"bin/mv", R"("$REAL/bin/mv" "$@")"},
    {"bin/rm", R"("$REAL/bin/rm" "$@")"},
    {"bin/cp", R"("$REAL/bin/cp" "$@")"},
    {"bin/head", R"("$REAL/bin/head" "$@")"},
    {"bin/sha256sum", R"("$REAL/bin/sha256sum" "$@")"},
};

// The wrapper around each action. With PLIM_FAULTS set it sources $PLIM_FAULTS/hook before and
// after the action, with $phase, $name and the program's arguments; a hook may exit, change
// $status, touch the disk or signal the install's process group (kill -s SIG 0). The scripts run
// with a fixed environment, so the test's own variables (PLIM_FAULTS and those its hooks read)
// come from the file `variables` when PLIM_FAULTS is not in the environment at all.
std::string wrapper(const std::string& real, const std::string& variables, const StandIn& standIn)
{
    return "#!/bin/bash\nREAL='" + real +
           "'\nOSASCRIPT='" PLIM_OSASCRIPT_STANDIN "'\n[[ -n ${PLIM_FAULTS+set} ]] || source '" + variables +
           "' 2>/dev/null\nname=" + std::filesystem::path(standIn.path).filename().string() +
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
            PlimTest::writeFile(upper / standIn.path,
                                wrapper(real.string(), (base / "variables").string(), standIn));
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
            for (const char* folder : {"root/usr", "root/etc", "root/dev", "root/proc"}) {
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
        for (const auto& variable : variables) {
            unsetenv(variable.first.c_str());
        }
        variables.clear();
        std::filesystem::remove(base / "variables");
    }

    // Sets one of the test's variables for the wrappers, whatever environment the script has;
    // an empty value unsets it.
    void setVariable(const std::string& name, const std::string& value)
    {
        if (value.empty()) {
            unsetenv(name.c_str());
            variables.erase(name);
        } else {
            setenv(name.c_str(), value.c_str(), 1);
            variables[name] = value;
        }
        std::string text;
        for (const auto& [variable, setting] : variables) {
            text += "export " + variable + "='" + setting + "'\n";
        }
        PlimTest::writeFile(base / "variables", text);
    }

    // Arms a hook for the following installs.
    void hook(const std::string& text)
    {
        PlimTest::writeFile(tmp / "faults/count", "0");
        PlimTest::writeFile(tmp / "faults/hook", text);
        setVariable("PLIM_FAULTS", (tmp / "faults").string());
    }
    int count() const { return std::stoi(PlimTest::readFile(tmp / "faults/count")); }

    // Installs `script` directly into `extensions`, in a process group of its own that hooks may
    // signal. Returns how the script ended.
    Platform::ChildResult installInOwnGroup(std::string_view script, const std::filesystem::path& extensions)
    {
        const auto archive = tmp / "resources/PlimPanel.zxp";
        return Platform::defaultProcessRunner()->run(
            "/usr/bin/setsid",
            {"-w", "/bin/bash", "-c", std::string(script), "plim-panel", archive.string(),
             extensions.string(), "1.2.0", Installer::archiveDigest(archive).value_or("")});
    }

    std::optional<Failure> install(Route route, std::string_view script,
                                   const std::filesystem::path& extensions)
    {
        const PlimPanelInstaller installer{.resources = tmp / "resources",
                                           .elevatedRoute = route,
                                           .installScript = script,
                                           .systemLogsBase = tmp / "system-logs",
                                           .lockHolder = PLIM_CLI_PROGRAM};
        try {
            PlimTest::installUnsigned(installer, {extensions, route != Route::direct}, "1.2.0");
        } catch (const Failure& failure) {
            return failure;
        }
        return std::nullopt;
    }

    static inline bool ready = false;
    static inline std::string whyNot;
    static inline std::filesystem::path base;
    std::map<std::string, std::string> variables; // the test's, for the wrappers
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
                setVariable("PLIM_PLACE", (root / scenario.folder / "co.plim.panel").string());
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
    const auto mac = install(Route::appleScript, Installer::Scripts::macInstall, tmp / "ext");
    unsetenv("PLIM_OSASCRIPT_REFUSE");
    setenv("PLIM_PKEXEC_DISMISS", "1", 1);
    const auto linux = install(Route::polkit, Installer::Scripts::linuxInstall, tmp / "ext");
    unsetenv("PLIM_PKEXEC_DISMISS");
    EXPECT_EQ(mac, Failure::cancelled());
    EXPECT_EQ(linux, Failure::cancelled());
    EXPECT_EQ(PlimTest::panelMarker(tmp / "ext/co.plim.panel"), "old");
    EXPECT_TRUE(Scenarios::workFolders(tmp / "ext").empty());
}

TEST_F(Namespace, NoVariableOfTheCallersReachesAProgramTheScriptsRun)
{
    // GREP_OPTIONS=-v turns Apple's grep around: "this manifest names the panel" then holds for
    // another extension's, which the install would replace and the removal delete. Every program
    // the scripts run (not the prompts that start them) writes down its environment; on every
    // route, including through the administrator prompt's command, it is the scripts' own.
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");
    PlimTest::writeFile(tmp / "lines", "one\ntwo\n");
    setenv("GREP_OPTIONS", "-v", 1);
    // The stand-in does read it, as a Mac's grep does.
    EXPECT_EQ(Platform::defaultProcessRunner()
                  ->run("/usr/bin/grep", {"-q", "one", (tmp / "lines").string()})
                  .status,
              0);
    EXPECT_EQ(Platform::defaultProcessRunner()
                  ->run("/usr/bin/grep", {"-q", "t.o", (tmp / "lines").string()})
                  .status,
              0);
    setenv("PLIM_CALLERS_OWN", "1", 1);
    hook(
        R"([[ $phase == before && $name != osascript && $name != pkexec ]] && { echo "== $name"; "$REAL/bin/env"; } >> "$PLIM_FAULTS/environments")"
        "\n");
    const auto foreign = [](const std::filesystem::path& place) {
        PlimTest::writePanel(place, {.bundleID = "com.example.other", .marker = "foreign"});
    };
    int index = 0;
    for (const auto& script : scripts) {
        for (const Route route : {Route::direct, script.elevated}) {
            SCOPED_TRACE(std::string(script.name) + (route == Route::direct ? " direct" : " elevated"));
            const auto extensions = tmp / std::to_string(index++);
            foreign(extensions / "co.plim.panel");
            EXPECT_EQ(install(route, script.text, extensions), Failure::notOurs());
            EXPECT_EQ(PlimTest::panelMarker(extensions / "co.plim.panel"), "foreign");
        }
    }
    for (const auto removal : {Installer::Scripts::macRemoval, Installer::Scripts::linuxRemoval}) {
        const auto extensions = tmp / std::to_string(index++);
        foreign(extensions / "co.plim.panel");
        const PlimPanelInstaller installer{.resources = tmp / "resources", .removalScript = removal};
        EXPECT_EQ(Installer::remove(installer, extensions).ending, Installer::Removal::Ending::notOurs);
        EXPECT_EQ(PlimTest::panelMarker(extensions / "co.plim.panel"), "foreign");
    }
    unsetenv("GREP_OPTIONS");
    unsetenv("PLIM_CALLERS_OWN");

    const std::string environments = PlimTest::readFile(tmp / "faults/environments");
    EXPECT_THAT(environments, ::testing::HasSubstr("== grep\n"));
    EXPECT_THAT(environments, ::testing::Not(::testing::HasSubstr("GREP_OPTIONS")));
    EXPECT_THAT(environments, ::testing::Not(::testing::HasSubstr("PLIM_CALLERS_OWN")));
    std::istringstream lines(environments);
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with("PATH=")) {
            EXPECT_EQ(line, Installer::scriptEnvironment);
        }
    }
}

// The group of the administrators, whose members may write a folder root still works in.
std::optional<gid_t> administratorsGroup()
{
    const group* found = getgrnam("sudo");
    return found ? std::optional(found->gr_gid) : std::nullopt;
}

// The account a Mac gives its first user, and its group "staff".
constexpr uid_t firstMacUser = 501;
constexpr gid_t staff = 20;

// A panel archive that names an owner and group for its files, as a Mac's ditto writes one:
// the first user's, who packed it.
void writeArchiveNamingAnOwner(const std::filesystem::path& archive)
{
    PlimTest::TempDir staging;
    PlimTest::writePanel(staging / "panel");
    ASSERT_EQ(lchown((staging / "panel").c_str(), firstMacUser, staff), 0);
    for (const auto& item : std::filesystem::recursive_directory_iterator(staging / "panel")) {
        ASSERT_EQ(lchown(item.path().c_str(), firstMacUser, staff), 0);
    }
    std::filesystem::create_directories(archive.parent_path());
    const auto zipped =
        Platform::defaultProcessRunner()->run("/bin/bash", {"-c", "cd \"$1\" && exec zip -qr \"$2\" .", "zip",
                                                            (staging / "panel").string(), archive.string()});
    ASSERT_EQ(zipped.status, 0) << zipped.errorText;
}

// The owner and group of everything in a folder, the folder included, each once.
std::set<std::string> ownersIn(const std::filesystem::path& folder)
{
    std::set<std::string> owners;
    const auto add = [&](const std::filesystem::path& path) {
        struct stat info
        {
        };
        if (lstat(path.c_str(), &info) == 0) {
            owners.insert(std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid));
        }
    };
    add(folder);
    std::error_code error;
    for (auto item = std::filesystem::recursive_directory_iterator(folder, error);
         item != std::filesystem::recursive_directory_iterator(); item.increment(error)) {
        add(item->path());
    }
    return owners;
}

TEST_F(Namespace, TheDittoStandInKeepsTheOwnerTheArchiveNames)
{
    // What makes the tests of the owner below worth their while: run as root, the stand-in, like
    // a Mac's ditto, unpacks the first user's files as theirs.
    writeArchiveNamingAnOwner(tmp / "owned.zxp");
    const auto result = Platform::defaultProcessRunner()->run(
        "/usr/bin/ditto", {"-x", "-k", "--noqtn", (tmp / "owned.zxp").string(), (tmp / "unpacked").string()});
    ASSERT_EQ(result.status, 0) << result.errorText;
    EXPECT_EQ(ownersIn(tmp / "unpacked/CSXS"), (std::set<std::string>{"501:20"}));
}

TEST_F(Namespace, GivesTheNewCopyTheOwnerOfARootFolderUnderAHome)
{
    // Root installs into a home folder only where that folder is root's (made by an earlier
    // install as root, say); the copy then gets the folder's owner and group, as before, whatever
    // owner the archive names.
    writeArchiveNamingAnOwner(tmp / "resources/PlimPanel.zxp");
    const auto home = tmp / "home";
    const auto extensions = home / "Library/Application Support/Adobe/CEP/extensions";
    std::filesystem::create_directories(extensions);
    ASSERT_EQ(chown(home.c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
    std::vector<std::pair<gid_t, int>> folders{{0, 0755}};
    if (const auto administrators = administratorsGroup()) {
        folders.emplace_back(*administrators, 0775);
    }
    for (const auto& [group, mode] : folders) {
        ASSERT_EQ(chown(extensions.c_str(), 0, group), 0);
        ASSERT_EQ(chmod(extensions.c_str(), static_cast<mode_t>(mode)), 0);
        for (const auto& script : scripts) {
            for (const Route route : {Route::direct, script.elevated}) {
                SCOPED_TRACE(std::string(script.name) + " group " + std::to_string(group));
                std::filesystem::remove_all(extensions / "co.plim.panel");
                ASSERT_EQ(install(route, script.text, extensions), std::nullopt);
                struct stat info
                {
                };
                ASSERT_EQ(stat((extensions / "co.plim.panel/CSXS/manifest.xml").c_str(), &info), 0);
                EXPECT_EQ(info.st_uid, 0u);
                EXPECT_EQ(info.st_gid, group);
                EXPECT_EQ(info.st_mode & 0777, 0644u);
                EXPECT_EQ(ownersIn(extensions / "co.plim.panel"),
                          (std::set<std::string>{"0:" + std::to_string(group)}));
            }
        }
    }
}

TEST_F(Namespace, GivesEveryFileTheSystemFoldersOwnerWhateverTheArchiveNames)
{
    // A root of its own, inside the namespace's memory file system, where /Library can exist
    // without touching the machine's: the overlaid /usr, /etc (read-only), /dev, /proc and the
    // real programs bound in, nothing else. Direct route only: the elevated one runs the same bash
    // command line. The system folder is root's, as an Adobe installer leaves it: 755, or 775
    // with the administrators' group; the archive names the first user as the files' owner,
    // which a Mac's ditto, run as root, would keep.
    const auto root = base / "root";
    const std::filesystem::path system = "/Library/Application Support/Adobe/CEP/extensions";
    if (!std::filesystem::exists(root)) {
        for (const char* folder : {"usr", "etc", "dev", "proc", "tmp", "res"}) {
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
        ASSERT_EQ(mount("/proc", (root / "proc").c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0);
        // The wrappers call the real programs by this path.
        const auto real = root / (base / "real").relative_path();
        std::filesystem::create_directories(real);
        ASSERT_EQ(mount((base / "real").c_str(), real.c_str(), nullptr, MS_BIND | MS_REC, nullptr), 0);
    }
    writeArchiveNamingAnOwner(root / "res/PlimPanel.zxp");
    const auto digest = Installer::archiveDigest(root / "res/PlimPanel.zxp");
    ASSERT_TRUE(digest);
    std::vector<std::pair<gid_t, int>> folders{{0, 0755}};
    if (const auto administrators = administratorsGroup()) {
        folders.emplace_back(*administrators, 0775);
    }
    for (const auto& [group, mode] : folders) {
        for (const auto& script : scripts) {
            SCOPED_TRACE(std::string(script.name) + " group " + std::to_string(group));
            std::filesystem::remove_all(root / "Library");
            std::filesystem::create_directories(root / system.relative_path());
            ASSERT_EQ(chown((root / system.relative_path()).c_str(), 0, group), 0);
            ASSERT_EQ(chmod((root / system.relative_path()).c_str(), static_cast<mode_t>(mode)), 0);
            const auto result = Platform::defaultProcessRunner()->run(
                "/usr/sbin/chroot", {root.string(), "/bin/bash", "-c", std::string(script.text), "plim-panel",
                                     "/res/PlimPanel.zxp", system.string(), "1.2.0", *digest});
            ASSERT_EQ(result.status, 0) << result.errorText;
            struct stat info
            {
            };
            ASSERT_EQ(
                stat((root / system.relative_path() / "co.plim.panel/CSXS/manifest.xml").c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, 0u);
            EXPECT_EQ(info.st_gid, group);
            EXPECT_EQ(ownersIn(root / system.relative_path() / "co.plim.panel"),
                      (std::set<std::string>{"0:" + std::to_string(group)}));
        }
    }
}

// Everything under a folder, each item with its type, owner, group, mode and contents, to tell
// that nothing in it was written, changed or given away.
std::string snapshot(const std::filesystem::path& folder)
{
    std::string text;
    std::error_code error;
    for (auto item = std::filesystem::recursive_directory_iterator(folder, error);
         item != std::filesystem::recursive_directory_iterator(); item.increment(error)) {
        struct stat info
        {
        };
        lstat(item->path().c_str(), &info);
        text += item->path().lexically_relative(folder).string() + " " + std::to_string(info.st_uid) + ":" +
                std::to_string(info.st_gid) + " " + std::to_string(info.st_mode) + " " +
                (S_ISREG(info.st_mode) ? PlimTest::readFile(item->path()) : "") + "\n";
    }
    return text;
}

TEST_F(Namespace, RootWorksOnlyInAFolderTheUserCannotChange)
{
    // Each case is a home whose Library is the user's, holding extensions folders an earlier
    // install as root made (root's, 755) with an old copy, beside a folder only root may enter
    // ("secret") and one of the user's own ("mine"), both laid out like Library; the archive is
    // in the user's resources. The user's side acts before the run or from a hook, as a child
    // dropped to that user. Both texts, through the elevated route's stand-ins.
    std::filesystem::permissions(tmp.path(), std::filesystem::perms(0711));
    const std::filesystem::path under = "Application Support/Adobe/CEP/extensions";
    const std::string asUser =
        R"(asUser() { PLIM_FAULTS= "$REAL/bin/setpriv" --reuid=65534 --regid=65534 --clear-groups -- "$REAL/bin/bash" -c "$1" 2>/dev/null || true; }
)";
    const auto own = [](const std::filesystem::path& path) {
        ASSERT_EQ(lchown(path.c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
    };
    enum class Ends
    {
        refused,
        installed,
        badBundle
    };
    const struct
    {
        const char* name;
        std::function<void(const std::filesystem::path& root)> before; // the user's doing
        std::string hook;
        Ends ends;
        const char* extensions = "home/Library/Application Support/Adobe/CEP/extensions"; // where the copy is
    } cases[] = {
        {"the extensions folder is the user's",
         [&](auto& root) {
             for (const auto& item : std::filesystem::recursive_directory_iterator(root / "home")) {
                 own(item.path());
             }
         },
         "", Ends::refused},
        {"an ancestor was swapped for a link into the root-only folder",
         [&](auto& root) {
             std::filesystem::rename(root / "home/Library/Application Support",
                                     root / "home/Library/Application Support.real");
             std::filesystem::create_symlink(root / "secret/Application Support",
                                             root / "home/Library/Application Support");
             own(root / "home/Library/Application Support");
         },
         "", Ends::refused, "home/Library/Application Support.real/Adobe/CEP/extensions"},
        {"an ancestor was swapped for a link into the user's own folder",
         [&](auto& root) {
             std::filesystem::rename(root / "home/Library/Application Support",
                                     root / "home/Library/Application Support.real");
             std::filesystem::create_symlink(root / "mine/Application Support",
                                             root / "home/Library/Application Support");
             own(root / "home/Library/Application Support");
         },
         "", Ends::refused, "home/Library/Application Support.real/Adobe/CEP/extensions"},
        {"the extensions folder was swapped for a link into the root-only folder",
         [&](auto& root) {
             const auto cep = root / "home/Library/Application Support/Adobe/CEP";
             own(cep);
             std::filesystem::rename(cep / "extensions", cep / "extensions.real");
             std::filesystem::create_symlink(root / "secret" / under, cep / "extensions");
             own(cep / "extensions");
         },
         "", Ends::refused, "home/Library/Application Support/Adobe/CEP/extensions.real"},
        {"an ancestor is swapped for a link as the script starts", [](auto&) {},
         R"(if [[ $name == id && $phase == after ]]; then asUser 'cd "$PLIM_ROOT/home/Library" && "$REAL/bin/mv" "Application Support" "Application Support.moved" && "$REAL/bin/ln" -s "$PLIM_ROOT/secret/Application Support" "Application Support"'; fi)",
         Ends::refused, "home/Library/Application Support.moved/Adobe/CEP/extensions"},
        {"an ancestor is swapped for a link once root is in the folder", [](auto&) {},
         R"(if [[ $name == mktemp && $phase == before ]]; then asUser 'cd "$PLIM_ROOT/home/Library" && "$REAL/bin/mv" "Application Support" "Application Support.moved" && "$REAL/bin/ln" -s "$PLIM_ROOT/secret/Application Support" "Application Support"'; fi)",
         Ends::installed, "home/Library/Application Support.moved/Adobe/CEP/extensions"},
        {"the user tries to take the work folder while the archive unpacks", [](auto&) {},
         R"(if [[ ($name == unzip || $name == ditto) && $phase == before ]]; then asUser 'for work in "$PLIM_ROOT/home/Library/Application Support/Adobe/CEP/extensions"/.co.plim.panel.*; do "$REAL/bin/mv" -T "$PLIM_ROOT/mine/evil" "$work"; "$REAL/bin/ln" -s "$PLIM_ROOT/secret" "$work/new"; done'; fi)",
         Ends::installed},
        {"the archive is replaced after the application took its digest", [](auto&) {},
         R"(if [[ $name == head && $phase == before ]]; then asUser '"$REAL/bin/cp" "$PLIM_ROOT/res/other.zxp" "$PLIM_ROOT/res/PlimPanel.zxp"'; fi)",
         Ends::badBundle},
        // Root copies only a regular file: a FIFO would keep it waiting, a device fill the disk.
        {"the archive is replaced by a FIFO", [](auto&) {},
         R"(if [[ $name == mktemp && $phase == after ]]; then asUser '"$REAL/bin/rm" "$PLIM_ROOT/res/PlimPanel.zxp" && "$REAL/bin/mkfifo" "$PLIM_ROOT/res/PlimPanel.zxp"'; fi)",
         Ends::badBundle},
        {"the archive is replaced by a link to a device", [](auto&) {},
         R"(if [[ $name == mktemp && $phase == after ]]; then asUser '"$REAL/bin/ln" -sf /dev/zero "$PLIM_ROOT/res/PlimPanel.zxp"'; fi)",
         Ends::badBundle},
    };
    PlimTest::writePanelArchive(tmp / "archive.zxp");
    PlimTest::writePanelArchive(tmp / "other.zxp", {.marker = "other"});
    int index = 0;
    for (const auto& script : scripts) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(script.name) + ": " + c.name);
            const auto root = tmp / std::to_string(index++);
            const auto extensions = root / "home/Library" / under;
            Scenarios::oldPanel(extensions / "co.plim.panel");
            own(root / "home");
            own(root / "home/Library");
            std::filesystem::create_directories(root / "secret" / under);
            std::filesystem::permissions(root / "secret", std::filesystem::perms(0700));
            std::filesystem::create_directories(root / "mine" / under);
            std::filesystem::create_directories(root / "mine/evil/new");
            own(root / "mine");
            own(root / "mine/evil");
            own(root / "mine/evil/new");
            std::filesystem::create_directories(root / "res");
            std::filesystem::copy_file(tmp / "archive.zxp", root / "res/PlimPanel.zxp");
            std::filesystem::copy_file(tmp / "other.zxp", root / "res/other.zxp");
            for (const auto& item : {root / "res", root / "res/PlimPanel.zxp", root / "res/other.zxp"}) {
                own(item);
            }
            c.before(root);
            const auto secret = snapshot(root / "secret");
            const auto mine = snapshot(root / "mine");
            setVariable("PLIM_ROOT", root.string());
            hook(asUser + c.hook + "\n");

            const PlimPanelInstaller installer{.resources = root / "res",
                                               .elevatedRoute = script.elevated,
                                               .installScript = script.text,
                                               .systemLogsBase = tmp / "system-logs",
                                               .lockHolder = PLIM_CLI_PROGRAM};
            std::optional<Failure> failure;
            try {
                PlimTest::installUnsigned(installer, {extensions, true}, "1.2.0");
            } catch (const Failure& thrown) {
                failure = thrown;
            }
            setVariable("PLIM_ROOT", "");

            const auto copy = root / c.extensions / "co.plim.panel";
            switch (c.ends) {
            case Ends::refused:
                EXPECT_THAT(failure ? failure->what() : "installed",
                            ::testing::MatchesRegex("failed: .*not installing as root.*"));
                EXPECT_EQ(PlimTest::panelMarker(copy), "old");
                break;
            case Ends::installed:
                EXPECT_EQ(failure, std::nullopt) << failure->what();
                EXPECT_EQ(PlimTest::panelMarker(copy), "new");
                break;
            case Ends::badBundle:
                EXPECT_EQ(failure, Failure::badBundle());
                EXPECT_EQ(PlimTest::panelMarker(copy), "old");
                break;
            }
            EXPECT_TRUE(Scenarios::workFolders(copy.parent_path()).empty());
            EXPECT_EQ(snapshot(root / "secret"), secret);
            EXPECT_EQ(snapshot(root / "mine"), mine);
        }
    }
}

TEST_F(Namespace, RootUnpacksNothingWithoutTheArchivesDigest)
{
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");
    for (const auto& script : scripts) {
        for (const char* digest : {"", "0000000000000000000000000000000000000000000000000000000000000000"}) {
            SCOPED_TRACE(std::string(script.name) + ": digest \"" + digest + "\"");
            const auto extensions = tmp / "extensions";
            Scenarios::oldPanel(extensions / "co.plim.panel");
            std::vector<std::string> arguments{"-c",
                                               std::string(script.text),
                                               "plim-panel",
                                               (tmp / "resources/PlimPanel.zxp").string(),
                                               extensions.string(),
                                               "1.2.0"};
            if (*digest != '\0') {
                arguments.emplace_back(digest);
            }
            EXPECT_EQ(Platform::defaultProcessRunner()->run("/bin/bash", arguments).status, 4);
            EXPECT_EQ(PlimTest::panelMarker(extensions / "co.plim.panel"), "old");
            EXPECT_TRUE(Scenarios::workFolders(extensions).empty());
        }
    }
}

TEST_F(Namespace, RootMakesFoldersEveryoneMayReadWhateverTheCallersUmask)
{
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");
    std::filesystem::permissions(tmp.path(), std::filesystem::perms(0755));
    int index = 0;
    for (const auto& script : scripts) {
        SCOPED_TRACE(script.name);
        const auto extensions = tmp / std::to_string(index++) / "Adobe/CEP/extensions";
        const mode_t previous = umask(077);
        const auto failure = install(script.elevated, script.text, extensions);
        umask(previous);
        ASSERT_EQ(failure, std::nullopt) << failure->what();
        for (auto folder = extensions / "co.plim.panel/CSXS"; folder != tmp.path();
             folder = folder.parent_path()) {
            struct stat info
            {
            };
            ASSERT_EQ(stat(folder.c_str(), &info), 0);
            EXPECT_EQ(info.st_mode & 0777, 0755u) << folder;
        }
        const auto read = PlimTest::runUnprivileged(
            [&] { return PlimTest::readFile(extensions / "co.plim.panel/index.html"); }, tmp.path());
        ASSERT_TRUE(read.output) << read.whyNot;
        EXPECT_EQ(*read.output, "new");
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
        bool old = true;    // an old copy is at the place before
        bool folder = true; // the extensions folder is there before
    } cases[] = {
        {"the extensions folder cannot be made", R"([[ $name == mkdir && $phase == before ]] && exit 1)",
         Failure::other(""), Scenarios::Place::unchanged, Work::none, false, false},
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
            // chown runs whenever root installs.
            const auto extensions = tmp / std::to_string(index++);
            if (c.old) {
                Scenarios::oldPanel(extensions / "co.plim.panel");
            } else if (c.folder) {
                std::filesystem::create_directories(extensions);
            }
            hook(c.hook);
            const auto failure = install(Route::direct, script.text, extensions);
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->outcome(), c.failure->outcome()) << failure->what();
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
            setVariable("PLIM_PLACE", (extensions / "co.plim.panel").string());
            hook(std::string("[[ $name == rm && $phase == before ]] && exit 1\n") + c.hook + "\n");
            EXPECT_EQ(install(Route::direct, script.text, extensions), c.failure);
            EXPECT_EQ(Scenarios::workFolders(extensions).size(), 1u);
        }
    }
}

TEST_F(Namespace, AFullDiskDuringUnpackingIsNoSpaceAndLeavesNothingBehind)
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
        ASSERT_EQ(mount("tmpfs", extensions.c_str(), "tmpfs", 0, "size=1m,mode=0755"), 0)
            << std::strerror(errno);
        Scenarios::oldPanel(extensions / "co.plim.panel");
        const auto before = Scenarios::describe(extensions / "co.plim.panel");

        // Not the archive's fault: the administrator frees space rather than fetching it again.
        EXPECT_EQ(install(Route::direct, script.text, extensions), Failure::noSpace(""));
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
            EXPECT_EQ(result.exitStatus(), 128 + SIGKILL);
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

TEST_F(Namespace, AHangUpWhileRootReadsAProgramsOutputStillCleansUp)
{
    // Root reads the digest and the folder's owner through command substitutions. A signal that
    // reached bash while it waited on one of them could let it die before or half way through its
    // clean-up, in a few tries out of a hundred; four dozen tries almost always catch that.
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");
    int index = 0;
    for (const auto& script : scripts) {
        const struct
        {
            const char* read;
            const char* hook;
        } reads[] = {
            {"digest",
             "[[ $phase == before && ($name == sha256sum || $name == shasum) ]] && kill -s HUP 0\n"},
            {"owner", "[[ $phase == before && $name == stat && $* == *%u:%g* ]] && kill -s HUP 0\n"},
        };
        for (const auto& read : reads) {
            for (int attempt = 0; attempt < 12; ++attempt) {
                SCOPED_TRACE(std::string(script.name) + ": SIGHUP while reading the " + read.read);
                const auto extensions = tmp / ("comsub-" + std::to_string(index++));
                Scenarios::oldPanel(extensions / "co.plim.panel");
                hook(read.hook);
                const auto result = installInOwnGroup(script.text, extensions);
                EXPECT_EQ(result.exitStatus(), 128 + SIGHUP);
                EXPECT_EQ(PlimTest::panelMarker(extensions / "co.plim.panel"), "old");
                EXPECT_TRUE(Scenarios::workFolders(extensions).empty());
            }
        }
    }
}

} // namespace
