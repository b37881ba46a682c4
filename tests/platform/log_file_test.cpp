#include "platform/log_file.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <string>

#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

const fs::path logName = "Library/Logs/Plim Panel Installer/install.log";

Platform::FileOwner self()
{
    return {geteuid(), getegid()};
}

struct stat statOf(const fs::path& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info;
}

} // namespace

TEST(LogFile, AppendsLinesMakingWhatIsMissing)
{
    PlimTest::TempDir tmp;
    ASSERT_TRUE(Platform::appendLine(tmp.path(), logName, "{\"n\":1}", self()));
    ASSERT_TRUE(Platform::appendLine(tmp.path(), logName, "{\"n\":2}", self()));
    EXPECT_EQ(PlimTest::readFile(tmp / logName), "{\"n\":1}\n{\"n\":2}\n");
    EXPECT_EQ(statOf(tmp / logName).st_mode & 07777, 0644u);
    EXPECT_EQ(statOf(tmp / "Library/Logs/Plim Panel Installer").st_mode & 07777, 0755u);
}

TEST(LogFile, GivesWhatRootMakesToTheOwnerAndKeepsToTheirFile)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to give files away";
    }
    PlimTest::TempDir tmp;
    const Platform::FileOwner nobody{65534, 65534};
    ASSERT_TRUE(Platform::appendLine(tmp.path(), logName, "line", nobody));
    for (const auto& made :
         {tmp / "Library", tmp / "Library/Logs", tmp / "Library/Logs/Plim Panel Installer", tmp / logName}) {
        EXPECT_EQ(statOf(made).st_uid, 65534u) << made;
        EXPECT_EQ(statOf(made).st_gid, 65534u) << made;
    }
    // A file there that is not the owner's is left alone.
    ASSERT_EQ(chown((tmp / logName).c_str(), 0, 0), 0);
    EXPECT_FALSE(Platform::appendLine(tmp.path(), logName, "more", nobody));
    EXPECT_EQ(PlimTest::readFile(tmp / logName), "line\n");
}

TEST(LogFile, RotatesAFullFileKeepingOnePreviousFile)
{
    // Lines of 8 bytes with their break, rotating at 20: two fit, the third starts a new file.
    PlimTest::TempDir tmp;
    const auto previous = fs::path(tmp / logName).string() + ".1";
    for (int n = 1; n <= 7; ++n) {
        ASSERT_TRUE(
            Platform::appendLine(tmp.path(), logName, "{\"n\":" + std::to_string(n) + "}", self(), 20));
    }
    EXPECT_EQ(PlimTest::readFile(tmp / logName), "{\"n\":7}\n");
    EXPECT_EQ(PlimTest::readFile(previous), "{\"n\":5}\n{\"n\":6}\n") << "only one previous file is kept";
    EXPECT_FALSE(fs::exists(previous + ".1"));
    EXPECT_EQ(statOf(tmp / logName).st_mode & 07777, 0644u);

    // Without a size, the file only grows.
    ASSERT_TRUE(Platform::appendLine(tmp.path(), logName, "{\"n\":8}", self()));
    ASSERT_TRUE(Platform::appendLine(tmp.path(), logName, "{\"n\":9}", self()));
    ASSERT_TRUE(Platform::appendLine(tmp.path(), logName, "{\"n\":10}", self()));
    EXPECT_EQ(PlimTest::readFile(tmp / logName), "{\"n\":7}\n{\"n\":8}\n{\"n\":9}\n{\"n\":10}\n");
}

TEST(LogFile, NeverFollowsALinkNorWritesAFileWithTwoNames)
{
    struct Case
    {
        const char* name;
        std::function<void(const fs::path& base, const fs::path& elsewhere)> arrange;
        bool throughALink = true; // a second name is the same file, read like any other
    };
    const std::vector<Case> cases = {
        {"a link at the log's place",
         [](const fs::path& base, const fs::path& elsewhere) {
             fs::create_directories((base / logName).parent_path());
             fs::create_symlink(elsewhere / "target.log", base / logName);
         }},
        {"a link at the log's folder",
         [](const fs::path& base, const fs::path& elsewhere) {
             fs::create_directories(base / "Library/Logs");
             fs::create_directory_symlink(elsewhere, base / "Library/Logs/Plim Panel Installer");
         }},
        {"a link at Library",
         [](const fs::path& base, const fs::path& elsewhere) {
             fs::create_directories(elsewhere / "Logs/Plim Panel Installer");
             fs::create_directory_symlink(elsewhere, base / "Library");
         }},
        {"a second name of another file",
         [](const fs::path& base, const fs::path& elsewhere) {
             fs::create_directories((base / logName).parent_path());
             fs::create_hard_link(elsewhere / "target.log", base / logName);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlimTest::TempDir base;
        PlimTest::TempDir elsewhere;
        PlimTest::writeFile(elsewhere / "target.log", "kept\n");
        c.arrange(base.path(), elsewhere.path());
        EXPECT_FALSE(Platform::appendLine(base.path(), logName, "line", self()));
        if (c.throughALink) {
            EXPECT_FALSE(Platform::lastLine(base.path(), logName, 1024).has_value());
        }
        EXPECT_EQ(PlimTest::readFile(elsewhere / "target.log"), "kept\n");
        EXPECT_FALSE(fs::exists(elsewhere / "install.log"));
        EXPECT_FALSE(fs::exists(elsewhere / "Logs/Plim Panel Installer/install.log"));
    }
}

TEST(LogFile, ReadsTheLastCompleteLineWithinItsLimit)
{
    struct Case
    {
        const char* name;
        std::string contents;
        std::size_t limit;
        std::optional<std::string> last;
    };
    const std::string longLine(100, 'x');
    const std::vector<Case> cases = {
        {"the last of several", "one\ntwo\n", 1024, "two"},
        {"a line still being written is passed over", "one\ntwo\nthr", 1024, "two"},
        {"a single line", "one\n", 1024, "one"},
        {"no complete line", "one", 1024, std::nullopt},
        {"an empty file", "", 1024, std::nullopt},
        {"a last line that fits in the limit", longLine + "\nshort\n", 10, "short"},
        {"a last line longer than the limit", "a\n" + longLine + "\n", 50, std::nullopt},
        {"a last line exactly filling the limit", "a\n" + longLine + "\n", 102, longLine},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlimTest::TempDir tmp;
        PlimTest::writeFile(tmp / logName, c.contents);
        EXPECT_EQ(Platform::lastLine(tmp.path(), logName, c.limit), c.last);
    }
    PlimTest::TempDir none;
    EXPECT_FALSE(Platform::lastLine(none.path(), logName, 1024).has_value());
}
