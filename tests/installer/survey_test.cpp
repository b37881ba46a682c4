/*
 * Runs the installer's survey of the user and system extension folders against real files in
 * temporary directories. The tests build a tree, call location, survey, plan or installedCopy on
 * it, and compare the answer with an expected value. Where a failure, a count of reads or a swap
 * at a given moment is needed, a SystemCalls subclass is placed behind the FileManager that the
 * installer value carries. Verdicts that depend on being an ordinary user are gathered through
 * runUnprivileged and skipped when that cannot run. The last group needs root and hands parts of
 * the tree to others before the survey.
 */
#include "installer/change_log.h"
#include "installer/health.h"
#include "installer/plim_panel_installer.h"
#include "installer/survey.h"
#include "platform/file_manager.h"
#include "platform/system_calls.h"
#include "tests/support/function_verifier.h"
#include "tests/support/panel_archive.h"
#include "tests/support/swapping_calls.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using PlimPanel::Entry;
using PlimPanel::Location;
using PlimPanel::Plan;
using PlimPanel::Target;
using PlimTest::PanelContents;

namespace {

// Kept relative on purpose: joined to a home with operator/, an absolute path would replace the
// home instead of extending it.
const std::filesystem::path extensionsUnderHome = "Library/Application Support/Adobe/CEP/extensions";

// Googletest builds a new fixture for each test, so no test sees another's files. The three paths
// are initialised from tmp, which therefore has to be declared before them. The system folder lies
// two levels below tmp, which lets tests lock or remove its parent without touching home or
// resources.
class SurveyTest : public ::testing::Test
{
protected:
    PlimTest::TempDir tmp;
    std::filesystem::path home = tmp / "home";
    std::filesystem::path system = tmp / "system/extensions";
    std::filesystem::path resources = tmp / "resources";

    std::filesystem::path user() const { return home / extensionsUnderHome; }
    // Each call returns a fresh value, so a test that swaps in its own fileManager has to keep the
    // value in a variable and pass that one on.
    PlimPanelInstaller installer() const
    {
        return {.home = home, .systemExtensions = system, .resources = resources};
    }

