#include "cli/cli.h"
#include "cli/text_printer.h"
#include "signature/signing.h"
#include "tests/support/panel_archive.h"
#include "tests/support/signed_panel.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>

using Cli::Json;
using PlimTest::PanelContents;
using PlimTest::TempDir;

namespace {

namespace fs = std::filesystem;

const fs::path cep = "Library/Application Support/Adobe/CEP/extensions";

struct Answer
{
    int code = -1;
    std::string out;
    std::string err;
    Json json; // stdout parsed, when it was asked for JSON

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
        fs::create_directories(callerHome);
        fs::create_directories(namedHome);
        fs::create_directories(systemExtensions);
        fs::create_directories(resources);
        PlimTest::writeSignedPanelArchive(resources / "PlimPanel.zxp",
                                          {.version = "1.2.0", .marker = "carried"});
        PlimTest::writeFile(resources / "PlimPanel.version", "1.2.0\n");
        if (geteuid() == 0) {
            giveToUser(callerHome);
            giveToUser(namedHome);
        }
    }

    // What the test wrote in the caller's home becomes the caller's, as when root runs the tests.
    void handOver() const
    {
        if (geteuid() != 0) {
            return;
        }
        for (const auto& item : fs::recursive_directory_iterator(callerHome)) {
            ASSERT_EQ(lchown(item.path().c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup),
                      0);
        }
    }

