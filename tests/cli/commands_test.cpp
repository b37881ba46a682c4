/*
 * Runs the plim-panel command line against a machine made of temporary folders and checks its exit
 * code, its JSON or text answer and what is left on disk. A test arranges copies of the panel,
 * hands the caller's home to the unprivileged user where that user must change it, and then runs a
 * command in this process or in a child without privileges. JSON answers taken through invoke,
 * asRoot or asUser are also checked against the schema. Tests that act for other accounts skip
 * themselves unless they run as root.
 */
#include "cli/cli.h"
#include "cli/text_printer.h"
#include "installer/change_log.h"
#include "installer/install_command.h"
#include "installer/scripts.h"
#include "signature/sha256.h"
#include "signature/signing.h"
#include "tests/support/function_verifier.h"
#include "tests/support/json_schema.h"
#include "tests/support/panel_archive.h"
#include "tests/support/signed_panel.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <streambuf>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using Cli::Json;
using PlimTest::PanelContents;
using PlimTest::TempDir;

namespace {

namespace fs = std::filesystem;

// Relative on purpose: joined to a home it gives that user's extensions folder, and joined to the
// temporary system folder it gives the system's. With an absolute path here, the join would drop
// its left side and the tests would reach the real machine.
const fs::path cep = "Library/Application Support/Adobe/CEP/extensions";

struct Answer
{
    // Starts at a value no exit status has, so an answer that was never filled in cannot pass for
    // a success.
    int code = -1;
    std::string out;
    std::string err;
    Json json; // stdout parsed, when it was asked for JSON

