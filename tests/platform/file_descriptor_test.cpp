#include "platform/file_descriptor.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace {

// Real calls that count the closes and can interrupt reads.
class CountingCalls : public Platform::SystemCalls
{
public:
    mutable std::vector<int> closed;
    mutable int interruptReads = 0;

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

} // namespace
