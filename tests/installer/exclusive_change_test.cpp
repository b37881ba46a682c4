#include "installer/archive_digest.h"
#include "installer/exclusive_change.h"
#include "installer/scripts.h"
#include "platform/file_manager.h"
#include "platform/folder_lock.h"
#include "platform/process.h"
#include "rules/failure.h"
#include "tests/installer/scenarios.h"
#include "tests/support/held_lock.h"
#include "tests/support/json_schema.h"
#include "tests/support/panel_archive.h"
#include "tests/support/swapping_calls.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unsigned_install.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Installer::Outcome;
using Json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr const char* carried = "1.2.0";

// A temporary machine carrying the panel 1.2.0 (unsigned: the script's own checks apply), that a
// user without privileges can reach.
struct Machine
{
    PlimTest::TempDir dir;
    PlimPanelInstaller installer;

    Machine()
    {
        fs::permissions(dir.path(), fs::perms(0755));
        installer.home = dir / "home";
        installer.systemExtensions = dir / "system/Library/Application Support/Adobe/CEP/extensions";
        installer.systemLogsBase = dir / "system";
        installer.resources = dir / "resources";
        fs::create_directories(installer.home);
        fs::create_directories(installer.systemExtensions);
        PlimTest::writePanelArchive(*installer.resources / "PlimPanel.zxp",
                                    {.version = carried, .marker = "new"});
        PlimTest::writeFile(*installer.resources / "PlimPanel.version", carried);
    }

    static fs::path place(const fs::path& extensions) { return extensions / "co.plim.panel"; }

    fs::path log(const fs::path& base) const
    {
        return base / "Library/Logs/Plim Panel Installer/install.log";
    }

    // The log's lines, parsed.
    std::vector<Json> lines(const fs::path& base) const
    {
        std::vector<Json> parsed;
        std::istringstream text(PlimTest::readFile(log(base)));
        for (std::string line; std::getline(text, line);) {
            const auto violation = PlimTest::schemaViolation("logLine", line);
            EXPECT_FALSE(violation) << *violation;
            parsed.push_back(Json::parse(line));
        }
        return parsed;
    }

    PlimPanel::Target userTarget() const { return {installer.userExtensions(), false}; }

    // The installer with a short wait for the lock, and an old copy (1.0, marked "old") in the
    // system folder, for the runs that race over it.
    PlimPanelInstaller withOldSystemCopy() const
    {
        auto racing = installer;
        racing.lockWait = 200ms;
        PlimTest::writePanel(place(racing.systemExtensions), {.version = "1.0", .marker = "old"});
        return racing;
    }
};

} // namespace

TEST(ExclusiveChange, TwoInstallsTogetherBothSucceedOverAnOldCopy)
{
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Machine machine;
        const auto extensions = machine.installer.userExtensions();
        PlimTest::writePanel(Machine::place(extensions), {.version = "1.0", .marker = "old"});

        std::promise<void> start;
        const auto go = start.get_future().share();
        const auto run = [&] {
            go.wait();
            return PlimTest::installExclusivelyUnsigned(machine.installer, machine.userTarget(), carried);
        };
        auto first = std::async(std::launch::async, run);
        auto second = std::async(std::launch::async, run);
        start.set_value();
        const auto a = first.get();
        const auto b = second.get();

        EXPECT_EQ(a.exitCode(), 0) << Installer::name(a.outcome);
        EXPECT_EQ(b.exitCode(), 0) << Installer::name(b.outcome);
        // One updated the copy; the other, having waited, found it up to date.
        std::multiset<Outcome> outcomes{a.outcome, b.outcome};
        EXPECT_EQ(outcomes, (std::multiset<Outcome>{Outcome::updated, Outcome::upToDate}));
        EXPECT_EQ(PlimTest::panelMarker(Machine::place(extensions)), "new");
        EXPECT_TRUE(Scenarios::workFolders(extensions).empty());
        // Only the run that changed the folder wrote a line.
        const auto lines = machine.lines(machine.installer.home);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0]["outcome"], "updated");
    }
}

