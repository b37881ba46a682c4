#include "installer/health.h"
#include "installer/plim_panel_installer.h"
#include "installer/signature_verifier.h"
#include "installer/verifier.h"
#include "platform/process.h"
#include "rules/failure.h"
#include "tests/support/panel_archive.h"
#include "tests/support/signed_panel.h"
#include "tests/support/temp_dir.h"
#include "tests/support/verifier_stand_in.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string digest(64, 'a');

// A report as `plim-panel verify --json` writes it, on the path it was given ($3).
std::string report(const std::string& kind, int exitCode, const std::string& signature,
                   const std::string& extra = "")
{
    return "printf '%s' '{\"schema\":1,\"command\":\"verify\",\"outcome\":\"x\",\"exitCode\":" +
           std::to_string(exitCode) + ",\"path\":\"'\"$3\"'\",\"kind\":\"" + kind +
           "\",\"signature\":" + signature + extra + "}'\nexit " + std::to_string(exitCode) + "\n";
}

const std::string valid =
    R"({"result":"valid","valid":true,"text":"t","signer":"CN=Plim",)"
    R"("certificateEnds":"2031-04-05T06:07:08Z","certificateBegins":"2021-04-05T06:07:08Z","signedAt":null,)"
    R"("file":null,"reason":null})";
const std::string changed =
    R"({"result":"fileChanged","valid":false,"text":"t","signer":null,"file":"CSXS/manifest.xml"})";