    static void giveToUser(const fs::path& folder)
    {
        ASSERT_EQ(chown(folder.c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
    }

    Cli::Machine machine(bool root) const
    {
        Cli::Machine machine;
        machine.installer.home = callerHome;
        machine.installer.systemExtensions = systemExtensions;
        machine.installer.resources = resources;
        machine.installerVersion = "9.9";
        machine.root = root;
        machine.findUser = [this](const std::string& name) -> std::optional<Platform::UserAccount> {
            if (name == "plim") {
                return Platform::UserAccount{"nobody", PlimTest::unprivilegedUser,
                                             PlimTest::unprivilegedGroup, namedHome};
            }
            if (name == "root") {
                return Platform::UserAccount{"root", 0, 0, "/root"};
            }
            return std::nullopt;
        };
        machine.verify = verify;
        return machine;
    }

    static Answer invoke(const Cli::Machine& machine, const std::vector<std::string>& arguments)
    {
        std::ostringstream out;
        std::ostringstream err;
        Answer answer;
        answer.code = Cli::run(arguments, machine, out, err);
        answer.out = out.str();
        answer.err = err.str();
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
        const auto run = PlimTest::runUnprivileged(
            [&] {
                const auto answer = invoke(machine(false), arguments);
                return Json{{"code", answer.code}, {"out", answer.out}, {"err", answer.err}}.dump();
            },
            tmp.path());
        if (!run.output) {
            return std::nullopt;
        }
        const auto reply = Json::parse(*run.output);
        Answer answer;
        answer.code = reply["code"].get<int>();
        answer.out = reply["out"].get<std::string>();
        answer.err = reply["err"].get<std::string>();
        answer.json = Json::parse(answer.out, nullptr, false);
        return answer;
    }

    TempDir tmp;
    fs::path callerHome = tmp / "caller";
    fs::path namedHome = tmp / "named";
    fs::path userExtensions = callerHome / cep;
    fs::path namedExtensions = namedHome / cep;
    fs::path systemExtensions = tmp / "system" / cep;
    fs::path resources = tmp / "resources";
    Cli::Verifier verify = [](const fs::path&) { return std::optional<Signature::ArchiveVerification>(); };
};

// The folder a user's process wrote as that user.
void writeUserPanel(const fs::path& place, const PanelContents& contents)
{
    PlimTest::writePanel(place, contents);
}

std::optional<std::string> marker(const fs::path& extensions)
{
    return PlimTest::panelMarker(extensions / "co.plim.panel");
}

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
    explicit FixedRunner(std::optional<Platform::ProcessResult> result) : m_result(std::move(result)) {}
    Platform::ProcessResult run(const fs::path& executable, const std::vector<std::string>&) const override
    {
        if (!m_result) {
            throw std::system_error(ENOENT, std::generic_category(), "cannot start " + executable.string());
        }
        return *m_result;
    }

private:
    std::optional<Platform::ProcessResult> m_result;
};

#define REQUIRE_ROOT()                                                                                       \
    if (geteuid() != 0) {                                                                                    \
        GTEST_SKIP() << "needs root, to act for other users";                                                \
    }

} // namespace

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
    const auto lockSystem = [](Machine& m) {
        fs::permissions(m.systemExtensions, fs::perms::owner_read | fs::perms::owner_exec |
                                                fs::perms::group_read | fs::perms::group_exec |
                                                fs::perms::others_read | fs::perms::others_exec);
    };
    const auto userPanel = [](std::string version, std::string mark) {
        return [=](Machine& m) {
            writeUserPanel(m.userExtensions / "co.plim.panel", {.version = version, .marker = mark});
        };
    };
    const auto userLink = [](Machine& m) {
        fs::create_directories(m.userExtensions);
        fs::create_directory_symlink(m.tmp / "dev", m.userExtensions / "co.plim.panel");
    };
    const auto userForeign = [](Machine& m) {
        writeUserPanel(m.userExtensions / "co.plim.panel",
                       {.bundleID = "com.other.panel", .marker = "foreign"});
    };
    const auto lockHome = [](Machine& m) {
        fs::permissions(m.callerHome, fs::perms::owner_read | fs::perms::owner_exec);
    };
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
        {"verify a relative path", {}, {"verify", "panel.zxp", "--json"}, 64, "usageError", std::nullopt},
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
        m.handOver();
        const auto answer = m.asUser(c.arguments);
        if (!answer) {
            GTEST_SKIP() << "cannot run as an unprivileged user here";
        }
        EXPECT_EQ(answer->code, c.code) << answer->said();
        const auto command =
            c.outcome == "usageError" && c.arguments[0] == "reinstall" ? Json(nullptr) : Json(c.arguments[0]);
        ASSERT_TRUE(answer->json.is_object()) << answer->said();
        EXPECT_EQ(answer->json["command"], command);
        EXPECT_EQ(answer->json["outcome"], c.outcome) << answer->said();
        EXPECT_EQ(answer->json["exitCode"], c.code);
        EXPECT_EQ(marker(m.userExtensions), c.userMarker);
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
    EXPECT_FALSE(status->json.is_object()) << "text, not JSON, without --json";
    EXPECT_NE(status->out.find("Update available\nInstalled: 1.0 \u00b7 Included: 1.2.0."), std::string::npos)
        << status->out;
    EXPECT_NE(status->out.find("User folder: " + m.userExtensions.string()), std::string::npos)
        << status->out;

    const auto usage = m.asUser({"install", "--user"});
    ASSERT_TRUE(usage);
    EXPECT_EQ(usage->code, 64);
    EXPECT_EQ(usage->out, "");
    EXPECT_NE(usage->err.find("Usage: plim-panel install"), std::string::npos) << usage->err;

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
    EXPECT_EQ(json["wouldChange"], true);
    EXPECT_EQ(json["target"]["extensions"], m.userExtensions.string());
    EXPECT_EQ(json["target"]["needsAdministrator"], false);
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
        const auto now = fs::file_time_type::clock::now();
        fs::last_write_time(m.systemExtensions / "co.plim.panel/CSXS/manifest.xml", now - 3600s);
        fs::last_write_time(m.userExtensions / "co.plim.panel/CSXS/manifest.xml",
                            now - 3600s + c.userNewerBy);
        const auto answer = m.asUser({"status", "--json"});
        ASSERT_TRUE(answer);
        ASSERT_TRUE(answer->json.is_object()) << answer->said();
        EXPECT_EQ(answer->json["loads"]["scope"], c.loads) << answer->said();
        EXPECT_EQ(answer->json["loadsActedOnCopy"], c.actedOn);
        EXPECT_EQ(answer->json["loadNote"].is_string(), !c.actedOn);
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
    fs::resize_file(m.tmp / "dev/CSXS/manifest.xml", std::uintmax_t{16} << 30);
    fs::create_directories(m.userExtensions);
    fs::create_directory_symlink(m.tmp / "dev", m.userExtensions / "co.plim.panel");
    m.handOver();
    const auto answer = m.asUser({"status", "--json"});
    ASSERT_TRUE(answer);
    expectOneObject(*answer, "status", "developerCopy");
    EXPECT_EQ(answer->code, 0);
    EXPECT_EQ(answer->json["folders"][0]["entry"], "link");
    EXPECT_TRUE(answer->json["folders"][0]["version"].is_null());
    EXPECT_TRUE(answer->json["loads"].is_null());
}