TEST(ExclusiveChange, RecordsEachChangeWithItsFields)
{
    Machine machine;
    const auto& installer = machine.installer;
    const auto extensions = installer.userExtensions();
    const auto digest = Installer::archiveDigest(*installer.bundledZXP());
    ASSERT_TRUE(digest);

    const auto installed = PlimTest::installExclusivelyUnsigned(installer, machine.userTarget(), carried);
    EXPECT_EQ(installed.outcome, Outcome::installed);
    EXPECT_TRUE(installed.logged);
    // The same version again: nothing to do, nothing recorded; put in again on purpose: a repair.
    EXPECT_EQ(PlimTest::installExclusivelyUnsigned(installer, machine.userTarget(), carried).outcome,
              Outcome::upToDate);
    EXPECT_EQ(PlimTest::installExclusivelyUnsigned(installer, machine.userTarget(), carried, true).outcome,
              Outcome::repaired);
    // An archive that does not declare the expected version fails and is recorded as such.
    EXPECT_EQ(PlimTest::installExclusivelyUnsigned(installer, machine.userTarget(), "1.3").outcome,
              Outcome::damagedArchive);
    const auto removed = Installer::removeExclusively(installer, extensions);
    EXPECT_EQ(removed.outcome, Outcome::removed);
    EXPECT_EQ(Installer::removeExclusively(installer, extensions).outcome, Outcome::nothingToRemove);

    const auto lines = machine.lines(installer.home);
    ASSERT_EQ(lines.size(), 4u);
    const auto user = Platform::currentUser();
    const std::string route = geteuid() == 0 ? "asRoot" : "direct";
    for (const auto& line : lines) {
        EXPECT_EQ(line["uid"], getuid());
        EXPECT_EQ(line["user"], user ? user->name : "");
        EXPECT_EQ(line["route"], route);
        EXPECT_EQ(line["folder"], extensions.string());
        EXPECT_TRUE(line["time"].get<std::string>().ends_with("Z"));
    }
    struct Expected
    {
        const char* action;
        Json previous;
        Json next;
        Json sha256;
        const char* outcome;
        int code;
    };
    const std::vector<Expected> expected = {
        {"install", nullptr, carried, *digest, "installed", 0},
        {"repair", carried, carried, *digest, "repaired", 0},
        {"update", carried, nullptr, *digest, "damagedArchive", 65},
        {"remove", carried, nullptr, nullptr, "removed", 0},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].action);
        EXPECT_EQ(lines[i]["action"], expected[i].action);
        EXPECT_EQ(lines[i]["previousVersion"], expected[i].previous);
        EXPECT_EQ(lines[i]["newVersion"], expected[i].next);
        EXPECT_EQ(lines[i]["archiveSha256"], expected[i].sha256);
        EXPECT_EQ(lines[i]["outcome"], expected[i].outcome);
        EXPECT_EQ(lines[i]["exitCode"], expected[i].code);
    }
    EXPECT_EQ(Json::parse(*Installer::lastChange(installer, extensions)), lines.back());
}

TEST(ExclusiveChange, ARunThatWaitedReportsWhatIsTrueOnceItHoldsTheLock)
{
    Machine machine;
    const auto extensions = machine.installer.userExtensions();
    PlimTest::writePanel(Machine::place(extensions), {.version = "1.0", .marker = "old"});
    // Root's runs wait only on root's own lock, anyone else's on the folder's.
    auto other = geteuid() == 0 ? Platform::lockRootFile(Installer::rootLockFile(machine.installer), 1s)
                                : Platform::lockFolder(extensions, 1s);
    ASSERT_TRUE(std::holds_alternative<Platform::FolderLock>(other));
    auto waiting = std::async(std::launch::async, [&] {
        return PlimTest::installExclusivelyUnsigned(machine.installer, machine.userTarget(), carried);
    });
    // Meanwhile the other run puts a newer copy in place and lets go.
    fs::remove_all(Machine::place(extensions));
    PlimTest::writePanel(Machine::place(extensions), {.version = "2.0", .marker = "other"});
    other = Platform::LockRefusal::busy;
    const auto result = waiting.get();
    EXPECT_EQ(result.outcome, Outcome::newerInstalled);
    EXPECT_EQ(result.newVersion, "2.0");
    EXPECT_EQ(PlimTest::panelMarker(Machine::place(extensions)), "other");
    EXPECT_FALSE(fs::exists(machine.log(machine.installer.home)));
}