    // Makes the installer carry a panel of the given version: the archive and, beside it, a text
    // file with the version. The text ends in a newline, yet the survey is expected to report
    // plain "1.2.0", so whoever reads the file has to drop the line end.
    void carry(const std::string& version)
    {
        PlimTest::writePanelArchive(resources / "PlimPanel.zxp", {.version = version});
        PlimTest::writeFile(resources / "PlimPanel.version", version + "\n");
    }
};

// The panel's manifest, padded with a comment to exactly `size` bytes.
void writePaddedManifest(const std::filesystem::path& place, std::size_t size)
{
    PlimTest::writePanel(place);
    auto text = PlimTest::readFile(place / "CSXS/manifest.xml") + "<!--";
    // The text already ends in the four characters that open the comment, so only the three that
    // close it are still to be counted. With a manifest of 400 bytes and a size of 1048576, text
    // holds 404, 1048169 spaces follow, and 404 + 1048169 + 3 gives the size. The size has to be
    // at least text.size() + 3, or the unsigned subtraction wraps round to a huge length.
    text += std::string(size - text.size() - 3, ' ') + "-->";
    PlimTest::writeFile(place / "CSXS/manifest.xml", text);
}

// Pins how location sorts a place: missing, a link with its target text, the panel's folder with
// the version it names, or other for everything else. The identifier has to match letter for
// letter, while the version is passed on unjudged, even "beta".
TEST_F(SurveyTest, TellsWhatSitsAtThePanelsPlace)
{
    struct Case
    {
        const char* name;
        // Receives a place whose parent exists but which does not exist itself.
        std::function<void(const std::filesystem::path& place)> make;
        Entry entry;
    };
    // The two padded manifests fix the size bound from both sides: 1048576 bytes are still read
    // and yield the version, 1048577 make the same panel count as other.
    const Case cases[] = {
        {"nothing", [](auto&) {}, Entry::missing()},
        {"a dangling link",
         [](auto& place) { std::filesystem::create_symlink("../../gone/co.plim.panel", place); },
         Entry::symlink("../../gone/co.plim.panel")},
        {"a link to a real panel, not followed",
         [](auto& place) {
             // A valid panel is put at the link's target, so a survey that followed the link would
             // answer with a folder and fail the case. The relative target resolves against the
             // folder that holds the link.
             PlimTest::writePanel(place.parent_path() / "elsewhere");
             std::filesystem::create_directory_symlink("elsewhere", place);
         },
         Entry::symlink("elsewhere")},
        {"a plain file", [](auto& place) { PlimTest::writeFile(place, "x"); }, Entry::other()},
        {"a FIFO", [](auto& place) { ASSERT_EQ(mkfifo(place.c_str(), 0600), 0); }, Entry::other()},
        {"a folder without a manifest",
         [](auto& place) { std::filesystem::create_directories(place / "CSXS"); }, Entry::other()},
        {"a manifest that is a folder",
         [](auto& place) { std::filesystem::create_directories(place / "CSXS/manifest.xml"); },
         Entry::other()},
        {"a manifest that is not XML",
         [](auto& place) { PlimTest::writeFile(place / "CSXS/manifest.xml", "{}"); }, Entry::other()},
        {"a manifest naming another extension",
         [](auto& place) { PlimTest::writePanel(place, {.bundleID = "com.example.other"}); }, Entry::other()},
        {"a manifest naming no extension",
         [](auto& place) { PlimTest::writePanel(place, {.bundleID = std::nullopt}); }, Entry::other()},
        {"a manifest naming the panel in other letters",
         [](auto& place) { PlimTest::writePanel(place, {.bundleID = "CO.PLIM.PANEL"}); }, Entry::other()},
        {"the panel without a version",
         [](auto& place) { PlimTest::writePanel(place, {.version = std::nullopt}); },
         Entry::folder(std::nullopt)},
        {"the panel with a version", [](auto& place) { PlimTest::writePanel(place, {.version = "1.2"}); },
         Entry::folder("1.2")},
        {"the panel with a version that is no version",
         [](auto& place) { PlimTest::writePanel(place, {.version = "beta"}); }, Entry::folder("beta")},
        {"the panel with a manifest of a mebibyte", [](auto& place) { writePaddedManifest(place, 1 << 20); },
         Entry::folder("1.2.0")},
        {"a manifest of a byte more than a mebibyte",
         [](auto& place) { writePaddedManifest(place, (1 << 20) + 1); }, Entry::other()},
        {"a manifest that never ends",
         [](auto& place) {
             std::filesystem::create_directories(place / "CSXS");
             // Reading /dev/zero never reaches an end of file, so this case finishes only if the
             // reader stops at a bound of its own and does not wait for the end.
             std::filesystem::create_symlink("/dev/zero", place / "CSXS/manifest.xml");
         },
         Entry::other()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps leftovers, such as the panel beside a link, out of
        // the next one.
        PlimTest::TempDir folder;
        const auto extensions = folder / "extensions";
        std::filesystem::create_directories(extensions);
        c.make(extensions / "co.plim.panel");
        const auto location = Installer::location(installer(), extensions);
        EXPECT_EQ(location.entry, c.entry);
        EXPECT_EQ(location.extensions, extensions);
    }
}

TEST_F(SurveyTest, ReadsNoMoreOfAHugeManifestThanItsBound)
{
    // Sixteen gibibytes on disk, nearly all of it a hole, that start like the panel's manifest.
    PlimTest::writePanel(user() / "co.plim.panel");
    const auto manifest = user() / "co.plim.panel/CSXS/manifest.xml";
    // Growing the file this way writes no data, so the test needs hardly any disk space. The cast
    // matters: 16 shifted by 30 is 17179869184, which does not fit a 32-bit int.
    std::filesystem::resize_file(manifest, std::uintmax_t{16} << 30);
    carry("1.2.0");
    // ru_maxrss is the highest resident size the process has reached so far and never falls, so
    // the difference of two readings is what the call between them added to the peak.
    rusage before{};
    getrusage(RUSAGE_SELF, &before);

    const auto plan = Installer::plan(installer());

    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    // The manifest starts as a valid one, but it exceeds the bound and so counts as something
    // foreign at the panel's place.
    EXPECT_EQ(plan, Plan::notOurs(user() / "co.plim.panel"));
    // Linux gives ru_maxrss in kilobytes, so the limit of 64 * 1024 is 64 MiB, far below the
    // sixteen gibibytes that reading the whole file would take.
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 64 * 1024) << "kilobytes more at the peak";
}

TEST_F(SurveyTest, KeepsTheFolderExactlyAsGiven)
{
    const std::filesystem::path given = (tmp / "a/../extensions/").string();
    // The strings are compared because path equality works by elements and would, for one, treat
    // a//b and a/b as the same. Neither the "a/.." nor the final slash may be tidied away.
    EXPECT_EQ(Installer::location(installer(), given).extensions.string(), given.string());
}

// Calls that fail for every path under one folder.
class FailingUnder : public Platform::SystemCalls
{
public:
    explicit FailingUnder(std::string prefix) : m_prefix(std::move(prefix)) {}
    int lstat(const char* path, struct ::stat* info) const override
    {
        // The comma expression sets errno and then yields -1, just as the failing system call
        // would. This failure has its own switch while readlink fails from the start, so a test
        // can first show a link that is seen but cannot be read, and then a place that cannot be
        // examined at all.
        return failsFor(path) && m_failLstat ? (errno = EACCES, -1) : SystemCalls::lstat(path, info);
    }
    ssize_t readlink(const char* path, char* buffer, size_t size) const override
    {
        return failsFor(path) ? (errno = EIO, -1) : SystemCalls::readlink(path, buffer, size);
    }
    // Root reads below the folder its walk opened, by name: the panel's place fails alike.
    int fstatatNoFollow(int folder, const char* name, struct ::stat* info) const override
    {
        return isPlace(name) && m_failLstat ? (errno = EACCES, -1)
                                            : SystemCalls::fstatatNoFollow(folder, name, info);
    }
    ssize_t readlinkat(int folder, const char* name, char* buffer, size_t size) const override
    {
        return isPlace(name) ? (errno = EIO, -1) : SystemCalls::readlinkat(folder, name, buffer, size);
    }
    // Read at each call, so a test may turn it on between two surveys through the pointer it kept.
    bool m_failLstat = false;

private:
    // A plain comparison of text: the folder itself matches, and so would a sibling whose name
    // merely begins the same way, as /x/extra does for the prefix /x/ext.
    bool failsFor(const char* path) const { return std::string_view(path).starts_with(m_prefix); }
    // These calls get a bare name relative to an open folder, so the prefix cannot be applied. The
    // panel's name alone decides, whichever folder is open.
    static bool isPlace(const char* name) { return std::string_view(name) == "co.plim.panel"; }
    std::string m_prefix;
};

TEST_F(SurveyTest, FoldsWhatCannotBeExaminedIntoTheAnswer)
{
    std::filesystem::create_directories(user());
    std::filesystem::create_symlink("somewhere", user() / "co.plim.panel");
    // The test and the FileManager share this one object, which is why the flag set further down
    // reaches the second survey without building a new installer.
    auto calls = std::make_shared<FailingUnder>(user().string());

    auto surveyed = installer();
    surveyed.fileManager = std::make_shared<const Platform::FileManager>(calls);
    // lstat still succeeds here and shows a link, so the entry stays a link although its target
    // could not be read.
    EXPECT_EQ(Installer::location(surveyed, user()).entry, Entry::symlink(""));

    calls->m_failLstat = true;
    // With lstat failing too, nothing is known about the place, and it is reported as missing
    // instead of raising an error.
    EXPECT_EQ(Installer::location(surveyed, user()).entry, Entry::missing());
}

TEST_F(SurveyTest, JudgesWritabilityByWhatExists)
{
    // As root every existing path is writable; what is judged here is which path is asked.
    PlimTest::writeFile(tmp / "plain", "x");
    std::filesystem::create_directories(tmp / "parent");
    std::filesystem::create_directories(tmp / "with-panel");
    PlimTest::writePanel(tmp / "with-panel/co.plim.panel");

    const auto survey = installer();
    // The path exists, so there is no climb to a parent: a file where a folder belongs is not
    // writable, whatever its own permissions say.
    EXPECT_FALSE(Installer::location(survey, tmp / "plain").writable)
        << "an extensions path that is a plain file";
    // Neither "missing" nor "extensions" exists, so the verdict comes from "parent", the nearest
    // ancestor that does.
    EXPECT_TRUE(Installer::location(survey, tmp / "parent/missing/extensions").writable)
        << "a missing folder";
    if (geteuid() == 0) {
        EXPECT_TRUE(Installer::location(survey, tmp / "with-panel").writable);
    }
    // The climb ends at the root: as root that is writable, as anyone else it is not.
    EXPECT_EQ(Installer::location(survey, "/nonexistent-plim/a/b").writable, access("/", W_OK) == 0);
}

// All the trees are built first, by the user running the tests. A single unprivileged run then
// judges all of them, and its answers are compared with the table afterwards.
TEST_F(SurveyTest, JudgesWritabilityAsAnUnprivilegedUser)
{
    // Parts the unprivileged user may write are handed to it; read-only parts lose their write bits.
    const bool root = geteuid() == 0;
    // Without root this does nothing, because the files already belong to the user running the
    // test. It changes one path and not what lies below, so the cases name each folder they hand
    // over. lchown acts on a link itself and not on its target.
    const auto giveAway = [root](const std::filesystem::path& path) {
        if (root) {
            ASSERT_EQ(lchown(path.c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
        }
    };
    // Mode 0555 leaves reading and searching allowed, so the folder can still be examined and only
    // writing into it is refused.
    const auto readOnly = [](const std::filesystem::path& path) { ASSERT_EQ(chmod(path.c_str(), 0555), 0); };
    // Another user needs search permission on the top folder to reach any of the cases below it.
    std::filesystem::permissions(tmp.path(), std::filesystem::perms(0755));

    struct Case
    {
        const char* name;
        std::function<void(const std::filesystem::path& root)> make;
        const char* extensions;
        bool writable;
    };
    const Case cases[] = {
        {"a read-only extensions folder",
         [&](auto& r) {
             std::filesystem::create_directories(r / "ext");
             readOnly(r / "ext");
         },
         "ext", false},
        {"a writable folder holding a panel whose CSXS is read-only",
         [&](auto& r) {
             // The extensions folder and the panel are both writable and only the inner CSXS is
             // locked. The answer is still no, so the verdict covers the folders inside an
             // installed panel and not just the one that holds it.
             PlimTest::writePanel(r / "ext/co.plim.panel");
             giveAway(r / "ext");
             giveAway(r / "ext/co.plim.panel");
             giveAway(r / "ext/co.plim.panel/CSXS");
             readOnly(r / "ext/co.plim.panel/CSXS");
         },
         "ext", false},
        {"a writable folder holding a read-only panel",
         [&](auto& r) {
             PlimTest::writePanel(r / "ext/co.plim.panel");
             giveAway(r / "ext");
             giveAway(r / "ext/co.plim.panel/CSXS");
             readOnly(r / "ext/co.plim.panel");
         },
         "ext", false},
        {"a writable folder holding a writable panel",
         [&](auto& r) {
             // Only the folders change hands. As root the files inside keep their owner, and the
             // answer is still yes: on Unix, removing or replacing a file takes write permission
             // on its folder, not on the file.
             PlimTest::writePanel(r / "ext/co.plim.panel");
             giveAway(r / "ext");
             giveAway(r / "ext/co.plim.panel");
             giveAway(r / "ext/co.plim.panel/CSXS");
         },
         "ext", true},
        {"a missing folder under a writable parent",
         [&](auto& r) {
             std::filesystem::create_directories(r / "parent");
             giveAway(r / "parent");
         },
         "parent/ext", true},
        {"a missing folder under a read-only ancestor",
         [&](auto& r) {
             // For ancestor/a/b/ext the climb passes three names that do not exist and stops at
             // "ancestor", whose mode decides.
             std::filesystem::create_directories(r / "ancestor");
             readOnly(r / "ancestor");
         },
         "ancestor/a/b/ext", false},
        {"an extensions path that is a plain file",
         [&](auto& r) {
             PlimTest::writeFile(r / "ext", "x");
             // The user owns the file and may write it, which shows that the refusal comes from
             // its not being a folder.
             giveAway(r / "ext");
         },
         "ext", false},
    };

    std::vector<std::filesystem::path> folders;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto root = tmp / std::to_string(i);
        std::filesystem::create_directory(root);
        cases[i].make(root);
        folders.push_back(root / cases[i].extensions);
    }
    const auto survey = installer();
    // The callback hands back text, so each verdict becomes one character in table order. For the
    // seven cases above the expected answer reads 0001100.
    const auto run = PlimTest::runUnprivileged(
        [&] {
            std::string answers;
            for (const auto& folder : folders) {
                answers += Installer::location(survey, folder).writable ? '1' : '0';
            }
            return answers;
        },
        tmp.path());
    if (!run.output) {
        GTEST_SKIP() << "cannot run as an unprivileged user: " << run.whyNot;
    }
    // Checked with ASSERT because the loop below indexes the text by case number.
    ASSERT_EQ(run.output->size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ((*run.output)[i] == '1', cases[i].writable) << cases[i].name;
    }
}

TEST_F(SurveyTest, PlansAnInstallThatNeedsAnAdministratorWhereNeitherFolderIsWritable)
{
    carry("1.2.0");
    std::filesystem::permissions(tmp.path(), std::filesystem::perms(0755));
    // Both climbs have to end in a locked folder: home exists without its Library, and the parent
    // of the system folder exists without the folder itself. Each is created before it loses its
    // write bits.
    for (const auto& folder : {home, system.parent_path()}) {
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms(0555));
    }
    // The other user still has to read the archive and its version. If they were out of reach, the
    // plan could differ for a reason that has nothing to do with the two folders.
    std::filesystem::permissions(resources, std::filesystem::perms(0755));
    std::filesystem::permissions(resources / "PlimPanel.zxp", std::filesystem::perms(0644));
    std::filesystem::permissions(resources / "PlimPanel.version", std::filesystem::perms(0644));
    const auto survey = installer();
    const auto run = PlimTest::runUnprivileged(
        [&] {
            // With neither folder writable the system folder is chosen, and the true marks that an
            // administrator is needed. The comparison is made inside the callback because only
            // text comes back from it.
            return Installer::plan(survey) == Plan::install({system, true}) ? "yes" : "no";
        },
        tmp.path());
    if (!run.output) {
        GTEST_SKIP() << "cannot run as an unprivileged user: " << run.whyNot;
    }
    EXPECT_EQ(*run.output, "yes");
}

// Counts the files opened for reading, by path; otherwise the real calls.
class CountingCalls : public Platform::SystemCalls
{
public:
    // Mutable because the overridden call is const and still has to count.
    mutable std::map<std::filesystem::path, int> reads;
    int openForReading(const char* path) const override
    {
        ++reads[path];
        return SystemCalls::openForReading(path);
    }
};

// Plans twice on one installer value, first without the archive and then with it, and uses the
// read counts to show whether the version file was opened at all.
TEST_F(SurveyTest, IgnoresTheVersionFileWhenTheArchiveIsMissing)
{
    PlimTest::writeFile(resources / "PlimPanel.version", "1.2.0\n");
    std::filesystem::create_directories(user());
    const auto files = std::make_shared<CountingCalls>();
    auto survey = installer();
    survey.fileManager = std::make_shared<const Platform::FileManager>(files);
    EXPECT_EQ(Installer::plan(survey), Plan::bundleMissing());
    // Looking up a path that was never opened inserts a zero, so this holds both when the map has
    // no such entry and when nothing was counted.
    EXPECT_EQ(files->reads[resources / "PlimPanel.version"], 0);

    PlimTest::writePanelArchive(resources / "PlimPanel.zxp");
    EXPECT_EQ(Installer::plan(survey), Plan::install({user(), false}));
    // The count runs on from the first plan, so 1 means that the second plan opened the file
    // exactly once.
    EXPECT_EQ(files->reads[resources / "PlimPanel.version"], 1);
}

// Builds both folders anew for each case and compares the whole plan with one worked out from the
// same paths. The carried version is 1.2.0 throughout.
TEST_F(SurveyTest, PlansFromBothFoldersOnDisk)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::filesystem::path& user, const std::filesystem::path& system)> make;
        // A function and not a value, because the expected plan contains paths that are known only
        // once the fixture exists.
        std::function<Plan(const std::filesystem::path& user, const std::filesystem::path& system)> plan;
    };
    using P = const std::filesystem::path&;
    // Versions are compared as numbers, part by part. An installed 1.2 equals the carried 1.2.0,
    // and 1.10 is newer because 10 is greater than 2, although as text "1.10" sorts before "1.2".
    // The plan quotes the version as the installed panel spells it.
    const Case cases[] = {
        {"nothing anywhere", [](P, P) {},
         [](P u, P) {
             return Plan::install({u, false});
         }},
        {"an older panel in the user folder",
         [](P u, P) { PlimTest::writePanel(u / "co.plim.panel", {.version = "1.0"}); },
         [](P u, P) {
             return Plan::update({u, false}, "1.0");
         }},
        {"the same panel written shorter",
         [](P u, P) { PlimTest::writePanel(u / "co.plim.panel", {.version = "1.2"}); },
         [](P, P) { return Plan::current("1.2"); }},
        {"a newer panel", [](P u, P) { PlimTest::writePanel(u / "co.plim.panel", {.version = "1.10"}); },
         [](P, P) { return Plan::newer("1.10"); }},
        {"a developer's link in the system folder, something foreign in the user folder",
         [](P u, P s) {
             // The plain file alone would count as foreign. The link in the other folder takes
             // precedence, so the plan names the developer's copy in the system folder.
             PlimTest::writeFile(u / "co.plim.panel", "x");
             std::filesystem::create_directories(s);
             std::filesystem::create_directory_symlink("/dev/panel", s / "co.plim.panel");
         },
         [](P, P s) { return Plan::developerCopy(s / "co.plim.panel"); }},
        {"an old panel only in the system folder",
         [](P, P s) { PlimTest::writePanel(s / "co.plim.panel", {.version = "0.9"}); },
         [](P, P s) {
             // The flag depends on who runs the tests: root never needs an administrator, anyone
             // else does only where the folder cannot be written.
             return Plan::update({s, geteuid() != 0 && access(s.c_str(), W_OK) != 0}, "0.9");
         }},
        {"something foreign in the system folder",
         [](P, P s) { std::filesystem::create_directories(s / "co.plim.panel"); },
         [](P, P s) { return Plan::notOurs(s / "co.plim.panel"); }},
    };
    carry("1.2.0");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears both trees, then recreates only the user folder. The system folder stays absent
        // unless the case makes it. The resources lie outside both trees, so one carry before the
        // loop is enough.
        std::filesystem::remove_all(home);
        std::filesystem::remove_all(system.parent_path());
        std::filesystem::create_directories(user());
        c.make(user(), system);
        EXPECT_EQ(Installer::plan(installer()), c.plan(user(), system));
    }
}