TEST(Commands, VerifyUsesTheSignatureCheck)
{
    Machine m;
    writeUserPanel(m.userExtensions / "co.plim.panel", {.version = "1.2.0"});
    // Without a signature check in the build, verify says so and status leaves the field empty.
    const auto unchecked = Machine::invoke(m.machine(false), {"verify", "--json"});
    expectOneObject(unchecked, "verify", "failed");
    EXPECT_EQ(unchecked.code, 70);

    m.verify = [&](const fs::path& path) -> std::optional<Signature::ArchiveVerification> {
        if (path == m.resources / "PlimPanel.zxp") {
            return Signature::ArchiveVerification{Signature::FileChanged{"index.html"}, {}};
        }
        return Signature::ArchiveVerification{
            Signature::Valid{"CN=Plim",
                             std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now())},
            {}};
    };
    const auto carried = Machine::invoke(m.machine(false), {"verify", "--json"});
    expectOneObject(carried, "verify", "notValid");
    EXPECT_EQ(carried.code, 65);
    EXPECT_EQ(carried.json["kind"], "archive");
    EXPECT_EQ(carried.json["signature"]["result"], "fileChanged");

    const auto folder = Machine::invoke(m.machine(false),
                                        {"verify", (m.userExtensions / "co.plim.panel").string(), "--json"});
    expectOneObject(folder, "verify", "valid");
    EXPECT_EQ(folder.json["kind"], "folder");

    const auto status = Machine::invoke(m.machine(false), {"status", "--json"});
    EXPECT_EQ(status.json["folders"][0]["signature"]["result"], "valid") << status.said();

    // A carried archive whose signature does not hold is never installed.
    fs::remove_all(m.userExtensions / "co.plim.panel");
    writeUserPanel(m.userExtensions / "co.plim.panel", {.version = "1.0", .marker = "old"});
    PlimTest::damageOneByte(m.resources / "PlimPanel.zxp");
    const auto install = Machine::invoke(m.machine(false), {"install", "--json"});
    expectOneObject(install, "install", "damagedArchive");
    EXPECT_EQ(install.code, 65);
    EXPECT_EQ(install.json["signature"]["result"], "fileChanged") << install.said();
    EXPECT_EQ(marker(m.userExtensions), "old");
}