TEST(ExclusiveChange, GivesUpWithCode75WhileAnotherRunHoldsTheLock)
{
    Machine machine;
    const auto installer = machine.withOldSystemCopy();
    const auto extensions = installer.systemExtensions;
    // Root's runs wait only for each other, on root's own lock; anyone else's on the folder's.
    const bool root = geteuid() == 0;
    std::optional<PlimTest::HeldByRoot> rootRun;
    std::optional<PlimTest::HeldElsewhere> userRun;
    if (root) {
        ASSERT_TRUE(rootRun.emplace(Installer::rootLockFile(installer)).held());
    } else {
        ASSERT_TRUE(userRun.emplace(extensions, machine.dir.path()).held());
    }

    const auto install = PlimTest::installExclusivelyUnsigned(installer, {extensions, false}, carried);
    const auto removal = Installer::removeExclusively(installer, extensions);
    // Still held: the runs ended on their own wait, not on the other's release.
    for (const auto& result : {install, removal}) {
        EXPECT_EQ(result.outcome, Outcome::anotherInstallRunning);
        EXPECT_EQ(result.exitCode(), 75);
    }
    EXPECT_EQ(PlimTest::panelMarker(Machine::place(extensions)), "old");
    EXPECT_TRUE(Scenarios::workFolders(extensions).empty());
    const auto lines = machine.lines(installer.systemLogsBase);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0]["action"], "update");
    EXPECT_EQ(lines[1]["action"], "remove");
    for (const auto& line : lines) {
        EXPECT_EQ(line["outcome"], "anotherInstallRunning");
        EXPECT_EQ(line["exitCode"], 75);
        EXPECT_EQ(line["previousVersion"], "1.0");
        if (root) {
            // Root's log names the holder: the other run's process, as root.
            ASSERT_TRUE(line["lockHeldBy"].is_object()) << line.dump();
            EXPECT_EQ(line["lockHeldBy"]["pid"], rootRun->pid());
            EXPECT_EQ(line["lockHeldBy"]["uid"], 0);
            EXPECT_EQ(line["lockHeldBy"]["user"], "root");
            EXPECT_TRUE(line["lockHeldBy"]["command"].is_string());
        } else {
            EXPECT_TRUE(line.contains("lockHeldBy"));
        }
    }
    if (root) {
        struct stat info
        {
        };
        ASSERT_EQ(lstat(machine.log(installer.systemLogsBase).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_mode & 07777, 0644u);
    }
}

TEST(ExclusiveChange, AUserHoldingTheSystemFolderOrAParentNeverDelaysRoot)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, whom no user may delay";
    }
    Machine machine;
    const auto installer = machine.withOldSystemCopy();
    const auto extensions = installer.systemExtensions;
    // The user holds the folder, its parent and the root of the file system, for longer than
    // root would wait.
    PlimTest::HeldElsewhere folder(extensions, machine.dir.path());
    PlimTest::HeldElsewhere parent(extensions.parent_path(), machine.dir.path());
    PlimTest::HeldElsewhere top("/", machine.dir.path());
    ASSERT_TRUE(folder.held() && parent.held() && top.held());

    const auto install = PlimTest::installExclusivelyUnsigned(installer, {extensions, false}, carried);
    EXPECT_EQ(install.outcome, Outcome::updated);
    EXPECT_EQ(PlimTest::panelMarker(Machine::place(extensions)), "new");
    const auto removal = Installer::removeExclusively(installer, extensions);
    EXPECT_EQ(removal.outcome, Outcome::removed);
    EXPECT_FALSE(fs::exists(Machine::place(extensions)));
    // The user cannot open root's lock, let alone hold it.
    const auto asUser = PlimTest::runUnprivileged(
        [&] {
            return std::string(open(Installer::rootLockFile(installer).c_str(), O_RDONLY) < 0 ? "no" : "yes");
        },
        machine.dir.path());
    ASSERT_TRUE(asUser.output) << asUser.whyNot;
    EXPECT_EQ(*asUser.output, "no");
}