TEST_F(SurveyTest, LooksOnlyAtTheFoldersAsked)
{
    // A developer's link in the user folder and an old panel in the system folder: each folder
    // alone plans as if the other were empty and not writable.
    carry("1.2.0");
    std::filesystem::create_directories(user());
    std::filesystem::create_directory_symlink("/dev/panel", user() / "co.plim.panel");
    PlimTest::writePanel(system / "co.plim.panel", {.version = "0.9"});
    // What a folder left out of the survey has to look like: its path is kept, but nothing is
    // found there and it is not writable, whatever is on disk.
    const auto leftOut = [](const std::filesystem::path& extensions) {
        return Location{extensions, Entry::missing(), false};
    };
    struct Case
    {
        const char* name;
        Installer::Folders folders;
        Location user;
        Location system;
        Plan plan;
    };
    // Taken from the disk and not written out, since whether the system folder is writable depends
    // on the user running the tests.
    const auto systemFolder = Installer::location(installer(), system);
    const Case cases[] = {
        {"both", Installer::Folders::both, Installer::location(installer(), user()), systemFolder,
         Plan::developerCopy(user() / "co.plim.panel")},
        {"the user's alone", Installer::Folders::user, Installer::location(installer(), user()),
         leftOut(system), Plan::developerCopy(user() / "co.plim.panel")},
        {"the system folder alone", Installer::Folders::system, leftOut(user()), systemFolder,
         Plan::update({system, !systemFolder.writable}, "0.9")},
    };
    // With both folders or the user's alone, the developer's link decides the plan. Leaving the
    // user folder out removes the link from view, and the old 0.9 in the system folder turns the
    // plan into an update.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto survey = Installer::survey(installer(), c.folders);
        EXPECT_EQ(survey.carried, "1.2.0");
        EXPECT_EQ(survey.user, c.user);
        EXPECT_EQ(survey.system, c.system);
        EXPECT_EQ(survey.plan, c.plan);
    }
    // Without a choice of folders, survey has to reach the same plan as plan does.
    EXPECT_EQ(Installer::survey(installer()).plan, Installer::plan(installer()));
}

