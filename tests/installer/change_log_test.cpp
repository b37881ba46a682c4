#include "installer/change_log.h"
#include "tests/support/json_schema.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using Installer::Access;
using Installer::Action;
using Installer::Outcome;
using Json = nlohmann::json;

namespace {

Installer::ChangeRecord sampleRecord(const fs::path& folder)
{
    using namespace std::chrono;
    return {.time = sys_days(year(2024) / 5 / 6) + hours(7) + minutes(8) + seconds(9) + milliseconds(500),
            .user = "ada",
            .uid = 501,
            .route = Access::elevated,
            .action = Action::update,
            .folder = folder,
            .previousVersion = "1.0",
            .newVersion = "1.2.0",
            .archiveSha256 = std::string(64, 'a'),
            .outcome = Outcome::updated,
            .lockHeldBy = std::nullopt};
}

} // namespace

TEST(ChangeLog, WritesOneLineWithEveryFieldInAFixedOrder)
{
    EXPECT_EQ(Installer::jsonLine(sampleRecord("/Library/Application Support/Adobe/CEP/extensions")),
              R"({"time":"2024-05-06T07:08:09Z","user":"ada","uid":501,"route":"elevated","action":"update",)"
              R"("folder":"/Library/Application Support/Adobe/CEP/extensions","previousVersion":"1.0",)"
              R"("newVersion":"1.2.0","archiveSha256":")" +
                  std::string(64, 'a') + R"(","outcome":"updated","exitCode":0})");

    // A folder name with a line break, a quotation mark and bytes that are not UTF-8 stays one
    // line of valid JSON; absent versions are null.
    auto odd = sampleRecord("/tmp/a\"b\nc\xff");
    odd.previousVersion.reset();
    odd.archiveSha256.reset();
    const auto line = Installer::jsonLine(odd);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    const auto parsed = Json::parse(line);
    EXPECT_EQ(parsed["folder"], "/tmp/a\"b\nc\xEF\xBF\xBD");
    EXPECT_TRUE(parsed["previousVersion"].is_null());
    EXPECT_TRUE(parsed["archiveSha256"].is_null());
}

TEST(ChangeLog, EveryLineKeepsTheSchemasContract)
{
    auto record = sampleRecord("/Library/Application Support/Adobe/CEP/extensions");
    const auto expectValid = [](const Installer::ChangeRecord& line) {
        const auto violation = PlimTest::schemaViolation("logLine", Installer::jsonLine(line));
        EXPECT_FALSE(violation) << *violation;
    };
    for (const auto route : {Access::direct, Access::elevated, Access::asRoot}) {
        record.route = route;
        expectValid(record);
    }
    for (const auto action : {Action::install, Action::update, Action::repair, Action::remove}) {
        record.action = action;
        expectValid(record);
    }
    for (const auto outcome :
         {Outcome::installed, Outcome::updated, Outcome::repaired, Outcome::removed, Outcome::upToDate,
          Outcome::newerInstalled, Outcome::nothingToRemove, Outcome::developerCopy, Outcome::notOurs,
          Outcome::damagedArchive, Outcome::swapFailed, Outcome::cancelled, Outcome::failed,
          Outcome::anotherInstallRunning}) {
        record.outcome = outcome;
        expectValid(record);
    }
    // A removal: no new version, no archive; a user without an account name.
    record.newVersion.reset();
    record.archiveSha256.reset();
    record.user.clear();
    expectValid(record);
}

TEST(ChangeLog, NamesEachOutcomeWithTheCommandLinesExitCode)
{
    struct Case
    {
        Outcome outcome;
        const char* name;
        int code;
    };
    const std::vector<Case> cases = {
        {Outcome::installed, "installed", 0},
        {Outcome::updated, "updated", 0},
        {Outcome::repaired, "repaired", 0},
        {Outcome::removed, "removed", 0},
        {Outcome::upToDate, "upToDate", 0},
        {Outcome::newerInstalled, "newerInstalled", 0},
        {Outcome::nothingToRemove, "nothingToRemove", 0},
        {Outcome::developerCopy, "developerCopy", 10},
        {Outcome::notOurs, "notOurs", 11},
        {Outcome::damagedArchive, "damagedArchive", 65},
        {Outcome::cancelled, "cancelled", 70},
        {Outcome::failed, "failed", 70},
        {Outcome::swapFailed, "swapFailed", 73},
        {Outcome::anotherInstallRunning, "anotherInstallRunning", 75},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Installer::name(c.outcome), c.name);
        EXPECT_EQ(Installer::exitCode(c.outcome), c.code) << c.name;
    }
    using PlimPanel::Failure;
    EXPECT_EQ(Installer::outcomeOf(Failure::other("x")), Outcome::failed);
    EXPECT_EQ(Installer::outcomeOf(Failure::cancelled()), Outcome::cancelled);
    EXPECT_EQ(Installer::outcomeOf(Failure::developerCopy()), Outcome::developerCopy);
    EXPECT_EQ(Installer::outcomeOf(Failure::badBundle()), Outcome::damagedArchive);
    EXPECT_EQ(Installer::outcomeOf(Failure::swapFailed()), Outcome::swapFailed);
    EXPECT_EQ(Installer::outcomeOf(Failure::notOurs()), Outcome::notOurs);
}

