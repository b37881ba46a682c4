#include "platform/file_manager.h"
#include "platform/system_calls.h"
#include "tests/support/temp_dir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

using Platform::FileManager;
using FileType = Platform::FileManager::FileType;

namespace {

class FileManagerTest : public ::testing::Test
{
protected:
    PlimTest::TempDir tmp;
    std::shared_ptr<const FileManager> files = Platform::defaultFileManager();
};

TEST_F(FileManagerTest, AnswersForEveryKindOfItemOnDisk)
{
    PlimTest::writeFile(tmp / "file", "x");
    std::filesystem::create_directory(tmp / "folder");
    std::filesystem::create_directory_symlink("folder", tmp / "link-to-folder");
    std::filesystem::create_symlink("gone/away", tmp / "dangling");
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);

    struct Case
    {
        const char* name;
        bool exists;
        bool isDirectory;
        std::optional<FileType> type;
    };
    const Case cases[] = {
        {"file", true, false, FileType::Regular},
        {"folder", true, true, FileType::Directory},
        {"link-to-folder", true, true, FileType::SymbolicLink},
        {"dangling", false, false, FileType::SymbolicLink},
        {"fifo", true, false, FileType::Other},
        {"missing", false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = tmp / c.name;
        EXPECT_EQ(files->fileExistsAtPath(path), c.exists);
        bool isDirectory = !c.isDirectory;
        EXPECT_EQ(files->fileExistsAtPath(path, isDirectory), c.exists);
        EXPECT_EQ(isDirectory, c.isDirectory);
        EXPECT_EQ(files->fileType(path), c.type);
    }
}

TEST_F(FileManagerTest, ReadsTheStoredTextOfALinkWithoutResolvingIt)
{
    const std::string longText = std::string(600, 'a') + "/../still/not/resolved";
    std::filesystem::create_symlink(longText, tmp / "long");
    std::filesystem::create_symlink("gone", tmp / "dangling");
    PlimTest::writeFile(tmp / "file", "x");

    EXPECT_EQ(files->destinationOfSymbolicLinkAtPath(tmp / "long"), longText);
    EXPECT_EQ(files->destinationOfSymbolicLinkAtPath(tmp / "dangling"), "gone");
    EXPECT_EQ(files->destinationOfSymbolicLinkAtPath(tmp / "file"), std::nullopt);
    EXPECT_EQ(files->destinationOfSymbolicLinkAtPath(tmp / "missing"), std::nullopt);
}

TEST_F(FileManagerTest, TellsWhenAFileWasModifiedThroughLinks)
{
    using namespace std::chrono_literals;
    PlimTest::writeFile(tmp / "manifest.xml", "x");
    const auto when = std::filesystem::file_time_type::clock::now() - 90min;
    std::filesystem::last_write_time(tmp / "manifest.xml", when);
    std::filesystem::create_symlink(tmp / "manifest.xml", tmp / "link");
    std::filesystem::create_symlink("gone", tmp / "dangling");

    const auto expected = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::file_clock::to_sys(when).time_since_epoch());
    EXPECT_EQ(files->modificationTime(tmp / "manifest.xml"), expected);
    EXPECT_EQ(files->modificationTime(tmp / "link"), expected);
    EXPECT_EQ(files->modificationTime(tmp / "dangling"), std::nullopt);
    EXPECT_EQ(files->modificationTime(tmp / "missing"), std::nullopt);
}

TEST_F(FileManagerTest, ReadsWholeRegularFilesOnly)
{
    std::string big(200'000, '\0');
    for (size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7);
    }
    PlimTest::writeFile(tmp / "big", big);
    PlimTest::writeFile(tmp / "empty", "");
    std::filesystem::create_directory(tmp / "folder");
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(files->contentsAtPath(tmp / "big"), big);
    EXPECT_EQ(files->contentsAtPath(tmp / "empty"), "");
    EXPECT_EQ(files->contentsAtPath(tmp / "folder"), std::nullopt);
    // A FIFO with no writer would block an ordinary read forever.
    EXPECT_EQ(files->contentsAtPath(tmp / "fifo"), std::nullopt);
    EXPECT_EQ(files->contentsAtPath(tmp / "missing"), std::nullopt);
    EXPECT_EQ(files->contentsAtPath("/dev/zero"), std::nullopt);
}