TEST_F(SurveyTest, FindsTheCopiesAdobeCouldLoad)
{
    struct Case
    {
        const char* name;
        std::function<void(const std::filesystem::path& place)> make;
        // Two layers, because a copy may exist and name no version. An empty outer layer means no
        // copy, while a filled outer layer around an empty inner one means a copy without a
        // version. That is why one case passes an empty optional string and not nullopt.
        std::optional<std::optional<std::string>> version; // the copy's version; nothing: no copy
    };
    const Case cases[] = {
        {"nothing", [](auto&) {}, std::nullopt},
        {"the panel", [](auto& place) { PlimTest::writePanel(place, {.version = "1.2"}); }, "1.2"},
        {"the panel without a version",
         [](auto& place) { PlimTest::writePanel(place, {.version = std::nullopt}); },
         std::optional<std::string>()},
        {"a link to the panel",
         [](auto& place) {
             // Here the link is followed, unlike in location: the version comes from the panel it
             // leads to.
             PlimTest::writePanel(place.parent_path() / "dev", {.version = "2.0"});
             std::filesystem::create_directory_symlink("dev", place);
         },
         "2.0"},
        {"a link to another extension",
         [](auto& place) {
             // A link that resolves is not enough, since the manifest at its end has to name this
             // panel as well.
             PlimTest::writePanel(place.parent_path() / "dev", {.bundleID = "com.example.other"});
             std::filesystem::create_directory_symlink("dev", place);
         },
         std::nullopt},
        {"a dangling link", [](auto& place) { std::filesystem::create_symlink("gone", place); },
         std::nullopt},
        {"another extension's folder",
         [](auto& place) { PlimTest::writePanel(place, {.bundleID = "com.example.other"}); }, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlimTest::TempDir folder;
        const auto extensions = folder / "extensions";
        std::filesystem::create_directories(extensions);
        c.make(extensions / "co.plim.panel");
        const auto copy = Installer::installedCopy(installer(), Installer::location(installer(), extensions));
        // An ASSERT, because the checks below dereference the expected version whenever there is a
        // copy.
        ASSERT_EQ(copy.has_value(), c.version.has_value());
        if (copy) {
            // For a link this is the link's own path, not the folder it leads to.
            EXPECT_EQ(copy->place, extensions / "co.plim.panel");
            EXPECT_EQ(copy->version, *c.version);
            EXPECT_GT(copy->manifestModified.count(), 0);
        }
    }
}

} // namespace

