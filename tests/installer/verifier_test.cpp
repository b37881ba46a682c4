/*
 * Checks how a panel's signature is verified by a child process and how its JSON report becomes a
 * verdict. The first tests feed the parser shell scripts that print chosen reports; later ones run
 * the built command line and compare its answers with the check made in this process. Others swap
 * folders, move a descriptor's offset or set environment variables, to pin that the child judges
 * what was opened and starts clean of its caller. The fixture's tests need root and cover the walk
 * that opens a panel before a child checks it. The last test covers how verdicts are put into
 * words.
 */
#include "installer/health.h"
#include "installer/install_command.h"
#include "installer/plim_panel_installer.h"
#include "installer/signature_verifier.h"
#include "installer/verifier.h"
#include "installer/verify_report.h"
#include "platform/bounded_process.h"
#include "platform/file_descriptor.h"
#include "platform/process.h"
#include "rules/failure.h"
#include "signature/sha256.h"
#include "tests/support/panel_archive.h"
#include "tests/support/signed_panel.h"
#include "tests/support/temp_dir.h"
#include "tests/support/verifier_stand_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Has the length and alphabet of a SHA-256 in hex. The scripts read no file, so a test that gets
// this value back shows that it came from the report.
const std::string digest(64, 'a');

// A report as `plim-panel verify --json` writes it, on the path it was given ($3).
std::string report(const std::string& kind, int exitCode, const std::string& signature,
                   const std::string& extra = "")
{
    // The single-quoted JSON is closed around "$3" so that the shell puts in the path it was
    // called with, then opened again. The exit code goes both into the JSON and into the script's
    // own status, so the two agree. What is passed as extra must bring its own leading comma, as
    // it lands right after the signature object.
    return "printf '%s' '{\"schema\":1,\"command\":\"verify\",\"outcome\":\"x\",\"exitCode\":" +
           std::to_string(exitCode) + ",\"path\":\"'\"$3\"'\",\"kind\":\"" + kind +
           "\",\"signature\":" + signature + extra + "}'\nexit " + std::to_string(exitCode) + "\n";
}

// The two certificate times must stay equal to those in signedValid below, which the parsed
// verdict is compared with.
const std::string valid =
    R"({"result":"valid","valid":true,"text":"t","signer":"CN=Plim",)"
    R"("certificateEnds":"2031-04-05T06:07:08Z","certificateBegins":"2021-04-05T06:07:08Z","signedAt":null,)"
    R"("file":null,"reason":null})";
// Goes with exit code 65 in the reports below, as valid goes with 0.
const std::string changed =
    R"({"result":"fileChanged","valid":false,"text":"t","signer":null,"file":"CSXS/manifest.xml"})";

// One script per row stands in for the child. A row passes only if both the verdict and the digest
// come out as listed.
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
    // The start of the certificate comes before its end here, while the JSON gives them the other
    // way round. A date plus hours, minutes and seconds makes the instant: 2021-04-05T06:07:08Z is
    // the day 2021-04-05 plus 6h, 7min and 8s.
    const Signature::Valid signedValid{
        "CN=Plim", std::chrono::sys_days{std::chrono::year{2021} / 4 / 5} + 6h + 7min + 8s,
        std::chrono::sys_days{std::chrono::year{2031} / 4 / 5} + 6h + 7min + 8s};
    // The first two rows are well-formed and keep their digest; the rest must come out as
    // Malformed with an empty one. Most of those spoil a single thing in an otherwise good report.
    // For instance, 2031-02-30 has the right shape but names a day that February lacks, and
    // "2021-04-05 06:07:08" lacks the T and the Z. The row with status 65 and a valid signature is
    // consistent in its exit codes, but the result contradicts them.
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
        // The limit holds for each row, so the other scripts have to finish within 500ms while the
        // hang sleeps for 30 seconds. That script uses exec, so the sleep takes over the shell's
        // process and ending that one process ends it.
        const auto verifier = Installer::childVerifier(standIn.program(), 500ms);
        const auto answer = verifier->verifyArchive("/carried/PlimPanel.zxp");
        // Malformed carries a reason, which differs from row to row, so only the kind of verdict
        // is compared.
        if (std::holds_alternative<Malformed>(c.verdict)) {
            EXPECT_TRUE(std::holds_alternative<Malformed>(answer.verdict))
                << Signature::describe(answer.verdict);
        } else {
            // Here the whole value counts: the signer and both times for Valid, the file's name
            // for FileChanged.
            EXPECT_EQ(answer.verdict, c.verdict);
        }
        // A refused report must not leave its digest behind. The row with the failure's status
        // does carry 64 letters a, yet the answer has to be empty.
        EXPECT_EQ(answer.sha256, c.sha256);
    }
}