TEST(ExclusiveChange, ALogThatCannotBeWrittenChangesNoOutcome)
{
    Machine machine;
    PlimTest::TempDir elsewhere;
    PlimTest::writeFile(elsewhere / "target", "kept\n");
    const auto log = machine.log(machine.installer.home);
    fs::create_directories(log.parent_path());
    fs::create_symlink(elsewhere / "target", log);

    const auto result =
        PlimTest::installExclusivelyUnsigned(machine.installer, machine.userTarget(), carried);
    EXPECT_EQ(result.outcome, Outcome::installed);
    EXPECT_FALSE(result.logged);
    EXPECT_EQ(PlimTest::readFile(elsewhere / "target"), "kept\n");
    EXPECT_EQ(PlimTest::panelMarker(Machine::place(machine.installer.userExtensions())), "new");
}

TEST(ExclusiveChange, ANewerCopyIsReplacedOnlyWhenADowngradeIsAsked)
{
    Machine machine;
    const auto place = Machine::place(machine.installer.userExtensions());
    PlimTest::writePanel(place, {.version = "2.0", .marker = "newer"});

    // Neither an install nor a repair goes below the version there.
    for (const bool repair : {false, true}) {
        const auto kept =
            PlimTest::installExclusivelyUnsigned(machine.installer, machine.userTarget(), carried, repair);
        EXPECT_EQ(kept.outcome, Outcome::newerInstalled);
        EXPECT_EQ(PlimTest::panelMarker(place), "newer");
    }
    const auto rolledBack =
        PlimTest::installExclusivelyUnsigned(machine.installer, machine.userTarget(), carried, false, true);
    EXPECT_EQ(rolledBack.outcome, Outcome::downgraded);
    EXPECT_EQ(rolledBack.previousVersion, "2.0");
    EXPECT_EQ(rolledBack.newVersion, carried);
    EXPECT_EQ(PlimTest::panelMarker(place), "new");
    const auto lines = machine.lines(machine.installer.home);
    ASSERT_EQ(lines.size(), 1u) << "only the run that changed the folder is recorded";
    EXPECT_EQ(lines[0]["action"], "update");
    EXPECT_EQ(lines[0]["outcome"], "downgraded");
}

TEST(ExclusiveChange, AVolumeThatFillsUpIsNoSpaceAndLeavesTheOldCopy)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to mount a small volume";
    }
    Machine machine;
    const auto extensions = machine.installer.systemExtensions;
    if (::mount("tmpfs", extensions.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a file system here";
    }
    PlimTest::writePanel(Machine::place(extensions), {.version = "1.0", .marker = "old"});
    // Fill the volume but for a little: the unpacking runs out, not the work folder's making.
    {
        std::ofstream filler(extensions / "filler", std::ios::binary);
        const std::string block(1024, 'x');
        while (filler.write(block.data(), block.size())) {
        }
    }
    fs::resize_file(extensions / "filler", fs::file_size(extensions / "filler") - 6 * 1024);
    const PlimPanel::Target target{extensions, false};
    const auto result = PlimTest::installExclusivelyUnsigned(machine.installer, target, carried);
    EXPECT_EQ(result.outcome, Outcome::noSpace) << (result.failure ? result.failure->what() : "");
    EXPECT_EQ(result.exitCode(), 20);
    EXPECT_EQ(PlimTest::panelMarker(Machine::place(extensions)), "old");
    EXPECT_TRUE(Installer::workFolders(extensions).empty());
    const auto lines = machine.lines(machine.installer.systemLogsBase);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["outcome"], "noSpace");
    EXPECT_TRUE(lines[0]["newVersion"].is_null());
    ::umount2(extensions.c_str(), MNT_DETACH);
}