TEST(Commands, RootWorksInTheSystemFolderByDefault)
{
    REQUIRE_ROOT();
    Machine m;
    writeUserPanel(m.userExtensions / "co.plim.panel", {.version = "1.0", .marker = "caller"});
    const auto status = m.asRoot({"status", "--json"});
    expectOneObject(status, "status", "install");
    ASSERT_EQ(status.json["folders"].size(), 1u) << "root's own home is not looked at";
    EXPECT_EQ(status.json["folders"][0]["scope"], "system");
    EXPECT_EQ(status.json["target"]["extensions"], m.systemExtensions.string());

    for (const auto& arguments : {std::vector<std::string>{"install", "--json"},
                                  std::vector<std::string>{"install", "--system", "--json"}}) {
        const auto install = m.asRoot(arguments);
        EXPECT_EQ(install.code, 0) << install.said();
        EXPECT_EQ(marker(m.systemExtensions), "carried");
    }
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
        PlimTest::writePanel(m.systemExtensions / "co.plim.panel", {.version = "1.0", .marker = "kept"});
        const auto refused = m.asRoot(arguments);
        expectOneObject(refused, arguments[0], "failed");
        EXPECT_EQ(refused.code, 70);
        EXPECT_NE(refused.json["errorText"].get<std::string>().find("another user can change"),
                  std::string::npos)
            << refused.said();
        EXPECT_EQ(marker(m.systemExtensions), "kept");
    }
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
    const auto install = m.asRoot({"install", "--user", "plim", "--json"});
    expectOneObject(install, "install", "installed");
    EXPECT_EQ(install.json["user"], "plim");
    EXPECT_EQ(marker(m.namedExtensions), "carried");
    EXPECT_FALSE(marker(m.systemExtensions));
    // The folders made on the way and the copy belong to the user.
    for (const auto& path : {m.namedHome / "Library", m.namedExtensions, m.namedExtensions / "co.plim.panel",
                             m.namedExtensions / "co.plim.panel/CSXS/manifest.xml"}) {
        struct stat info
        {
        };
        ASSERT_EQ(lstat(path.c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_uid, PlimTest::unprivilegedUser) << path;
    }

    const auto status = m.asRoot({"status", "--user", "plim", "--json"});
    expectOneObject(status, "status", "current");
    EXPECT_EQ(status.json["folders"].size(), 2u) << "what the window would show that user";

    const auto remove = m.asRoot({"remove", "--user", "plim", "--json"});
    expectOneObject(remove, "remove", "removed");
    EXPECT_FALSE(fs::exists(m.namedExtensions / "co.plim.panel"));

    const auto unknown = m.asRoot({"install", "--user", "nosuchuser", "--json"});
    expectOneObject(unknown, "install", "unknownUser");
    EXPECT_EQ(unknown.code, 67);

    const auto nobody = m.asRoot({"remove", "--user", "", "--json"});
    expectOneObject(nobody, "remove", "unknownUser");
    EXPECT_EQ(nobody.code, 67);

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
        fs::create_directories(rootOnly);
        PlimTest::writePanel(rootOnly / cep / "co.plim.panel", {.version = "1.0", .marker = "root's"});
        PlimTest::writePanel(rootOnly / "co.plim.panel", {.version = "1.0", .marker = "root's"});
        fs::create_directories((m.namedHome / c.linkAt).parent_path());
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
    m.handOver();
    // A folder inside the copy that another account owns: the user cannot delete what it holds.
    PlimTest::writeFile(place / "locked/file.js", "root's");
    const auto answer = m.asUser({"remove", "--json"});
    ASSERT_TRUE(answer);
    expectOneObject(*answer, "remove", "removed");
    EXPECT_EQ(answer->code, 0);
    EXPECT_EQ(answer->json["leftover"], true);
    EXPECT_FALSE(fs::exists(place)) << "no half panel left in place";
    EXPECT_TRUE(hasHiddenWorkFolder(m.userExtensions));
}

