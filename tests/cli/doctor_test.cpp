#include "cli/cli.h"
#include "tests/support/app_bundle.h"
#include "tests/support/json_schema.h"
#include "tests/support/panel_archive.h"
#include "tests/support/signed_panel.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>

using Cli::Json;
using namespace PlimTest;

namespace {

namespace fs = std::filesystem;

const std::string environment = R"(<ExecutionEnvironment><HostList>
  <Host Name="PPRO" Version="[23.0,99.9]"/><Host Name="AEFT" Version="[18.0,99.9]"/><Host Name="PHSP" Version="[22.0,99.9]"/>
</HostList><RequiredRuntimeList><RequiredRuntime Name="CSXS" Version="9.0"/></RequiredRuntimeList></ExecutionEnvironment>
)";

struct Answer
{
    int code = -1;
    std::string out;
    Json json;
};

// A machine of temporary folders: the user's home, the system's extensions and applications
// folders, and resources carrying a signed panel 1.2.0 that asks for Premiere Pro 23.0 or later.
class Machine
{
public:
    explicit Machine(const std::string& homeName = "home")
        : home(tmp / homeName), systemExtensions(tmp / "Library/Application Support/Adobe/CEP/extensions"),
          applications(tmp / "Applications"), resources(tmp / "resources")
    {
        fs::create_directories(home);
        fs::create_directories(systemExtensions);
        fs::create_directories(applications);
        writeSignedPanelArchive(resources / "PlimPanel.zxp",
                                {.version = "1.2.0", .environment = environment});
        writeFile(resources / "PlimPanel.version", "1.2.0\n");
    }

    fs::path userExtensions() const { return home / "Library/Application Support/Adobe/CEP/extensions"; }

    void installInUserFolder() const
    {
        writeSignedPanel(userExtensions() / "co.plim.panel",
                         {.version = "1.2.0", .environment = environment});
    }

    // Premiere Pro 2022 (22.6), too old for the panel; After Effects 2025 and Photoshop 2026 in range.
    void installApplications(const std::string& premiere = "22.6") const
    {
        makeAdobeApp(applications, "Adobe Premiere Pro 2022", "Adobe Premiere Pro 2022",
                     "com.adobe.PremierePro.22", premiere, PlistForm::binary);
        makeAdobeApp(applications, "Adobe After Effects 2025", "Adobe After Effects 2025",
                     "com.adobe.AfterEffects", "25.1");
        makeAdobeApp(home / "Applications", "Adobe Photoshop 2026", "Adobe Photoshop 2026",
                     "com.adobe.Photoshop", "27.0");
    }

    Answer run(const std::vector<std::string>& arguments) const
    {
        Cli::Machine machine;
        machine.installer.home = home;
        machine.installer.systemExtensions = systemExtensions;
        machine.installer.systemApplications = applications;
        machine.installer.resources = resources;
        machine.installer.systemLogsBase = tmp / "logs";
        machine.installerVersion = "9.9";
        machine.root = false;
        std::ostringstream out;
        std::ostringstream err;
        Answer answer;
        answer.code = Cli::run(arguments, machine, out, err);
        answer.out = out.str();
        answer.json = Json::parse(answer.out, nullptr, false);
        // Every answer asked for in JSON is one line, valid by the schema in docs/.
        if (std::find(arguments.begin(), arguments.end(), "--json") != arguments.end()) {
            const auto violation = schemaViolation("answer", answer.out);
            EXPECT_FALSE(violation) << *violation;
        }
        return answer;
    }

    TempDir tmp;
    fs::path home;
    fs::path systemExtensions;
    fs::path applications;
    fs::path resources;
};

// The checks of one kind, as "result: text".
std::vector<std::string> checks(const Json& json, const std::string& kind)
{
    std::vector<std::string> found;
    for (const auto& check : json["checks"]) {
        if (check["check"] == kind) {
            found.push_back(check["result"].get<std::string>() + ": " + check["text"].get<std::string>());
        }
    }
    return found;
}

bool saysSomewhere(const std::vector<std::string>& lines, const std::string& part)
{
    for (const auto& line : lines) {
        if (line.find(part) != std::string::npos) {
            return true;
        }
    }
    return false;
}

} // namespace