namespace {

// Root's survey of a system folder under base/Adobe: the tests below give that folder, or the way
// to it, to others.
struct RootMachine
{
    PlimTest::TempDir tmp;
    std::filesystem::path adobe = tmp / "Library/Application Support/Adobe";
    std::filesystem::path system = adobe / "CEP/extensions";
    std::vector<std::filesystem::path> checked; // the folders the verifier was asked about

    RootMachine()
    {
        // Starts with a top folder that only its owner may write, so each test opens just the part
        // of the way it is about.
        std::filesystem::permissions(tmp.path(), std::filesystem::perms(0755));
        std::filesystem::create_directories(system);
        // The marker ends up in the panel's index.html, which lets a test tell root's copy from a
        // planted one by reading that file.
        PlimTest::writePanel(system / "co.plim.panel", {.version = "1.0.0", .marker = "root's"});
    }

    PlimPanelInstaller
    installer(std::shared_ptr<const Platform::SystemCalls> calls = Platform::realSystemCalls())
    {
        PlimPanelInstaller value{
            .home = tmp / "home", .systemExtensions = system, .resources = tmp / "resources"};
        value.fileManager = std::make_shared<const Platform::FileManager>(std::move(calls));
        // Records the folder and then calls it valid, so a missing verdict cannot be put down to a
        // bad signature. The lambda keeps a pointer to this machine, which therefore has to
        // outlive the installer and must not be moved.
        value.verifier = PlimTest::verifierOf([this](const std::filesystem::path& folder) {
            checked.push_back(folder);
            return std::optional(Signature::ArchiveVerification{Signature::Valid{}, {}});
        });
        return value;
    }

