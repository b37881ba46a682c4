#include "installer/install_command.h"
#include "installer/plim_panel_installer.h"
#include "installer/removal.h"
#include "installer/script_status.h"
#include "installer/scripts.h"
#include "platform/system_calls.h"
#include "tests/installer/scenarios.h"
#include "tests/support/panel_archive.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"
#include "tests/support/unsigned_install.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <system_error>

using Installer::Route;
using PlimPanel::Failure;

namespace {

// The macOS script, byte for byte.
constexpr std::string_view expectedMacScript = R"SCRIPT(umask 022
set -euo pipefail
ZXP=$1 EXTENSIONS=$2 VERSION=$3 DIGEST=${4:-}
USERID=$(/usr/bin/id -u)
# Run as root, the script works only in a folder the asking user cannot change: root's own, not
# writable by others, and writable by its group only when that group is root's or the administrators';
# and with no ACL entry that lets anyone but root or the administrators write there (Linux, where ls
# marks an ACL with "+" but cannot say what it grants: with no ACL beyond the mode bits at all).
userCannotChange() {
  local it owner mode group acl
  it=$(/usr/bin/stat -f '%u %Lp %Sg' "$1") || return 1
  owner=${it%% *} it=${it#* }
  mode=${it%% *} group=${it#* }
  [[ $owner == 0 ]] && (( (8#$mode & 8#002) == 0 )) && { (( (8#$mode & 8#020) == 0 )) || [[ $group == wheel || $group == admin ]]; } || return 1
  acl=$(/bin/ls -lde "$1") || return 1
  ! printf '%s\n' "$acl" | /usr/bin/awk 'NR > 1 && / allow / && !/ (user:root|group:wheel|group:admin) / && /(write|append|add_|delete|chown)/ { found = 1 } END { exit !found }'
}
# Enters the folder $1 part by part, the one way root reaches a folder: it follows a link only where
# the user cannot change it (userCannotChange on the folder holding the link), otherwise steps only
# into a real subfolder of the folder it is in, and ends in a folder the user cannot change; as
# anyone else it just enters. With $2 "make" it makes what is missing. Returns 1 when root refuses
# the way, 2 when a part is missing or cannot be entered; when making, a failing mkdir or cd ends
# the script with its own status.
enterFolder() {
  local rest=$1/ part step
  if [[ $1 == /* ]]; then cd /; fi
  while [[ -n $rest ]]; do
    part=${rest%%/*} rest=${rest#*/} step=real
    if [[ -z $part || $part == . ]]; then continue; fi
    if [[ $USERID == 0 && -L ./$part ]]; then userCannotChange . || return 1; step=followed; fi
    if [[ ! -e ./$part && ! -L ./$part ]]; then [[ ${2:-} == make ]] || return 2; /bin/mkdir "./$part" || exit; fi
    if [[ $USERID == 0 ]]; then exec 3<.; fi
    if [[ ${2:-} == make ]]; then cd -P "./$part" || exit; else cd -P "./$part" 2>/dev/null || return 2; fi
    if [[ $USERID == 0 && $step == real ]] && ! [[ .. -ef /dev/fd/3 ]]; then return 1; fi
  done
  exec 3<&-
  if [[ $USERID == 0 ]] && ! userCannotChange .; then return 1; fi
}
refuse() { printf '%s: %s\n' "$0" "$EXTENSIONS: not installing as root where another user can change the folder or the way to it" >&2; exit 1; }
# Enter the extensions folder the one way root reaches a folder, making what is missing. From here on
# every name is relative to this folder.
enterFolder "$EXTENSIONS" make || refuse
DEST=./co.plim.panel
# The panel's place holds the panel's own folder or nothing: a developer's link is 3, anything else 6.
# The installed manifest may write its id as XML allows: either quotation mark, white space around "=".
ours() { [[ -d "$DEST" && ! -L "$DEST" ]] && /usr/bin/grep -qE "ExtensionBundleId[[:space:]]*=[[:space:]]*(\"co\\.plim\\.panel\"|'co\\.plim\\.panel')" "$DEST/CSXS/manifest.xml" 2>/dev/null; }
guardPlace() {
  if [[ -L "$DEST" ]]; then exit 3; fi
  if [[ -e "$DEST" ]] && ! ours; then exit 6; fi
}
guardPlace
# Work folders that earlier runs left behind go: all but one an install kept with both copies, and
# one holding an old copy while the panel's place holds no panel, which may be its only copy. The
# user's own read-only folders are made removable first; what still cannot be deleted stays.
clearLeftovers() {
  local hidden
  for hidden in ./.co.plim.panel.??????; do
    [[ -d $hidden && ! -L $hidden ]] || continue
    if [[ -e $hidden/old || -L $hidden/old ]]; then
      if [[ -e $hidden/new || -L $hidden/new ]] || ! ours; then continue; fi
    fi
    { [[ $USERID == 0 ]] || /bin/chmod -R u+rwX "$hidden"; /bin/rm -rf "$hidden"; } 2>/dev/null || true
  done
}
clearLeftovers
# A hang-up, interrupt or termination ends the script through its clean-up once the program it
# interrupts has ended: left to the signal itself, bash may die before the clean-up or half way in.
trap 'exit 129' HUP; trap 'exit 130' INT; trap 'exit 143' TERM
# A step that failed for want of space is 9, whatever else it would count as; its words go on.
outOfSpace() {
  case $1 in *"No space left on device"* | *"disk full"* | *"uota exceeded"*) exit 9 ;; esac
  [[ -z $1 ]] || printf '%s\n' "$1" >&2
}
WORK=$(/usr/bin/mktemp -d ./.co.plim.panel.XXXXXX)
# While the work folder holds both copies the new one is not in place: keep them both. The clean-up
# first makes the user's own read-only folders removable, and never changes the script's status.
trap '[[ -e "$WORK/old" && -e "$WORK/new" ]] || { [[ $USERID == 0 ]] || /bin/chmod -R u+rwX "$WORK"; /bin/rm -rf "$WORK"; } 2>/dev/null || true' EXIT
# Root unpacks only a copy, in its own work folder, of the archive the application checked.
if [[ $USERID == 0 ]]; then
  # Only a regular file, not a link, and no more of it than the largest archive the check accepts:
  # never a FIFO that would keep root waiting or a device that would fill the disk.
  [[ -f $ZXP && ! -L $ZXP ]] || exit 4
  { exec 4<"$ZXP"; } 2>/dev/null || exit 4
  [[ -f /dev/fd/4 ]] || exit 4
  COPIED=$({ /usr/bin/head -c 2147483648 <&4 > "$WORK/panel.zxp"; } 2>&1) || { outOfSpace "$COPIED"; exit 4; }
  exec 4<&-
  SUM=$(/usr/bin/shasum -a 256 < "$WORK/panel.zxp") || exit 4
  [[ ${SUM%% *} == "$DIGEST" ]] || exit 4
  ZXP=$WORK/panel.zxp
fi
# A failed unpack is a bad bundle, unless the volume ran out of space.
UNPACKED=$(/usr/bin/ditto -x -k --noqtn "$ZXP" "$WORK/new" 2>&1) || { outOfSpace "$UNPACKED"; exit 4; }
MANIFEST="$WORK/new/CSXS/manifest.xml"
/usr/bin/grep -qF 'ExtensionBundleId="co.plim.panel"' "$MANIFEST" || exit 4
/usr/bin/grep -qF "ExtensionBundleVersion=\"$VERSION\"" "$MANIFEST" || exit 4
[[ -f "$WORK/new/META-INF/signatures.xml" ]] || exit 4
/bin/chmod -R u+rwX,go+rX,go-w "$WORK/new"
# Root gives the copy the extensions folder's owner and group (root's in /Library): a Mac's
# ditto, run as root, keeps whatever owner the archive names.
if [[ $USERID == 0 ]]; then
  /usr/sbin/chown -R "$(/usr/bin/stat -f %u:%g .)" "$WORK/new" || exit 5
fi
# From here on a hang-up, interrupt or termination must not stop the swap half way.
trap '' HUP INT TERM
# Something else may have taken the panel's place while the archive was unpacked: look again.
guardPlace
if [[ -e "$DEST" ]]; then /bin/mv "$DEST" "$WORK/old" || exit 5; fi
# If anything reappeared at DEST, mv would nest the new copy inside it, so put the old one back instead.
if [[ -e "$DEST" || -L "$DEST" ]] || ! /bin/mv "$WORK/new" "$DEST"; then
  if [[ -e "$WORK/old" ]]; then
    # Something else is at DEST: keep the old copy in the hidden work folder rather than nest it.
    if [[ -e "$DEST" || -L "$DEST" ]]; then trap - EXIT; exit 5; fi
    /bin/mv "$WORK/old" "$DEST" || { trap - EXIT; exit 5; }
  fi
  exit 5
fi)SCRIPT";

// The substitutions that make each Linux text from the macOS one, and nothing else.
struct Substitution
{
    std::string_view from;
    std::string_view to;
};
constexpr Substitution linuxSubstitutions[] = {
    {R"(/usr/bin/ditto -x -k --noqtn "$ZXP" "$WORK/new")", R"(/usr/bin/unzip -q "$ZXP" -d "$WORK/new")"},
    {"/usr/sbin/chown", "/usr/bin/chown"},
    {"/usr/bin/stat -f %u:%g", "/usr/bin/stat -c %u:%g"},
    {"/usr/bin/stat -f '%u %Lp %Sg'", "/usr/bin/stat -c '%u %a %G'"},
    {"[[ $group == wheel || $group == admin ]]", "[[ $group == root || $group == sudo || $group == wheel ]]"},
    {"/usr/bin/shasum -a 256", "/usr/bin/sha256sum"},
    {R"(/bin/ls -lde "$1")", R"(/bin/ls -ld "$1")"},
    {R"(! printf '%s\n' "$acl" | /usr/bin/awk 'NR > 1 && / allow / && !/ (user:root|group:wheel|group:admin) / && /(write|append|add_|delete|chown)/ { found = 1 } END { exit !found }')",
     "[[ $acl != ??????????+* ]]"},
};

// The text with each substitution made where it matches: at most once, and exactly once when `once`.
std::string substituted(std::string_view macText, bool once)
{
    std::string text(macText);
    for (const auto& [from, to] : linuxSubstitutions) {
        const auto at = text.find(from);
        EXPECT_EQ(text.find(from, at == std::string::npos ? at : at + 1), std::string::npos) << from;
        if (at == std::string::npos) {
            EXPECT_FALSE(once) << from;
            continue;
        }
        text.replace(at, from.size(), to);
    }
    return text;
}

bool parsesAsBash(std::string_view script)
{
    return Platform::defaultProcessRunner()->run("/bin/bash", {"-n", "-c", std::string(script)}).status == 0;
}

TEST(InstallScript, IsTheMacTextExactly)
{
    EXPECT_EQ(Installer::Scripts::macInstall, expectedMacScript);
    EXPECT_EQ(Installer::Scripts::macInstall.size(), 6876u);
    EXPECT_EQ(std::count(Installer::Scripts::macInstall.begin(), Installer::Scripts::macInstall.end(), '\n') +
                  1,
              116);
    EXPECT_FALSE(Installer::Scripts::macInstall.ends_with('\n'));
    EXPECT_TRUE(parsesAsBash(Installer::Scripts::macInstall));
}

TEST(InstallScript, OnLinuxIsTheSameTextWithItsOwnProgramsAndGroups)
{
    const std::string linux = substituted(expectedMacScript, true);
    EXPECT_EQ(Installer::Scripts::linuxInstall, linux);
    EXPECT_TRUE(parsesAsBash(Installer::Scripts::linuxInstall));
#if defined(__APPLE__)
    EXPECT_EQ(Installer::Scripts::install, Installer::Scripts::macInstall);
#else
    EXPECT_EQ(Installer::Scripts::install, Installer::Scripts::linuxInstall);
#endif
}

TEST(RemovalScript, OnLinuxIsTheSameTextWithItsOwnProgramsAndGroups)
{
    EXPECT_EQ(Installer::Scripts::linuxRemoval, substituted(Installer::Scripts::macRemoval, false));
    EXPECT_NE(Installer::Scripts::linuxRemoval, Installer::Scripts::macRemoval);
    for (const auto script : {Installer::Scripts::macRemoval, Installer::Scripts::linuxRemoval}) {
        EXPECT_TRUE(parsesAsBash(script));
        EXPECT_FALSE(script.ends_with('\n'));
    }
#if defined(__APPLE__)
    EXPECT_EQ(Installer::Scripts::removal, Installer::Scripts::macRemoval);
#else
    EXPECT_EQ(Installer::Scripts::removal, Installer::Scripts::linuxRemoval);
#endif
}

TEST(Scripts, KeepOneRuleForTheFoldersRootWorksIn)
{
    const struct
    {
        std::string_view rule;
        std::string_view install;
        std::string_view removal;
    } platforms[] = {
        {Installer::Scripts::macRootRule, Installer::Scripts::macInstall, Installer::Scripts::macRemoval},
        {Installer::Scripts::linuxRootRule, Installer::Scripts::linuxInstall,
         Installer::Scripts::linuxRemoval},
    };
    for (const auto& platform : platforms) {
        ASSERT_NE(platform.rule.find("\nuserCannotChange() {\n"), std::string_view::npos);
        EXPECT_TRUE(platform.rule.ends_with("\n}\n"));
        EXPECT_NE(platform.install.find(platform.rule), std::string_view::npos);
        EXPECT_NE(platform.removal.find(platform.rule), std::string_view::npos);
        // Defined once in each, and in no other words.
        for (const auto script : {platform.install, platform.removal}) {
            const auto at = script.find("userCannotChange() {");
            EXPECT_EQ(script.find("userCannotChange() {", at + 1), std::string_view::npos);
        }
    }
    EXPECT_EQ(Installer::Scripts::linuxRootRule, substituted(Installer::Scripts::macRootRule, false));
}

#if !defined(__APPLE__)

class LinuxScript : public ::testing::Test
{
protected:
    PlimTest::TempDir tmp;
};

TEST_F(LinuxScript, EndsEveryScenarioAsItShould)
{
    int index = 0;
    for (const auto& scenario : Scenarios::all()) {
        if (scenario.hook) {
            continue; // needs the stand-ins of the namespace test
        }
        SCOPED_TRACE(scenario.name);
        Scenarios::run(scenario, tmp / std::to_string(index++), Route::direct,
                       Installer::Scripts::linuxInstall);
    }
}

TEST_F(LinuxScript, RefusesADeveloperLinkBeforeMakingAnything)
{
    const auto extensions = tmp / "missing/extensions";
    std::filesystem::create_directories(tmp / "missing");
    std::filesystem::create_symlink("extensions-real", extensions);
    std::filesystem::create_directories(tmp / "missing/extensions-real");
    std::filesystem::create_symlink("/nowhere", tmp / "missing/extensions-real/co.plim.panel");
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");
    const PlimPanelInstaller installer{.resources = tmp / "resources"};
    try {
        PlimTest::installUnsigned(installer, {extensions, false}, "1.2.0");
        FAIL() << "installed over a developer link";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::developerCopy());
    }
    EXPECT_EQ(Scenarios::workFolders(extensions), std::vector<std::filesystem::path>{});
}

TEST_F(LinuxScript, AsRootRefusesAFolderTheUserOwnsAndChangesNothing)
{
    // Root works only in a folder the user cannot change; a home's own extensions folder is the
    // user's to install into directly.
    if (geteuid() != 0) {
        GTEST_SKIP() << "only the superuser runs the script as root";
    }
    const auto extensions = tmp / "home/Library/Application Support/Adobe/CEP/extensions";
    Scenarios::oldPanel(extensions / "co.plim.panel");
    for (const auto& item : std::filesystem::recursive_directory_iterator(tmp / "home")) {
        ASSERT_EQ(lchown(item.path().c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
    }
    const auto before = Scenarios::describe(extensions);
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");

    const PlimPanelInstaller installer{.resources = tmp / "resources"};
    try {
        PlimTest::installUnsigned(installer, {extensions, false}, "1.2.0");
        FAIL() << "installed as root into the user's folder";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure, Failure::other("plim-panel: " + extensions.string() +
                                          ": not installing as root where another user can change the "
                                          "folder or the way to it"));
    }
    EXPECT_EQ(Scenarios::describe(extensions), before);
    struct stat info
    {
    };
    ASSERT_EQ(stat((extensions / "co.plim.panel/index.html").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, PlimTest::unprivilegedUser);
}

TEST_F(LinuxScript, AsRootRefusesWhereAnAclLetsAUserWrite)
{
    // Mode 755 and root's own, but an ACL entry lets one user write: on the extensions folder itself,
    // or on the folder holding a link on the way to it. Both are refused and nothing changes.
    if (geteuid() != 0) {
        GTEST_SKIP() << "only the superuser runs the script as root";
    }
    const struct
    {
        const char* name;
        bool throughLink;
        const char* acl;
    } cases[] = {
        {"the folder itself", false, "u:nobody:rwx"},
        {"the folder holding a link on the way", true, "u:nobody:rwx"},
        {"a group's entry", false, "g:nogroup:rwx"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto base = tmp / std::to_string(index++);
        const auto real = base / "real/extensions";
        std::filesystem::create_directories(real);
        auto extensions = real;
        auto aclOn = real;
        if (c.throughLink) {
            std::filesystem::create_directories(base / "shared");
            std::filesystem::create_directory_symlink(base / "real", base / "shared/link");
            extensions = base / "shared/link/extensions";
            aclOn = base / "shared";
        }
        ASSERT_EQ(
            Platform::defaultProcessRunner()->run("/usr/bin/setfacl", {"-m", c.acl, aclOn.string()}).status,
            0);
        PlimTest::writePanelArchive(base / "resources/PlimPanel.zxp");
        const PlimPanelInstaller installer{.resources = base / "resources"};
        EXPECT_THROW(PlimTest::installUnsigned(installer, {extensions, false}, "1.2.0"), Failure);
        EXPECT_FALSE(std::filesystem::exists(real / "co.plim.panel"));
        Scenarios::oldPanel(real / "co.plim.panel");
        EXPECT_EQ(Installer::remove(installer, extensions).ending, Installer::Removal::Ending::failed);
        EXPECT_TRUE(std::filesystem::exists(real / "co.plim.panel/CSXS/manifest.xml"));
    }
}

TEST_F(LinuxScript, AsRootIgnoresBashEnv)
{
    // Root's bash starts in privileged mode: BASH_ENV and ENV in its environment run nothing.
    if (geteuid() != 0) {
        GTEST_SKIP() << "only the superuser runs the script as root";
    }
    const auto marker = tmp / "ran";
    PlimTest::writeFile(tmp / "bash_env", "echo ran >> '" + marker.string() + "'\n");
    const auto extensions = tmp / "extensions";
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");
    setenv("BASH_ENV", (tmp / "bash_env").c_str(), 1);
    setenv("ENV", (tmp / "bash_env").c_str(), 1);
    const PlimPanelInstaller installer{.resources = tmp / "resources"};
    std::string outcome = "installed";
    try {
        PlimTest::installUnsigned(installer, {extensions, false}, "1.2.0");
    } catch (const Failure& failure) {
        outcome = failure.what();
    }
    const auto removal = Installer::remove(installer, extensions);
    unsetenv("BASH_ENV");
    unsetenv("ENV");
    EXPECT_EQ(outcome, "installed");
    EXPECT_EQ(removal.ending, Installer::Removal::Ending::removed);
    EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST_F(LinuxScript, KeepsWhatTheUserCannotRemoveAndStillReportsTheInstall)
{
    // Run as the user over an old copy that holds a folder another account owns: the new copy is
    // in place, the outcome is success, and only what that user could not remove is left in the
    // hidden work folder.
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give part of the old copy to another account";
    }
    std::filesystem::permissions(tmp.path(), std::filesystem::perms(0755));
    const auto extensions = tmp / "extensions";
    Scenarios::oldPanel(extensions / "co.plim.panel");
    PlimTest::writeFile(extensions / "co.plim.panel/js/main.js", "old");
    PlimTest::writeFile(extensions / "co.plim.panel/css/main.css", "old");
    std::filesystem::permissions(extensions / "co.plim.panel/css", std::filesystem::perms(0555));
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");
    for (const auto& item : std::filesystem::recursive_directory_iterator(tmp.path())) {
        if (item.path().filename() != "js" && item.path().parent_path().filename() != "js") {
            ASSERT_EQ(lchown(item.path().c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup),
                      0);
        }
    }
    const PlimPanelInstaller installer{.resources = tmp / "resources"};
    const auto run = PlimTest::runUnprivileged(
        [&] {
            try {
                PlimTest::installUnsigned(installer, {extensions, false}, "1.2.0");
            } catch (const Failure& failure) {
                return std::string(failure.what());
            }
            return std::string("installed");
        },
        tmp.path());
    ASSERT_TRUE(run.output) << run.whyNot;
    EXPECT_EQ(*run.output, "installed");
    EXPECT_EQ(PlimTest::panelMarker(extensions / "co.plim.panel"), "new");
    const auto work = Scenarios::workFolders(extensions);
    ASSERT_EQ(work.size(), 1u);
    std::vector<std::string> left;
    for (const auto& item : std::filesystem::recursive_directory_iterator(work[0])) {
        left.push_back(item.path().lexically_relative(work[0]).string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"old", "old/js", "old/js/main.js"}));
}

TEST_F(LinuxScript, ReportsAFolderItCannotWriteWithTheCommandsOwnStatus)
{
    // As an unprivileged user: the folder cannot be made (step 6) or holds no room for the work
    // folder (step 7). Each ends with that command's own status and leaves nothing behind.
    std::filesystem::permissions(tmp.path(), std::filesystem::perms(0755));
    PlimTest::writePanelArchive(tmp / "resources/PlimPanel.zxp");
    std::filesystem::permissions(tmp / "resources", std::filesystem::perms(0755));
    std::filesystem::permissions(tmp / "resources/PlimPanel.zxp", std::filesystem::perms(0644));
    std::filesystem::create_directories(tmp / "locked/extensions");
    Scenarios::oldPanel(tmp / "locked/extensions/co.plim.panel");
    for (const auto& folder : {tmp / "locked", tmp / "locked/extensions"}) {
        std::filesystem::permissions(folder, std::filesystem::perms(0555));
    }
    const PlimPanelInstaller installer{.resources = tmp / "resources"};
    const auto run = PlimTest::runUnprivileged(
        [&] {
            std::string answers;
            for (const auto& folder : {tmp / "locked/extensions", tmp / "locked/new/extensions"}) {
                try {
                    PlimTest::installUnsigned(installer, {folder, false}, "1.2.0");
                    answers += "installed;";
                } catch (const Failure& failure) {
                    answers += std::string(failure.what()) + ";";
                }
            }
            return answers;
        },
        tmp.path());
    if (!run.output) {
        GTEST_SKIP() << "cannot run as an unprivileged user: " << run.whyNot;
    }
    EXPECT_THAT(*run.output, ::testing::MatchesRegex("failed.*mktemp.*;failed.*mkdir.*;"));
    EXPECT_EQ(PlimTest::panelMarker(tmp / "locked/extensions/co.plim.panel"), "old");
    EXPECT_EQ(Scenarios::workFolders(tmp / "locked/extensions"), std::vector<std::filesystem::path>{});
    EXPECT_FALSE(std::filesystem::exists(tmp / "locked/new"));
}

#endif

// A runner that records what it was asked to start and answers as it is told.
class FakeRunner : public Platform::ProcessRunner
{
public:
    explicit FakeRunner(Platform::ChildResult answer) : m_answer(std::move(answer)) {}
    mutable std::vector<Installer::CommandLine> started;
    Platform::ChildResult run(const std::filesystem::path& executable,
                              const std::vector<std::string>& arguments) const override
    {
        started.push_back({executable, arguments});
        return m_answer;
    }

private:
    Platform::ChildResult m_answer;
};

class InstallOperation : public ::testing::Test
{
protected:
    InstallOperation() { PlimTest::writeFile(tmp / "resources/PlimPanel.zxp", "archive"); }

    PlimPanelInstaller installer(std::shared_ptr<FakeRunner> runner) const
    {
        return {.resources = tmp / "resources", .processRunner = std::move(runner)};
    }

    PlimTest::TempDir tmp;
};

TEST_F(InstallOperation, StartsNothingWithoutAnArchive)
{
    auto runner = std::make_shared<FakeRunner>(Platform::ChildResult::exited(0, ""));
    for (const auto& resources : {std::optional<std::filesystem::path>{}, std::optional(tmp / "empty")}) {
        const PlimPanelInstaller withoutArchive{.resources = resources, .processRunner = runner};
        for (bool administrator : {false, true}) {
            try {
                PlimTest::installUnsigned(withoutArchive, {tmp / "ext", administrator}, "1.2.0");
                ADD_FAILURE() << "installed without an archive";
            } catch (const Failure& failure) {
                EXPECT_EQ(failure, Failure::badBundle());
            }
        }
    }
    EXPECT_TRUE(runner->started.empty());
}

TEST_F(InstallOperation, StartsTheScriptDirectlyOrThroughTheAdministratorPrompt)
{
    auto runner = std::make_shared<FakeRunner>(Platform::ChildResult::exited(0, "noise"));
    const auto folder = tmp / "it's here";
    const std::string archive = (tmp / "resources/PlimPanel.zxp").string();
    const std::string script(Installer::Scripts::install);
    PlimTest::installUnsigned(installer(runner), {folder, false}, "1.2.0");
    PlimTest::installUnsigned(installer(runner), {folder, true}, "1.2.0");
    ASSERT_EQ(runner->started.size(), 2u);
    // The archive's SHA-256, which root checks its own copy against.
    const std::string digest = "0eb3e36bfb24dcd9bb1d1bece1531216b59539a8fde17ee80224af0653c92aa3";
    // Both with an environment of PATH alone.
    const std::vector<std::string> bash{"/bin/bash",     "-p",    "-c",  script, "plim-panel", archive,
                                        folder.string(), "1.2.0", digest};
    std::vector<std::string> direct{"-i", "PATH=/usr/bin:/bin:/usr/sbin:/sbin"};
    direct.insert(direct.end(), bash.begin(), bash.end());
    EXPECT_EQ(runner->started[0], (Installer::CommandLine{"/usr/bin/env", direct}));
    // Root is the administrator already: it never asks through the prompt.
    if (geteuid() == 0) {
        EXPECT_EQ(runner->started[1], runner->started[0]);
        return;
    }
#if defined(__APPLE__)
    EXPECT_EQ(runner->started[1].executable, "/usr/bin/osascript");
#else
    // Through the lock holder, which takes root's lock first.
    EXPECT_EQ(runner->started[1], Installer::commandLine(Route::polkit, script, archive, folder.string(),
                                                         "1.2.0", digest, *installer(runner).promptLock()));
#endif
}

TEST_F(InstallOperation, NeverAsksThePromptWithoutAProgramToHoldRootsLock)
{
    auto runner = std::make_shared<FakeRunner>(Platform::ChildResult::exited(0, ""));
    for (const Route route : {Route::appleScript, Route::polkit}) {
        PlimPanelInstaller unlocked = installer(runner);
        unlocked.elevatedRoute = route;
        unlocked.lockHolder = std::nullopt;
        EXPECT_EQ(unlocked.promptLock(), std::nullopt);
        try {
            PlimTest::installUnsigned(unlocked, {tmp / "ext", true}, "1.2.0");
            ADD_FAILURE() << "asked the prompt with nothing to hold root's lock";
        } catch (const Failure& failure) {
            EXPECT_EQ(failure.outcome(), PlimPanel::Outcome::failed);
        }
    }
    EXPECT_TRUE(runner->started.empty());
}

TEST(AppleScriptRoute, RunsTheLockHolderInOneStatementWithEveryPartAsArgv)
{
    const Installer::PromptLock lock{"/Apps/Plim Panel Installer.app/Contents/MacOS/plim-panel",
                                     "/Library/Application Support/Plim Panel Installer/install.lock",
                                     std::chrono::milliseconds(30000)};
    const auto command = Installer::commandLine(Route::appleScript, "SCRIPT", "/a b/PlimPanel.zxp", "/it's",
                                                "1.0", "d1g357", lock);
    EXPECT_EQ(command.executable, "/usr/bin/osascript");
    const std::vector<std::string> expected{
        "-e",
        "on run argv",
        "-e",
        "do shell script \"/usr/bin/env -i PATH=/usr/bin:/bin:/usr/sbin:/sbin \" & quoted form of item 1 of "
        "argv & \" --hold-root-lock \" & quoted form of item 2 of argv & \" \" & quoted form of item 3 of "
        "argv "
        "& \" \" & quoted form of item 4 of argv & \" \" & quoted form of item 5 of argv & \" \" & quoted "
        "form "
        "of item 6 of argv & \" \" & quoted form of item 7 of argv & \" \" & quoted form of item 8 of argv "
        "with "
        "prompt \"Plim Panel Installer wants to install the Plim panel for your Adobe apps.\" with "
        "administrator privileges",
        "-e",
        "end run",
        "/Apps/Plim Panel Installer.app/Contents/MacOS/plim-panel",
        "/Library/Application Support/Plim Panel Installer/install.lock",
        "30000",
        "SCRIPT",
        "/a b/PlimPanel.zxp",
        "/it's",
        "1.0",
        "d1g357"};
    EXPECT_EQ(command.arguments, expected);
    // pkexec runs the same holder with the same fixed environment; directly, no holder.
    const auto polkit =
        Installer::commandLine(Route::polkit, "SCRIPT", "/a b/PlimPanel.zxp", "/it's", "1.0", "d1g357", lock);
    EXPECT_EQ(polkit,
              (Installer::CommandLine{"/usr/bin/pkexec",
                                      {"/usr/bin/env", "-i", "PATH=/usr/bin:/bin:/usr/sbin:/sbin",
                                       lock.holder.string(), "--hold-root-lock", lock.file.string(), "30000",
                                       "SCRIPT", "/a b/PlimPanel.zxp", "/it's", "1.0", "d1g357"}}));
    EXPECT_EQ(
        Installer::commandLine(Route::direct, "SCRIPT", "/a b/PlimPanel.zxp", "/it's", "1.0", "d1g357", lock),
        Installer::scriptCommandLine("SCRIPT", {"/a b/PlimPanel.zxp", "/it's", "1.0", "d1g357"}));
}

TEST_F(InstallOperation, ClassifiesHowTheScriptEndedByRoute)
{
    struct Case
    {
        Route route;
        Platform::ChildResult result;
        std::optional<Failure> failure;
    };
    const Case cases[] = {
        {Route::direct, Platform::ChildResult::exited(0, "warnings only"), std::nullopt},
        {Route::direct, Platform::ChildResult::exited(3, ""), Failure::developerCopy()},
        {Route::direct, Platform::ChildResult::exited(6, ""), Failure::notOurs()},
        {Route::direct, Platform::ChildResult::exited(1, "mktemp: failed (5)"),
         Failure::other("mktemp: failed (5)")},
        {Route::appleScript,
         Platform::ChildResult::exited(1, "0:1: execution error: User canceled. (-128)\n"),
         Failure::cancelled()},
        {Route::appleScript, Platform::ChildResult::exited(1, "0:1: execution error: mv: busy (5)"),
         Failure::swapFailed()},
        {Route::appleScript, Platform::ChildResult::exited(1, "no number here"),
         Failure::other("no number here")},
        {Route::polkit, Platform::ChildResult::exited(126, ""), Failure::cancelled()},
        {Route::polkit, Platform::ChildResult::exited(5, "mv: busy (6)"), Failure::swapFailed()},
        {Route::polkit, Platform::ChildResult::exited(4, ""), Failure::badBundle()},
        // The lock holder inside the prompt found root's lock held for the whole wait.
        {Route::polkit,
         Platform::ChildResult::exited(75, "plim-panel: another install holds root\u2019s lock"),
         Failure(PlimPanel::Outcome::anotherInstallRunning)},
        {Route::appleScript,
         Platform::ChildResult::exited(1, "0:1: execution error: plim-panel: another install holds it (75)"),
         Failure(PlimPanel::Outcome::anotherInstallRunning)},
        {Route::polkit, Platform::ChildResult::exited(127, "Not authorized"),
         Failure::other("Not authorized")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.errorText);
        if (c.failure) {
            // Root never takes an elevated route: the route's reading is asked of it directly.
            EXPECT_EQ(Installer::failureOf(c.route, c.result), *c.failure);
            continue;
        }
        const auto runner = std::make_shared<FakeRunner>(c.result);
        PlimPanelInstaller routed = installer(runner);
        routed.elevatedRoute = c.route;
        routed.installScript = "script";
        EXPECT_NO_THROW(PlimTest::installUnsigned(routed, {tmp / "ext", c.route != Route::direct}, "1.0"));
    }
}

TEST_F(InstallOperation, LetsTheSystemErrorThroughWhenTheChildCannotStart)
{
    class NoSpawn : public Platform::SystemCalls
    {
        int spawn(pid_t*, const char*, char* const[], const Platform::ChildStreams&, bool) const override
        {
            return EAGAIN;
        }
    };
    const PlimPanelInstaller failing{.resources = tmp / "resources",
                                     .processRunner =
                                         Platform::spawnProcessRunner(std::make_shared<NoSpawn>())};
    try {
        PlimTest::installUnsigned(failing, {tmp / "ext", false}, "1.2.0");
        FAIL() << "no error";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::resource_unavailable_try_again);
    }
}

} // namespace