TEST(Doctor, SaysWhichApplicationWillNotShowThePanelAndWhy)
{
    Machine m;
    m.installInUserFolder();
    m.installApplications();

    const auto doctor = m.run({"doctor", "--json"});
    EXPECT_EQ(doctor.code, 0) << doctor.out << "\nthe panel appears in After Effects and Photoshop";
    EXPECT_EQ(doctor.json["outcome"], "willAppear");
    const auto hosts = checks(doctor.json, "host");
    EXPECT_EQ(
        hosts,
        (std::vector<std::string>{
            "ok: After Effects 2025 (25.1) shows this panel. (" +
                (m.applications / "Adobe After Effects 2025/Adobe After Effects 2025.app").string() + ")",
            "fails: Premiere Pro 2022 (22.6) is too old for this panel; it needs 23.0 or later. (" +
                (m.applications / "Adobe Premiere Pro 2022/Adobe Premiere Pro 2022.app").string() + ")",
            "ok: Photoshop 2026 (27.0) shows this panel. (" +
                (m.home / "Applications/Adobe Photoshop 2026/Adobe Photoshop 2026.app").string() + ")",
        }));
    for (const auto& check : doctor.json["checks"]) {
        if (check["check"] == "host" && check["result"] == "fails") {
            EXPECT_EQ(check["fix"], "Update Premiere Pro to 23.0 or later.");
        }
    }

    const auto status = m.run({"status", "--json"});
    ASSERT_EQ(status.json["hosts"].size(), 3u) << status.out;
    const auto& premiere = status.json["hosts"][1];
    EXPECT_EQ(premiere["id"], "PPRO");
    EXPECT_EQ(premiere["bundleID"], "com.adobe.PremierePro.22");
    EXPECT_EQ(premiere["version"], "22.6");
    EXPECT_EQ(premiere["cep"], 11);
    EXPECT_EQ(premiere["verdict"], "tooOld");
    EXPECT_EQ(status.json["hosts"][2]["id"], "PHSP");
    EXPECT_EQ(status.json["hosts"][2]["cep"], 12);

    const auto text = m.run({"doctor"});
    EXPECT_NE(
        text.out.find("fails: Premiere Pro 2022 (22.6) is too old for this panel; it needs 23.0 or later. ("),
        std::string::npos)
        << text.out;
    EXPECT_NE(text.out.find("Fix: Update Premiere Pro to 23.0 or later.\n"), std::string::npos) << text.out;
    const auto statusText = m.run({"status"});
    EXPECT_NE(statusText.out.find(
                  "\n  Premiere Pro 2022 (22.6) is too old for this panel; it needs 23.0 or later. \u00b7 "
                  "com.adobe.PremierePro.22 \u00b7 CEP 11 \u00b7 "),
              std::string::npos)
        << statusText.out;
}