// With the Adobe folder writable by everyone and root's CEP/extensions inside it, a user swaps CEP
// for a folder of their own, holding a copy that names 99.0.0, while root's install looks: root
// neither reports nor logs that version as the one installed, and its install does not count as
// done.
TEST(ExclusiveChange, AsRootAFolderSwappedOnTheWayWhileItLooksNeverNamesTheVersion)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, whose looks go through its walk";
    }
    for (const bool repair : {false, true}) {
        SCOPED_TRACE(repair ? "a forced repair" : "an install");
        Machine machine;
        auto installer = machine.installer;
        const auto extensions = installer.systemExtensions;
        const auto cep = extensions.parent_path();
        PlimTest::writePanel(Machine::place(extensions), {.version = "1.0", .marker = "old"});
        fs::permissions(cep.parent_path(), fs::perms(0777));
        const auto planted = machine.dir / "planted/CEP";
        PlimTest::writePanel(planted / "extensions/co.plim.panel",
                             {.version = "99.0.0", .marker = "planted"});
        for (const auto& item : fs::recursive_directory_iterator(machine.dir / "planted")) {
            ASSERT_EQ(lchown(item.path().c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup),
                      0);
        }
        const auto calls = std::make_shared<PlimTest::SwappingCalls>(1, [&] {
            fs::rename(cep, machine.dir / "root's CEP");
            fs::rename(planted, cep);
        });
        installer.fileManager = std::make_shared<const Platform::FileManager>(calls);

        const auto result =
            PlimTest::installExclusivelyUnsigned(installer, {extensions, false}, carried, repair);
        ASSERT_TRUE(calls->swapped());
        EXPECT_NE(result.outcome, Outcome::newerInstalled);
        EXPECT_NE(result.exitCode(), 0)
            << Installer::name(result.outcome) << ": the install went to a folder not root's";
        EXPECT_EQ(result.previousVersion, "1.0");
        EXPECT_NE(result.newVersion, "99.0.0");
        for (const auto& line : machine.lines(installer.systemLogsBase)) {
            EXPECT_NE(line["previousVersion"], "99.0.0") << line.dump();
            EXPECT_NE(line["newVersion"], "99.0.0") << line.dump();
        }
        EXPECT_EQ(PlimTest::panelMarker(Machine::place(extensions)), "planted")
            << "the user's copy left alone";
        EXPECT_EQ(PlimTest::panelMarker(machine.dir / "root's CEP/extensions/co.plim.panel"), "old");
    }
}

