#include "platform/file_descriptor.h"
#include "platform/folder_entries.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// Real calls that count the closes and can interrupt reads.
class CountingCalls : public Platform::SystemCalls
{
public:
    mutable std::vector<int> closed;
    mutable int interruptReads = 0;
    mutable int interruptOpens = 0;

    int close(int fd) const override
    {
        closed.push_back(fd);
        return SystemCalls::close(fd);
    }
    ssize_t read(int fd, void* buffer, size_t size) const override
    {
        if (interruptReads > 0) {
            --interruptReads;
            errno = EINTR;
            return -1;
        }
        return SystemCalls::read(fd, buffer, size);
    }
    ssize_t pread(int fd, void* buffer, size_t size, off_t offset) const override
    {
        if (interruptReads > 0) {
            --interruptReads;
            errno = EINTR;
            return -1;
        }
        return SystemCalls::pread(fd, buffer, size, offset);
    }
    int openAt(int folder, const char* name, bool folderOnly) const override
    {
        if (interruptOpens > 0) {
            --interruptOpens;
            errno = EINTR;
            return -1;
        }
        return SystemCalls::openAt(folder, name, folderOnly);
    }
};

class FileDescriptorTest : public ::testing::Test
{
protected:
    PlimTest::TempDir tmp;
    std::shared_ptr<CountingCalls> calls = std::make_shared<CountingCalls>();
};

TEST_F(FileDescriptorTest, ClosesOnceThroughItsCallsWhereverItWasMoved)
{
    PlimTest::writeFile(tmp / "file", "contents");
    int fd = -1;
    {
        auto first = Platform::FileDescriptor::openForReading(tmp / "file", calls);
        ASSERT_TRUE(first.isOpen());
        fd = first.get();
        Platform::FileDescriptor second(std::move(first));
        EXPECT_FALSE(first.isOpen());
        Platform::FileDescriptor third;
        third = std::move(second);
        EXPECT_EQ(third.get(), fd);
        EXPECT_TRUE(calls->closed.empty());
    }
    EXPECT_EQ(calls->closed, std::vector<int>{fd});
    // Nothing to close when the open failed.
    calls->closed.clear();
    {
        const auto missing = Platform::FileDescriptor::openForReading(tmp / "missing", calls);
    }
    EXPECT_TRUE(calls->closed.empty());
}