TEST(Doctor, FindsWhatKeepsThePanelAwayWithItsFix)
{
    struct Case
    {
        std::string name;
        std::string homeName;
        std::function<void(const Machine&)> arrange;
        std::string kind;
        std::string says;
        std::string fix;
    };
    const std::vector<Case> cases = {
        {"a second copy unzipped by hand as extensions/Plim", "home",
         [](const Machine& m) { writePanel(m.userExtensions() / "Plim", {.version = "1.1.0"}); }, "otherCopy",
         "fails: Another copy of the panel (1.1.0) is at ", "Remove "},
        {"a # in the extensions folder's path", "jo#home", [](const Machine&) {}, "path",
         "fails: The user folder\u2019s path, ", "Rename the folders on the way so that no name holds a #."},
        {"no copy installed", "home",
         [](const Machine& m) { fs::remove_all(m.userExtensions() / "co.plim.panel"); }, "loads",
         "fails: Adobe\u2019s applications find no copy of the panel to load.",
         "`plim-panel install` installs it."},
        {"a damaged copy", "home",
         [](const Machine& m) { writeFile(m.userExtensions() / "co.plim.panel/index.html", "changed"); },
         "copy", "fails: The user folder (", "`plim-panel install` repairs it."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(c.homeName);
        m.installInUserFolder();
        m.installApplications("25.1");
        c.arrange(m);
        const auto doctor = m.run({"doctor", "--json"});
        EXPECT_EQ(doctor.code, 1) << doctor.out;
        EXPECT_EQ(doctor.json["outcome"], "willNotAppear");
        bool found = false;
        for (const auto& check : doctor.json["checks"]) {
            if (check["check"] == c.kind && check["result"] == "fails") {
                found = true;
                EXPECT_EQ(check["text"].get<std::string>().rfind(c.says.substr(7), 0), 0u) << check.dump();
                EXPECT_NE(check["fix"].get<std::string>().find(c.fix), std::string::npos) << check.dump();
            }
        }
        EXPECT_TRUE(found) << doctor.out;
        const auto text = m.run({"doctor"});
        EXPECT_EQ(text.code, 1);
        EXPECT_NE(text.out.find(c.says), std::string::npos) << text.out;
    }
}

TEST(Doctor, AppearsWhenEveryCheckPassesAndShowsTheLogLinesThatNameThePanel)
{
    Machine m;
    m.installInUserFolder();
    m.installApplications("25.1");
    writeFile(m.home / "Library/Logs/CSXS/CEP12-PPRO.log",
              "INFO loading com.other.panel\nERROR co.plim.panel: signature invalid\n");
    makeBundle(m.applications / "Adobe Illustrator 2025/Adobe Illustrator.app", "not a plist");

    const auto doctor = m.run({"doctor", "--json"});
    EXPECT_EQ(doctor.code, 0) << doctor.out;
    for (const auto& check : doctor.json["checks"]) {
        EXPECT_NE(check["result"], "fails") << check.dump();
    }
    EXPECT_EQ(checks(doctor.json, "log"),
              (std::vector<std::string>{"note: CEP12-PPRO.log: ERROR co.plim.panel: signature invalid"}));
    EXPECT_TRUE(
        saysSomewhere(checks(doctor.json, "host"),
                      "note: Whether Adobe Illustrator 2025 shows this panel is not known: its Info.plist is "
                      "not a property list."));

    Machine bare;
    const auto nothing = bare.run({"doctor", "--json"});
    EXPECT_EQ(nothing.code, 1);
    EXPECT_TRUE(saysSomewhere(checks(nothing.json, "host"),
                              "fails: No Premiere Pro, After Effects, Illustrator or "
                              "Photoshop is installed"))
        << nothing.out;
}

TEST(Doctor, VerifyReportsTheCarriedPanelsHostsAndRuntime)
{
    Machine m;
    const auto verify = m.run({"verify", "--json"});
    EXPECT_EQ(verify.code, 0) << verify.out;
    EXPECT_EQ(verify.json["hosts"], Json::parse(R"([{"name":"PPRO","version":"[23.0,99.9]"},)"
                                                R"({"name":"AEFT","version":"[18.0,99.9]"},)"
                                                R"({"name":"PHSP","version":"[22.0,99.9]"}])"));
    EXPECT_EQ(verify.json["requiredRuntime"], "9.0");
}

// Every shape doctor's answer takes is one the schema describes: a copy of each kind in either
// folder, no carried panel, an application that cannot be read, and a run refused before it starts.
TEST(Doctor, AnswersInTheTermsOfTheSchema)
{
    struct Case
    {
        std::string name;
        std::function<void(const Machine&)> arrange;
        std::vector<std::string> arguments;
        int code;
    };
    const std::vector<Case> cases = {
        {"a developer's link in the user folder",
         [](const Machine& m) {
             writePanel(m.home / "src/plim", {.version = "1.2.0"});
             fs::create_directories(m.userExtensions());
             fs::create_directory_symlink(m.home / "src/plim", m.userExtensions() / "co.plim.panel");
         },
         {"doctor", "--json"},
         1},
        {"another extension's folder in the panel's place",
         [](const Machine& m) {
             writePanel(m.userExtensions() / "co.plim.panel",
                        {.bundleID = "com.example.other", .version = "2.0"});
         },
         {"doctor", "--json"},
         1},
        {"copies in both folders, the system's older",
         [](const Machine& m) {
             m.installInUserFolder();
             writeSignedPanel(m.systemExtensions / "co.plim.panel", {.version = "1.0.0"});
         },
         {"doctor", "--json"},
         0},
        {"no carried panel",
         [](const Machine& m) {
             m.installInUserFolder();
             fs::remove(m.resources / "PlimPanel.zxp");
         },
         {"doctor", "--json"},
         0},
        {"an application that cannot be read",
         [](const Machine& m) {
             m.installInUserFolder();
             makeBundle(m.applications / "Adobe Photoshop 2025/Adobe Photoshop 2025.app", "not a plist");
         },
         {"doctor", "--json"},
         0},
        {"for another user, not as root",
         [](const Machine&) {},
         {"doctor", "--user", "someone", "--json"},
         64},
        {"an unknown option", [](const Machine&) {}, {"doctor", "--everything", "--json"}, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.installApplications("25.1");
        c.arrange(m);
        const auto doctor = m.run(c.arguments);
        EXPECT_EQ(doctor.code, c.code) << doctor.out;
        EXPECT_FALSE(doctor.json.is_discarded()) << doctor.out;
    }
}