    // Puts the code and both streams into one text for failure messages, since a wrong outcome in
    // a child process can otherwise not be explained from the test's output.
    std::string said() const
    {
        return "exit " + std::to_string(code) + "\nstdout: " + out + "\nstderr: " + err;
    }
};

// A machine made of temporary folders: a home for the caller, one for a user root may name, a
// system folder, and the resources with a panel archive of version 1.2.0.
class Machine
{
public:
    Machine()
    {
        // The unprivileged side must reach everything but what a test locks.
        fs::permissions(tmp.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
        // These paths are already set by the member initializers when the constructor's body runs;
        // only the folders themselves are made here. The extensions folder inside each home is
        // left out, so a test that puts no copy there also covers an install that has to make the
        // whole way down.
        fs::create_directories(callerHome);
        fs::create_directories(namedHome);
        fs::create_directories(systemExtensions);
        fs::create_directories(resources);
        PlimTest::writeSignedPanelArchive(resources / "PlimPanel.zxp",
                                          {.version = "1.2.0", .marker = "carried"});
        // Repeats the archive's version. The two files must agree: a test that rewrites this one
        // to 1.3.0 beside an archive of 1.2.0 gets damagedArchive as its answer.
        PlimTest::writeFile(resources / "PlimPanel.version", "1.2.0\n");
        // As root, both homes are given away while they are still empty. Whatever a test writes
        // into them later belongs to root again until handOver or the test's own chown changes it.
        if (geteuid() == 0) {
            giveToUser(callerHome);
            giveToUser(namedHome);
        }
    }

    // What the test wrote in the caller's home becomes the caller's, as when root runs the tests.
    void handOver() const
    {
        // Without root, what the test wrote already belongs to the user the commands will run as,
        // and changing owners would be refused.
        if (geteuid() != 0) {
            return;
        }
        // The walk yields what is below the home but not the home itself, which the constructor
        // gave away. It uses lchown so that a developer's link changes owner itself; chown would
        // follow the link, and would fail where the link leads to nothing, as in some of the
        // tables below.
        for (const auto& item : fs::recursive_directory_iterator(callerHome)) {
            ASSERT_EQ(lchown(item.path().c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup),
                      0);
        }
    }

    static void giveToUser(const fs::path& folder)
    {
        // An ASSERT returns from the function it stands in, so a failure here is recorded but does
        // not stop the test that called. The call covers this one folder and nothing below it.
        ASSERT_EQ(chown(folder.c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
    }

    // Builds a new Cli::Machine from the members as they are now, so a test must change the
    // verifier before it calls this. The root argument sets just the flag the command line reads;
    // the process keeps its real user, which is why asUser drops privileges as well.
    Cli::Machine machine(bool root) const
    {
        Cli::Machine machine;
        machine.installer.home = callerHome;
        machine.installer.systemExtensions = systemExtensions;
        machine.installer.resources = resources;
        machine.installer.systemLogsBase = tmp / "logs";
        machine.installerVersion = "9.9";
        machine.root = root;
        // The lambda keeps a pointer to this object, so the returned machine must not outlive it.
        // The name typed, plim, differs from the account's own name, nobody, which lets a test
        // tell the two apart: the answer's user key says plim, while the chown in a suggested fix
        // says nobody.
        machine.findUser = [this](const std::string& name) -> std::optional<Platform::UserAccount> {
            if (name == "plim") {
                return Platform::UserAccount{"nobody", PlimTest::unprivilegedUser,
                                             PlimTest::unprivilegedGroup, namedHome};
            }
            // Root is a known account here, so that asking to act for it is answered as a usage
            // error, code 64. Other names fall through to nothing and give unknownUser, code 67.
            if (name == "root") {
                return Platform::UserAccount{"root", 0, 0, "/root"};
            }
            return std::nullopt;
        };
        machine.installer.verifier = verifier;
        return machine;
    }

    // Runs the command inside the test's own process and as its real user, then checks the answer
    // against the schema. Being static, it also takes a machine that the test altered after
    // machine() made it.
    static Answer invoke(const Cli::Machine& machine, const std::vector<std::string>& arguments)
    {
        auto answer = run(machine, arguments);
        expectContract(arguments, answer);
        return answer;
    }

    // Every answer asked for in JSON is one line, valid by the schema in docs/.
    static void expectContract(const std::vector<std::string>& arguments, const Answer& answer)
    {
        // Text answers have no schema, so they pass through unchecked; the test compares their
        // words itself.
        if (std::find(arguments.begin(), arguments.end(), "--json") == arguments.end()) {
            return;
        }
        const auto violation = PlimTest::schemaViolation("answer", answer.out);
        EXPECT_FALSE(violation) << *violation;
    }

    // The answer alone, checked by nobody: what a forked child reports back.
    static Answer run(const Cli::Machine& machine, const std::vector<std::string>& arguments)
    {
        // Makes no assertion, because a failure recorded in a forked child would stay in that
        // child's memory and the parent would report success. The callers do the checking on their
        // own side.
        std::ostringstream out;
        std::ostringstream err;
        Answer answer;
        answer.code = Cli::run(arguments, machine, out, err);
        answer.out = out.str();
        answer.err = err.str();
        // The last argument turns exceptions off: text that is not JSON gives a discarded value,
        // which is neither an object nor null. Tests use is_object() on it to tell a text answer
        // from a JSON one.
        answer.json = Json::parse(answer.out, nullptr, false);
        return answer;
    }

    // As root, with root's defaults.
    Answer asRoot(const std::vector<std::string>& arguments) const
    {
        return invoke(machine(true), arguments);
    }

    // As an ordinary user (nobody, when the tests run as root); nothing when that cannot be done.
    std::optional<Answer> asUser(const std::vector<std::string>& arguments) const
    {
        // A string is what comes back from the child, so the exit code and both streams travel as
        // one JSON object and are taken apart again below. The command runs with the root flag
        // off, to match the user the child has become.
        const auto done = PlimTest::runUnprivileged(
            [&] {
                const auto answer = run(machine(false), arguments);
                return Json{{"code", answer.code}, {"out", answer.out}, {"err", answer.err}}.dump();
            },
            tmp.path());
        // No output means that privileges could not be dropped or the child did not report. That
        // is returned as nothing, so each test decides whether to skip or to fail.
        if (!done.output) {
            return std::nullopt;
        }
        const auto reply = Json::parse(*done.output);
        Answer answer;
        answer.code = reply["code"].get<int>();
        answer.out = reply["out"].get<std::string>();
        answer.err = reply["err"].get<std::string>();
        // The output is parsed a second time because the child sends back the raw text and not its
        // parsed value. The schema check then runs here, where a failure counts for the test.
        answer.json = Json::parse(answer.out, nullptr, false);
        expectContract(arguments, answer);
        return answer;
    }

    // Must stay the first member: the paths below are built from it in the order they are
    // declared, userExtensions in turn from callerHome. It is also destroyed last, after the
    // members that refer to it by path.
    TempDir tmp;
    fs::path callerHome = tmp / "caller";
    fs::path namedHome = tmp / "named";
    fs::path userExtensions = callerHome / cep;
    fs::path namedExtensions = namedHome / cep;
    fs::path systemExtensions = tmp / "system" / cep;
    fs::path resources = tmp / "resources";
    // Shared with each Cli::Machine made after it is set. Tests replace it before calling
    // machine(): with null for a build without a signature check, with a function that answers by
    // path, or with the real check from signatureVerifier().
    std::shared_ptr<const Installer::Verifier> verifier =
        std::make_shared<const PlimTest::CopiesHoldVerifier>();
};

// The folder a user's process wrote as that user.
void writeUserPanel(const fs::path& place, const PanelContents& contents)
{
    PlimTest::writePanel(place, contents);
}

// Tells which copy sits at the panel's place: "carried" is the one from the installer's archive,
// and the tests give other words to the copies they lay down. Comparing it shows whether a command
// replaced a copy, left it alone or removed it.
std::optional<std::string> marker(const fs::path& extensions)
{
    return PlimTest::panelMarker(extensions / "co.plim.panel");
}

// Looks for the temporary folders an install or removal works in, which carry a leading dot and a
// further dot after the panel's name; the panel's own folder co.plim.panel does not match. If the
// folder cannot be opened, the range is empty and the answer is false, so this alone does not show
// that the folder exists.
bool hasHiddenWorkFolder(const fs::path& extensions)
{
    std::error_code error;
    for (const auto& item : fs::directory_iterator(extensions, error)) {
        if (item.path().filename().string().starts_with(".co.plim.panel.")) {
            return true;
        }
    }
    return false;
}

// Checks the keys that the JSON answers share, above all that the exit code written in the answer
// is the one returned. If the answer is no object, the ASSERT leaves this helper and not the test,
// and the failure message holds both streams.
void expectOneObject(const Answer& answer, const std::string& command, const std::string& outcome)
{
    ASSERT_TRUE(answer.json.is_object()) << answer.said();
    EXPECT_EQ(answer.json["schema"], 1);
    EXPECT_EQ(answer.json["command"], command) << answer.said();
    EXPECT_EQ(answer.json["outcome"], outcome) << answer.said();
    EXPECT_EQ(answer.json["exitCode"], answer.code);
    EXPECT_TRUE(answer.json["message"].is_string());
}

// Answers every program with one status and error text, or fails to start it.
class FixedRunner final : public Platform::ProcessRunner
{
public:
    // Given a result, each program the command starts gets that same answer, whatever its
    // arguments. Given nothing, starting fails with a system_error naming the program, which is a
    // different path in the caller from a script that ran and returned a nonzero status.
    explicit FixedRunner(std::optional<Platform::ChildResult> result) : m_result(std::move(result)) {}
    Platform::ChildResult run(const fs::path& executable, const std::vector<std::string>&) const override
    {
        if (!m_result) {
            throw std::system_error(ENOENT, std::generic_category(), "cannot start " + executable.string());
        }
        return *m_result;
    }

private:
    std::optional<Platform::ChildResult> m_result;
};

// A macro because GTEST_SKIP returns from the function it is written in. Inside a helper function
// it would end the helper, and the test would carry on without the rights it needs.
#define REQUIRE_ROOT()                                                                                       \
    if (geteuid() != 0) {                                                                                    \
        GTEST_SKIP() << "needs root, to act for other users";                                                \
    }

} // namespace

// Each row gets a Machine of its own, is arranged, handed over and run as an ordinary user; then
// the code, the outcome, the caller's copy and the system folder are checked. A row therefore
// cannot depend on what an earlier one left behind.
TEST(Commands, AnswerEveryInvocationAsAnOrdinaryUser)
{
    struct Case
    {
        std::string name;
        std::function<void(Machine&)> arrange;
        std::vector<std::string> arguments;
        int code;
        std::string outcome;
        std::optional<std::string> userMarker; // the copy in the caller's folder afterwards
    };
    // Takes write permission from the owner as well as from the others. When the tests run without
    // root, the ordinary user owns this temporary folder and could otherwise install there, so the
    // cases that need an administrator would not arise.
    const auto lockSystem = [](Machine& m) {
        fs::permissions(m.systemExtensions, fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
    };
    // Returns the arranging step instead of doing it. The version and marker are captured by copy,
    // because these parameters are gone by the time the loop below runs the step.
    const auto userPanel = [](std::string version, std::string mark) {
        return [=](Machine& m) {
            writeUserPanel(m.userExtensions / "co.plim.panel", {.version = version, .marker = mark});
        };
    };
    // The link leads to a dev folder that is not made here. A link at the panel's place counts as
    // a developer's copy even when it leads nowhere, and the marker afterwards is nothing because
    // there is no panel behind it to read.
    const auto userLink = [](Machine& m) {
        fs::create_directories(m.userExtensions);
        fs::create_directory_symlink(m.tmp / "dev", m.userExtensions / "co.plim.panel");
    };
    const auto userForeign = [](Machine& m) {
        writeUserPanel(m.userExtensions / "co.plim.panel",
                       {.bundleID = "com.other.panel", .marker = "foreign"});
    };
    // Without write permission on the home, the extensions folder below it cannot be made, so an
    // install has no user folder to turn to.
    const auto lockHome = [](Machine& m) {
        fs::permissions(m.callerHome, fs::perms::owner_read | fs::perms::owner_exec);
    };
    // The codes tell a script what happened: 0 for done or nothing to do, 1 for a check that finds
    // something to change, 10 for a developer's link, 11 for another extension, 64 for wrong
    // usage, 65 for a faulty archive, 66 for nothing at the path and 77 when an administrator is
    // needed. Versions compare by number, so an installed 1.2 equals the carried 1.2.0 and stays,
    // with its marker still "old".
    const std::vector<Case> cases = {
        {"status with nothing installed", {}, {"status", "--json"}, 0, "install", std::nullopt},
        {"status --check when an install would change something",
         {},
         {"status", "--check", "--json"},
         1,
         "install",
         std::nullopt},
        {"status --check when up to date",
         userPanel("1.2.0", "old"),
         {"status", "--check", "--json"},
         0,
         "current",
         "old"},
        {"install into the user's folder", {}, {"install", "--json"}, 0, "installed", "carried"},
        {"update an older copy", userPanel("1.0", "old"), {"install", "--json"}, 0, "updated", "carried"},
        {"an equal copy is left as it is",
         userPanel("1.2", "old"),
         {"install", "--json"},
         0,
         "upToDate",
         "old"},
        {"a newer copy is left as it is",
         userPanel("2.0", "old"),
         {"install", "--json"},
         0,
         "newerInstalled",
         "old"},
        {"install leaves a developer's link",
         userLink,
         {"install", "--json"},
         10,
         "developerCopy",
         std::nullopt},
        {"install leaves another extension's folder",
         userForeign,
         {"install", "--json"},
         11,
         "notOurs",
         "foreign"},
        {"install that needs an administrator changes nothing",
         [&](Machine& m) {
             // Both folders have to be locked. While the home can still be written, a plain
             // install goes into the user's own folder and succeeds without an administrator, as
             // an earlier row shows.
             lockSystem(m);
             lockHome(m);
         },
         {"install", "--json"},
         77,
         "needsAdministrator",
         std::nullopt},
        {"--system as an ordinary user needs an administrator",
         lockSystem,
         {"install", "--system", "--json"},
         77,
         "needsAdministrator",
         std::nullopt},
        {"remove the user's copy", userPanel("1.0", "old"), {"remove", "--json"}, 0, "removed", std::nullopt},
        {"remove with nothing there", {}, {"remove", "--json"}, 0, "nothingToRemove", std::nullopt},
        {"remove leaves a developer's link",
         userLink,
         {"remove", "--json"},
         10,
         "developerCopy",
         std::nullopt},
        {"remove leaves another extension's folder",
         userForeign,
         {"remove", "--json"},
         11,
         "notOurs",
         "foreign"},
        {"--user is for root", {}, {"install", "--user", "plim", "--json"}, 64, "usageError", std::nullopt},
        {"--user and --system together",
         {},
         {"remove", "--user", "plim", "--system", "--json"},
         64,
         "usageError",
         std::nullopt},
        {"an unknown command", {}, {"reinstall", "--json"}, 64, "usageError", std::nullopt},
        {"no archive in the installer",
         [](Machine& m) { fs::remove(m.resources / "PlimPanel.zxp"); },
         {"install", "--json"},
         65,
         "bundleMissing",
         std::nullopt},
        {"an archive that is not the version it claims",
         [](Machine& m) { PlimTest::writeFile(m.resources / "PlimPanel.version", "1.3.0\n"); },
         {"install", "--json"},
         65,
         "damagedArchive",
         std::nullopt},
        {"verify a relative path where nothing is",
         {},
         {"verify", "no-such-panel.zxp", "--json"},
         66,
         "notFound",
         std::nullopt},
        {"verify a path where nothing is",
         {},
         {"verify", "/nonexistent/panel.zxp", "--json"},
         66,
         "notFound",
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        if (c.arrange) {
            c.arrange(m);
        }
        // Comes after the arranging step, since as root that step has just written files of root's
        // into the home, and the user's command could neither replace nor remove them.
        m.handOver();
        const auto answer = m.asUser(c.arguments);
        // Skipping ends the whole test and not just this row; the other rows need the same drop of
        // privileges.
        if (!answer) {
            GTEST_SKIP() << "cannot run as an unprivileged user here";
        }
        EXPECT_EQ(answer->code, c.code) << answer->said();
        // A word that is no command is not echoed as one, so the answer to reinstall holds null. A
        // usage error in a known command, such as install --user without root, still names that
        // command.
        const auto command =
            c.outcome == "usageError" && c.arguments[0] == "reinstall" ? Json(nullptr) : Json(c.arguments[0]);
        ASSERT_TRUE(answer->json.is_object()) << answer->said();
        EXPECT_EQ(answer->json["command"], command);
        EXPECT_EQ(answer->json["outcome"], c.outcome) << answer->said();
        EXPECT_EQ(answer->json["exitCode"], c.code);
        EXPECT_EQ(marker(m.userExtensions), c.userMarker);
        // Holds for each row, the ones with --system included: an ordinary user's command must
        // leave the system folder without a panel.
        EXPECT_FALSE(marker(m.systemExtensions));
        if (fs::exists(m.userExtensions)) {
            EXPECT_FALSE(hasHiddenWorkFolder(m.userExtensions));
        }
    }
}

TEST(Commands, SpeakToPeopleWithoutJson)
{
    Machine m;
    writeUserPanel(m.userExtensions / "co.plim.panel", {.version = "1.0", .marker = "old"});
    m.handOver();
    const auto status = m.asUser({"status"});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    // The parsed value is discarded for text, so it is no object; this would fail if JSON became
    // the default form.
    EXPECT_FALSE(status->json.is_object()) << "text, not JSON, without --json";
    EXPECT_NE(status->out.find("Update available\nInstalled: 1.0 \u00b7 Included: 1.2.0."), std::string::npos)
        << status->out;
    EXPECT_NE(status->out.find("User folder: " + m.userExtensions.string()), std::string::npos)
        << status->out;

    // The option stands without its name. The usage text then goes to standard error and standard
    // output stays empty, so a script reading the output does not take the usage for an answer.
    const auto usage = m.asUser({"install", "--user"});
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->code, 64);
    EXPECT_EQ(usage->out, "");
    EXPECT_NE(usage->err.find("Usage: plim-panel install"), std::string::npos) << usage->err;

    // Help that was asked for is a result: code 0 and standard output, unlike the same kind of
    // text after a mistake.
    const auto help = m.asUser({"remove", "--help"});
    ASSERT_TRUE(help);
    EXPECT_EQ(help->code, 0);
    EXPECT_NE(help->out.find("--system"), std::string::npos);
}

TEST(Commands, StatusReportsEachFolderAndTheCarriedPanel)
{
    Machine m;
    writeUserPanel(m.userExtensions / "co.plim.panel", {.version = "1.0", .marker = "old"});
    m.handOver();
    const auto answer = m.asUser({"status", "--json"});
    ASSERT_TRUE(answer);
    expectOneObject(*answer, "status", "update");
    const auto& json = answer->json;
    EXPECT_EQ(json["status"], "Update available");
    EXPECT_EQ(json["detail"], "Installed: 1.0 \u00b7 Included: 1.2.0.");
    EXPECT_EQ(json["carriedVersion"], "1.2.0");
    EXPECT_EQ(json["installerVersion"], "9.9");
    // True because the installed 1.0 is older than the carried 1.2.0. The target names the folder
    // an install would work in, here the user's own, which needs no administrator.
    EXPECT_EQ(json["wouldChange"], true);
    EXPECT_EQ(json["target"]["extensions"], m.userExtensions.string());
    EXPECT_EQ(json["target"]["needsAdministrator"], false);
    // The order is part of what the tests rely on: the user's folder comes first and the system's
    // second, and other tests here read them by position.
    ASSERT_EQ(json["folders"].size(), 2u);
    const auto& user = json["folders"][0];
    EXPECT_EQ(user["scope"], "user");
    EXPECT_EQ(user["entry"], "panel");
    EXPECT_EQ(user["version"], "1.0");
    EXPECT_EQ(user["writable"], true);
    EXPECT_EQ(user["place"], (m.userExtensions / "co.plim.panel").string());
    const auto& system = json["folders"][1];
    EXPECT_EQ(system["scope"], "system");
    EXPECT_EQ(system["entry"], "missing");
    // The copy that is loaded and the copy an install would act on are worked out apart. They
    // agree here since the system folder is empty; the next test covers the cases where they
    // differ.
    EXPECT_EQ(json["loads"]["place"], (m.userExtensions / "co.plim.panel").string());
    EXPECT_EQ(json["loadsActedOnCopy"], true);
}

TEST(Commands, StatusSaysWhichCopyAdobeLoads)
{
    using namespace std::chrono_literals;
    struct Case
    {
        std::string name;
        std::string userVersion;
        std::string systemVersion;
        fs::file_time_type::duration userNewerBy; // the user manifest's time against the system one's
        std::string loads;                        // scope
        bool actedOn;                             // the plan's own copy is the one loaded
    };
    // The higher version is loaded wherever it lies, and for equal versions the copy whose
    // manifest is newer. In the last row 1.2.0 and 1.2 are equal, the system's manifest is 3600
    // seconds old and the user's 3660, so the system's copy is loaded and not the one the plan
    // acts on.
    const std::vector<Case> cases = {
        {"an older user copy beside a newer system copy", "1.0", "2.0", 0s, "system", false},
        {"a newer user copy beside an older system copy", "1.5", "1.0", 0s, "user", true},
        {"equal versions, the user's manifest newer", "1.2.0", "1.2.0", 60s, "user", true},
        {"equal versions, the system's manifest newer", "1.2.0", "1.2", -60s, "system", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        writeUserPanel(m.userExtensions / "co.plim.panel", {.version = c.userVersion, .marker = "user"});
        PlimTest::writePanel(m.systemExtensions / "co.plim.panel",
                             {.version = c.systemVersion, .marker = "system"});
        // Both times are set after both copies are written, because writing a manifest stamps it
        // with the present. One reading of the clock serves for both, so the distance between them
        // is exactly userNewerBy.
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(m.systemExtensions / "co.plim.panel/CSXS/manifest.xml", now - 3600s);
        fs::last_write_time(m.userExtensions / "co.plim.panel/CSXS/manifest.xml",
                            now - 3600s + c.userNewerBy);
        const auto answer = m.asUser({"status", "--json"});
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->json.is_object()) << answer->said();
        EXPECT_EQ(answer->json["loads"]["scope"], c.loads) << answer->said();
        EXPECT_EQ(answer->json["loadsActedOnCopy"], c.actedOn);
        // The note is there when, and only when, the copy loaded is not the one the plan acts on.
        EXPECT_EQ(answer->json["loadNote"].is_string(), !c.actedOn);
        // The word "Note:" belongs to the text form. In JSON the same warning stands in the
        // loadNote key without it.
        EXPECT_EQ(answer->out.find("Note:"), std::string::npos);
        const auto text = m.asUser({"status"});
        ASSERT_TRUE(text);
        EXPECT_EQ(text->out.find("Note: Adobe\u2019s applications load the copy in the system folder") !=
                      std::string::npos,
                  !c.actedOn)
            << text->out;
    }
}

TEST(Commands, StatusReadsNoMoreOfALinkedCopysManifestThanItsBound)
{
    // A developer's link to a copy whose manifest starts like the panel's and is sixteen gibibytes,
    // nearly all of it a hole: the answer comes back, and the manifest counts as unreadable.
    Machine m;
    PlimTest::writePanel(m.tmp / "dev", {.version = "1.0", .marker = "dev"});
    // The size is 16 × 2^30, or 17,179,869,184 bytes, more than an int can hold, hence the wide
    // type. Growing a file this way leaves a hole, so it takes almost no disk, while reading it
    // all would take memory and time for every byte.
    fs::resize_file(m.tmp / "dev/CSXS/manifest.xml", std::uintmax_t{16} << 30);
    fs::create_directories(m.userExtensions);
    fs::create_directory_symlink(m.tmp / "dev", m.userExtensions / "co.plim.panel");
    m.handOver();
    const auto answer = m.asUser({"status", "--json"});
    ASSERT_TRUE(answer);
    // The link at the panel's place decides the outcome by itself, so an unreadable manifest
    // behind it does not turn the answer into a failure.
    expectOneObject(*answer, "status", "developerCopy");
    EXPECT_EQ(answer->code, 0);
    EXPECT_EQ(answer->json["folders"][0]["entry"], "link");
    // No version is claimed from the manifest's familiar beginning, and the copy is not named as
    // the one loaded either.
    EXPECT_TRUE(answer->json["folders"][0]["version"].is_null());
    EXPECT_TRUE(answer->json["loads"].is_null());
}

TEST(Commands, VerifyUsesTheSignatureCheck)
{
    Machine m;
    writeUserPanel(m.userExtensions / "co.plim.panel", {.version = "1.2.0"});
    // Without a signature check in the build, verify says so and status leaves the field empty.
    m.verifier = nullptr;
    // With no verifier the command cannot judge anything, which is a failure with code 70. It must
    // not be confused with notValid, code 65, where a check ran and found a fault.
    const auto unchecked = Machine::invoke(m.machine(false), {"verify", "--json"});
    expectOneObject(unchecked, "verify", "failed");
    EXPECT_EQ(unchecked.code, 70);

    // Answers by path: the carried archive counts as changed and anything else as valid. The
    // result therefore shows which of the two a command asked about, with no real signature
    // involved.
    m.verifier =
        PlimTest::verifierOf([&](const fs::path& path) -> std::optional<Signature::ArchiveVerification> {
            if (path == m.resources / "PlimPanel.zxp") {
                return Signature::ArchiveVerification{Signature::FileChanged{"index.html"}, {}};
            }
            // Each part of the beginning has its own digit: month 1, day 2, hour 3, minute 4 and
            // second 5. Two parts exchanged in the printed time would show in the comparison
            // below.
            return Signature::ArchiveVerification{
                Signature::Valid{"CN=Plim",
                                 std::chrono::sys_days{std::chrono::year{2024} / 1 / 2} +
                                     std::chrono::hours{3} + std::chrono::minutes{4} +
                                     std::chrono::seconds{5},
                                 std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())},
                {}};
        });
    const auto carried = Machine::invoke(m.machine(false), {"verify", "--json"});
    expectOneObject(carried, "verify", "notValid");
    EXPECT_EQ(carried.code, 65);
    EXPECT_EQ(carried.json["kind"], "archive");
    EXPECT_EQ(carried.json["signature"]["result"], "fileChanged");

    // Naming a path makes verify look there in place of the carried archive, and the kind in the
    // answer changes from archive to folder.
    const auto folder = Machine::invoke(m.machine(false),
                                        {"verify", (m.userExtensions / "co.plim.panel").string(), "--json"});
    expectOneObject(folder, "verify", "valid");
    EXPECT_EQ(folder.json["kind"], "folder");
    EXPECT_EQ(folder.json["signature"]["certificateBegins"], "2024-01-02T03:04:05Z");
    EXPECT_TRUE(folder.json["signature"]["certificateEnds"].is_string());

    // Status asks the same verifier about the installed copy, so its signature field must agree
    // with what verify said of that folder.
    const auto status = Machine::invoke(m.machine(false), {"status", "--json"});
    EXPECT_EQ(status.json["folders"][0]["signature"]["result"], "valid") << status.said();

    // A carried archive whose signature does not hold is never installed.
    fs::remove_all(m.userExtensions / "co.plim.panel");
    // An older copy, which a plain install would update. The refusal has to come from the archive
    // and not from there being nothing to do.
    writeUserPanel(m.userExtensions / "co.plim.panel", {.version = "1.0", .marker = "old"});
    PlimTest::damageOneByte(m.resources / "PlimPanel.zxp");
    const auto install = Machine::invoke(m.machine(false), {"install", "--json"});
    expectOneObject(install, "install", "damagedArchive");
    EXPECT_EQ(install.code, 65);
    EXPECT_EQ(install.json["signature"]["result"], "fileChanged") << install.said();
    // A refused archive must not cost the user the copy they had.
    EXPECT_EQ(marker(m.userExtensions), "old");
}

TEST(Commands, RootWorksInTheSystemFolderByDefault)
{
    REQUIRE_ROOT();
    Machine m;
    // Laid in the caller's home so that the test can show root neither counts it nor changes it.
    writeUserPanel(m.userExtensions / "co.plim.panel", {.version = "1.0", .marker = "caller"});
    const auto status = m.asRoot({"status", "--json"});
    expectOneObject(status, "status", "install");
    ASSERT_EQ(status.json["folders"].size(), 1u) << "root's own home is not looked at";
    EXPECT_EQ(status.json["folders"][0]["scope"], "system");
    EXPECT_EQ(status.json["target"]["extensions"], m.systemExtensions.string());

    // Spelling out --system must lead to the same folder as root's default. The second round meets
    // the copy the first one installed and still has to end with 0 and the same copy in place.
    for (const auto& arguments : {std::vector<std::string>{"install", "--json"},
                                  std::vector<std::string>{"install", "--system", "--json"}}) {
        const auto install = m.asRoot(arguments);
        EXPECT_EQ(install.code, 0) << install.said();
        EXPECT_EQ(marker(m.systemExtensions), "carried");
    }
    // The word struct is needed because a function of the same name hides the type.
    struct stat info
    {
    };
    ASSERT_EQ(stat((m.systemExtensions / "co.plim.panel/index.html").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u);
    EXPECT_EQ(marker(m.userExtensions), "caller") << "the caller's folder is not touched";

    // Root works only in a folder no other user can change.
    fs::permissions(m.systemExtensions, fs::perms::all);
    for (const auto& arguments :
         {std::vector<std::string>{"remove", "--json"}, std::vector<std::string>{"install", "--json"}}) {
        // Laid again before each command, so that both start from the same copy and a wrong
        // removal by the first could not hide what the second does.
        PlimTest::writePanel(m.systemExtensions / "co.plim.panel", {.version = "1.0", .marker = "kept"});
        const auto refused = m.asRoot(arguments);
        expectOneObject(refused, arguments[0], "failed");
        EXPECT_EQ(refused.code, 70);
        EXPECT_NE(refused.json["errorText"].get<std::string>().find("another user can change"),
                  std::string::npos)
            << refused.said();
        EXPECT_EQ(marker(m.systemExtensions), "kept");
    }
    // Takes away just the others' write permission, from 0777 to 0775. That is enough for the
    // removal below to go through, which shows what the refusals depended on.
    fs::permissions(m.systemExtensions, fs::perms::others_write, fs::perm_options::remove);

    const auto remove = m.asRoot({"remove", "--json"});
    expectOneObject(remove, "remove", "removed");
    EXPECT_FALSE(fs::exists(m.systemExtensions / "co.plim.panel"));
    EXPECT_FALSE(hasHiddenWorkFolder(m.systemExtensions));
}

TEST(Commands, RootActsForANamedUserAsThatUser)
{
    REQUIRE_ROOT();
    Machine m;
    // The named home is empty at this point, so the install has to make Library and each folder
    // below it, and the loop further down looks at who owns them.
    const auto install = m.asRoot({"install", "--user", "plim", "--json"});
    expectOneObject(install, "install", "installed");
    EXPECT_EQ(install.json["user"], "plim");
    EXPECT_EQ(marker(m.namedExtensions), "carried");
    EXPECT_FALSE(marker(m.systemExtensions));
    // The folders made on the way and the copy belong to the user.
    for (const auto& path : {m.namedHome / "Library", m.namedExtensions, m.namedExtensions / "co.plim.panel",
                             m.namedExtensions / "co.plim.panel/CSXS/manifest.xml"}) {
        // Uses lstat so that the owner read is that of the item itself, even if a link stood
        // there.
        struct stat info
        {
        };
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_uid, PlimTest::unprivilegedUser) << path;
    }

    // Root's own status reports one folder, the system's. Acting for a named user brings that
    // user's folder back, which makes two.
    const auto status = m.asRoot({"status", "--user", "plim", "--json"});
    expectOneObject(status, "status", "current");
    EXPECT_EQ(status.json["folders"].size(), 2u) << "what the window would show that user";

    const auto remove = m.asRoot({"remove", "--user", "plim", "--json"});
    expectOneObject(remove, "remove", "removed");
    EXPECT_FALSE(fs::exists(m.namedExtensions / "co.plim.panel"));

    // Three names are refused in two ways: an unknown one with 67, while an empty one and root
    // itself count as wrong usage, 64.
    const auto unknown = m.asRoot({"install", "--user", "nosuchuser", "--json"});
    expectOneObject(unknown, "install", "unknownUser");
    EXPECT_EQ(unknown.code, 67);

    const auto nobody = m.asRoot({"remove", "--user", "", "--json"});
    expectOneObject(nobody, "remove", "usageError");
    EXPECT_EQ(nobody.code, 64);

    const auto rootItself = m.asRoot({"install", "--user", "root", "--json"});
    expectOneObject(rootItself, "install", "usageError");
    EXPECT_EQ(rootItself.code, 64);
}

TEST(Commands, APlantedLinkNeverMakesRootWriteElsewhere)
{
    REQUIRE_ROOT();
    struct Case
    {
        std::string name;
        fs::path linkAt; // relative to the named user's home
        std::vector<std::string> arguments;
        int code;
    };
    // A link anywhere on the way to the panel's place fails with 70, for install and remove alike.
    // A link at the place itself is taken for a developer's copy and left alone with 10.
    const std::vector<Case> cases = {
        {"the extensions folder is a link", cep, {"install", "--user", "plim", "--json"}, 70},
        {"the Library folder is a link", "Library", {"install", "--user", "plim", "--json"}, 70},
        {"the panel's place is a link", cep / "co.plim.panel", {"install", "--user", "plim", "--json"}, 10},
        {"remove through a linked extensions folder", cep, {"remove", "--user", "plim", "--json"}, 70},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        // A folder only root may write, holding a panel of root's.
        const auto rootOnly = m.tmp / "root-only";
        // Made by root after the homes were given away, so the items in it stay root's. The check
        // of owners after the command relies on that starting point.
        fs::create_directories(rootOnly);
        // Two copies, one for each depth at which a followed link could arrive: below the full
        // extensions path when Library is the link, and directly below the folder when the
        // extensions folder is the link.
        PlimTest::writePanel(rootOnly / cep / "co.plim.panel", {.version = "1.0", .marker = "root's"});
        PlimTest::writePanel(rootOnly / "co.plim.panel", {.version = "1.0", .marker = "root's"});
        fs::create_directories((m.namedHome / c.linkAt).parent_path());
        // Picks the folder that would make the link work if it were followed, so that a real panel
        // lies at the end of each way. A link to nothing would make the command fail for a reason
        // this test is not about.
        const auto destination = c.linkAt == cep / "co.plim.panel" ? rootOnly / "co.plim.panel"
                                 : c.linkAt == "Library"           ? rootOnly / "Library"
                                                                   : rootOnly;
        fs::create_directory_symlink(destination, m.namedHome / c.linkAt);
        std::vector<std::string> before;
        for (const auto& item : fs::recursive_directory_iterator(rootOnly)) {
            before.push_back(item.path().string());
        }

        const auto answer = m.asRoot(c.arguments);
        ASSERT_TRUE(answer.json.is_object()) << answer.said();
        EXPECT_EQ(answer.code, c.code) << answer.said();

        // The names are compared with those from before, which shows a file added or removed. The
        // owner is looked at too, because a file given to the user would keep its name.
        std::vector<std::string> after;
        for (const auto& item : fs::recursive_directory_iterator(rootOnly)) {
            after.push_back(item.path().string());
            struct stat info
            {
            };
            ASSERT_EQ(lstat(item.path().c_str(), &info), 0);
            EXPECT_EQ(info.st_uid, 0u) << item.path();
        }
        EXPECT_EQ(after, before) << "nothing written in the folder only root may write";
    }
}

TEST(Commands, RemoveKeepsWhatCannotBeDeletedOutOfThePanelsPlace)
{
    REQUIRE_ROOT();
    Machine m;
    const auto place = m.userExtensions / "co.plim.panel";
    writeUserPanel(place, {.version = "1.0", .marker = "old"});
    // Has to come before the locked folder is written; a later hand-over would give that folder to
    // the user, who could then delete it.
    m.handOver();
    // A folder inside the copy that another account owns: the user cannot delete what it holds.
    PlimTest::writeFile(place / "locked/file.js", "root's");
    const auto answer = m.asUser({"remove", "--json"});
    ASSERT_TRUE(answer);
    expectOneObject(*answer, "remove", "removed");
    EXPECT_EQ(answer->code, 0);
    // The user may move the whole copy aside, since the extensions folder is theirs, but cannot
    // empty a folder that belongs to root. The removal still counts as done, with code 0, and the
    // remainder is reported.
    EXPECT_EQ(answer->json["leftover"], true);
    EXPECT_FALSE(fs::exists(place)) << "no half panel left in place";
    EXPECT_TRUE(hasHiddenWorkFolder(m.userExtensions));
    ASSERT_TRUE(answer->json["leftoverPath"].is_string()) << answer->said();
    const fs::path leftover = answer->json["leftoverPath"].get<std::string>();
    EXPECT_EQ(leftover.parent_path(), m.userExtensions);
    EXPECT_TRUE(leftover.filename().string().starts_with(".co.plim.panel."));
    // The copy was moved as a whole into the hidden work folder, under the name removed, and what
    // could not be deleted is still there for an administrator to find.
    EXPECT_TRUE(fs::exists(leftover / "removed/locked/file.js"));
}

TEST(Commands, ReportAFailingStepAndLoseNothing)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> arguments;
        std::optional<Platform::ChildResult> step; // what the script answers; nothing: it cannot start
        int code;
        std::string outcome;
        // Held as JSON to allow three answers: true or false when the command knows whether the
        // old copy is in place, and null when it makes no claim.
        Json oldCopyInPlace;
        std::string errorText;
    };
    // The same exit status means different things to the two commands. Status 5 from the install
    // script is a failed swap, code 73, with the old copy known to be in place; from the removal
    // it is an ordinary failure, code 70, and its text says "error 5".
    const std::vector<Case> cases = {
        {"the swap fails",
         {"install", "--json"},
         Platform::ChildResult::exited(5, ""),
         73,
         "swapFailed",
         true,
         ""},
        {"the install script cannot start",
         {"install", "--json"},
         std::nullopt,
         70,
         "failed",
         nullptr,
         "cannot start /usr/bin/env"},
        {"the install script fails",
         {"install", "--json"},
         Platform::ChildResult::exited(1, "mktemp: no space"),
         70,
         "failed",
         nullptr,
         "mktemp: no space"},
        {"the removal cannot move the folder aside",
         {"remove", "--json"},
         Platform::ChildResult::exited(5, ""),
         70,
         "failed",
         nullptr,
         "error 5"},
        {"the removal fails",
         {"remove", "--json"},
         Platform::ChildResult::exited(1, "mv: busy"),
         70,
         "failed",
         nullptr,
         "mv: busy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        writeUserPanel(m.userExtensions / "co.plim.panel", {.version = "1.0", .marker = "old"});
        auto machine = m.machine(false);
        // Replaces the runner on this one machine after machine() has made it. No real script
        // runs, so the test can run in its own process and needs no other user.
        machine.installer.processRunner = std::make_shared<FixedRunner>(c.step);
        const auto answer = Machine::invoke(machine, c.arguments);
        expectOneObject(answer, c.arguments[0], c.outcome);
        EXPECT_EQ(answer.code, c.code);
        // The key is looked at for install alone; the value in the remove rows is not compared
        // with anything.
        if (c.arguments[0] == "install") {
            EXPECT_EQ(answer.json["oldCopyInPlace"], c.oldCopyInPlace);
        }
        if (!c.errorText.empty()) {
            EXPECT_NE(answer.json["errorText"].get<std::string>().find(c.errorText), std::string::npos)
                << answer.said();
            // The message must reach standard error even though the answer itself is JSON on
            // standard output, so a person watching a script's run sees it.
            EXPECT_NE(answer.err.find("plim-panel: "), std::string::npos) << "said on standard error too";
        }
        // As no script really ran, a change to the copy could come only from the command line's
        // own steps around it.
        EXPECT_EQ(marker(m.userExtensions), "old");
    }
}

TEST(Commands, CheckSignaturesOfInstalledCopiesAndArchives)
{
    // The certificate has to cover the moment the test runs, so its end is counted from the
    // present. The end is cut to whole seconds to fit the field's type, while the beginning is
    // fixed so that its printed form can be compared.
    const auto identity = Signature::makeIdentity(
        {.commonName = "Plim test signer",
         .validFrom = std::chrono::sys_days{std::chrono::year{2024} / 2 / 3} + std::chrono::hours{4} +
                      std::chrono::minutes{5} + std::chrono::seconds{6},
         .validUntil = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() +
                                                                std::chrono::hours(24)),
         .keyBits = 1024});
    ASSERT_TRUE(std::holds_alternative<Signature::Identity>(identity));
    Machine m;
    m.verifier = Installer::signatureVerifier();
    const auto place = m.userExtensions / "co.plim.panel";
    PlimTest::writePanel(place, {.version = "1.2.0"});
    // The list of files is read before the new signature is written into the folder, and the same
    // list serves for the folder and for the archive. Both then carry a signature over the same
    // content.
    const auto files = Signature::readPanelFolder(place);
    ASSERT_TRUE(std::holds_alternative<std::vector<Signature::PanelFile>>(files));
    const auto& panelFiles = std::get<std::vector<Signature::PanelFile>>(files);
    const auto xml = Signature::signaturesXml(panelFiles, std::get<Signature::Identity>(identity));
    ASSERT_TRUE(std::holds_alternative<std::string>(xml));
    PlimTest::writeFile(place / "META-INF/signatures.xml", std::get<std::string>(xml));
    // The call gives back an error when it fails, so a false value means the archive was written.
    ASSERT_FALSE(Signature::writeSignedArchive(panelFiles, std::get<Signature::Identity>(identity),
                                               m.tmp / "signed.zxp"));