// The report has no sha256 key at all. For an archive that makes the answer Malformed, as a row
// above shows; for a folder the verdict still stands.
TEST(ChildVerifier, ReadsAFoldersVerdictWithoutADigest)
{
    const PlimTest::VerifierStandIn standIn(report("folder", 65, changed));
    EXPECT_EQ(Installer::childVerifier(standIn.program())->verifyFolder("/installed/co.plim.panel"),
              Signature::Verdict(Signature::FileChanged{"CSXS/manifest.xml"}));
}

TEST(ChildVerifier, CallsEverythingDamagedWithoutAProgram)
{
    // The empty optional means that no program is known, the second that one is named but cannot
    // be started. Both must end in a verdict, not in an exception.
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
    // Added once the panel is signed, so the signature does not list it.
    PlimTest::writeFile(finder / "CSXS/.DS_Store", "Bud1");
    const auto changedCopy = tmp / "changed/co.plim.panel";
    PlimTest::writeSignedPanel(changedCopy);
    // Overwrites a file that the signature does list, so the verdict has to name index.html.
    PlimTest::writeFile(changedCopy / "index.html", "changed");

    const auto child = Installer::childVerifier(fs::path(PLIM_CLI_PROGRAM));
    const auto inProcess = Installer::signatureVerifier();
    for (const auto& folder : {sound, finder, changedCopy}) {
        SCOPED_TRACE(folder.string());
        // Compares the full verdicts, so a detail lost on the way through JSON, such as the file's
        // name, fails here.
        EXPECT_EQ(child->verifyFolder(folder), inProcess->verifyFolder(folder));
    }
    // Agreement alone would also hold if both checks were wrong in the same way, so these three
    // pin what each copy must give.
    EXPECT_TRUE(Signature::isValid(child->verifyFolder(sound)));
    EXPECT_TRUE(Installer::isFinderFile(child->verifyFolder(finder)));
    EXPECT_EQ(Installer::namedFile(child->verifyFolder(changedCopy)), "index.html");

    // A published package, time-stamped: the certificate's dates come back to the second.
    const auto published = fs::path(PLIM_TEST_DATA) / "real-panels/bodymovin-2015.zxp";
    const auto stamped = child->verifyArchive(published);
    EXPECT_EQ(stamped.verdict, inProcess->verifyArchive(published).verdict);
    const auto* valid = std::get_if<Signature::Valid>(&stamped.verdict);
    // Must stop the test on failure, as the pointer is read in the next lines.
    ASSERT_NE(valid, nullptr) << Signature::describe(stamped.verdict);
    // Minutes and seconds are counted from midnight UTC, so this is 2015-08-10T00:08:27Z.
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
    // The size has to survive the report unchanged, since the install below is handed the child's
    // answer.
    EXPECT_EQ(checked.unpackedBytes,
              Installer::signatureVerifier()->verifyArchive(resources / "PlimPanel.zxp").unpackedBytes);

    // The size has been checked by now for any user; only the part that needs a mounted volume is
    // skipped.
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
        // Writes blocks of 1024 bytes until the volume is full and the stream fails, which ends
        // the loop. The scope closes the file before its size is read and cut.
        std::ofstream filler(extensions / "filler", std::ios::binary);
        const std::string block(1024, 'x');
        while (filler.write(block.data(), block.size())) {
        }
    }
    // Gives back 4096 bytes: a filler that stopped at 65536 bytes is cut to 61440. The volume is
    // then not quite full, so the refusal must come from comparing sizes.
    fs::resize_file(extensions / "filler", fs::file_size(extensions / "filler") - 4 * 1024);
    // Counts the calls instead of running anything. The counter is mutable because run is const in
    // the interface.
    class NoScript final : public Platform::ProcessRunner
    {
    public:
        mutable int started = 0;
        Platform::ChildResult run(const fs::path&, const std::vector<std::string>&) const override
        {
            ++started;
            return Platform::ChildResult::exited(0);
        }
    };
    const auto runner = std::make_shared<NoScript>();
    const PlimPanelInstaller installer{.resources = resources, .processRunner = runner, .verifier = child};
    try {
        // The install gets the child's finished check, with the unpacked size in it, along with
        // the folder to install into.
        installer.install({extensions, false}, "1.2.0", checked);
        // Reached only if install returns, which means that it did not refuse.
        ADD_FAILURE() << "installed without the room to unpack";
    } catch (const PlimPanel::Failure& failure) {
        EXPECT_EQ(failure.outcome(), PlimPanel::Outcome::noSpace) << failure.what();
    }
    // The right outcome is not enough: a script that ran out of room halfway could report noSpace
    // too. A count of zero shows that the refusal came before the script.
    EXPECT_EQ(runner->started, 0) << "the script started";
    ::umount2(extensions.c_str(), MNT_DETACH);
}

