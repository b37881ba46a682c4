// The deployment kit (deployment/*.sh) run as a device-management tool runs it, as root, against
// the command line over fixture folders: what each script answers and what it leaves behind, so
// that the kit cannot drift from the tool.
#include "cli/json_printer.h"
#include "tests/support/panel_archive.h"
#include "tests/support/shell.h"
#include "tests/support/signed_panel.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Cli::Json;

const fs::path kit = fs::path(PLIM_SOURCE_DIR) / "deployment";
// Kept relative, with no leading slash: joining an absolute path with / would drop the account's
// home and point at the real machine.
const fs::path cep = "Library/Application Support/Adobe/CEP/extensions";

using Ran = PlimTest::ShellRun;

// A machine of fixture folders (see fixture_tool.cpp) with the accounts ann and bob and the panel
// 1.2.0 carried.
class Fleet
{
public:
    // Building a fleet needs root, because handOver gives files to another user. Both accounts get
    // the same unprivileged uid and gid, so ownership tells an account's files from root's but not
    // ann's from bob's.
    Fleet()
    {
        // Mode 755: work done as an unprivileged account has to pass through this folder to reach
        // its home, while only the owner may add to it.
        fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(tmp / "caller");
        fs::create_directories(tmp / "system/extensions");
        // The marker tells copies apart where versions cannot: a panel reading "carried" came from
        // this archive, one reading "ann" was put there by a test.
        PlimTest::writeSignedPanelArchive(tmp / "resources/PlimPanel.zxp",
                                          {.version = "1.2.0", .marker = "carried"});
        PlimTest::writeFile(tmp / "resources/PlimPanel.version", "1.2.0\n");
        for (const auto* name : {"ann", "bob"}) {
            fs::create_directories(tmp / "accounts" / name);
            handOver(name);
        }
    }

    fs::path home(const std::string& account) const { return tmp / "accounts" / account; }
    fs::path own(const std::string& account) const { return home(account) / cep / "co.plim.panel"; }
    fs::path system() const { return tmp / "system/extensions/co.plim.panel"; }

    // What was written in an account's home becomes theirs.
    void handOver(const std::string& account) const
    {
        // lchown changes a link itself, never its target. A failed ASSERT leaves only this
        // function, so the caller carries on, though the test is marked failed. The home needs its
        // own call because the iterator below yields only what is inside it.
        ASSERT_EQ(lchown(home(account).c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
        for (const auto& item : fs::recursive_directory_iterator(home(account))) {
            ASSERT_EQ(lchown(item.path().c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup),
                      0);
        }
    }

    // The script is passed to the named shell as an argument, so its first line does not choose
    // the interpreter. The assignments hold for this one command, the single quotes keep paths
    // with spaces whole, and stderr is dropped, so only standard output is compared.
    Ran run(const std::string& script, const std::string& shell = "sh") const
    {
        const std::string command = "PLIM_PANEL='" + std::string(PLIM_FIXTURE_TOOL) + "' PLIM_FIXTURE='" +
                                    tmp.path().string() + "' OSASCRIPT='" + PLIM_OSASCRIPT_STANDIN + "' " +
                                    shell + " '" + (kit / script).string() + "' 2>/dev/null";
        return PlimTest::runShell(command);
    }

    // The inventory's lines, parsed.
    std::vector<Json> inventory() const
    {
        const auto ran = run("inventory.sh");
        // EXPECT and not ASSERT, since a fatal assertion cannot be used in a function that returns
        // a value.
        EXPECT_EQ(ran.code, 0) << ran.out;
        std::vector<Json> lines;
        std::istringstream text(ran.out);
        for (std::string line; std::getline(text, line);) {
            // With exceptions off, a malformed line becomes a discarded value, which is no object,
            // so the check below reports the text instead of the parse throwing.
            lines.push_back(Json::parse(line, nullptr, false));
            EXPECT_TRUE(lines.back().is_object()) << line;
        }
        return lines;
    }

    PlimTest::TempDir tmp;
};

// A macro because GTEST_SKIP returns from the function it stands in, which must be the test body.
// It goes before the Fleet, whose constructor would fail without root.
#define REQUIRE_ROOT()                                                                                       \
    if (geteuid() != 0) {                                                                                    \
        GTEST_SKIP() << "the kit runs as root";                                                              \
    }

} // namespace

TEST(DeploymentKit, TakesAMachineFromNothingToThePanelAndBackWithoutLooping)
{
    REQUIRE_ROOT();
    Fleet fleet;
    // For this script exit code 0 asks for an install and 1 says there is nothing to do, the
    // reverse of the usual success and failure.
    EXPECT_EQ(fleet.run("munki-installcheck.sh").code, 0) << "install needed";
    EXPECT_EQ(fleet.run("jamf-extension-attribute.sh").out, "<result>Not installed</result>\n");
    auto lines = fleet.inventory();
    // Fatal, because the lines are indexed next. They come as ann, bob, then the system folder.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["account"], "ann");
    EXPECT_EQ(lines[1]["account"], "bob");
    EXPECT_TRUE(lines[2]["account"].is_null()) << "the system folder's line";
    EXPECT_TRUE(lines[0]["installedVersion"].is_null());
    EXPECT_EQ(lines[0]["check"], 1);

    const auto installed = fleet.run("munki-postinstall.sh");
    EXPECT_EQ(installed.code, 0) << installed.out;
    EXPECT_EQ(PlimTest::panelMarker(fleet.system()), "carried");
    EXPECT_FALSE(fs::exists(fleet.own("ann"))) << "the system folder's copy serves every account";
    EXPECT_EQ(fleet.run("munki-installcheck.sh").code, 1) << "nothing more to install";
    EXPECT_EQ(fleet.run("jamf-extension-attribute.sh").out, "<result>1.2.0</result>\n");
    lines = fleet.inventory();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_EQ(line["installedVersion"], "1.2.0") << line.dump();
        EXPECT_EQ(line["loadedFrom"], "system");
        EXPECT_EQ(line["health"], "valid");
        EXPECT_EQ(line["willAppear"], true);
        EXPECT_EQ(line["check"], 0);
        EXPECT_EQ(line["exitCode"], 0);
    }