    const auto status = Machine::invoke(m.machine(false), {"status", "--json"});
    const auto& signature = status.json["folders"][0]["signature"];
    EXPECT_EQ(signature["result"], "valid") << status.said();
    EXPECT_EQ(signature["valid"], true);
    EXPECT_NE(signature["signer"].get<std::string>().find("Plim test signer"), std::string::npos);
    EXPECT_EQ(signature["certificateBegins"], "2024-02-03T04:05:06Z");
    EXPECT_TRUE(signature["certificateEnds"].is_string());

    const auto archive =
        Machine::invoke(m.machine(false), {"verify", (m.tmp / "signed.zxp").string(), "--json"});
    expectOneObject(archive, "verify", "valid");
    EXPECT_EQ(archive.code, 0);
    EXPECT_EQ(archive.json["kind"], "archive");
    EXPECT_EQ(archive.json["signature"]["certificateBegins"], "2024-02-03T04:05:06Z");

    // A published package, time-stamped: its certificate's dates as openssl reads them.
    const auto published = fs::path(PLIM_TEST_DATA) / "real-panels/bodymovin-2015.zxp";
    const auto stamped = Machine::invoke(m.machine(false), {"verify", published.string(), "--json"});
    expectOneObject(stamped, "verify", "valid");
    EXPECT_EQ(stamped.json["signature"]["certificateBegins"], "2015-08-10T00:08:27Z") << stamped.said();
    EXPECT_EQ(stamped.json["signature"]["certificateEnds"], "2026-10-27T00:08:27Z");
    EXPECT_EQ(stamped.json["signature"]["signedAt"], "2015-08-13T22:15:58Z");
    // The text form shows the same signature fields, each on an indented line of its own, hence
    // the line breaks in the text searched for.
    const auto stampedText = Machine::invoke(m.machine(false), {"verify", published.string()});
    EXPECT_NE(stampedText.out.find("\n  certificateBegins: 2015-08-10T00:08:27Z\n"), std::string::npos)
        << stampedText.said();