// What a panel asks of Adobe's applications, as its manifest says it and verify reports it.
const std::string needsEnvironment =
    R"(<ExecutionEnvironment><HostList><Host Name="PPRO" Version="[23.0,99.9]"/></HostList>)"
    R"(<RequiredRuntimeList><RequiredRuntime Name="CSXS" Version="9.0"/></RequiredRuntimeList></ExecutionEnvironment>)";

// The child reads what is open through the descriptor alone, from its start, whatever the path now
// names and wherever the descriptor's shared offset stands (on a Mac /dev/fd/N shares it).
TEST(ChildVerifier, ChecksWhatWasOpenedThroughTheDescriptorAlone)
{
    PlimTest::TempDir tmp;
    PlimTest::writeSignedPanel(tmp / "panel", {.version = "1.2.0"});
    // Differs from the real panel in two ways, its version and a file changed after signing, so a
    // check that followed the path would show in both the verdict and the version.
    PlimTest::writeSignedPanel(tmp / "planted", {.version = "9.9.9", .marker = "planted"});
    PlimTest::writeFile(tmp / "planted/index.html", "changed after signing");
    PlimTest::writeSignedPanelArchive(tmp / "panel.zxp",
                                      {.version = "1.2.0", .environment = needsEnvironment});
    const auto child = Installer::childVerifier(fs::path(PLIM_CLI_PROGRAM));

    // Has to be opened before the rename: the descriptor stays with the folder itself, while the
    // path goes on to name the link.
    const auto folder = Platform::FileDescriptor::openForReading(tmp / "panel");
    ASSERT_TRUE(folder.isOpen());
    // Swapped for a link to another folder once opened: the child checks the one opened.
    fs::rename(tmp / "panel", tmp / "moved");
    fs::create_directory_symlink(tmp / "planted", tmp / "panel");
    const auto checked = child->checkOpened(folder, true, tmp / "panel");
    EXPECT_TRUE(Signature::isValid(checked.reading.verification.verdict))
        << Signature::describe(checked.reading.verification.verdict);
    EXPECT_EQ(checked.version, "1.2.0");
    // The counterpart: checked by its path, the same place is not valid, so the swap did take
    // effect.
    EXPECT_FALSE(Signature::isValid(child->verifyFolder(tmp / "panel")));

    const auto archive = Platform::FileDescriptor::openForReading(tmp / "panel.zxp");
    // Reading everything leaves the offset at the end of the archive. A child that read on from
    // there would find no bytes, and neither the verdict nor the digest below would come out
    // right.
    ASSERT_TRUE(Platform::readAll(archive)) << "the offset now at the end";
    const auto read = child->checkOpened(archive, false, tmp / "panel.zxp");
    EXPECT_TRUE(Signature::isValid(read.reading.verification.verdict))
        << Signature::describe(read.reading.verification.verdict);
    EXPECT_EQ(read.reading.verification.sha256, Signature::sha256(PlimTest::readFile(tmp / "panel.zxp")));
    // The needs are optional and read through in the next lines, so the test stops here if they
    // are absent.
    ASSERT_TRUE(read.reading.needs);
    EXPECT_EQ(read.reading.needs->runtime, "9.0");
    ASSERT_EQ(read.reading.needs->hosts.size(), 1u);
    EXPECT_EQ(read.reading.needs->hosts[0].name, "PPRO");
    EXPECT_EQ(read.version, "1.2.0");
    // The same in this process.
    const auto here = Installer::signatureVerifier()->checkOpened(archive, false, tmp / "panel.zxp");
    EXPECT_EQ(here.reading.verification.verdict, read.reading.verification.verdict);
    EXPECT_EQ(here.reading.needs, read.reading.needs);

    // With no open descriptor the answer is Malformed, although the path passed along still leads
    // to a folder. The path is no fallback.
    EXPECT_TRUE(std::holds_alternative<Signature::Malformed>(
        child->checkOpened(Platform::FileDescriptor(), true, tmp / "panel").reading.verification.verdict));
}