    // A CEP folder of another user's beside Adobe, whose panel names version 99.0.0.
    std::filesystem::path planted()
    {
        const auto cep = tmp / "planted/CEP";
        PlimTest::writePanel(cep / "extensions/co.plim.panel", {.version = "99.0.0", .marker = "planted"});
        // The iterator visits what lies below "planted" but not that folder itself, so CEP and
        // everything in it change owner while their parent stays root's.
        for (const auto& item : std::filesystem::recursive_directory_iterator(tmp / "planted")) {
            EXPECT_EQ(lchown(item.path().c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup),
                      0);
        }
        return cep;
    }
};

// A macro and not a function, because GTEST_SKIP returns from the function it stands in. Inside a
// helper it would leave only the helper, and the test would carry on.
#define REQUIRE_ROOT_WALK()                                                                                  \
    if (geteuid() != 0) {                                                                                    \
        GTEST_SKIP() << "needs root, whose survey reads through its walk";                                   \
    }

// The Adobe folder writable by everyone, root's CEP/extensions inside it: a user swaps CEP for a
// folder of their own while root reads. Whenever the swap comes, root reads its own copy, never
// the planted one.
TEST(RootSurvey, ReadsTheFolderItsWalkOpenedWhateverIsSwappedOnTheWay)
{
    REQUIRE_ROOT_WALK();
    // Each round moves the swap one read later, so together they cover the first five reads of the
    // survey.
    for (int at = 1; at <= 5; ++at) {
        SCOPED_TRACE("swapped before read " + std::to_string(at));
        RootMachine m;
        std::filesystem::permissions(m.adobe, std::filesystem::perms(0777));
        const auto planted = m.planted();
        auto calls = std::make_shared<PlimTest::SwappingCalls>(at, [&] {
            // The order matters: a folder cannot be renamed onto one that is not empty, so root's
            // CEP has to give up the name before the planted one takes it.
            std::filesystem::rename(m.adobe / "CEP", m.tmp / "root's CEP");
            std::filesystem::rename(planted, m.adobe / "CEP");
        });
        const auto installer = m.installer(calls);

        const auto found = Installer::survey(installer, Installer::Folders::system);
        // Guards the round's meaning: if the survey made fewer reads than this, no swap would
        // happen and the checks below would prove nothing.
        ASSERT_TRUE(calls->swapped()) << "the swap came during the survey";
        EXPECT_EQ(found.system.entry, Entry::folder("1.0.0"));
        ASSERT_TRUE(found.systemCopy);
        EXPECT_EQ(found.systemCopy->version, "1.0.0");
        // A folder on the way that everyone may write is not refused by itself as long as CEP is a
        // real folder. The cases with a link in the next test show the difference.
        EXPECT_FALSE(found.systemRefused);
        // Reading by path now finds the planted panel, so a survey that opened the path anew after
        // the swap would have reported 99.0.0.
        EXPECT_EQ(PlimTest::readFile(m.system / "co.plim.panel/index.html"), "planted")
            << "the path now leads there";
    }
}

// A folder root's walk refuses is not read below, nor checked: a manifest there naming 99.0.0
// never shows.
TEST(RootSurvey, NeitherReadsNorChecksAFolderItsWalkRefuses)
{
    REQUIRE_ROOT_WALK();
    struct Case
    {
        const char* name;
        std::function<void(RootMachine& m)> open;
    };
    // Puts a readable panel with an unmistakable version where root would look, so a survey that
    // read the folder despite refusing it would give itself away.
    const auto plantedCopy = [](RootMachine& m) {
        std::filesystem::remove_all(m.system / "co.plim.panel");
        PlimTest::writePanel(m.system / "co.plim.panel", {.version = "99.0.0", .marker = "planted"});
    };
    const Case cases[] = {
        {"the folder writable by everyone",
         [&](RootMachine& m) {
             plantedCopy(m);
             std::filesystem::permissions(m.system, std::filesystem::perms(0777));
         }},
        {"the folder another user's",
         [&](RootMachine& m) {
             plantedCopy(m);
             ASSERT_EQ(chown(m.system.c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
         }},
        {"the folder writable by a users' group",
         [&](RootMachine& m) {
             plantedCopy(m);
             // Root stays the owner and others may not write. The group's write bit, with a group
             // that is not root's, is enough for the refusal.
             std::filesystem::permissions(m.system, std::filesystem::perms(0775));
             ASSERT_EQ(chown(m.system.c_str(), 0, PlimTest::unprivilegedGroup), 0);
         }},
        {"a link on the way in a folder everyone may write",
         [](RootMachine& m) {
             // The link's destination belongs to root and is closed to others. What gets the walk
             // refused is that anyone could replace the link in the folder that holds it.
             std::filesystem::permissions(m.adobe, std::filesystem::perms(0777));
             const auto elsewhere = m.tmp / "elsewhere/CEP";
             PlimTest::writePanel(elsewhere / "extensions/co.plim.panel", {.version = "99.0.0"});
             std::filesystem::remove_all(m.adobe / "CEP");
             std::filesystem::create_directory_symlink(elsewhere, m.adobe / "CEP");
         }},
        {"a link on the way in another user's folder",
         [](RootMachine& m) {
             const auto elsewhere = m.tmp / "elsewhere/CEP";
             PlimTest::writePanel(elsewhere / "extensions/co.plim.panel", {.version = "99.0.0"});
             std::filesystem::remove_all(m.adobe / "CEP");
             std::filesystem::create_directory_symlink(elsewhere, m.adobe / "CEP");
             ASSERT_EQ(chown(m.adobe.c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RootMachine m;
        c.open(m);
        // Leaves a name of the kind workFolders looks for, so its empty answer at the end shows
        // that the folder was not listed, not that there was nothing to list.
        std::filesystem::create_directories(m.system / ".co.plim.panel.left");
        const auto installer = m.installer();

        const auto found = Installer::survey(installer, Installer::Folders::system);
        EXPECT_TRUE(found.systemRefused);
        EXPECT_EQ(found.system.entry, Entry::missing());
        EXPECT_FALSE(found.system.writable);
        EXPECT_FALSE(found.systemCopy);
        const auto health = Installer::checkHealth(installer.verifier, found);
        EXPECT_FALSE(health.system);
        // The streamed text is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(m.checked.empty()) << "checked " << m.checked.front();
        // Hands in a ready-made valid verdict for the system folder, to show that withHealth drops
        // it when the survey refused that folder.
        const auto looked = Installer::withHealth(
            found, {std::nullopt,
                    Installer::CopyHealth{m.system / "co.plim.panel", Entry::missing(), Signature::Valid{}}});
        EXPECT_FALSE(looked.health.system) << "a verdict never counts for a folder not read";
        EXPECT_TRUE(Installer::workFolders(m.system).empty()) << "its names neither";
    }
}

// As root a linked copy is read only where root's own walk reaches the link's destination.
TEST(RootSurvey, ReadsALinkedCopyOnlyWhereItsWalkReachesIt)
{
    // The system folder itself stays root's own here. Only the mode and owner of the folder at the
    // link's end change, so they alone decide whether the copy is read.
    REQUIRE_ROOT_WALK();
    const struct
    {
        const char* name;
        std::filesystem::perms mode; // of the folder the link leads into
        uid_t owner;
        bool read;
    } cases[] = {
        {"root's own", std::filesystem::perms(0755), 0, true},
        {"writable by everyone", std::filesystem::perms(0777), 0, false},
        {"another user's", std::filesystem::perms(0755), PlimTest::unprivilegedUser, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RootMachine m;
        const auto dev = m.tmp / "dev/co.plim.panel";
        PlimTest::writePanel(dev, {.version = "2.0"});
        std::filesystem::permissions(dev, c.mode);
        ASSERT_EQ(chown(dev.c_str(), c.owner, 0), 0);
        std::filesystem::remove_all(m.system / "co.plim.panel");
        std::filesystem::create_directory_symlink(dev, m.system / "co.plim.panel");

        const auto found = Installer::survey(m.installer(), Installer::Folders::system);
        // The link and its target text are reported in all three cases. What depends on the walk
        // is the copy behind the link, so a refused destination leaves the entry in place and
        // systemCopy empty.
        EXPECT_EQ(found.system.entry, Entry::symlink(dev.string()));
        EXPECT_EQ(found.systemCopy.has_value(), c.read);
        if (found.systemCopy) {
            EXPECT_EQ(found.systemCopy->version, "2.0");
        }
    }
}

} // namespace