    // Changed after signing, with the signature file left as it was. The check must then name the
    // file that differs and not merely report a bad signature.
    PlimTest::writeFile(place / "index.html", "changed");
    const auto changed = Machine::invoke(m.machine(false), {"verify", place.string(), "--json"});
    expectOneObject(changed, "verify", "notValid");
    EXPECT_EQ(changed.code, 65);
    EXPECT_EQ(changed.json["signature"]["result"], "fileChanged");
    EXPECT_EQ(changed.json["signature"]["file"], "index.html");
    const auto text = Machine::invoke(m.machine(false), {"status"});
    EXPECT_NE(text.out.find("signature: "), std::string::npos) << text.out;
}

TEST(Commands, VerifyAsRootOpensOnlyARegularFileOrAFolderThePathNames)
{
    // Root follows no link and opens no FIFO or device: a FIFO would block, a device never end,
    // and a link could lead to a file no user may read.
    Machine m;
    // Uses the real signature check, so a valid result shows that the archive's bytes were read
    // through the path given.
    m.verifier = Installer::signatureVerifier();
    const auto archive = m.tmp / "panel.zxp";
    fs::copy_file(m.resources / "PlimPanel.zxp", archive);
    fs::create_symlink(archive, m.tmp / "link.zxp");
    ASSERT_EQ(mkfifo((m.tmp / "fifo.zxp").c_str(), 0644), 0);
    PlimTest::writePanel(m.tmp / "folder", {.version = "1.2.0"});
    // The link appears twice: an ordinary user may follow it and gets the archive's result, while
    // with the root flag the same path gives notFound. The refusals for the FIFO and the device
    // share one wording, since what counts is that neither is a regular file or a folder.
    const struct
    {
        fs::path path;
        bool root;
        int code;
        std::string outcome;
        std::string said;
    } cases[] = {
        {archive, true, 0, "valid", "signed by"},
        {m.tmp / "link.zxp", true, 66, "notFound", "is a link"},
        {m.tmp / "link.zxp", false, 0, "valid", "signed by"},
        {m.tmp / "fifo.zxp", true, 66, "notFound", "neither a regular file nor a folder"},
        {"/dev/zero", true, 66, "notFound", "neither a regular file nor a folder"},
        {m.tmp / "folder", true, 65, "notValid", "signature"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.string() + (c.root ? " as root" : " as a user"));
        const auto answer = Machine::invoke(m.machine(c.root), {"verify", c.path.string(), "--json"});
        expectOneObject(answer, "verify", c.outcome);
        EXPECT_EQ(answer.code, c.code);
        // The path is reported as it was given, so for the link it is the link's own path and not
        // that of the archive behind it.
        EXPECT_EQ(answer.json["path"], c.path.string());
        EXPECT_NE(answer.json["message"].get<std::string>().find(c.said), std::string::npos) << answer.said();
        // A valid result always comes from the same archive here, directly or through the link, so
        // its digest is compared with that file's bytes.
        if (c.code == 0) {
            EXPECT_EQ(answer.json["kind"], "archive");
            EXPECT_EQ(answer.json["sha256"], Signature::sha256(PlimTest::readFile(archive)));
        }
    }
}

namespace {

// What sits at the panel's place in one folder, for the health table.
enum class Copy
{
    missing,
    healthy, // signed, every file as signed
    damaged, // signed, then one file changed
    link,    // a developer's link to a healthy copy
};

// Puts a copy of the panel 1.2.0 in the folder; the system's manifest is the newer, so that of
// two equal copies Adobe's applications load the system folder's.
void arrange(Machine& m, const fs::path& extensions, Copy copy, const std::string& mark)
{
    using namespace std::chrono_literals;
    const auto place = extensions / "co.plim.panel";
    // The system's manifest is made 600 seconds old and the user's 3600. With equal versions the
    // newer manifest decides, so where both folders hold a copy the system's is the one loaded.
    const auto age = extensions == m.systemExtensions ? 600s : 3600s;
    switch (copy) {
    case Copy::missing:
        return;
    case Copy::healthy:
    case Copy::damaged:
        PlimTest::writeSignedPanel(place, {.version = "1.2.0", .marker = mark});
        // The signature written just before still describes the old index.html, so the copy fails
        // with fileChanged and names that file.
        if (copy == Copy::damaged) {
            PlimTest::writeFile(place / "index.html", "changed by someone");
        }
        // Set as the last step, since writing the copy gives the manifest the present time and
        // would undo an age set earlier.
        fs::last_write_time(place / "CSXS/manifest.xml", fs::file_time_type::clock::now() - age);
        return;
    case Copy::link:
        // The marker is part of the folder's name, dev-user or dev-system, so links in the two
        // folders lead to copies of their own. Its manifest gets the age too, because the link
        // leads to that file when the copies are compared.
        PlimTest::writeSignedPanel(m.tmp / ("dev-" + mark), {.version = "1.2.0", .marker = mark});
        fs::last_write_time(m.tmp / ("dev-" + mark) / "CSXS/manifest.xml",
                            fs::file_time_type::clock::now() - age);
        fs::create_directories(extensions);
        fs::create_directory_symlink(m.tmp / ("dev-" + mark), place);
        return;
    }
}

// Turns an absent scope into JSON null, so that a row with nothing loaded compares directly with
// what the answer holds.
Json nullOr(const std::optional<std::string>& value)
{
    return value ? Json(*value) : Json(nullptr);
}

} // namespace

// For each pairing of a user's and a system copy, the status, the check and the install must tell
// one consistent story. The commands run in that order, and the install comes last because it may
// change what the others report.
TEST(Commands, StatusAndInstallFollowEachCopysHealth)
{
    struct Case
    {
        std::string name;
        Copy user;
        Copy system;
        std::optional<std::string> loads; // the scope Adobe's applications load
        // Null is a third answer beside true and false: nothing is loaded, or the loaded copy is a
        // developer's link, which is not judged.
        Json willAppear;
        // 0 means nothing to do, 1 that the same install would change something, and 2 that the
        // panel needs something this install cannot do.
        int check; // status --check
        std::string install;
        int installCode;
        std::optional<std::string> fix; // in the note on a failing loaded copy
    };
    // Decides one row. As root, the tests drop to an account that cannot write root's system
    // folder, so repairing there needs an administrator, code 77. Without root, the ordinary user
    // owns the temporary system folder and the repair succeeds.
    const bool root = geteuid() == 0;
    // The row with a damaged system copy before a healthy user copy shows why 2 exists: the newer
    // system manifest makes that copy the loaded one, the user's own copy is up to date, and so an
    // install changes nothing while the panel still will not appear.
    const std::vector<Case> cases = {
        {"nothing anywhere", Copy::missing, Copy::missing, std::nullopt, nullptr, 1, "installed", 0, {}},
        {"a healthy user copy", Copy::healthy, Copy::missing, "user", true, 0, "upToDate", 0, {}},
        {"a damaged user copy", Copy::damaged, Copy::missing, "user", false, 1, "repaired", 0,
         "`plim-panel install` repairs it"},
        {"a healthy system copy", Copy::missing, Copy::healthy, "system", true, 0, "upToDate", 0, {}},
        {"a damaged system copy", Copy::missing, Copy::damaged, "system", false, 1,
         root ? "needsAdministrator" : "repaired", root ? 77 : 0,
         "`sudo plim-panel install --system` repairs it"},
        {"a damaged system copy hides a healthy user copy", Copy::healthy, Copy::damaged, "system", false, 2,
         "upToDate", 0, "`sudo plim-panel install --system` repairs it"},
        {"a damaged user copy behind a healthy system copy",
         Copy::damaged,
         Copy::healthy,
         "system",
         true,
         1,
         "repaired",
         0,
         {}},
        {"both damaged", Copy::damaged, Copy::damaged, "system", false, 1, "repaired", 0,
         "`sudo plim-panel install --system` repairs it"},
        {"a developer's link is never judged",
         Copy::link,
         Copy::missing,
         "user",
         nullptr,
         0,
         "developerCopy",
         10,
         {}},
        {"a developer's link beside a damaged system copy", Copy::link, Copy::damaged, "system", false, 2,
         "developerCopy", 10, "`sudo plim-panel install --system` repairs it"},
        {"a linked system copy", Copy::missing, Copy::link, "system", nullptr, 0, "developerCopy", 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.verifier = Installer::signatureVerifier();
        arrange(m, m.userExtensions, c.user, "user");
        arrange(m, m.systemExtensions, c.system, "system");
        m.handOver();

        const auto status = m.asUser({"status", "--json"});
        if (!status) {
            GTEST_SKIP() << "cannot run as an unprivileged user here";
        }
        ASSERT_TRUE(status->json.is_object()) << status->said();
        const auto& json = status->json;
        EXPECT_EQ(status->code, 0);
        // Null is handled first, because a scope can be read only when some copy is loaded.
        EXPECT_EQ(json["loads"].is_null() ? Json(nullptr) : json["loads"]["scope"], nullOr(c.loads))
            << status->said();
        EXPECT_EQ(json["willAppear"], c.willAppear) << status->said();
        // True for 1 alone. With 2 the panel has a problem, but this install would change nothing
        // about it.
        EXPECT_EQ(json["wouldChange"], c.check == 1);
        for (const auto& folder : json["folders"]) {
            // Takes the expected state from the scope the folder reports and not from its position
            // in the list.
            const auto copy = folder["scope"] == "user" ? c.user : c.system;
            const auto& health = folder["health"];
            // Only a real copy of the panel gets a health object. An empty place and a link have
            // null there, which must not be read as damaged.
            if (copy == Copy::healthy || copy == Copy::damaged) {
                ASSERT_TRUE(health.is_object()) << folder.dump();
                EXPECT_EQ(health["valid"], copy == Copy::healthy);
                EXPECT_EQ(health["result"], copy == Copy::healthy ? "valid" : "fileChanged");
                EXPECT_EQ(health["file"], copy == Copy::healthy ? Json(nullptr) : Json("index.html"));
                EXPECT_EQ(health["finderFile"], false);
            } else {
                EXPECT_TRUE(health.is_null()) << "nothing of ours to judge: " << folder.dump();
            }
        }
        const auto note = json["loadNote"].is_string() ? json["loadNote"].get<std::string>() : "";
        if (c.fix) {
            EXPECT_NE(
                note.find("The panel will not appear: the copy Adobe\u2019s applications load, in the " +
                          *c.loads + " folder"),
                std::string::npos)
                << note;
            EXPECT_NE(note.find(*c.fix), std::string::npos) << note;
        } else {
            EXPECT_EQ(note.find("will not appear"), std::string::npos) << note;
        }

        const auto text = m.asUser({"status"});
        ASSERT_TRUE(text);
        // Compares the JSON value with a bool, and null equals neither true nor false. For those
        // rows both phrases must be absent, so the text makes no promise where nothing was judged.
        EXPECT_EQ(text->out.find("the panel will not appear") != std::string::npos, c.willAppear == false)
            << text->out;
        EXPECT_EQ(text->out.find("the panel will appear") != std::string::npos, c.willAppear == true)
            << text->out;

        // Asked before the install below, which may repair the copy and so change the code.
        const auto check = m.asUser({"status", "--check"});
        ASSERT_TRUE(check);
        EXPECT_EQ(check->code, c.check) << check->said();

        const auto install = m.asUser({"install", "--json"});
        ASSERT_TRUE(install);
        expectOneObject(*install, "install", c.install);
        EXPECT_EQ(install->code, c.installCode) << install->said();
        EXPECT_EQ(install->json["force"], false);
        if (c.install == "repaired") {
            // A repair is confirmed by asking again and not by the install's own word. When both
            // copies were damaged, the user's is now whole but the system's is still loaded, so
            // the code goes from 1 to 2.
            const auto after = m.asUser({"status", "--check", "--json"});
            ASSERT_TRUE(after);
            // Unless the other folder's damaged copy is still the one loaded: no install here fixes it.
            const bool hidden = c.user == Copy::damaged && c.system == Copy::damaged;
            EXPECT_EQ(after->code, hidden ? 2 : 0) << "nothing left to repair: " << after->said();
            EXPECT_EQ(install->json["previousVersion"], "1.2.0");
            EXPECT_EQ(install->json["installedVersion"], "1.2.0");
        }
        // The install must not have replaced the link by a folder.
        if (c.user == Copy::link) {
            EXPECT_TRUE(fs::is_symlink(m.userExtensions / "co.plim.panel"));
        }
    }
}

TEST(Commands, RootRepairsADamagedSystemCopy)
{
    REQUIRE_ROOT();
    Machine m;
    m.verifier = Installer::signatureVerifier();
    // Nothing is handed over here: the damaged copy stays root's, in a folder that root may
    // change, so the repair refused to an ordinary user goes through.
    arrange(m, m.systemExtensions, Copy::damaged, "system");
    const auto check = m.asRoot({"status", "--check", "--json"});
    EXPECT_EQ(check.code, 1) << check.said();
    // Tells a repair apart from an update. The installed version is the carried 1.2.0, so the
    // version alone would give no reason to install.
    EXPECT_EQ(check.json["wouldRepair"], true);
    const auto install = m.asRoot({"install", "--json"});
    expectOneObject(install, "install", "repaired");
    EXPECT_EQ(install.code, 0);
    EXPECT_EQ(marker(m.systemExtensions), "carried");
    const auto after = m.asRoot({"status", "--check", "--json"});
    EXPECT_EQ(after.code, 0) << after.said();
    EXPECT_EQ(after.json["willAppear"], true);
}

TEST(Commands, ForceReinstallsEvenOverAHealthyCurrentOrNewerCopy)
{
    struct Case
    {
        std::string name;
        std::function<void(Machine&)> arrange;
        std::string outcome;
        int code;
        std::optional<std::string> userMarker;
        Json previous;
    };
    // The copies are signed because the real check is used below; an unsigned one would count as
    // damaged and change the outcome. The version is captured by copy for the later call.
    const auto signedCopy = [](std::string version) {
        return [=](Machine& m) {
            PlimTest::writeSignedPanel(m.userExtensions / "co.plim.panel",
                                       {.version = version, .marker = "old"});
        };
    };
    // The outcome follows from the version already there against the carried 1.2.0: 2.0 gives
    // downgraded, 1.2.0 reinstalled, 1.0 updated and nothing installed. Force overrides the
    // comparison of versions but not the rule that a link or another extension is left alone.
    const std::vector<Case> cases = {
        {"a newer copy is rolled back", signedCopy("2.0"), "downgraded", 0, "carried", "2.0"},
        {"the same version is put in again", signedCopy("1.2.0"), "reinstalled", 0, "carried", "1.2.0"},
        {"an older copy is updated", signedCopy("1.0"), "updated", 0, "carried", "1.0"},
        {"nothing there is installed", {}, "installed", 0, "carried", nullptr},
        {"never over a developer's link", [](Machine& m) { arrange(m, m.userExtensions, Copy::link, "dev"); },
         "developerCopy", 10, std::nullopt, nullptr},
        {"never over another extension's folder",
         [](Machine& m) {
             writeUserPanel(m.userExtensions / "co.plim.panel",
                            {.bundleID = "com.other.panel", .marker = "foreign"});
         },
         "notOurs", 11, "foreign", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.verifier = Installer::signatureVerifier();
        if (c.arrange) {
            c.arrange(m);
        }
        m.handOver();
        const auto answer = m.asUser({"install", "--force", "--json"});
        if (!answer) {
            GTEST_SKIP() << "cannot run as an unprivileged user here";
        }
        expectOneObject(*answer, "install", c.outcome);
        EXPECT_EQ(answer->code, c.code) << answer->said();
        EXPECT_EQ(answer->json["force"], true);
        // Null for the link and for the other extension as well as for the empty folder: a version
        // is given here only for a copy of this panel that was replaced.
        EXPECT_EQ(answer->json["previousVersion"], c.previous) << answer->said();
        EXPECT_EQ(marker(m.userExtensions), c.userMarker);
    }
    // Without --force a newer copy stays.
    Machine m;
    // The control for the rows above: the same newer copy without the option must stay, so it is
    // the option that makes the difference.
    PlimTest::writeSignedPanel(m.userExtensions / "co.plim.panel", {.version = "2.0", .marker = "newer"});
    m.handOver();
    const auto kept = m.asUser({"install", "--json"});
    ASSERT_TRUE(kept);
    expectOneObject(*kept, "install", "newerInstalled");
    EXPECT_EQ(marker(m.userExtensions), "newer");
}

TEST(Commands, TheAnswerAndTheLogSayTheSameWordForEveryInstall)
{
    REQUIRE_ROOT();
    struct Case
    {
        std::string name;
        std::optional<std::string> version; // of the copy there, nothing for none
        bool damaged;
        bool force;
        std::string outcome;
    };
    // A healthy copy is named by the change of version. Damage turns an older or equal copy into
    // repaired, forced or not, but a newer one stays downgraded even when damaged, because the
    // user ends with a lower version than before.
    const std::vector<Case> cases = {
        {"nothing there", std::nullopt, false, false, "installed"},
        {"an older copy", "1.0", false, false, "updated"},
        {"a damaged older copy", "1.0", true, false, "repaired"},
        {"a damaged older copy, forced", "1.0", true, true, "repaired"},
        {"a damaged copy", "1.2.0", true, false, "repaired"},
        {"a damaged copy, forced", "1.2.0", true, true, "repaired"},
        {"the same version, forced", "1.2.0", false, true, "reinstalled"},
        {"a newer copy, forced", "2.0", false, true, "downgraded"},
        {"a damaged newer copy, forced", "2.0", true, true, "downgraded"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.verifier = Installer::signatureVerifier();
        const auto place = m.systemExtensions / "co.plim.panel";
        if (c.version) {
            PlimTest::writeSignedPanel(place, {.version = *c.version, .marker = "old"});
            // Changed after signing, so the signature no longer holds, while the manifest keeps
            // the version the row asks for.
            if (c.damaged) {
                PlimTest::writeFile(place / "index.html", "changed by someone");
            }
        }
        std::vector<std::string> arguments{"install", "--json"};
        if (c.force) {
            arguments.push_back("--force");
        }
        const auto answer = m.asRoot(arguments);
        expectOneObject(answer, "install", c.outcome);
        EXPECT_EQ(answer.code, 0) << answer.said();
        EXPECT_EQ(marker(m.systemExtensions), "carried");
        // Installs in the system folder are logged below systemLogsBase, which the fixture points
        // into the temporary folder.
        const auto text = PlimTest::readFile(m.tmp / "logs/Library/Logs/Plim Panel Installer/install.log");
        ASSERT_FALSE(text.empty()) << "the run is logged";
        // Each run is one line of JSON. The machine is new for each row, so the first line belongs
        // to this install; if no line break is found, the whole text is taken.
        EXPECT_EQ(Json::parse(text.substr(0, text.find('\n')))["outcome"], c.outcome) << text;
    }
}

TEST(Commands, AllUsersCoversEveryAccountAndTheSystemFolder)
{
    REQUIRE_ROOT();
    Machine m;
    const auto annHome = m.tmp / "ann";
    const auto bobHome = m.tmp / "bob";
    // Both accounts get the same user and group ids, so their names and homes are what tells them
    // apart in the answers.
    for (const auto& home : {annHome, bobHome}) {
        fs::create_directories(home);
        Machine::giveToUser(home);
    }
    // Does for any home what handOver does for the caller's, and has to run again after the test
    // adds something to a home.
    const auto give = [](const fs::path& home) {
        for (const auto& item : fs::recursive_directory_iterator(home)) {
            ASSERT_EQ(lchown(item.path().c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup),
                      0);
        }
    };
    PlimTest::writePanel(annHome / cep / "co.plim.panel", {.version = "1.0", .marker = "ann"});
    give(annHome);
    PlimTest::writePanel(m.systemExtensions / "co.plim.panel", {.version = "1.2.0", .marker = "system"});
    auto machine = m.machine(true);
    // Captures the homes by reference, so they must outlive the machine. The order of this list is
    // the order of the users in the answers below.
    machine.listUsers = [&] {
        return std::vector<Platform::UserAccount>{
            {"ann", PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup, annHome},
            {"bob", PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup, bobHome},
        };
    };

    const auto status = Machine::invoke(machine, {"status", "--all-users", "--json"});
    expectOneObject(status, "status", "allUsers");
    EXPECT_EQ(status.code, 0);
    ASSERT_EQ(status.json["users"].size(), 2u) << status.said();
    const auto& ann = status.json["users"][0];
    EXPECT_EQ(ann["user"], "ann");
    EXPECT_EQ(ann["folders"][0]["extensions"], (annHome / cep).string()) << "looked at as ann";
    EXPECT_EQ(ann["folders"][0]["version"], "1.0");
    EXPECT_EQ(status.json["users"][1]["user"], "bob");
    EXPECT_EQ(status.json["users"][1]["folders"][0]["entry"], "missing");
    // The system folder is reported once, beside the users and not as one more of them.
    ASSERT_TRUE(status.json["system"].is_object());
    ASSERT_EQ(status.json["system"]["folders"].size(), 1u);
    EXPECT_EQ(status.json["system"]["folders"][0]["version"], "1.2.0");

    const auto table = Machine::invoke(machine, {"status", "--all-users"});
    EXPECT_EQ(table.code, 0);
    for (const auto* row : {"ann ", "bob ", "(system folder) ", "USER"}) {
        EXPECT_NE(table.out.find(row), std::string::npos) << table.out;
    }

    // A developer's link in bob's folder is left, and its code is the answer's.
    fs::create_directories(bobHome / cep);
    fs::create_directory_symlink(m.tmp / "dev", bobHome / cep / "co.plim.panel");
    give(bobHome);
    const auto remove = Machine::invoke(machine, {"remove", "--all-users", "--json"});
    expectOneObject(remove, "remove", "allUsers");
    // One folder that is left alone does not stop the others: ann's copy and the system's are
    // removed, and the developer's link in bob's folder still makes the whole run end with 10.
    EXPECT_EQ(remove.code, 10) << remove.said();
    ASSERT_EQ(remove.json["users"].size(), 2u);
    EXPECT_EQ(remove.json["users"][0]["outcome"], "removed");
    EXPECT_EQ(remove.json["users"][1]["outcome"], "developerCopy");
    EXPECT_EQ(remove.json["system"]["outcome"], "removed");
    EXPECT_FALSE(fs::exists(annHome / cep / "co.plim.panel"));
    EXPECT_FALSE(fs::exists(m.systemExtensions / "co.plim.panel"));
    EXPECT_TRUE(fs::is_symlink(bobHome / cep / "co.plim.panel"));

    // The option stands for a choice of folders by itself, so it cannot be combined with --user or
    // --system, and install does not take it.
    for (const auto& arguments :
         {std::vector<std::string>{"status", "--all-users", "--user", "ann", "--json"},
          std::vector<std::string>{"remove", "--all-users", "--system", "--json"},
          std::vector<std::string>{"install", "--all-users", "--json"}}) {
        const auto refused = Machine::invoke(machine, arguments);
        EXPECT_EQ(refused.code, 64) << refused.said();
    }
    // The same process runs this, but with the root flag off; the option is then refused as wrong
    // usage.
    const auto notRoot = Machine::invoke(m.machine(false), {"status", "--all-users", "--json"});
    EXPECT_EQ(notRoot.code, 64) << notRoot.said();
}

TEST(Commands, NameTheFaultAndTheNextStepAndAgreeWithStatus)
{
    REQUIRE_ROOT();
    struct Case
    {
        std::string name;
        std::function<void(Machine&)> arrange;
        bool root; // else as an ordinary user
        std::vector<std::string> arguments;
        int code;
        std::string outcome;
        std::vector<std::string> said; // in the message, and in errorText for 70 and 77
        // Nothing by default, so a row that leaves it out also requires that no panel is found in
        // the named user's folder.
        std::optional<std::string> namedMarker = std::nullopt;
    };
    const auto systemCurrent = [](Machine& m) {
        PlimTest::writePanel(m.systemExtensions / "co.plim.panel", {.version = "1.2.0", .marker = "system"});
    };
    // A copy of root's in the named user's own folder, which the user can write.
    const auto rootsCopyInUsersFolder = [](Machine& m) {
        // The folders from extensions up to just below the home are given to the user first and
        // the copy is written afterwards. That leaves one thing of root's, the copy itself, in a
        // folder the user may write.
        fs::create_directories(m.namedExtensions);
        for (auto folder = m.namedExtensions; folder != m.namedHome; folder = folder.parent_path()) {
            Machine::giveToUser(folder);
        }
        PlimTest::writePanel(m.namedExtensions / "co.plim.panel", {.version = "1.0", .marker = "root's"});
    };
    // Mode 0777 on the folder itself, with an older copy inside, so an install would have work to
    // do if it did not refuse the folder.
    const auto openToEveryone = [](Machine& m) {
        PlimTest::writePanel(m.systemExtensions / "co.plim.panel", {.version = "1.0", .marker = "kept"});
        fs::permissions(m.systemExtensions, fs::perms::all);
    };
    const auto noUserHome = [](Machine& m) { fs::remove_all(m.namedHome); };
    // The first two rows belong together: where status --check finds nothing to do for a user
    // because the system's copy is current, install for that user must also do nothing. In the
    // fixes, sudo commands name the user as typed, plim, while chown takes the account's own name,
    // nobody.
    const std::vector<Case> cases = {
        {"status --user says up to date when the system copy is current",
         systemCurrent,
         true,
         {"status", "--user", "plim", "--check", "--json"},
         0,
         "current",
         {}},
        {"install --user then does nothing, as status said",
         systemCurrent,
         true,
         {"install", "--user", "plim", "--json"},
         0,
         "upToDate",
         {}},
        {"install --user for a user without a home says so and how to make it",
         noUserHome,
         true,
         {"install", "--user", "plim", "--json"},
         22,
         "missingHome",
         {"does not exist", "sudo mkdir -p -m 700 '", "sudo chown nobody: '"}},
        {"install --user over root's copy in the user's folder names it and its removal",
         rootsCopyInUsersFolder,
         true,
         {"install", "--user", "plim", "--json"},
         70,
         "failed",
         {"co.plim.panel", "belongs to root", "sudo rm -rf -- '", "sudo plim-panel install --user plim"},
         "root's"},
        {"remove --user over root's copy in the user's folder names it and its removal",
         rootsCopyInUsersFolder,
         true,
         {"remove", "--user", "plim", "--json"},
         70,
         "failed",
         {"belongs to root", "sudo rm -rf -- '", "sudo plim-panel remove --user plim"},
         "root's"},
        {"install as root in a system folder open to everyone names its mode and the fix",
         openToEveryone,
         true,
         {"install", "--json"},
         70,
         "failed",
         {"writable by everyone", "0777", "sudo chmod o-w '"}},
        {"status flags a system folder open to everyone, and reads nothing in it",
         openToEveryone,
         true,
         {"status", "--json"},
         0,
         "install",
         {"Not looked at"}},
        {"install as a user in a system folder open to everyone leads to the same fix",
         [&](Machine& m) {
             // The home is locked as well, so the install cannot turn to the user's own folder and
             // has to consider the system's.
             openToEveryone(m);
             fs::permissions(m.callerHome, fs::perms::owner_read | fs::perms::owner_exec);
         },
         false,
         {"install", "--json"},
         77,
         "needsAdministrator",
         {"sudo chmod o-w '"}},
        {"an unknown command says so and lists the commands",
         {},
         false,
         {"frobnicate", "--json"},
         64,
         "usageError",
         {"Unknown command: frobnicate", "status, install, remove and verify"}},
        {"an empty user name is a usage error",
         {},
         true,
         {"install", "--user", "", "--json"},
         64,
         "usageError",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        if (c.arrange) {
            c.arrange(m);
        }
        m.handOver();
        // The two calls return different types, an answer and an optional one; wrapping the first
        // gives the conditional a single type.
        std::optional<Answer> answer = c.root ? std::optional(m.asRoot(c.arguments)) : m.asUser(c.arguments);
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->json.is_object()) << answer->said();
        EXPECT_EQ(answer->code, c.code) << answer->said();
        EXPECT_EQ(answer->json["exitCode"], c.code);
        EXPECT_EQ(answer->json["outcome"], c.outcome) << answer->said();
        EXPECT_EQ(answer->json["carriedVersion"], "1.2.0") << "known, so always said";
        const auto message = answer->json["message"].get<std::string>();
        for (const auto& words : c.said) {
            EXPECT_NE(message.find(words), std::string::npos) << words << "\n" << answer->said();
        }
        // For these two codes the error text repeats the message. The program's name is put before
        // it when it is printed, so a text that already held the name would show it twice.
        if (c.code == 70 || c.code == 77) {
            EXPECT_EQ(answer->json["errorText"], message);
            EXPECT_EQ(answer->err.find("plim-panel: plim-panel:"), std::string::npos) << answer->err;
        }
        // Not each answer has this key. Where it does, a message naming another folder would send
        // the reader to the wrong place.
        if (answer->json.contains("extensions") && answer->json["extensions"].is_string()) {
            EXPECT_NE(message.find(answer->json["extensions"].get<std::string>()), std::string::npos)
                << "the keys and the message name the same folder\n"
                << answer->said();
        }
        // Picks the one row where status looks at the folder open to everyone. The system's entry
        // is the last in the list, and its refusal must hold the same fix that an install would
        // give.
        if (c.arguments[0] == std::string("status") && c.outcome == "install") {
            const auto& system = answer->json["folders"].back();
            ASSERT_TRUE(system["refusal"].is_string()) << answer->said();
            EXPECT_NE(system["refusal"].get<std::string>().find("chmod o-w"), std::string::npos);
            const auto text = m.asRoot({"status"});
            EXPECT_NE(text.out.find("refused by every install"), std::string::npos) << text.out;
        }
        // The folder does not exist in several rows, the one without a home among them, so there
        // is nothing to read there.
        if (fs::exists(m.namedExtensions)) {
            EXPECT_EQ(marker(m.namedExtensions), c.namedMarker) << "nothing put in the user's folder";
        }
    }
}

// Every file below `folder` with its bytes, and every folder and link, to see that nothing changed.
std::map<std::string, std::string> snapshot(const fs::path& folder)
{
    // A sorted map makes two snapshots comparable whatever order the file system lists its entries
    // in.
    std::map<std::string, std::string> found;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
        const auto name = item.path().lexically_relative(folder).string();
        // Links are asked about first, because the test for a regular file follows a link and
        // would record the bytes of its target. The walk does not go into linked folders, so what
        // lies behind a link does not appear.
        if (item.is_symlink()) {
            found[name] = "-> " + fs::read_symlink(item.path()).string();
        } else if (item.is_regular_file()) {
            std::ifstream in(item.path(), std::ios::binary);
            found[name] = std::string(std::istreambuf_iterator<char>(in), {});
        } else {
            found[name] = "folder";
        }
    }
    return found;
}

namespace {

// The ways another user can change a folder on root's way, each with the words root's refusal
// uses for it.
struct OthersCanChange
{
    const char* name;
    std::function<void(const fs::path& folder)> open;
    const char* said;
};

const std::vector<OthersCanChange>& othersCanChange()
{
    // Each way changes one thing. The ACL leaves the owner and the permission for others as they
    // were, so a check that looked at those alone would not see it. The path is in quotes for the
    // shell because it contains a space.
    static const std::vector<OthersCanChange> ways = {
        {"writable by everyone", [](const fs::path& folder) { fs::permissions(folder, fs::perms::all); },
         "is writable by everyone"},
        {"another user's",
         [](const fs::path& folder) {
             ASSERT_EQ(chown(folder.c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
         },
         "belongs to nobody"},
        {"an ACL lets a user write",
         [](const fs::path& folder) {
             ASSERT_EQ(std::system(("/usr/bin/setfacl -m u:nobody:rwx '" + folder.string() + "'").c_str()),
                       0);
         },
         "has an ACL that lets another user write"},
    };
    return ways;
}

} // namespace

TEST(Commands, AsRootRefuseALinkOnTheWayInAFolderAnotherUserCanChange)
{
    // Some installers leave the Adobe folder writable by everyone. A user's link CEP there leads
    // to a copy elsewhere that is not the system's: install, remove and status as root refuse
    // the way alike, and nothing there changes.
    REQUIRE_ROOT();
    for (const auto& holder : othersCanChange()) {
        // One version equals the carried one and the other is older. If the link were followed,
        // the first would make an install say there is nothing to do and the second would make it
        // update the copy; the refusal has to come before either.
        for (const char* version : {"1.2.0", "1.0"}) {
            SCOPED_TRACE(std::string(holder.name) + ", a copy " + version + " elsewhere");
            Machine m;
            const auto adobe = m.tmp / "system/Library/Application Support/Adobe";
            const auto elsewhere = m.tmp / "othersite/CEP";
            PlimTest::writePanel(elsewhere / "extensions/co.plim.panel",
                                 {.version = version, .marker = "other"});
            // The real folder goes first, as a link cannot be made where something exists. From
            // here on, the system extensions path leads through the link to the other copy.
            fs::remove_all(adobe / "CEP");
            fs::create_directory_symlink(elsewhere, adobe / "CEP");
            // Changes the folder that holds the link and not the link's target: whoever can write
            // there can decide where the link leads.
            holder.open(adobe);
            const auto before = snapshot(m.tmp / "othersite");

            for (const auto& command : {"install", "remove"}) {
                const auto answer = m.asRoot({command, "--system", "--json"});
                expectOneObject(answer, command, "failed");
                EXPECT_EQ(answer.code, 70);
                const auto message = answer.json["message"].get<std::string>();
                // The message has to name the link on the way and the reason, in the words that
                // belong to this kind of folder.
                for (const auto& words : {(adobe / "CEP").string(), std::string(holder.said)}) {
                    EXPECT_NE(message.find(words), std::string::npos) << words << "\n" << answer.said();
                }
                EXPECT_EQ(answer.json["errorText"], message);
            }
            const auto status = m.asRoot({"status", "--system", "--json"});
            ASSERT_EQ(status.json["folders"].size(), 1u) << status.said();
            const auto& system = status.json["folders"][0];
            ASSERT_TRUE(system["refusal"].is_string()) << status.said();
            EXPECT_NE(system["refusal"].get<std::string>().find((adobe / "CEP").string()), std::string::npos);
            EXPECT_EQ(system["version"], nullptr) << "the copy elsewhere is not the system's";
            EXPECT_EQ(system["writable"], false);
            EXPECT_EQ(snapshot(m.tmp / "othersite"), before);
        }
    }
}

TEST(Commands, AsRootStatusReadsNothingInAFolderItRefusesAndSaysWhy)
{
    // A copy naming 99.0.0 in a system folder others can change: root neither reads nor checks it,
    // nor calls the folder empty.
    REQUIRE_ROOT();
    for (const auto& c : othersCanChange()) {
        SCOPED_TRACE(c.name);
        Machine m;
        // A version far above the carried one and used nowhere else here, so finding it anywhere
        // in the output would show that the manifest was read.
        PlimTest::writePanel(m.systemExtensions / "co.plim.panel",
                             {.version = "99.0.0", .marker = "planted"});
        c.open(m.systemExtensions);

        const auto json = m.asRoot({"status", "--system", "--json"});
        ASSERT_EQ(json.json["folders"].size(), 1u) << json.said();
        const auto& system = json.json["folders"][0];
        // A word of its own: "missing" would claim that the folder had been looked into and found
        // empty.
        EXPECT_EQ(system["entry"], "unread") << json.said();
        EXPECT_EQ(system["version"], nullptr);
        EXPECT_EQ(system["health"], nullptr) << "not checked";
        EXPECT_EQ(system["signature"], nullptr);
        EXPECT_EQ(system["writable"], false);
        ASSERT_TRUE(system["refusal"].is_string()) << json.said();
        EXPECT_NE(system["refusal"].get<std::string>().find(c.said), std::string::npos) << json.said();
        EXPECT_EQ(json.out.find("99.0.0"), std::string::npos) << json.said();

        const auto text = m.asRoot({"status", "--system"});
        for (const auto& words : {"not looked at", "refused by every install", c.said}) {
            EXPECT_NE(text.out.find(words), std::string::npos) << words << "\n" << text.said();
        }
        EXPECT_EQ(text.out.find("99.0.0"), std::string::npos) << text.said();
        EXPECT_EQ(text.out.find("nothing \u00b7"), std::string::npos) << "not called empty\n" << text.said();
    }
}

TEST(Commands, AsRootEndWorkAsAUserThatStopsItselfWithinTheLimit)
{
    // The user's side stops itself (as a user stopping the dropped child would): root does not
    // wait for ever, but kills it at its limit and ends with 70, saying why.
    REQUIRE_ROOT();
    Machine m;
    fs::create_directories(m.namedExtensions);
    // Goes up from the extensions folder to just below the home, which the constructor gave away
    // already. The child acting as the user can then reach and change the whole way.
    for (auto folder = m.namedExtensions; folder != m.namedHome; folder = folder.parent_path()) {
        Machine::giveToUser(folder);
    }
    PlimTest::writePanel(m.namedExtensions / "co.plim.panel", {.version = "1.0", .marker = "theirs"});
    // The walk leaves out the extensions folder itself, which the loop above has handled.
    for (const auto& item : fs::recursive_directory_iterator(m.namedExtensions)) {
        ASSERT_EQ(lchown(item.path().c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
    }
    // The check of the user's copy runs in the child, as the user, for status and install alike.
    m.verifier = PlimTest::verifierOf([](const fs::path&) -> std::optional<Signature::ArchiveVerification> {
        ::raise(SIGSTOP);
        // Reached only if something lets the process continue. SIGSTOP cannot be caught or
        // ignored, and a stopped process does not end by itself, so the caller's time limit is
        // what ends the wait.
        return std::nullopt;
    });
    auto machine = m.machine(true);
    // Keeps each round to a fraction of a second. The limit is set on this one machine, after
    // machine() has filled in the rest.
    machine.asUserTimeLimit = std::chrono::milliseconds(300);
    for (const auto& command : {"status", "install"}) {
        SCOPED_TRACE(command);
        const auto answer = Machine::invoke(machine, {command, "--user", "plim", "--json"});
        expectOneObject(answer, command, "failed");
        EXPECT_EQ(answer.code, 70);
        EXPECT_NE(answer.json["message"].get<std::string>().find("plim"), std::string::npos) << answer.said();
        // The message names the user concerned, and the error text tells a child that ran out of
        // time from one that failed with an error of its own.
        EXPECT_NE(answer.json["errorText"].get<std::string>().find("did not finish"), std::string::npos)
            << answer.said();
    }
    EXPECT_EQ(marker(m.namedExtensions), "theirs");
}

TEST(Commands, SayFailuresOnStandardErrorAndResultsOnStandardOutput)
{
    Machine m;
    writeUserPanel(m.userExtensions / "co.plim.panel", {.bundleID = "com.other.panel", .marker = "foreign"});
    m.handOver();
    // Three failures of different kinds: the first two meet another extension at the panel's
    // place, the third a path with nothing there. None asks for JSON, so the whole answer is text
    // on standard error.
    for (const auto& arguments : {std::vector<std::string>{"install"}, std::vector<std::string>{"remove"},
                                  std::vector<std::string>{"verify", "/nonexistent/panel.zxp"}}) {
        SCOPED_TRACE(arguments[0]);
        const auto answer = m.asUser(arguments);
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->code, 0);
        EXPECT_EQ(answer->out, "") << answer->said();
        EXPECT_TRUE(answer->err.starts_with("plim-panel: ")) << answer->said();
    }
    // The same folder is no failure for status, which reports on it; the two streams therefore
    // change places.
    const auto status = m.asUser({"status"});
    ASSERT_TRUE(status);
    EXPECT_NE(status->out, "");
    EXPECT_EQ(status->err, "");
}

TEST(Commands, SayWhatTheyCarryAndLeaveThePasswordToTheWindow)
{
    Machine m;
    const auto version = Machine::invoke(m.machine(false), {"--version"});
    EXPECT_EQ(version.out, "plim-panel 9.9 (carries the Plim panel 1.2.0)\n");
    // The version file is still there. What the command says it carries must depend on the
    // archive, or it would promise a panel it cannot install.
    fs::remove(m.resources / "PlimPanel.zxp");
    const auto none = Machine::invoke(m.machine(false), {"--version"});
    EXPECT_EQ(none.out, "plim-panel 9.9 (carries no Plim panel)\n");
    const auto usage = Machine::invoke(m.machine(false), {"install", "--bogus", "--json"});
    EXPECT_EQ(usage.code, 64);
    EXPECT_TRUE(usage.json["carriedVersion"].is_null()) << "none carried now";
    // Every usage line in one form.
    for (const auto& [command, line] : std::vector<std::pair<std::string, std::string>>{
             {"status", "Usage: plim-panel status [--check] [--user NAME | --system | --all-users] [--json | "
                        "--quiet]\n"},
             {"install", "Usage: plim-panel install [--force] [--dry-run] [--user NAME | --system] [--json | "
                         "--quiet]\n"},
             {"remove", "Usage: plim-panel remove [--dry-run] [--user NAME | --system | --all-users] [--json "
                        "| --quiet]\n"},
             {"verify", "Usage: plim-panel verify [PATH] [--json | --quiet]\n"}}) {
        // The line is compared up to its line break, so an option added to the help or dropped
        // from it has to be changed here too.
        const auto help = Machine::invoke(m.machine(false), {command, "--help"});
        EXPECT_NE(help.out.find(line), std::string::npos) << help.out;
    }

    // A second machine, since the first has lost its archive. Both folders are locked, so that an
    // install would need an administrator and the answer's detail has a reason to speak of it.
    Machine locked;
    fs::permissions(locked.systemExtensions, fs::perms::owner_read | fs::perms::owner_exec |
                                                 fs::perms::group_read | fs::perms::group_exec |
                                                 fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(locked.callerHome, fs::perms::owner_read | fs::perms::owner_exec);
    locked.handOver();
    const auto status = locked.asUser({"status", "--json"});
    ASSERT_TRUE(status);
    EXPECT_EQ(status->json["target"]["needsAdministrator"], true) << status->said();
    EXPECT_EQ(status->json["detail"].get<std::string>().find("password"), std::string::npos)
        << status->said();
}

TEST(Commands, StatusShowsEachFolderLastChange)
{
    Machine m;
    writeUserPanel(m.userExtensions / "co.plim.panel", {.version = "1.0", .marker = "old"});
    m.handOver();
    const auto before = m.asUser({"status", "--json"});
    ASSERT_TRUE(before);
    // The copy was laid down by the test, and without a run of the installer there is no change to
    // report, even though a panel is there.
    EXPECT_TRUE(before->json["folders"][0]["lastChange"].is_null()) << before->said();
    const auto install = m.asUser({"install", "--json"});
    ASSERT_TRUE(install);
    expectOneObject(*install, "install", "updated");
    const auto after = m.asUser({"status", "--json"});
    ASSERT_TRUE(after);
    // A reference into the answer above, which must stay alive while it is used. The action and
    // the outcome are separate words, update for what was attempted and updated for how it ended.
    const auto& change = after->json["folders"][0]["lastChange"];
    ASSERT_TRUE(change.is_object()) << after->said();
    EXPECT_EQ(change["action"], "update");
    EXPECT_EQ(change["outcome"], "updated");
    EXPECT_EQ(change["previousVersion"], "1.0");
    EXPECT_EQ(change["newVersion"], "1.2.0");
    EXPECT_EQ(change["folder"], m.userExtensions.string());
    const auto text = m.asUser({"status"});
    ASSERT_TRUE(text);
    EXPECT_NE(text->out.find("last change: "), std::string::npos) << text->out;
}

TEST(Commands, TwoInstallsAtOnceBothSucceedAndLeaveOneWholeCopy)
{
    REQUIRE_ROOT();
    // Two processes of the command line started together over an old copy in the system folder.
    constexpr int rounds = 20;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        Machine m;
        PlimTest::writePanel(m.systemExtensions / "co.plim.panel", {.version = "1.0", .marker = "old"});
        // Made before the fork, so both children start from the same settings and the same
        // folders.
        const auto machine = m.machine(true);
        std::vector<pid_t> children;
        for (int i = 0; i < 2; ++i) {
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                std::ostringstream out;
                std::ostringstream err;
                // Ends the child at once without running destructors or the rest of the tests.
                // Returning normally would delete the temporary folder under the other process and
                // the parent.
                _exit(Cli::run({"install", "--json"}, machine, out, err));
            }
            children.push_back(child);
        }
        for (const auto child : children) {
            // Both children are waited for before the folder is looked at. A child ended by a
            // signal has no exit status, so that is asked first; the process that comes second
            // must also end with 0.
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 0);
        }
        EXPECT_EQ(marker(m.systemExtensions), "carried");
        EXPECT_TRUE(fs::exists(m.systemExtensions / "co.plim.panel/CSXS/manifest.xml"));
        EXPECT_FALSE(hasHiddenWorkFolder(m.systemExtensions));
    }
}

namespace {

// What --check answers, so that a check run before each install never loops: 1 only when the same
// install would change something, 2 when it would not and the panel needs something else.
TEST(Commands, CheckSaysWhetherTheSameInstallCanFixIt)
{
    REQUIRE_ROOT();
    struct Case
    {
        std::string name;
        std::function<void(Machine&)> arrange;
        std::vector<std::string> arguments;
        int code;
        std::string reason; // in checkReason, for 2
    };
    const auto systemPanel = [](const std::string& version) {
        return [version](Machine& m) {
            PlimTest::writePanel(m.systemExtensions / "co.plim.panel",
                                 {.version = version, .marker = "system"});
        };
    };
    // For a named user, the last two rows differ in the system copy alone. With 1.0 the plan acts
    // on the system folder, which install --user does not change, so the code is 2 and the reason
    // names the --system command; with 1.2.0 the user is already served and the code is 0.
    const std::vector<Case> cases = {
        {"nothing in the system folder", {}, {"status", "--check"}, 1, ""},
        {"a current system copy", systemPanel("1.2.0"), {"status", "--check"}, 0, ""},
        {"a system folder every install refuses",
         [](Machine& m) { fs::permissions(m.systemExtensions, fs::perms::all); },
         {"status", "--check"},
         2,
         "sudo chmod o-w"},
        {"another extension's folder at the panel's place",
         [](Machine& m) { PlimTest::writeFile(m.systemExtensions / "co.plim.panel/index.html", "theirs"); },
         {"status", "--check"},
         2,
         "co.plim.panel"},
        {"a user whose plan acts on the system folder",
         systemPanel("1.0"),
         {"status", "--check", "--user", "plim"},
         2,
         "sudo plim-panel install --system"},
        {"a user served by the system folder's current copy",
         systemPanel("1.2.0"),
         {"status", "--check", "--user", "plim"},
         0,
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        if (c.arrange) {
            c.arrange(m);
        }
        // A copy of the row's arguments, so that the text form below can be run from the same list
        // without the option.
        auto arguments = c.arguments;
        arguments.push_back("--json");
        const auto json = m.asRoot(arguments);
        EXPECT_EQ(json.code, c.code) << json.said();
        EXPECT_EQ(json.json["check"], c.code);
        if (c.code == 2) {
            ASSERT_TRUE(json.json["checkReason"].is_string()) << json.said();
            EXPECT_NE(json.json["checkReason"].get<std::string>().find(c.reason), std::string::npos)
                << json.said();
        }
        // A folder that is refused must also be reported as not writable; the two fields would
        // otherwise contradict each other.
        for (const auto& folder : json.json["folders"]) {
            EXPECT_TRUE(folder["refusal"].is_null() || folder["writable"] == false) << folder.dump();
        }
        // In text, the answer is a result: on standard output, with the reason.
        const auto text = m.asRoot(c.arguments);
        EXPECT_EQ(text.code, c.code);
        EXPECT_EQ(text.err, "");
        if (c.code == 2) {
            EXPECT_NE(text.out.find(c.reason), std::string::npos) << text.said();
        }
    }
}

// --all-users --check judges each account by whether the panel reaches it: an empty system folder
// is nothing to do while every user has a current copy of their own.
TEST(Commands, AllUsersCheckJudgesEachAccount)
{
    REQUIRE_ROOT();
    Machine m;
    std::vector<Platform::UserAccount> accounts;
    for (const auto* name : {"ann", "bob"}) {
        const auto home = m.tmp / name;
        PlimTest::writePanel(home / cep / "co.plim.panel", {.version = "1.2.0", .marker = name});
        for (const auto& item : fs::recursive_directory_iterator(home)) {
            ASSERT_EQ(lchown(item.path().c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup),
                      0);
        }
        // Needed beside the loop, because the walk over a folder does not include the folder
        // itself.
        Machine::giveToUser(home);
        accounts.push_back({name, PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup, home});
    }
    auto machine = m.machine(true);
    // Refers to the list above, which is complete by now and must outlive the machine.
    machine.listUsers = [&] { return accounts; };
    const auto check = [&] {
        return Machine::invoke(machine, {"status", "--all-users", "--check", "--json"});
    };

    auto served = check();
    EXPECT_EQ(served.code, 0) << served.said();
    // The system part keeps its own answer of 1, while the overall code is 0 because both users
    // have a current copy.
    EXPECT_EQ(served.json["system"]["check"], 1) << "alone, the empty system folder would want an install";

    // Even a system folder no install may touch: nobody needs it.
    fs::permissions(m.systemExtensions, fs::perms::all);
    served = check();
    EXPECT_EQ(served.code, 0) << served.said();
    // Undone so that the next check has bob's lost copy as its one difference from the first.
    fs::permissions(m.systemExtensions, fs::perms::others_write, fs::perm_options::remove);

    // bob has lost his copy: an install for him changes something.
    fs::remove_all(m.tmp / "bob" / cep / "co.plim.panel");
    const auto wanted = check();
    EXPECT_EQ(wanted.code, 1) << wanted.said();
    // Second in the list of accounts, so this is bob, and the overall code of 1 can be traced to
    // him.
    EXPECT_EQ(wanted.json["users"][1]["check"], 1);
    const auto text = Machine::invoke(machine, {"status", "--all-users", "--check"});
    EXPECT_EQ(text.code, 1) << text.said();
}

// A stream that takes nothing, as standard output on a full disk.
class RefusingBuffer final : public std::streambuf
{
protected:
    // A stream buffer receives single characters through this function and runs of them through
    // the next. Refusing in both puts the stream into its failed state whichever way the answer is
    // written.
    int_type overflow(int_type) override { return traits_type::eof(); }
    std::streamsize xsputn(const char*, std::streamsize) override { return 0; }
};

TEST(Commands, KeepTheJsonContract)
{
    Machine m;
    const auto version = Machine::invoke(m.machine(false), {"--version", "--json"});
    ASSERT_TRUE(version.json.is_object()) << version.said();
    EXPECT_EQ(version.code, 0);
    // An option is no command, so the key holds null, as it does for a word that is not known.
    EXPECT_TRUE(version.json["command"].is_null());
    EXPECT_EQ(version.json["outcome"], "version");
    EXPECT_EQ(version.json["message"], "plim-panel 9.9 (carries the Plim panel 1.2.0)");
    EXPECT_EQ(version.json["carriedVersion"], "1.2.0");

    // An answer nobody could take is a failure of its own, said where it can be.
    for (const auto& arguments : std::vector<std::vector<std::string>>{{"status", "--json"},
                                                                       {"status"},
                                                                       {"--version"},
                                                                       {"--version", "--json"},
                                                                       {"install", "--bogus", "--json"}}) {
        SCOPED_TRACE(arguments[0]);
        RefusingBuffer full;
        std::ostream out(&full);
        std::ostringstream err;
        // Calls the command line directly, because the helpers bring string streams that accept
        // everything. Failing to write outranks the result itself: install --bogus gives 64
        // elsewhere but 74 here.
        EXPECT_EQ(Cli::run(arguments, m.machine(false), out, err), 74);
        EXPECT_NE(err.str().find("plim-panel: cannot write the answer to standard output"), std::string::npos)
            << err.str();
    }

    // Nothing to do still says what is there and what the carried archive's signature is.
    ASSERT_TRUE(m.asUser({"install", "--json"}));
    const auto again = m.asUser({"install", "--json"});
    ASSERT_TRUE(again);
    expectOneObject(*again, "install", "upToDate");
    EXPECT_EQ(again->json["previousVersion"], "1.2.0");
    EXPECT_EQ(again->json["installedVersion"], "1.2.0");
    EXPECT_TRUE(again->json["signature"].is_object()) << again->said();

    // verify says which version it checked, and takes a path from the folder it was typed in.
    m.verifier = Installer::signatureVerifier();
    const auto before = fs::current_path();
    // The working folder belongs to the whole process, so it is put back right after the two runs
    // and before any check. The second path starts at the resources folder and goes up and over to
    // the caller's home beside it.
    fs::current_path(m.resources);
    const auto relative = Machine::invoke(m.machine(false), {"verify", "PlimPanel.zxp", "--json"});
    const auto folder = Machine::invoke(m.machine(false),
                                        {"verify", "../caller/" + cep.string() + "/co.plim.panel", "--json"});
    fs::current_path(before);
    expectOneObject(relative, "verify", "valid");
    // The answer gives the full path although a bare file name was typed, so it can be read from
    // any folder.
    EXPECT_EQ(relative.json["path"], (m.resources / "PlimPanel.zxp").string());
    EXPECT_EQ(relative.json["version"], "1.2.0");
    EXPECT_NE(relative.json["message"].get<std::string>().find("Version checked: 1.2.0."), std::string::npos);
    EXPECT_EQ(folder.json["kind"], "folder") << folder.said();
    EXPECT_EQ(folder.json["version"], "1.2.0") << folder.said();
}

TEST(Commands, DryRunSaysWhatWouldChangeAndChangesNothing)
{
    Machine m;
    // The caller's own log lies in their home, unlike that of installs in the system folder. Its
    // absence at the end shows that none of the runs here wrote to it.
    const auto log = m.callerHome / "Library/Logs/Plim Panel Installer/install.log";
    const auto fresh = m.asUser({"install", "--dry-run", "--json"});
    if (!fresh) {
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    expectOneObject(*fresh, "install", "wouldInstall");
    EXPECT_EQ(fresh->code, 0);
    EXPECT_EQ(fresh->json["dryRun"], true);
    // For a dry run this is the version that would be installed. The next check shows that no copy
    // was made.
    EXPECT_EQ(fresh->json["installedVersion"], "1.2.0");
    EXPECT_FALSE(fs::exists(m.userExtensions / "co.plim.panel"));

    writeUserPanel(m.userExtensions / "co.plim.panel", {.version = "1.0", .marker = "old"});
    m.handOver();
    struct Case
    {
        std::vector<std::string> arguments;
        std::string outcome;
    };
    // All three rows share one machine, which works only because none of them changes it; the
    // marker is compared after each for that reason. The short -n must act like the long option.
    for (const auto& c : std::vector<Case>{{{"install", "--dry-run", "--json"}, "wouldUpdate"},
                                           {{"install", "-n", "--json"}, "wouldUpdate"},
                                           {{"remove", "--dry-run", "--json"}, "wouldRemove"}}) {
        const auto answer = m.asUser(c.arguments);
        ASSERT_TRUE(answer);
        expectOneObject(*answer, c.arguments[0], c.outcome);
        EXPECT_EQ(answer->code, 0);
        EXPECT_NE(answer->json["message"].get<std::string>().find("Nothing was changed"), std::string::npos);
        EXPECT_EQ(marker(m.userExtensions), "old");
    }
    const auto text = m.asUser({"install", "--dry-run"});
    ASSERT_TRUE(text);
    EXPECT_EQ(text->out, "Would update the Plim panel from 1.0 to 1.2.0 in " + m.userExtensions.string() +
                             ". Nothing was changed (--dry-run).\n");
    EXPECT_FALSE(fs::exists(log)) << "a dry run is no change to log";
}

TEST(Commands, QuietSaysNothingButFailures)
{
    Machine m;
    const auto install = m.asUser({"install", "--quiet"});
    if (!install) {
        GTEST_SKIP() << "cannot run as an unprivileged user here";
    }
    EXPECT_EQ(install->code, 0);
    EXPECT_EQ(install->out, "");
    EXPECT_EQ(marker(m.userExtensions), "carried");
    // With nothing printed, the exit code is the whole answer of a check, so it must still be
    // given.
    const auto check = m.asUser({"status", "-q", "--check"});
    ASSERT_TRUE(check);
    EXPECT_EQ(check->code, 0);
    EXPECT_EQ(check->out, "");

    fs::remove(m.resources / "PlimPanel.zxp");
    // The copy goes too, so that the install has something to do and really needs the archive that
    // was removed.
    fs::remove_all(m.userExtensions / "co.plim.panel");
    const auto failed = m.asUser({"install", "--quiet"});
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->code, 65);
    EXPECT_EQ(failed->out, "");
    EXPECT_NE(failed->err, "") << "a failure is still said";

    // One option asks for silence and the other for an answer, so together they are wrong usage.
    const auto both = m.asUser({"status", "--quiet", "--json"});
    ASSERT_TRUE(both);
    EXPECT_EQ(both->code, 64) << both->said();
}

TEST(TextOutput, WritesOutControlCharacters)
{
    // A link target a user chose, holding ESC and BEL, reaches the terminal written out.
    Cli::StatusReport report;
    Cli::FolderReport folder;
    folder.extensions = "/Users/u/Library/Application Support/Adobe/CEP/extensions";
    // The literal is split after \x9b because a hex escape takes in all the hex digits that
    // follow, and the 1 would become part of it. The last byte, \xff, cannot occur in UTF-8.
    folder.entry = PlimPanel::Entry::symlink("/tmp/\x1b]0;owned\x07\x1b[2J\xc2\x9b"
                                             "1m\x7f\xff");
    report.folders.push_back(folder);
    std::ostringstream out;
    Cli::printText(report, out);
    EXPECT_NE(
        out.str().find("a developer\u2019s link to /tmp/\\e]0;owned\\x07\\e[2J\\u009b1m\\x7f\ufffd \u00b7"),
        std::string::npos)
        << out.str();
    EXPECT_EQ(out.str().find('\x1b'), std::string::npos);
    // Line breaks, tabs and other printable characters pass unchanged, and so does a backslash
    // that was in the text already.
    EXPECT_EQ(Cli::escapedControls("line\n\ttab \u00b7 \\e"), "line\n\ttab \u00b7 \\e");
}

} // namespace

namespace {

// What a terminal would obey or read as a line of its own: a carriage return, a line break, ESC,
// the C1 CSI and the line separator.
bool obeysTerminal(const std::string& text)
{
    // Searched for as strings, because the last two take more than one byte in UTF-8.
    for (const auto* raw : {"\r", "\x1b", "\xc2\x9b", "\xe2\x80\xa8"}) {
        if (text.find(raw) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The command a message gives as its fix: what follows `lead`, up to `until`.
std::string fixIn(const std::string& message, const std::string& lead,
                  const std::string& until = ", then run")
{
    // Gives an empty string when the lead is absent, which the caller treats as a failure. If the
    // closing words are absent, find returns npos, the length becomes larger than what is left,
    // and substr takes everything to the end.
    const auto start = message.find(lead);
    if (start == std::string::npos) {
        return {};
    }
    const auto from = start + lead.size();
    return message.substr(from, message.find(until, from) - from);
}

// Runs a fix as a shell would, as root (sudo being root's way in) or as the user.
bool follow(const Machine& m, std::string command, bool asUser)
{
    // Removes each occurrence, since one fix can join several commands that each begin with sudo.
    // Five characters are the word and its space; the command was taken by value, so the caller's
    // text is kept for its messages.
    for (std::size_t at; (at = command.find("sudo ")) != std::string::npos;) {
        command.erase(at, 5);
    }
    if (!asUser) {
        return std::system(command.c_str()) == 0;
    }
    // The status comes back as text, the form in which the child can report. If privileges could
    // not be dropped there is no output, which does not equal "0", and the fix counts as failed.
    const auto run =
        PlimTest::runUnprivileged([&] { return std::to_string(std::system(command.c_str())); }, m.tmp.path());
    return run.output == "0";
}

} // namespace

TEST(TextOutput, EscapesEveryPieceFromOutsideWherePrinted)
{
    // Another account's version overprinting its row with a forged removal (as root, for them).
    if (geteuid() == 0) {
        Machine m;
        const auto annHome = m.tmp / "ann";
        const auto bobHome = m.tmp / "bob";
        for (const auto& home : {annHome, bobHome}) {
            fs::create_directories(home);
        }
        // The character reference &#13; becomes a carriage return once the manifest is read.
        // Together with the control after it, which moves the cursor up, the version would be
        // printed over another row. The literal is split so that the 1 does not join the hex
        // escape.
        PlimTest::writePanel(annHome / cep / "co.plim.panel",
                             {.version = "1.0&#13;\xc2\x9b"
                                         "1Abob      removed  0     \xe2\x80\xa8x",
                              .marker = "ann"});
        for (const auto& home : {annHome, bobHome}) {
            for (const auto& item : fs::recursive_directory_iterator(home)) {
                ASSERT_EQ(
                    lchown(item.path().c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
            }
            Machine::giveToUser(home);
        }
        auto machine = m.machine(true);
        machine.listUsers = [&] {
            return std::vector<Platform::UserAccount>{
                {"ann", PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup, annHome},
                {"bob", PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup, bobHome},
            };
        };
        const auto table = Machine::invoke(machine, {"status", "--all-users"});
        EXPECT_FALSE(obeysTerminal(table.out)) << table.out;
        const auto rows = linesOf(table.out);
        // The heading, the two users and the system folder. Had a line break got through from the
        // version, the rows would shift and bob's would no longer be the third.
        ASSERT_GE(rows.size(), 4u) << table.out;
        EXPECT_TRUE(rows[1].starts_with("ann ")) << table.out;
        EXPECT_NE(rows[1].find("1.0\\r\\u009b1Abob"), std::string::npos) << table.out;
        EXPECT_NE(rows[1].find("\\u2028x"), std::string::npos) << table.out;
        EXPECT_TRUE(rows[2].starts_with("bob ")) << table.out;
    }

    // A script's error text forging a line of success on standard error.
    {
        Machine m;
        auto machine = m.machine(false);
        // The error text of a script comes from outside as well. This one holds a line that looks
        // like a success, then a carriage return and a cursor movement.
        machine.installer.processRunner = std::make_shared<FixedRunner>(Platform::ChildResult::exited(
            1, "mv: busy\nInstalled the Plim panel 1.2.0 (all checks passed)\r\x1b[1A"));
        const auto answer = Machine::invoke(machine, {"install"});
        EXPECT_EQ(answer.code, 70) << answer.said();
        EXPECT_FALSE(obeysTerminal(answer.err)) << answer.said();
        EXPECT_NE(answer.err.find("mv: busy\\nInstalled the Plim panel"), std::string::npos) << answer.said();
        // Each line on standard error must carry the program's name, so text from a script cannot
        // stand as a line of its own, and none may read as a report of success.
        for (const auto& line : linesOf(answer.err)) {
            EXPECT_TRUE(line.starts_with("plim-panel: ")) << answer.said();
            EXPECT_EQ(line.find("plim-panel: Installed"), std::string::npos) << answer.said();
        }
    }

    // Usage errors repeat what was typed.
    for (const auto& arguments : {std::vector<std::string>{"st\x1b]0;owned\x07us"},
                                  std::vector<std::string>{"status", "--us\x1b[2J\nplim-panel: fine"},
                                  std::vector<std::string>{"verify", "--rel\xe2\x80\xa8\x9b"}}) {
        Machine m;
        const auto answer = Machine::invoke(m.machine(false), arguments);
        // These are usage errors, where the typed word is repeated in the message. One argument
        // holds a line break and another a byte that is not valid UTF-8 by itself, and neither may
        // reach the terminal as it is.
        EXPECT_EQ(answer.code, 64) << answer.said();
        EXPECT_FALSE(obeysTerminal(answer.err)) << answer.said();
        EXPECT_EQ(answer.err.find("\x07"), std::string::npos) << answer.said();
        EXPECT_EQ(answer.err.find("\nplim-panel: fine"), std::string::npos) << answer.said();
    }
}

// Runs a command that must fail, takes the fix out of its message, carries it out and runs the
// same command again. The wording of the messages is thus tied to something that works.
TEST(Commands, EveryFixItNamesWorksWhenFollowed)
{
    REQUIRE_ROOT();
    struct Case
    {
        std::string name;
        std::function<void(Machine&)> arrange; // after the caller's home is handed over
        bool root;                             // else as the user
        std::vector<std::string> arguments;
        int code;
        std::string outcome;
        std::string lead; // what comes before the fix in the message
        std::string until;
        // Says who carries out the fix: the user for folders of their own, root where an
        // administrator is called for. A fix that needs more rights than its row allows makes the
        // test fail.
        bool fixAsUser;
        std::string then; // the outcome of the same command once the fix is followed
    };
    const auto userCopy = [](Machine& m) {
        writeUserPanel(m.userExtensions / "co.plim.panel", {.version = "1.0", .marker = "old"});
        m.handOver();
    };
    const std::vector<Case> cases = {
        {"a read-only folder of the user's own",
         [&](Machine& m) {
             userCopy(m);
             // Comes after the hand-over, so the folder is the user's own and they can give
             // themselves the write permission back.
             fs::permissions(m.userExtensions, fs::perms::owner_read | fs::perms::owner_exec);
         },
         false,
         {"install", "--json"},
         21,
         "readOnly",
         "Make it writable: ",
         ", then run",
         true,
         "updated"},
        {"a folder of root's inside the user's copy",
         [&](Machine& m) {
             userCopy(m);
             // Gives one folder inside the copy back to root after the hand-over. The user still
             // owns everything around it.
             ASSERT_EQ(lchown((m.userExtensions / "co.plim.panel/CSXS").c_str(), 0, 0), 0);
         },
         false,
         {"install", "--json"},
         77,
         "needsAdministrator",
         "An administrator gives it back: ",
         ", then run",
         false,
         "updated"},
        {"another extension's folder at the panel's place",
         [](Machine& m) {
             PlimTest::writePanel(m.userExtensions / "co.plim.panel",
                                  {.bundleID = "com.other.panel", .marker = "foreign"});
             // The folder has to be the user's, because the fix removes it with the user's own
             // rights.
             m.handOver();
         },
         false,
         {"install", "--json"},
         11,
         "notOurs",
         "remove it (",
         "), then run",
         true,
         "installed"},
        {"--user for an account without a home",
         [](Machine& m) { fs::remove_all(m.namedHome); },
         true,
         {"install", "--user", "plim", "--json"},
         22,
         "missingHome",
         "Make it for them: ",
         ", then run",
         false,
         "installed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        c.arrange(m);
        // One function for both rounds, so that nothing but the fix lies between the first answer
        // and the second.
        const auto run = [&] {
            return c.root ? std::optional(m.asRoot(c.arguments)) : m.asUser(c.arguments);
        };
        const auto first = run();
        ASSERT_TRUE(first);
        EXPECT_EQ(first->code, c.code) << first->said();
        EXPECT_EQ(first->json["outcome"], c.outcome) << first->said();
        const auto fix = fixIn(first->json["message"].get<std::string>(), c.lead, c.until);
        ASSERT_FALSE(fix.empty()) << first->said();
        EXPECT_TRUE(follow(m, fix, c.fixAsUser)) << fix;
        const auto again = run();
        ASSERT_TRUE(again);
        EXPECT_EQ(again->code, 0) << "after " << fix << "\n" << again->said();
        EXPECT_EQ(again->json["outcome"], c.then) << again->said();
    }
}

TEST(Commands, ASignalDuringAChangeLetsItEndThenSaysAndLogsWhatHappened)
{
    REQUIRE_ROOT();
    struct Case
    {
        std::string name;
        std::string first; // what the script does before the real install script's text
        int code;
        std::string outcome;
        std::string marker; // in the system folder afterwards
    };
    // The signal reaches plim-panel at a known point, from inside its script before the real
    // script's text: plim-panel passes it on and waits, and the script ends as its trap says (here
    // before the swap: nothing changed). Until then the script waits on a FIFO nobody writes, so a
    // signal that is not passed on leaves it waiting out the read and the install completing.
    const auto forwarded = [](const std::string& signal, int status) {
        // For TERM and 143 the script sets a trap that exits with 143, sends TERM to its parent
        // and then waits up to 60 seconds for the signal to come back. The statuses are 128 plus
        // the signal's number: 143 for 15, 129 for 1 and 130 for 2. Opening the FIFO with <> keeps
        // the open from blocking.
        return "trap 'exit " + std::to_string(status) + "' " + signal + "\nkill -" + signal +
               " $PPID\nread -r -t 60 _ <> \"$WAIT_FIFO\"\n";
    };
    // The answer is 130 and interrupted for each signal, whatever status the script itself ended
    // with.
    const std::vector<Case> cases = {
        {"terminated before the swap: passed on, nothing changed", forwarded("TERM", 143), 130, "interrupted",
         ""},
        {"hung up before the swap: passed on, nothing changed", forwarded("HUP", 129), 130, "interrupted",
         ""},
        {"interrupted before the swap: passed on, nothing changed", forwarded("INT", 130), 130, "interrupted",
         ""},
        // An interrupt from the terminal reaches the whole process group, the script as well.
        {"interrupted with the script: nothing changed", "kill -INT $PPID\nexit 130\n", 130, "interrupted",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        fs::create_directories(m.tmp / "logs");
        const auto fifo = m.tmp / "wait";
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        // The variable comes first because the lines after it use it. The real script follows
        // unchanged, so an install that is not stopped would run to its end and the outcome would
        // differ.
        const std::string script =
            "WAIT_FIFO='" + fifo.string() + "'\n" + c.first + std::string(Installer::Scripts::install);
        auto machine = m.machine(true);
        machine.installer.installScript = script;
        const auto answer = Machine::invoke(machine, {"install", "--json"});
        EXPECT_EQ(answer.code, c.code) << answer.said();
        EXPECT_EQ(answer.json["outcome"], c.outcome) << answer.said();
        const auto place = m.systemExtensions / "co.plim.panel";
        EXPECT_EQ(c.marker.empty() ? !fs::exists(place) : PlimTest::panelMarker(place) == c.marker, true);
        std::ifstream log(m.tmp / "logs/Library/Logs/Plim Panel Installer/install.log");
        std::string line;
        std::string last;
        // The log gains a line for each run, so the last one is that of the run just made.
        while (std::getline(log, line)) {
            last = line;
        }
        ASSERT_FALSE(last.empty()) << "the run is logged";
        EXPECT_EQ(Json::parse(last)["outcome"], c.outcome);
        // An interrupted install must also take its hidden work folder away.
        EXPECT_TRUE(Installer::workFolders(m.systemExtensions).empty());
        // Nothing was left running: the next run finds the folder as the first left it.
        machine.installer.installScript = Installer::Scripts::install;
        // The same machine with the real script again: a process or a lock left from the
        // interrupted run would keep this one from succeeding.
        const auto next = Machine::invoke(machine, {"install", "--json"});
        EXPECT_EQ(next.code, 0) << next.said();
        EXPECT_EQ(next.json["outcome"], "installed") << next.said();
    }
    // A log that cannot be written is said, and changes nothing else.
    Machine unlogged;
    // A file stands where a folder is needed, so the log's folder cannot be made, even by root.
    PlimTest::writeFile(unlogged.tmp / "logs/Library/Logs", "a file where the logs' folder would be");
    const auto installed = unlogged.asRoot({"install", "--json"});
    EXPECT_EQ(installed.code, 0) << installed.said();
    EXPECT_NE(installed.err.find("Couldn\u2019t add this run to the log of changes"), std::string::npos)
        << installed.said();
    // Afterwards a signal ends the process again as it would have before.
    struct sigaction now
    {
    };
    // With null for the new action, the call only reads the current one. Handling of signals set
    // up for a change has to be undone afterwards, or this process could no longer be ended in the
    // usual way.
    ASSERT_EQ(sigaction(SIGTERM, nullptr, &now), 0);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

// A small file system of its own, mounted at a folder for the test's life.
class SmallVolume
{
public:
    SmallVolume(const fs::path& at, const std::string& options) : m_at(at)
    {
        fs::create_directories(at);
        // A failed mount is kept as a flag and not reported as an error, because some environments
        // forbid it even to root; the test then skips itself.
        m_mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallVolume()
    {
        // Unmounts only what was mounted, and detaches it even if something in it is still in use.
        // An object of this class has to be declared after its Machine, so that it goes first and
        // the temporary folder can then be removed.
        if (m_mounted) {
            ::umount2(m_at.c_str(), MNT_DETACH);
        }
    }
    bool mounted() const { return m_mounted; }
    // Changes the mounted file system in place and keeps its contents. Flags of 0 make a read-only
    // one writable again, and the size in the options may differ from the first.
    bool remount(unsigned long flags, const std::string& options) const
    {
        return ::mount("tmpfs", m_at.c_str(), "tmpfs", MS_REMOUNT | flags, options.c_str()) == 0;
    }

private:
    fs::path m_at;
    bool m_mounted = false;
};

TEST(Commands, SayTheTrueCauseOfAVolumeThatCannotTakeThePanel)
{
    REQUIRE_ROOT();
    {
        SCOPED_TRACE("read-only: root never asks through the prompt");
        Machine m;
        const SmallVolume volume(m.systemExtensions, "size=4m,mode=0755");
        if (!volume.mounted()) {
            GTEST_SKIP() << "cannot mount a file system here";
        }
        // Made read-only after mounting, with ownership and mode unchanged, so the refusal can
        // come from nothing but the volume.
        ASSERT_TRUE(volume.remount(MS_RDONLY, "size=4m,mode=0755"));
        const auto machine = m.machine(true);
        EXPECT_EQ(machine.installer.elevatedRoute, Installer::Route::direct) << "root asks nobody";
        const auto refused = Machine::invoke(machine, {"install", "--json"});
        EXPECT_EQ(refused.code, 21) << refused.said();
        EXPECT_EQ(refused.json["outcome"], "readOnly");
        // The cause must be the volume's state. Speaking of missing rights would be wrong here, as
        // root cannot write to it either.
        EXPECT_NE(refused.json["message"].get<std::string>().find("read-only volume"), std::string::npos);
        EXPECT_EQ(refused.err.find("pkexec"), std::string::npos) << refused.said();
        // The fix it names: the volume read-write again.
        ASSERT_TRUE(volume.remount(0, "size=4m,mode=0755"));
        const auto installed = Machine::invoke(machine, {"install", "--json"});
        EXPECT_EQ(installed.code, 0) << installed.said();
        EXPECT_EQ(installed.json["outcome"], "installed");
    }
    {
        SCOPED_TRACE("no space: nothing is changed or left behind");
        Machine m;
        // Too small for the panel, yet large enough to be mounted and for the install to begin.
        const SmallVolume volume(m.systemExtensions, "size=12k,mode=0755");
        if (!volume.mounted()) {
            GTEST_SKIP() << "cannot mount a file system here";
        }
        const auto full = Machine::invoke(m.machine(true), {"install", "--json"});
        EXPECT_EQ(full.code, 20) << full.said();
        EXPECT_EQ(full.json["outcome"], "noSpace");
        EXPECT_NE(full.json["message"].get<std::string>().find("Free some space there"), std::string::npos);
        // Checked before the volume grows: a work folder left behind would go on taking the little
        // space there is.
        EXPECT_TRUE(Installer::workFolders(m.systemExtensions).empty());
        // The fix: room enough.
        ASSERT_TRUE(volume.remount(0, "size=4m,mode=0755"));
        const auto installed = Machine::invoke(m.machine(true), {"install", "--json"});
        EXPECT_EQ(installed.code, 0) << installed.said();
    }
}

TEST(Commands, NameThemselvesAsTheyWereStartedWhenNotFromPath)
{
    // A bare name is kept, and so is a full path without special characters. A path with spaces is
    // put in single quotes, and a quote inside it is closed, escaped and opened again. A relative
    // path is made absolute, and ./bin/../bin/ is shortened to bin/, so that the printed command
    // works from any folder.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plim-panel", "plim-panel"},
        {"/usr/local/bin/plim-panel", "/usr/local/bin/plim-panel"},
        {"/Applications/Plim Panel Installer.app/Contents/MacOS/plim-panel",
         "'/Applications/Plim Panel Installer.app/Contents/MacOS/plim-panel'"},
        {"/opt/it's/plim-panel", "'/opt/it'\\''s/plim-panel'"},
        {"./bin/../bin/plim-panel", (fs::current_path() / "bin/plim-panel").string()},
    };
    for (const auto& [argv0, named] : cases) {
        EXPECT_EQ(Cli::programName(argv0), named) << argv0;
    }
    // The fixes it prints use that name.
    Machine m;
    PlimTest::writePanel(m.systemExtensions / "co.plim.panel", {.version = "1.0", .marker = "old"});
    auto machine = m.machine(false);
    machine.program = Cli::programName("/Applications/Plim Panel Installer.app/Contents/MacOS/plim-panel");
    // Calls the unprivileged runner directly, because asUser makes a machine of its own and would
    // lose the program name set above.
    const auto run = PlimTest::runUnprivileged(
        [&] {
            return Machine::invoke(machine, {"install", "--json"}).out;
        },
        m.tmp.path());
    if (!run.output) {
        GTEST_SKIP() << "cannot run as an unprivileged user: " << run.whyNot;
    }
    const auto json = Json::parse(*run.output);
    // The older copy in the system folder is the one to update, which this user may not do. The
    // fix must quote the path, or the shell would split it at its spaces.
    EXPECT_EQ(json["exitCode"], 77) << *run.output;
    EXPECT_NE(json["message"].get<std::string>().find(
                  "sudo '/Applications/Plim Panel Installer.app/Contents/MacOS/plim-panel' install"),
              std::string::npos)
        << *run.output;
}