// The child is held to its time limit over an open descriptor too, and starts with the fixed
// environment alone: nothing of the caller's (locale, loader, allocator, home) reaches it.
TEST(ChildVerifier, StartsTheChildWithTheFixedEnvironmentAndItsTimeLimit)
{
    PlimTest::TempDir tmp;
    fs::create_directories(tmp / "panel");
    const auto folder = Platform::FileDescriptor::openForReading(tmp / "panel");
    // The script writes the environment and the descriptor's mark here before it sleeps, so both
    // are on disk when the time limit ends it.
    const auto seen = tmp / "seen";
    // bash adds its own PWD, SHLVL and _; the fixed one is the rest. The descriptor is there as 3.
    const PlimTest::VerifierStandIn standIn("/usr/bin/env > '" + seen.string() +
                                            "'\n[ -d /dev/fd/3 ] && echo descriptor >> '" + seen.string() +
                                            "'\nexec sleep 30\n");
    const char* lang = ::getenv("LANG");
    // Copies the text, as the pointer from getenv may no longer hold once setenv has changed the
    // variable. An empty optional means that LANG was not set, which is not the same as set to
    // nothing.
    const std::optional<std::string> callerLang = lang ? std::optional<std::string>(lang) : std::nullopt;
    ::setenv("PLIM_TEST_MARKER", "caller", 1);
    ::setenv("LANG", "de_DE.UTF-8", 1);
    ::setenv("DYLD_INSERT_LIBRARIES", "/tmp/evil.dylib", 1);
    ::setenv("MallocStackLogging", "1", 1);
    // The variables must still be set while this runs, and are taken back straight after it so
    // that later tests do not inherit them.
    const auto checked =
        Installer::childVerifier(standIn.program(), 300ms)->checkOpened(folder, true, tmp / "panel");
    ::unsetenv("PLIM_TEST_MARKER");
    ::unsetenv("DYLD_INSERT_LIBRARIES");
    ::unsetenv("MallocStackLogging");
    if (callerLang) {
        ::setenv("LANG", callerLang->c_str(), 1);
    } else {
        ::unsetenv("LANG");
    }
    const auto* malformed = std::get_if<Signature::Malformed>(&checked.reading.verification.verdict);
    ASSERT_NE(malformed, nullptr);
    // Tells the time limit apart from other causes of Malformed, such as a script that failed to
    // start.
    EXPECT_NE(malformed->reason.find("ran past its time limit"), std::string::npos) << malformed->reason;

    std::istringstream lines(PlimTest::readFile(seen));
    // A set, because the order in which env prints the variables does not matter.
    std::set<std::string> environment;
    bool passed = false;
    for (std::string line; std::getline(lines, line);) {
        if (line == "descriptor") {
            passed = true;
        } else if (!line.starts_with("PWD=") && !line.starts_with("SHLVL=") && !line.starts_with("_=")) {
            environment.insert(line);
        }
    }
    // Equality works both ways: a variable leaked from the caller fails it, and so does a missing
    // fixed one.
    EXPECT_EQ(environment, std::set<std::string>{std::string(Installer::scriptEnvironment)});
    EXPECT_TRUE(passed);
}

} // namespace