TEST(ChildVerifier, TakesOnlyAWellFormedReportAndElseCallsTheArchiveDamaged)
{
    using Signature::Malformed;
    struct Case
    {
        const char* name;
        std::string body;
        Signature::Verdict verdict; // Malformed stands for any Malformed
        std::string sha256;
    };
    const Signature::Valid signedValid{
        "CN=Plim", std::chrono::sys_days{std::chrono::year{2021} / 4 / 5} + 6h + 7min + 8s,
        std::chrono::sys_days{std::chrono::year{2031} / 4 / 5} + 6h + 7min + 8s};
    const Case cases[] = {
        {"a valid archive and its digest", report("archive", 0, valid, ",\"sha256\":\"" + digest + "\""),
         signedValid, digest},
        {"a file changed", report("archive", 65, changed, ",\"sha256\":\"" + digest + "\""),
         Signature::FileChanged{"CSXS/manifest.xml"}, digest},
        {"a valid archive without its digest", report("archive", 0, valid, ",\"sha256\":null"), Malformed{},
         ""},
        {"a digest that is not one", report("archive", 0, valid, ",\"sha256\":\"ABC\""), Malformed{}, ""},
        {"no digest key at all", report("archive", 0, valid), Malformed{}, ""},
        {"a crash", "kill -SEGV $$\n", Malformed{}, ""},
        {"a hang past the limit", "exec sleep 30\n", Malformed{}, ""},
        {"garbage", "echo 'Segmentation fault'\nexit 0\n", Malformed{}, ""},
        {"nothing said", "exit 0\n", Malformed{}, ""},
        {"valid, said with the failure's status",
         report("archive", 65, valid, ",\"sha256\":\"" + digest + "\""), Malformed{}, ""},
        {"a report on a folder", report("folder", 0, valid, ",\"sha256\":\"" + digest + "\""), Malformed{},
         ""},
        {"an unknown result",
         report("archive", 65, R"({"result":"fine","valid":false})", ",\"sha256\":\"" + digest + "\""),
         Malformed{}, ""},
        {"valid with no signer",
         report("archive", 0, R"({"result":"valid","valid":true,"certificateEnds":"2031-04-05T06:07:08Z"})",
                ",\"sha256\":\"" + digest + "\""),
         Malformed{}, ""},
        {"valid without the certificate's start",
         report(
             "archive", 0,
             R"({"result":"valid","valid":true,"signer":"CN=Plim","certificateEnds":"2031-04-05T06:07:08Z","signedAt":null})",
             ",\"sha256\":\"" + digest + "\""),
         Malformed{}, ""},
        {"valid with the certificate's start null",
         report(
             "archive", 0,
             R"({"result":"valid","valid":true,"signer":"CN=Plim","certificateEnds":"2031-04-05T06:07:08Z","certificateBegins":null,"signedAt":null})",
             ",\"sha256\":\"" + digest + "\""),
         Malformed{}, ""},
        {"a start that is no time",
         report(
             "archive", 0,
             R"({"result":"valid","valid":true,"signer":"CN=Plim","certificateEnds":"2031-04-05T06:07:08Z","certificateBegins":"2021-04-05 06:07:08","signedAt":null})",
             ",\"sha256\":\"" + digest + "\""),
         Malformed{}, ""},
        {"a time that is no time",
         report(
             "archive", 0,
             R"({"result":"valid","valid":true,"signer":"CN=Plim","certificateEnds":"2031-02-30T06:07:08Z","certificateBegins":"2021-04-05T06:07:08Z","signedAt":null})",
             ",\"sha256\":\"" + digest + "\""),
         Malformed{}, ""},
        {"another status", "echo '{}'\nexit 70\n", Malformed{}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PlimTest::VerifierStandIn standIn(c.body);
        const auto verifier = Installer::childVerifier(standIn.program(), 500ms);
        const auto answer = verifier->verifyArchive("/carried/PlimPanel.zxp");
        if (std::holds_alternative<Malformed>(c.verdict)) {
            EXPECT_TRUE(std::holds_alternative<Malformed>(answer.verdict))
                << Signature::describe(answer.verdict);
        } else {
            EXPECT_EQ(answer.verdict, c.verdict);
        }
        EXPECT_EQ(answer.sha256, c.sha256);
    }
}

TEST(ChildVerifier, ReadsAFoldersVerdictWithoutADigest)
{
    const PlimTest::VerifierStandIn standIn(report("folder", 65, changed));
    EXPECT_EQ(Installer::childVerifier(standIn.program())->verifyFolder("/installed/co.plim.panel"),
              Signature::Verdict(Signature::FileChanged{"CSXS/manifest.xml"}));
}

TEST(ChildVerifier, CallsEverythingDamagedWithoutAProgram)
{
    for (const std::optional<fs::path>& program :
         {std::optional<fs::path>(), std::optional<fs::path>("/nonexistent")}) {
        const auto verifier = Installer::childVerifier(program);
        EXPECT_TRUE(std::holds_alternative<Signature::Malformed>(verifier->verifyFolder("/x")));
        EXPECT_TRUE(std::holds_alternative<Signature::Malformed>(verifier->verifyArchive("/x.zxp").verdict));
    }
}

// The built command line as the child, over installed copies: its report reads back as the verdict
// the same check makes in this process.
TEST(ChildVerifier, AgreesWithTheCheckInThisProcessOnInstalledCopies)
{
    PlimTest::TempDir tmp;
    const auto sound = tmp / "sound/co.plim.panel";
    PlimTest::writeSignedPanel(sound);
    const auto finder = tmp / "finder/co.plim.panel";
    PlimTest::writeSignedPanel(finder);
    PlimTest::writeFile(finder / "CSXS/.DS_Store", "Bud1");
    const auto changedCopy = tmp / "changed/co.plim.panel";
    PlimTest::writeSignedPanel(changedCopy);
    PlimTest::writeFile(changedCopy / "index.html", "changed");

    const auto child = Installer::childVerifier(fs::path(PLIM_CLI_PROGRAM));
    const auto inProcess = Installer::signatureVerifier();
    for (const auto& folder : {sound, finder, changedCopy}) {
        SCOPED_TRACE(folder.string());
        EXPECT_EQ(child->verifyFolder(folder), inProcess->verifyFolder(folder));
    }
    EXPECT_TRUE(Signature::isValid(child->verifyFolder(sound)));
    EXPECT_TRUE(Installer::isFinderFile(child->verifyFolder(finder)));
    EXPECT_EQ(Installer::namedFile(child->verifyFolder(changedCopy)), "index.html");

    // A published package, time-stamped: the certificate's dates come back to the second.
    const auto published = fs::path(PLIM_TEST_DATA) / "real-panels/bodymovin-2015.zxp";
    const auto stamped = child->verifyArchive(published);
    EXPECT_EQ(stamped.verdict, inProcess->verifyArchive(published).verdict);
    const auto* valid = std::get_if<Signature::Valid>(&stamped.verdict);
    ASSERT_NE(valid, nullptr) << Signature::describe(stamped.verdict);
    EXPECT_EQ(valid->certificateBegins, std::chrono::sys_days{std::chrono::year{2015} / 8 / 10} + 8min + 27s);
    EXPECT_EQ(valid->certificateEnds, std::chrono::sys_days{std::chrono::year{2026} / 10 / 27} + 8min + 27s);
}

TEST(ChildVerifier, GivesTheUnpackedSizeSoTheWindowsInstallChecksTheFreeSpaceFirst)
{
    PlimTest::TempDir tmp;
    const auto resources = tmp / "resources";
    PlimTest::writeSignedPanelArchive(resources / "PlimPanel.zxp", {.version = "1.2.0"});
    PlimTest::writeFile(resources / "PlimPanel.version", "1.2.0\n");
    const auto child = Installer::childVerifier(fs::path(PLIM_CLI_PROGRAM));
    const auto checked = child->verifyArchive(resources / "PlimPanel.zxp");
    ASSERT_TRUE(Signature::isValid(checked.verdict)) << Signature::describe(checked.verdict);
    EXPECT_GT(checked.unpackedBytes, 0u);
    EXPECT_EQ(checked.unpackedBytes,
              Installer::signatureVerifier()->verifyArchive(resources / "PlimPanel.zxp").unpackedBytes);

    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to mount a small volume";
    }
    const auto extensions = tmp / "small";
    fs::create_directories(extensions);
    if (::mount("tmpfs", extensions.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
        GTEST_SKIP() << "cannot mount a file system here";
    }
    // Room for less than the archive declares.
    {
        std::ofstream filler(extensions / "filler", std::ios::binary);
        const std::string block(1024, 'x');
        while (filler.write(block.data(), block.size())) {
        }
    }
    fs::resize_file(extensions / "filler", fs::file_size(extensions / "filler") - 4 * 1024);
    class NoScript final : public Platform::ProcessRunner
    {
    public:
        mutable int started = 0;
        Platform::ProcessResult run(const fs::path&, const std::vector<std::string>&) const override
        {
            ++started;
            return {0, ""};
        }
    };
    const auto runner = std::make_shared<NoScript>();
    const PlimPanelInstaller installer{.resources = resources, .processRunner = runner, .verifier = child};
    try {
        installer.install({extensions, false}, "1.2.0", checked);
        ADD_FAILURE() << "installed without the room to unpack";
    } catch (const PlimPanel::Failure& failure) {
        EXPECT_EQ(failure.outcome(), PlimPanel::Outcome::noSpace) << failure.what();
    }
    EXPECT_EQ(runner->started, 0) << "the script started";
    ::umount2(extensions.c_str(), MNT_DETACH);
}

} // namespace

namespace {

TEST(CopyHealth, SaysWhoseFileFindersIs)
{
    const std::string finder = Installer::describeCopy(Signature::FileUnlisted{"CSXS/.DS_Store"});
    EXPECT_NE(finder.find("CSXS/.DS_Store"), std::string::npos) << finder;
    EXPECT_NE(finder.find("Finder writes .DS_Store"), std::string::npos) << finder;
    const std::string other = Installer::describeCopy(Signature::FileUnlisted{"notes.txt"});
    EXPECT_EQ(other.find("Finder"), std::string::npos) << other;
    EXPECT_EQ(Installer::namedFile(Signature::SignatureWrong{}), std::nullopt);
}

} // namespace
