// Reads below an open folder: no link followed at any step, bounded, and blind to a swap of the
// path after the folder was opened.

#include "platform/folder_reader.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <variant>

namespace {

namespace fs = std::filesystem;
using Platform::EntryStatus;
using Kind = EntryStatus::Kind;

Platform::FileDescriptor openFolder(const fs::path& folder)
{
    auto opened = Platform::FileDescriptor::openForReading(folder);
    EXPECT_TRUE(opened.isOpen()) << folder;
    return opened;
}

template <typename T> int errorOf(const std::variant<T, std::error_code>& answer)
{
    const auto* error = std::get_if<std::error_code>(&answer);
    return error ? error->value() : 0;
}

// A tree under `base`: a/b/file.txt holding "text", a/b/empty, a/fifo, and beside a an "outside"
// folder with the same names holding "planted".
void makeTree(const fs::path& base)
{
    PlimTest::writeFile(base / "a/b/file.txt", "text");
    PlimTest::writeFile(base / "a/b/empty", "");
    ASSERT_EQ(::mkfifo((base / "a/fifo").c_str(), 0600), 0);
    PlimTest::writeFile(base / "outside/b/file.txt", "planted");
}

TEST(FolderReader, FollowsNoLinkAtAnyStep)
{
    struct Case
    {
        const char* name;
        // Changes the tree under base.
        std::function<void(const fs::path& base)> change;
        const char* read; // below base/a
        int error;        // 0: read, giving "text"
    };
    const Case cases[] = {
        {"plain folders and a file", [](const fs::path&) {}, "b/file.txt", 0},
        {"dots on the way", [](const fs::path&) {}, "./b/./file.txt", 0},
        {"a link as the first folder",
         [](const fs::path& base) {
             fs::rename(base / "a/b", base / "a/real");
             fs::create_directory_symlink(base / "outside/b", base / "a/b");
         },
         "b/file.txt", ELOOP},
        {"a link to a folder further down",
         [](const fs::path& base) {
             fs::create_directories(base / "a/b/c");
             fs::create_directory_symlink(base / "outside/b", base / "a/b/c/d");
             PlimTest::writeFile(base / "outside/b/d/file.txt", "planted");
         },
         "b/c/d/file.txt", ELOOP},
        {"a link as the file",
         [](const fs::path& base) {
             fs::remove(base / "a/b/file.txt");
             fs::create_symlink(base / "outside/b/file.txt", base / "a/b/file.txt");
         },
         "b/file.txt", ELOOP},
        {"a relative link as the file",
         [](const fs::path& base) {
             fs::remove(base / "a/b/file.txt");
             fs::create_symlink("../../outside/b/file.txt", base / "a/b/file.txt");
         },
         "b/file.txt", ELOOP},
        {"a path going up", [](const fs::path&) {}, "b/../../outside/b/file.txt", EINVAL},
        {"an absolute path", [](const fs::path&) {}, "/etc/hostname", EINVAL},
        {"a file on the way", [](const fs::path&) {}, "b/file.txt/more", ENOTDIR},
        {"nothing there", [](const fs::path&) {}, "b/gone.txt", ENOENT},
        {"a FIFO, which would block", [](const fs::path&) {}, "fifo", ENXIO},
        {"a folder", [](const fs::path&) {}, "b", EISDIR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlimTest::TempDir tmp;
        makeTree(tmp.path());
        c.change(tmp.path());
        const auto folder = openFolder(tmp / "a");
        const auto read = Platform::readFileBelow(folder, c.read, 1024);
        EXPECT_EQ(errorOf(read), c.error);
        if (const auto* file = std::get_if<Platform::FileRead>(&read)) {
            EXPECT_EQ(file->bytes, "text");
        }
    }
}

TEST(FolderReader, TellsWhatIsAtANameWithoutFollowingIt)
{
    PlimTest::TempDir tmp;
    makeTree(tmp.path());
    fs::create_directory_symlink(tmp / "outside/b", tmp / "a/link");
    fs::create_directory_symlink(tmp / "outside", tmp / "a/b/up");
    const auto folder = openFolder(tmp / "a");
    const struct
    {
        const char* name;
        int error;
        Kind kind;
    } cases[] = {
        {"b", 0, Kind::folder},         {"b/file.txt", 0, Kind::file}, {"link", 0, Kind::link},
        {"fifo", 0, Kind::other},       {".", 0, Kind::folder},        {"link/file.txt", ELOOP, Kind::other},
        {"b/up/b", ELOOP, Kind::other}, {"gone", ENOENT, Kind::other},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto entry = Platform::entryBelow(folder, c.name);
        EXPECT_EQ(errorOf(entry), c.error);
        if (const auto* status = std::get_if<EntryStatus>(&entry)) {
            EXPECT_EQ(status->kind, c.kind);
        }
    }
    const auto text = Platform::linkTextBelow(folder, "link");
    ASSERT_TRUE(std::holds_alternative<std::string>(text));
    EXPECT_EQ(std::get<std::string>(text), (tmp / "outside/b").string());
    EXPECT_EQ(errorOf(Platform::linkTextBelow(folder, "b")), EINVAL) << "no link";
    EXPECT_EQ(errorOf(Platform::openFolderBelow(folder, "link")), ELOOP);
    EXPECT_EQ(errorOf(Platform::openFolderBelow(folder, "b/file.txt")), ENOTDIR);
}

TEST(FolderReader, ReadsNoMoreThanTheLimitAndTellsTheTime)
{
    PlimTest::TempDir tmp;
    makeTree(tmp.path());
    const auto file = tmp / "a/b/file.txt";
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(file, when);
    // Sixteen gibibytes, nearly all of it a hole: refused by its size, unread.
    PlimTest::writeFile(tmp / "a/huge", "x");
    fs::resize_file(tmp / "a/huge", std::uintmax_t{16} << 30);
    const auto folder = openFolder(tmp / "a");

    const auto exact = Platform::readFileBelow(folder, "b/file.txt", 4);
    ASSERT_TRUE(std::holds_alternative<Platform::FileRead>(exact));
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
#ifdef __APPLE__
    const auto& time = info.st_mtimespec;
#else
    const auto& time = info.st_mtim;
#endif
    EXPECT_EQ(std::get<Platform::FileRead>(exact).modified,
              std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec));
    EXPECT_EQ(errorOf(Platform::readFileBelow(folder, "b/file.txt", 3)), EFBIG);
    EXPECT_EQ(errorOf(Platform::readFileBelow(folder, "huge", 1 << 20)), EFBIG);
    const auto empty = Platform::readFileBelow(folder, "b/empty", 0);
    ASSERT_TRUE(std::holds_alternative<Platform::FileRead>(empty));
    EXPECT_EQ(std::get<Platform::FileRead>(empty).bytes, "");
    EXPECT_EQ(errorOf(Platform::readFileBelow(Platform::FileDescriptor(), "b/file.txt", 4)), EBADF);
}

// What was opened stays what is read: swapping a folder on the way to it, or the folder itself,
// for someone else's holding a file of the same name, changes nothing that is read.
TEST(FolderReader, ReadsTheFolderOpenedWhateverIsSwappedOnTheWayLater)
{
    for (const fs::path swapped : {"way", "way/a"}) {
        SCOPED_TRACE(swapped);
        PlimTest::TempDir tmp;
        makeTree(tmp / "way");
        PlimTest::writeFile(tmp / "planted/a/b/file.txt", "planted");
        PlimTest::writeFile(tmp / "planted/b/file.txt", "planted");
        const auto folder = openFolder(tmp / "way/a");
        fs::rename(tmp / swapped, tmp / "moved");
        fs::rename(tmp / "planted", tmp / swapped);
        ASSERT_EQ(PlimTest::readFile(tmp / "way/a/b/file.txt"), "planted") << "the path now leads elsewhere";

        const auto read = Platform::readFileBelow(folder, "b/file.txt", 64);
        ASSERT_TRUE(std::holds_alternative<Platform::FileRead>(read));
        EXPECT_EQ(std::get<Platform::FileRead>(read).bytes, "text");
        const auto entry = Platform::entryBelow(folder, "b");
        ASSERT_TRUE(std::holds_alternative<EntryStatus>(entry));
    }
}

} // namespace