namespace {

// Root's checks, run as root: what root's walk reached and opened, checked by a child of the
// program; what the walk refuses is not checked at all.
class RootVerifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            // A skip in SetUp also keeps the test's body from running.
            GTEST_SKIP() << "needs root, as whose checks these are";
        }
        // Others may enter and read but not write. The walk refuses a folder on the way that
        // another user can change, as the 0777 row below shows.
        fs::permissions(tmp.path(), fs::perms(0755));
        fs::create_directories(extensions);
        PlimTest::writeSignedPanel(extensions / "co.plim.panel", {.version = "1.2.0"});
    }

    // A stand-in for anything root must not call: the in-process check.
    class Unexpected final : public Installer::Verifier
    {
    public:
        // Marks the test as failed but still returns a verdict, so the caller can carry on and the
        // failure names the path.
        Signature::ArchiveVerification verifyArchive(const fs::path& archive) const override
        {
            ADD_FAILURE() << "checked in root's own process: " << archive;
            return {Signature::Malformed{"unexpected"}, {}};
        }
        Signature::Verdict verifyFolder(const fs::path& folder) const override
        {
            // Goes through verifyArchive so that a folder checked in this process is recorded as a
            // failure as well.
            return verifyArchive(folder).verdict;
        }
    };

    // Must stay above extensions, whose initializer uses it: members are set up in the order they
    // are declared.
    PlimTest::TempDir tmp;
    fs::path extensions = tmp / "extensions";
};

TEST_F(RootVerifierTest, ChecksInAChildOnlyWhatTheWalkReached)
{
    const auto place = extensions / "co.plim.panel";
    const auto child = Installer::childVerifier(fs::path(PLIM_CLI_PROGRAM));
    // The second verifier is the in-process one, which fails the test if root's verifier turns to
    // it.
    const auto root = Installer::rootVerifier(child, std::make_shared<Unexpected>());
    EXPECT_TRUE(Signature::isValid(root->verifyFolder(place)))
        << Signature::describe(root->verifyFolder(place));

    PlimTest::writeSignedPanelArchive(tmp / "panel.zxp",
                                      {.version = "1.2.0", .environment = needsEnvironment});
    const auto reading = root->readArchive(tmp / "panel.zxp");
    EXPECT_TRUE(Signature::isValid(reading.verification.verdict));
    ASSERT_TRUE(reading.needs);
    EXPECT_EQ(reading.needs->runtime, "9.0");

    // Each row spoils the sound panel in one way and gives the exact reason expected.
    const struct
    {
        const char* name;
        std::function<void()> arrange;
        std::string reason;
    } refused[] = {
        {"an extensions folder anyone may write", [&] { fs::permissions(extensions, fs::perms(0777)); },
         "not checked as root: another user can change " + extensions.string() + ", on the way to " +
             place.string()},
        {"a link at the panel's place",
         [&] {
             // The moved panel is itself intact, so it is the link that gets refused, not what it
             // leads to.
             fs::rename(place, tmp / "elsewhere");
             fs::create_directory_symlink(tmp / "elsewhere", place);
         },
         "not a folder: " + place.string()},
        {"nothing there", [&] { fs::remove_all(place); }, "not a folder: " + place.string()},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        c.arrange();
        // The reason is part of the expected verdict, which shows that the walk refused and not
        // the child.
        EXPECT_EQ(root->verifyFolder(place), Signature::Verdict(Signature::Malformed{c.reason}));
        // Puts things back for the next row, whichever way this one spoiled them. Removing a link
        // leaves its target alone, hence the separate removal of elsewhere, and removing what is
        // not there is no error.
        fs::permissions(extensions, fs::perms(0755));
        fs::remove_all(place);
        fs::remove_all(tmp / "elsewhere");
        PlimTest::writeSignedPanel(place, {.version = "1.2.0"});
    }
}