    // Removal must bring the first answer back, which closes the cycle: 0 before the install, 1
    // after it, 0 again here.
    EXPECT_EQ(fleet.run("munki-uninstall.sh").code, 0);
    EXPECT_FALSE(fs::exists(fleet.system()));
    EXPECT_EQ(fleet.run("munki-installcheck.sh").code, 0) << "needed again";
}

TEST(DeploymentKit, UpdatesAnAccountsOwnOlderCopyAndSaysWhoSeesWhat)
{
    REQUIRE_ROOT();
    Fleet fleet;
    // Written by root, hence the handOver that follows; version 1.0 is older than the carried
    // 1.2.0.
    PlimTest::writeSignedPanel(fleet.own("ann"), {.version = "1.0", .marker = "ann"});
    fleet.handOver("ann");
    // Once an account has its own copy the answer names each account, where a shared state gives a
    // single value.
    EXPECT_EQ(fleet.run("jamf-extension-attribute.sh").out, "<result>ann=1.0; bob=Not installed</result>\n");

    // The fleet is not reset between shells: sh takes ann from 1.0 to the carried copy, then bash
    // runs on the updated machine and must leave the same result.
    for (const auto* shell : {"sh", "bash"}) {
        SCOPED_TRACE(shell);
        const auto installed = fleet.run("munki-postinstall.sh", shell);
        EXPECT_EQ(installed.code, 0) << installed.out;
        EXPECT_EQ(PlimTest::panelMarker(fleet.own("ann")), "carried") << "ann's own copy updated, as ann";
        struct stat info
        {
        };
        ASSERT_EQ(stat((fleet.own("ann") / "index.html").c_str(), &info), 0);
        // A file written by root and left so would show uid 0 here.
        EXPECT_EQ(info.st_uid, PlimTest::unprivilegedUser);
        EXPECT_EQ(fleet.run("munki-installcheck.sh", shell).code, 1);
    }
}

TEST(DeploymentKit, NeverLoopsOnWhatNoInstallCanFix)
{
    REQUIRE_ROOT();
    Fleet fleet;
    // A system folder every install refuses, and an account whose own folder holds another
    // extension's folder at the panel's place.
    fs::permissions(fleet.tmp / "system/extensions", fs::perms::all);
    // Lies at the panel's path but is not the panel, so panelMarker finds no marker in it, before
    // or after the install.
    PlimTest::writeFile(fleet.own("bob") / "index.html", "another extension");
    fleet.handOver("bob");
    // Already at the carried version, so ann gives no reason to install and only the two unfixable
    // places remain.
    PlimTest::writeSignedPanel(fleet.own("ann"), {.version = "1.2.0", .marker = "ann"});
    fleet.handOver("ann");
    EXPECT_EQ(fleet.run("munki-installcheck.sh").code, 1) << "not needed: no install can fix it";
    // Run despite the check's answer: here 1 means failure, whereas the same code from the check
    // above means not needed.
    const auto installed = fleet.run("munki-postinstall.sh");
    EXPECT_EQ(installed.code, 1) << "the refused system folder is a failure";
    EXPECT_FALSE(fs::exists(fleet.system()));
    EXPECT_EQ(PlimTest::panelMarker(fleet.own("bob")), std::nullopt) << "another extension's folder is left";
    const auto lines = fleet.inventory();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0]["installedVersion"], "1.2.0");
    EXPECT_EQ(lines[0]["loadedFrom"], "user");
    // The check field has three values in these tests: 0 once the panel is current, 1 when it is
    // missing and can be installed, 2 for bob's occupied place.
    EXPECT_EQ(lines[1]["check"], 2);
}