namespace {

// pkexec asks root for nothing: it runs the command it is given, as the Mac-like tests' stand-in
// does; every other program runs as asked.
class PkexecStandIn final : public Platform::ProcessRunner
{
public:
    Platform::ChildResult run(const std::filesystem::path& executable,
                              const std::vector<std::string>& arguments) const override
    {
        const auto real = Platform::defaultProcessRunner();
        if (executable == "/usr/bin/pkexec" && !arguments.empty()) {
            return real->run(arguments.front(), {arguments.begin() + 1, arguments.end()});
        }
        return real->run(executable, arguments);
    }
};

// The window's install into the system folder: through the administrator prompt, whose command
// takes root's lock through the command line carried beside the application.
PlimPanelInstaller throughThePrompt(PlimPanelInstaller installer)
{
    installer.elevatedRoute = Installer::Route::polkit;
    installer.processRunner = std::make_shared<PkexecStandIn>();
    installer.lockHolder = PLIM_CLI_PROGRAM;
    return installer;
}

// Waits for a line on the FIFO `path`, which the caller opened before the writer could start; false
// when none comes (the writer never started), so that a test fails rather than hangs.
bool lineArrives(int fd)
{
    pollfd ready{fd, POLLIN, 0};
    char byte = 0;
    return poll(&ready, 1, 60'000) == 1 && read(fd, &byte, 1) == 1;
}

} // namespace

TEST(ExclusiveChange, TheWindowsPromptWaitsForRootsCommandLineAndGivesUpWith75)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to hold root's lock as the prompt's command does";
    }
    Machine machine;
    const auto installer = machine.withOldSystemCopy();
    const auto window = throughThePrompt(installer);
    const auto extensions = installer.systemExtensions;
    {
        // Root's command line is working in the system folder.
        PlimTest::HeldByRoot rootRun(Installer::rootLockFile(installer));
        ASSERT_TRUE(rootRun.held());
        const auto held = PlimTest::installExclusivelyUnsigned(window, {extensions, true}, carried);
        EXPECT_EQ(held.outcome, Outcome::anotherInstallRunning);
        EXPECT_EQ(held.exitCode(), 75);
        EXPECT_EQ(PlimPanel::message(held.failure.value_or(PlimPanel::Failure::other(""))),
                  PlimPanel::anotherInstallMessage);
        EXPECT_EQ(PlimTest::panelMarker(Machine::place(extensions)), "old");
        EXPECT_TRUE(Scenarios::workFolders(extensions).empty());
    }
    // Once root's run has ended, the same install goes through.
    const auto done = PlimTest::installExclusivelyUnsigned(window, {extensions, true}, carried);
    EXPECT_EQ(done.outcome, Outcome::updated);
    EXPECT_EQ(PlimTest::panelMarker(Machine::place(extensions)), "new");
}

TEST(ExclusiveChange, RootsCommandLineWaitsForTheWindowsPromptAndGivesUpWith75)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to hold root's lock as the prompt's command does";
    }
    Machine machine;
    const auto installer = machine.withOldSystemCopy();
    const auto extensions = installer.systemExtensions;
    // The window's script says when it has started, then waits to be let go before it does its work.
    const auto started = machine.dir / "started";
    const auto go = machine.dir / "go";
    ASSERT_EQ(mkfifo(started.c_str(), 0600), 0);
    ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
    const int startedFd = open(started.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(startedFd, 0);
    const std::string script = "echo started > '" + started.string() + "'\nread -r _ < '" + go.string() +
                               "'\n" + std::string(Installer::Scripts::install);
    auto window = throughThePrompt(installer);
    window.installScript = script;
    auto windowRun = std::async(std::launch::async, [&] {
        return PlimTest::installExclusivelyUnsigned(window, {extensions, true}, carried);
    });
    const bool running = lineArrives(startedFd);
    close(startedFd);
    if (running) {
        // Root's command line meanwhile: it waits, gives up and says who holds root's lock.
        const auto install = PlimTest::installExclusivelyUnsigned(installer, {extensions, false}, carried);
        const auto removal = Installer::removeExclusively(installer, extensions);
        for (const auto& result : {install, removal}) {
            EXPECT_EQ(result.outcome, Outcome::anotherInstallRunning);
            EXPECT_EQ(result.exitCode(), 75);
            ASSERT_TRUE(result.lockHeldBy);
            EXPECT_EQ(result.lockHeldBy->command, "plim-panel");
        }
        EXPECT_EQ(PlimTest::panelMarker(Machine::place(extensions)), "old");
        std::ofstream(go) << "go\n";
    }
    const auto windowResult = windowRun.get();
    ASSERT_TRUE(running) << "the window's script never started";
    EXPECT_EQ(windowResult.outcome, Outcome::updated);
    EXPECT_EQ(PlimTest::panelMarker(Machine::place(extensions)), "new");
}