TEST_F(RootVerifierTest, TheChildSeesTheFolderTheWalkOpenedWhateverIsSwappedIn)
{
    // Between root's walk and the child's check, the panel's folder gives way to a link to a folder
    // of someone else's: the child checks the folder the walk opened.
    const auto place = extensions / "co.plim.panel";
    PlimTest::writeSignedPanel(tmp / "planted", {.version = "9.9.9", .marker = "planted"});
    PlimTest::writeFile(tmp / "planted/index.html", "changed after signing");
    // Moves the real panel away, puts a link to the planted one in its place, then becomes the
    // real program with the same arguments. An open descriptor is kept across exec, so the program
    // still gets the folder that the walk opened.
    const PlimTest::VerifierStandIn swapping("/bin/mv '" + place.string() + "' '" + (tmp / "moved").string() +
                                             "'\n/bin/ln -s '" + (tmp / "planted").string() + "' '" +
                                             place.string() + "'\nexec '" PLIM_CLI_PROGRAM "' \"$@\"\n");
    const auto root =
        Installer::rootVerifier(Installer::childVerifier(swapping.program()), std::make_shared<Unexpected>());
    const auto verdict = root->verifyFolder(place);
    EXPECT_TRUE(Signature::isValid(verdict)) << Signature::describe(verdict);
    // Without the swap, a valid verdict would prove nothing about which folder was read.
    ASSERT_TRUE(fs::is_symlink(place)) << "the swap happened";
}

TEST_F(RootVerifierTest, VerifyAsRootReportsTheArchivesHosts)
{
    // The program as root: it opens the archive, and its child reads it from the descriptor.
    PlimTest::writeSignedPanelArchive(tmp / "panel.zxp",
                                      {.version = "1.2.0", .environment = needsEnvironment});
    const auto run =
        Platform::runBounded(PLIM_CLI_PROGRAM, {"verify", "--json", (tmp / "panel.zxp").string()},
                             std::chrono::seconds(60), 1 << 20);
    ASSERT_EQ(run.status, 0) << run.output << run.errorText;
    // Parses with exceptions off: text that is not JSON gives a value that is no object, so the
    // next line fails with the output shown instead of a throw.
    const auto report = Installer::ReportJson::parse(run.output, nullptr, false);
    ASSERT_TRUE(report.is_object()) << run.output;
    EXPECT_EQ(report["hosts"], Installer::ReportJson::parse(R"([{"name":"PPRO","version":"[23.0,99.9]"}])"));
    EXPECT_EQ(report["requiredRuntime"], "9.0");
    EXPECT_EQ(report["version"], "1.2.0");
    // Hashes the file here, apart from the program, so the reported digest is held against the
    // actual bytes.
    EXPECT_EQ(report["sha256"], Signature::sha256(PlimTest::readFile(tmp / "panel.zxp")));

    // The same command on a folder, where the version must come through as well.
    const auto folder =
        Platform::runBounded(PLIM_CLI_PROGRAM, {"verify", "--json", (extensions / "co.plim.panel").string()},
                             std::chrono::seconds(60), 1 << 20);
    EXPECT_EQ(folder.status, 0) << folder.output << folder.errorText;
    EXPECT_EQ(Installer::ReportJson::parse(folder.output, nullptr, false)["version"], "1.2.0")
        << folder.output;
}

} // namespace

namespace {

TEST(CopyHealth, SaysWhoseFileFindersIs)
{
    const std::string finder = Installer::describeCopy(Signature::FileUnlisted{"CSXS/.DS_Store"});
    EXPECT_NE(finder.find("CSXS/.DS_Store"), std::string::npos) << finder;
    EXPECT_NE(finder.find("Finder writes .DS_Store"), std::string::npos) << finder;
    // An unlisted file of another name must not be blamed on Finder, so the hint depends on the
    // name and not on the kind of verdict.
    const std::string other = Installer::describeCopy(Signature::FileUnlisted{"notes.txt"});
    EXPECT_EQ(other.find("Finder"), std::string::npos) << other;
    // This verdict concerns the signature as a whole and carries no file, so there is no name to
    // give.
    EXPECT_EQ(Installer::namedFile(Signature::SignatureWrong{}), std::nullopt);
}

} // namespace