TEST(ChangeLog, KeepsEachFoldersLogWhereItsOwnerLooks)
{
    PlimTest::TempDir tmp;
    const PlimPanelInstaller installer{.home = tmp / "home", .systemExtensions = tmp / "system/extensions"};
    auto withBase = installer;
    withBase.systemLogsBase = tmp / "system";
    fs::create_directories(installer.home);

    const fs::path relative = "Library/Logs/Plim Panel Installer/install.log";
    EXPECT_EQ(Installer::logPlace(PlimPanelInstaller{}, PlimPanelInstaller{}.systemExtensions).base, "/");
    EXPECT_EQ(Installer::logPlace(withBase, withBase.systemExtensions).base, tmp / "system");
    EXPECT_EQ(Installer::logPlace(withBase, withBase.systemExtensions).relative, relative);
    EXPECT_EQ(Installer::logPlace(withBase, withBase.userExtensions()).base, installer.home);
    EXPECT_EQ(Installer::logPlace(withBase, withBase.userExtensions()).relative, relative);
    if (geteuid() == 0) {
        // Root writes a user's log as that user's file.
        ASSERT_EQ(chown(installer.home.c_str(), 65534, 65534), 0);
        EXPECT_EQ(Installer::logPlace(withBase, withBase.userExtensions()).owner,
                  (Platform::FileOwner{65534, 65534}));
        EXPECT_EQ(Installer::logPlace(withBase, withBase.systemExtensions).owner,
                  (Platform::FileOwner{0, 0}));
        ASSERT_TRUE(Installer::record(withBase, sampleRecord(withBase.userExtensions())));
        struct stat info
        {
        };
        ASSERT_EQ(lstat((installer.home / relative).c_str(), &info), 0);
        EXPECT_EQ(info.st_uid, 65534u);
    }
}

TEST(ChangeLog, ReadsAFoldersLastChangeBack)
{
    PlimTest::TempDir tmp;
    PlimPanelInstaller installer{.home = tmp / "home", .systemExtensions = tmp / "system/extensions"};
    installer.systemLogsBase = tmp / "system";
    fs::create_directories(installer.home);
    fs::create_directories(tmp / "system");
    EXPECT_FALSE(Installer::lastChange(installer, installer.userExtensions()));

    auto first = sampleRecord(installer.userExtensions());
    auto second = first;
    second.action = Action::remove;
    second.outcome = Outcome::removed;
    ASSERT_TRUE(Installer::record(installer, first));
    ASSERT_TRUE(Installer::record(installer, second));
    EXPECT_EQ(Installer::lastChange(installer, installer.userExtensions()), Installer::jsonLine(second));
    // Each folder has its own log.
    EXPECT_FALSE(Installer::lastChange(installer, installer.systemExtensions));
    ASSERT_TRUE(Installer::record(installer, sampleRecord(installer.systemExtensions)));
    EXPECT_EQ(Installer::lastChange(installer, installer.systemExtensions),
              Installer::jsonLine(sampleRecord(installer.systemExtensions)));
    // Another folder's change in the same log, after it, is not this folder's.
    ASSERT_TRUE(Installer::record(installer, sampleRecord(tmp / "elsewhere/extensions")));
    EXPECT_EQ(Installer::lastChange(installer, installer.systemExtensions),
              Installer::jsonLine(sampleRecord(installer.systemExtensions)));
    EXPECT_EQ(Installer::lastChange(installer, tmp / "elsewhere/extensions"),
              Installer::jsonLine(sampleRecord(tmp / "elsewhere/extensions")));

    // A last line that is not a JSON object is no change.
    const auto log = tmp / "system/Library/Logs/Plim Panel Installer/install.log";
    for (const char* garbage : {"not json\n", "[1,2]\n", "{\"cut\":\n"}) {
        PlimTest::writeFile(log, garbage);
        EXPECT_FALSE(Installer::lastChange(installer, installer.systemExtensions)) << garbage;
    }
}