TEST_F(FileDescriptorTest, ReadsToTheEndThroughInterruptionsAndWithinItsLimit)
{
    const std::string contents(40'000, 'x');
    PlimTest::writeFile(tmp / "file", contents);
    struct Case
    {
        std::size_t limit;
        int interruptions;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {SIZE_MAX, 0, contents},        {SIZE_MAX, 3, contents},
        {contents.size(), 1, contents}, {contents.size() - 1, 0, std::nullopt},
        {0, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        calls->interruptReads = c.interruptions;
        const auto fd = Platform::FileDescriptor::openForReading(tmp / "file", calls);
        EXPECT_EQ(Platform::readAll(fd, c.limit), c.expected) << c.limit << " " << c.interruptions;
    }
    EXPECT_EQ(Platform::readAll(Platform::FileDescriptor()), std::nullopt);
}

TEST_F(FileDescriptorTest, ReadsOnlyAWholeRegularFile)
{
    PlimTest::writeFile(tmp / "file", "contents");
    std::filesystem::create_symlink("file", tmp / "link");
    ASSERT_EQ(mkfifo((tmp / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(Platform::readFile(tmp / "file"), "contents");
    EXPECT_EQ(Platform::readFile(tmp / "link"), "contents");
    EXPECT_EQ(Platform::readFile(tmp / "link", SIZE_MAX, false), std::nullopt);
    EXPECT_EQ(Platform::readFile(tmp / "file", 7), std::nullopt);
    EXPECT_EQ(Platform::readFile(tmp / "fifo"), std::nullopt);
    EXPECT_EQ(Platform::readFile(tmp.path()), std::nullopt);
    EXPECT_EQ(Platform::readFile(tmp / "missing"), std::nullopt);
}

TEST_F(FileDescriptorTest, ReadsFromTheStartWhereverTheOffsetOfACopyStands)
{
    // A copy of a descriptor (a child's, or /dev/fd/N on a Mac) shares its offset: a reader that
    // went before leaves it at the end.
    const std::string contents(40'000, 'x');
    PlimTest::writeFile(tmp / "file", contents);
    auto fd = Platform::FileDescriptor::openForReading(tmp / "file", calls);
    ASSERT_EQ(Platform::readAll(fd), contents);
    const auto copy = Platform::FileDescriptor::copyOf(fd.get());
    ASSERT_TRUE(copy.isOpen());
    EXPECT_EQ(Platform::readAll(copy), "") << "the copy shares the offset";
    calls->interruptReads = 2;
    EXPECT_EQ(Platform::readFromStart(fd), contents);
    EXPECT_EQ(Platform::readFromStart(copy), contents);
    EXPECT_EQ(Platform::readFromStart(fd, contents.size() - 1), std::nullopt);
    EXPECT_EQ(Platform::readFromStart(Platform::FileDescriptor()), std::nullopt);
    EXPECT_GT(::fcntl(copy.get(), F_GETFD) & FD_CLOEXEC, 0);
}

TEST_F(FileDescriptorTest, OpensBelowAFolderFollowingNoLinkAtAnyStep)
{
    using Kind = Platform::FileDescriptor::Kind;
    PlimTest::writeFile(tmp / "panel/CSXS/manifest.xml", "manifest");
    PlimTest::writeFile(tmp / "outside/CSXS/manifest.xml", "planted");
    std::filesystem::create_directory_symlink(tmp / "outside/CSXS", tmp / "panel/linked");
    std::filesystem::create_symlink(tmp / "outside/CSXS/manifest.xml", tmp / "panel/CSXS/link.xml");
    ASSERT_EQ(mkfifo((tmp / "panel/fifo").c_str(), 0600), 0);
    const auto panel = Platform::FileDescriptor::openForReading(tmp / "panel", calls);
    ASSERT_TRUE(panel.isOpen());
    const struct
    {
        const char* relative;
        Kind kind;
        std::optional<std::string> contents; // nothing: not opened
        int error;
    } cases[] = {
        {"CSXS/manifest.xml", Kind::file, "manifest", 0},
        {"CSXS//manifest.xml", Kind::file, "manifest", 0},
        {"linked/manifest.xml", Kind::file, std::nullopt, ELOOP},
        {"CSXS/link.xml", Kind::file, std::nullopt, ELOOP},
        {"linked", Kind::folder, std::nullopt, ELOOP},
        {"CSXS/manifest.xml", Kind::folder, std::nullopt, ENOTDIR},
        {"CSXS/manifest.xml/x", Kind::file, std::nullopt, ENOTDIR},
        {"../outside/CSXS/manifest.xml", Kind::file, std::nullopt, EINVAL},
        {"CSXS/../CSXS/manifest.xml", Kind::file, std::nullopt, EINVAL},
        {"/etc/passwd", Kind::file, std::nullopt, EINVAL},
        {"", Kind::file, std::nullopt, EINVAL},
        {"missing", Kind::file, std::nullopt, ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.relative);
        calls->interruptOpens = 1;
        errno = 0;
        const auto opened = Platform::FileDescriptor::openBelow(panel, c.relative, c.kind);
        const int error = errno;
        if (!c.contents) {
            EXPECT_FALSE(opened.isOpen());
            // A link asked for as a folder is "not a folder" on Linux.
            if (c.error == ELOOP) {
                EXPECT_TRUE(error == ELOOP || error == ENOTDIR) << error;
            } else {
                EXPECT_EQ(error, c.error);
            }
            continue;
        }
        EXPECT_EQ(Platform::readAll(opened), c.contents);
    }
    // A FIFO opens without blocking, and is no regular file.
    const auto fifo = Platform::FileDescriptor::openAt(panel, "fifo", Kind::file);
    EXPECT_TRUE(fifo.isOpen());
    EXPECT_EQ(fifo.regularFileSize(), std::nullopt);
    EXPECT_FALSE(Platform::FileDescriptor::openAt(panel, "CSXS/manifest.xml", Kind::file).isOpen());
}

TEST_F(FileDescriptorTest, ListsWhatTheOpenFolderHoldsWhateverTookItsPlace)
{
    using Kind = Platform::FolderEntry::Kind;
    PlimTest::writeFile(tmp / "panel/b.txt", "12345");
    PlimTest::writeFile(tmp / "panel/A.txt", "");
    std::filesystem::create_directories(tmp / "panel/c");
    std::filesystem::create_symlink("b.txt", tmp / "panel/link");
    ASSERT_EQ(mkfifo((tmp / "panel/fifo").c_str(), 0600), 0);
    const auto panel = Platform::FileDescriptor::openForReading(tmp / "panel", calls);
    ASSERT_TRUE(panel.isOpen());
    // Whoever can write the folder's parent swaps it for a link to another of theirs.
    PlimTest::writeFile(tmp / "planted/evil.txt", "evil");
    std::filesystem::rename(tmp / "panel", tmp / "moved");
    std::filesystem::create_directory_symlink(tmp / "planted", tmp / "panel");

    const std::vector<Platform::FolderListing::Entry> expected = {
        {"A.txt", Kind::file, 0}, {"b.txt", Kind::file, 5}, {"c", Kind::folder, 0},
        {"fifo", Kind::other, 0}, {"link", Kind::link, 0},
    };
    for (int round = 0; round < 2; ++round) {
        const auto listing = Platform::folderEntries(panel);
        EXPECT_EQ(listing.status, Platform::FolderListing::Status::whole);
        EXPECT_EQ(listing.entries, expected) << "read twice: the listing leaves no offset behind";
    }
    const auto bounded = Platform::folderEntries(panel, 4);
    EXPECT_EQ(bounded.status, Platform::FolderListing::Status::tooMany);
    EXPECT_TRUE(bounded.entries.empty());
    EXPECT_EQ(Platform::folderEntries(panel, 5).entries, expected);

    const auto file = Platform::FileDescriptor::openForReading(tmp / "moved/b.txt", calls);
    const Platform::FileDescriptor none;
    for (const auto* fd : {&file, &none}) {
        const auto listing = Platform::folderEntries(*fd);
        EXPECT_EQ(listing.status, Platform::FolderListing::Status::unreadable);
        EXPECT_NE(listing.error, 0);
    }
}

} // namespace