TEST_F(FileManagerTest, ReadsNoFurtherThanItsLimit)
{
    const std::string text(5000, 'z');
    PlimTest::writeFile(tmp / "file", text);
    EXPECT_EQ(files->contentsAtPath(tmp / "file", 5000), text);
    EXPECT_EQ(files->contentsAtPath(tmp / "file", 4999), std::nullopt);

    // A file that says it is empty but never ends, like some pseudo-files.
    class Endless : public Platform::SystemCalls
    {
    public:
        mutable size_t served = 0;
        ssize_t read(int, void* buffer, size_t size) const override
        {
            std::memset(buffer, 'x', size);
            served += size;
            return static_cast<ssize_t>(size);
        }
    };
    PlimTest::writeFile(tmp / "empty", "");
    const auto calls = std::make_shared<Endless>();
    EXPECT_EQ(std::make_shared<const FileManager>(calls)->contentsAtPath(tmp / "empty", 100'000),
              std::nullopt);
    EXPECT_LT(calls->served, 200'000u);
}

TEST_F(FileManagerTest, CallsNothingWritableWhereNothingExists)
{
    PlimTest::writeFile(tmp / "file", "x");
    EXPECT_TRUE(files->isWritableFileAtPath(tmp / "file"));
    EXPECT_TRUE(files->isWritableFileAtPath(tmp.path()));
    EXPECT_FALSE(files->isWritableFileAtPath(tmp / "missing"));
}

// Calls that fail the way the tests ask, and otherwise do what the system does.
class FaultyCalls : public Platform::SystemCalls
{
public:
    int failLstat = 0;
    int failReadlink = 0;
    int failAccess = 0;
    int failRead = 0;
    mutable int interruptReads = 0;

    int lstat(const char* path, struct ::stat* info) const override
    {
        return failLstat != 0 ? (errno = failLstat, -1) : SystemCalls::lstat(path, info);
    }
    ssize_t readlink(const char* path, char* buffer, size_t size) const override
    {
        return failReadlink != 0 ? (errno = failReadlink, -1) : SystemCalls::readlink(path, buffer, size);
    }
    int access(const char* path, int mode) const override
    {
        return failAccess != 0 ? (errno = failAccess, -1) : SystemCalls::access(path, mode);
    }
    ssize_t read(int fd, void* buffer, size_t size) const override
    {
        if (interruptReads > 0) {
            --interruptReads;
            errno = EINTR;
            return -1;
        }
        if (failRead != 0) {
            errno = failRead;
            return -1;
        }
        return SystemCalls::read(fd, buffer, std::min<size_t>(size, 1000));
    }
};

TEST_F(FileManagerTest, FoldsFailingCallsIntoItsAnswers)
{
    PlimTest::writeFile(tmp / "file", "contents");
    std::filesystem::create_symlink("target", tmp / "link");

    auto calls = std::make_shared<FaultyCalls>();
    calls->failLstat = EACCES;
    calls->failReadlink = EIO;
    calls->failAccess = EROFS;
    calls->failRead = EIO;
    const auto faulty = std::make_shared<const FileManager>(calls);

    EXPECT_EQ(faulty->fileType(tmp / "file"), std::nullopt);
    EXPECT_EQ(faulty->destinationOfSymbolicLinkAtPath(tmp / "link"), std::nullopt);
    EXPECT_FALSE(faulty->isWritableFileAtPath(tmp / "file"));
    EXPECT_EQ(faulty->contentsAtPath(tmp / "file"), std::nullopt);
}

TEST_F(FileManagerTest, RetriesInterruptedReads)
{
    const std::string text(5000, 'z');
    PlimTest::writeFile(tmp / "file", text);
    auto calls = std::make_shared<FaultyCalls>();
    calls->interruptReads = 3;
    EXPECT_EQ(std::make_shared<const FileManager>(calls)->contentsAtPath(tmp / "file"), text);
    EXPECT_EQ(calls->interruptReads, 0);
}

} // namespace