TEST(Commands, ReportAFailingStepAndLoseNothing)
{
    struct Case
    {
        std::string name;
        std::vector<std::string> arguments;
        std::optional<Platform::ProcessResult> step; // what the script answers; nothing: it cannot start
        int code;
        std::string outcome;
        Json oldCopyInPlace;
        std::string errorText;
    };
    const std::vector<Case> cases = {
        {"the swap fails", {"install", "--json"}, Platform::ProcessResult{5, ""}, 73, "swapFailed", true, ""},
        {"the install script cannot start",
         {"install", "--json"},
         std::nullopt,
         70,
         "failed",
         nullptr,
         "cannot start /bin/bash"},
        {"the install script fails",
         {"install", "--json"},
         Platform::ProcessResult{1, "mktemp: no space"},
         70,
         "failed",
         nullptr,
         "mktemp: no space"},
        {"the removal cannot move the folder aside",
         {"remove", "--json"},
         Platform::ProcessResult{5, ""},
         70,
         "failed",
         nullptr,
         "error 5"},
        {"the removal fails",
         {"remove", "--json"},
         Platform::ProcessResult{1, "mv: busy"},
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
        machine.installer.processRunner = std::make_shared<FixedRunner>(c.step);
        const auto answer = Machine::invoke(machine, c.arguments);
        expectOneObject(answer, c.arguments[0], c.outcome);
        EXPECT_EQ(answer.code, c.code);
        if (c.arguments[0] == "install") {
            EXPECT_EQ(answer.json["oldCopyInPlace"], c.oldCopyInPlace);
        }
        if (!c.errorText.empty()) {
            EXPECT_NE(answer.json["errorText"].get<std::string>().find(c.errorText), std::string::npos)
                << answer.said();
            EXPECT_NE(answer.err.find("plim-panel: "), std::string::npos) << "said on standard error too";
        }
        EXPECT_EQ(marker(m.userExtensions), "old");
    }
}

TEST(Commands, CheckSignaturesOfInstalledCopiesAndArchives)
{
    const auto identity =
        Signature::makeIdentity({.commonName = "Plim test signer",
                                 .validFrom = std::chrono::floor<std::chrono::seconds>(
                                     std::chrono::system_clock::now() - std::chrono::hours(24)),
                                 .validUntil = std::chrono::floor<std::chrono::seconds>(
                                     std::chrono::system_clock::now() + std::chrono::hours(24)),
                                 .keyBits = 1024});
    ASSERT_TRUE(std::holds_alternative<Signature::Identity>(identity));
    Machine m;
    m.verify = Cli::defaultVerifier();
    const auto place = m.userExtensions / "co.plim.panel";
    PlimTest::writePanel(place, {.version = "1.2.0"});
    const auto files = Signature::readPanelFolder(place);
    ASSERT_TRUE(std::holds_alternative<std::vector<Signature::PanelFile>>(files));
    const auto& panelFiles = std::get<std::vector<Signature::PanelFile>>(files);
    const auto xml = Signature::signaturesXml(panelFiles, std::get<Signature::Identity>(identity));
    ASSERT_TRUE(std::holds_alternative<std::string>(xml));
    PlimTest::writeFile(place / "META-INF/signatures.xml", std::get<std::string>(xml));
    ASSERT_FALSE(Signature::writeSignedArchive(panelFiles, std::get<Signature::Identity>(identity),
                                               m.tmp / "signed.zxp"));

    const auto status = Machine::invoke(m.machine(false), {"status", "--json"});
    const auto& signature = status.json["folders"][0]["signature"];
    EXPECT_EQ(signature["result"], "valid") << status.said();
    EXPECT_EQ(signature["valid"], true);
    EXPECT_NE(signature["signer"].get<std::string>().find("Plim test signer"), std::string::npos);

    const auto archive =
        Machine::invoke(m.machine(false), {"verify", (m.tmp / "signed.zxp").string(), "--json"});
    expectOneObject(archive, "verify", "valid");
    EXPECT_EQ(archive.code, 0);
    EXPECT_EQ(archive.json["kind"], "archive");

    PlimTest::writeFile(place / "index.html", "changed");
    const auto changed = Machine::invoke(m.machine(false), {"verify", place.string(), "--json"});
    expectOneObject(changed, "verify", "notValid");
    EXPECT_EQ(changed.code, 65);
    EXPECT_EQ(changed.json["signature"]["result"], "fileChanged");
    EXPECT_EQ(changed.json["signature"]["file"], "index.html");
    const auto text = Machine::invoke(m.machine(false), {"status"});
    EXPECT_NE(text.out.find("signature: "), std::string::npos) << text.out;
}

namespace {

TEST(TextOutput, WritesOutControlCharacters)
{
    // A link target a user chose, holding ESC and BEL, reaches the terminal written out.
    Cli::StatusReport report;
    Cli::FolderReport folder;
    folder.extensions = "/Users/u/Library/Application Support/Adobe/CEP/extensions";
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
    EXPECT_EQ(Cli::escapedControls("line\n\ttab \u00b7 \\e"), "line\n\ttab \u00b7 \\e");
}

} // namespace
