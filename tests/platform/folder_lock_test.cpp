#include "platform/folder_lock.h"
#include "platform/process_info.h"
#include "tests/support/held_lock.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using Platform::FolderLock;
using Platform::LockRefusal;
using namespace std::chrono_literals;

namespace {

bool locked(const Platform::LockAttempt& attempt)
{
    return std::holds_alternative<FolderLock>(attempt);
}

std::optional<LockRefusal> refusal(const Platform::LockAttempt& attempt)
{
    if (const auto* refused = std::get_if<LockRefusal>(&attempt)) {
        return *refused;
    }
    return std::nullopt;
}

// A temporary folder that a user without privileges can reach.
struct SharedArea
{
    PlimTest::TempDir dir;
    SharedArea() { fs::permissions(dir.path(), fs::perms(0755)); }
};

} // namespace

TEST(FolderLock, LetsOneHolderAtATimeIntoAFolder)
{
    PlimTest::TempDir tmp;
    const auto folder = tmp / "extensions";
    fs::create_directories(folder);
    {
        auto first = Platform::lockFolder(folder, 1s);
        ASSERT_TRUE(locked(first));
        EXPECT_EQ(std::get<FolderLock>(first).folder(), folder);
        EXPECT_EQ(refusal(Platform::lockFolder(folder, 50ms)), LockRefusal::busy);
    }
    EXPECT_TRUE(locked(Platform::lockFolder(folder, 0ms)));
}

TEST(FolderLock, LocksTheNearestExistingParentOfAMissingFolder)
{
    PlimTest::TempDir tmp;
    auto attempt = Platform::lockFolder(tmp / "not/yet/extensions", 1s);
    ASSERT_TRUE(locked(attempt));
    EXPECT_EQ(std::get<FolderLock>(attempt).folder(), tmp.path());
    // Nothing is made to lock it.
    EXPECT_FALSE(fs::exists(tmp / "not"));
}

TEST(FolderLock, WaitsForAParentLockedBeforeTheFolderWasMade)
{
    PlimTest::TempDir tmp;
    const auto folder = tmp / "Adobe/extensions";
    fs::create_directories(tmp / "Adobe");
    auto first = Platform::lockFolder(folder, 1s);
    ASSERT_TRUE(locked(first));
    EXPECT_EQ(std::get<FolderLock>(first).folder(), tmp / "Adobe");
    // The holder makes the folder and is still working in it.
    fs::create_directories(folder);
    EXPECT_EQ(refusal(Platform::lockFolder(folder, 50ms)), LockRefusal::busy);
    first = LockRefusal::busy; // released
    auto second = Platform::lockFolder(folder, 1s);
    ASSERT_TRUE(locked(second));
    EXPECT_EQ(std::get<FolderLock>(second).folder(), folder);
}

TEST(FolderLock, HoldsAcrossAccountsAndRootWaitsOnlyItsTime)
{
    SharedArea area;
    const auto folder = area.dir / "extensions";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0755));
    {
        PlimTest::HeldElsewhere user(folder, area.dir.path());
        ASSERT_TRUE(user.held());
        // Root gives up after its wait while the user still holds the lock, and never goes on.
        EXPECT_EQ(refusal(Platform::lockFolder(folder, 100ms)), LockRefusal::busy);
        user.release();
        EXPECT_TRUE(locked(Platform::lockFolder(folder, 1s)));
    }
    {
        auto root = Platform::lockFolder(folder, 1s);
        ASSERT_TRUE(locked(root));
        const auto asUser = PlimTest::runUnprivileged(
            [&] { return locked(Platform::lockFolder(folder, 50ms)) ? std::string("locked") : "refused"; },
            area.dir.path());
        ASSERT_TRUE(asUser.output) << asUser.whyNot;
        EXPECT_EQ(*asUser.output, "refused");
    }
}

TEST(FolderLock, SaysWhenTheFolderCannotBeOpened)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to make a folder another user cannot read";
    }
    SharedArea area;
    const auto folder = area.dir / "private";
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms(0711));
    const auto asUser = PlimTest::runUnprivileged(
        [&] {
            return refusal(Platform::lockFolder(folder, 50ms)) == LockRefusal::cannotOpen
                       ? std::string("cannotOpen")
                       : "other";
        },
        area.dir.path());
    ASSERT_TRUE(asUser.output) << asUser.whyNot;
    EXPECT_EQ(*asUser.output, "cannotOpen");
}

namespace {

#define REQUIRE_ROOT()                                                                                       \
    if (geteuid() != 0) {                                                                                    \
        GTEST_SKIP() << "needs root, whose lock it is";                                                      \
    }

} // namespace

TEST(RootLock, NoOtherUserCanOpenHoldOrDelayIt)
{
    REQUIRE_ROOT();
    SharedArea area;
    const auto folder = area.dir / "Library/Application Support/Plim Panel Installer";
    const auto file = folder / "install.lock";
    {
        auto first = Platform::lockRootFile(file, 1s);
        ASSERT_TRUE(locked(first));
        struct stat info
        {
        };
        ASSERT_EQ(lstat(file.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_uid, 0u);
        EXPECT_EQ(info.st_mode & 07777, 0600u);
        ASSERT_EQ(lstat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0755u);
    }
    const auto asUser = PlimTest::runUnprivileged(
        [&] {
            const int fd = open(file.c_str(), O_RDONLY);
            const bool opened = fd >= 0;
            if (opened) {
                close(fd);
            }
            return std::string(opened ? "opened" : "refused") +
                   (refusal(Platform::lockRootFile(file, 50ms)) == LockRefusal::cannotOpen ? " cannotOpen"
                                                                                           : "");
        },
        area.dir.path());
    ASSERT_TRUE(asUser.output) << asUser.whyNot;
    EXPECT_EQ(*asUser.output, "refused cannotOpen");

    // A user holding every folder on the way, up to the root, delays root not at all.
    std::vector<std::unique_ptr<PlimTest::HeldElsewhere>> held;
    for (auto on = folder; on != on.parent_path(); on = on.parent_path()) {
        held.push_back(std::make_unique<PlimTest::HeldElsewhere>(on, area.dir.path()));
    }
    held.push_back(std::make_unique<PlimTest::HeldElsewhere>("/", area.dir.path()));
    EXPECT_TRUE(held.front()->held());
    EXPECT_TRUE(held.back()->held());
    EXPECT_TRUE(locked(Platform::lockRootFile(file, 0ms)));
}

TEST(RootLock, AnotherRunOfRootsIsWaitedForAndNamed)
{
    REQUIRE_ROOT();
    SharedArea area;
    const auto file = area.dir / "root/install.lock";
    EXPECT_FALSE(Platform::rootLockHolder(file));
    {
        PlimTest::HeldByRoot other(file);
        ASSERT_TRUE(other.held());
        EXPECT_EQ(refusal(Platform::lockRootFile(file, 100ms)), LockRefusal::busy);
        const auto holder = Platform::rootLockHolder(file);
        ASSERT_TRUE(holder);
        EXPECT_EQ(holder->pid, other.pid());
        EXPECT_EQ(holder->uid, 0u);
        const auto self = Platform::processInfo(getpid());
        ASSERT_TRUE(self);
        EXPECT_EQ(holder->command, self->command);
    }
    EXPECT_FALSE(Platform::rootLockHolder(file));
    EXPECT_TRUE(locked(Platform::lockRootFile(file, 1s)));
}

TEST(RootLock, RefusesAWayOrAFileSomeoneElseCanChange)
{
    SharedArea area;
    struct Case
    {
        const char* name;
        std::function<void(const fs::path& folder, const fs::path& file)> make;
    };
    const auto toNobody = [](const fs::path& path) {
        ASSERT_EQ(lchown(path.c_str(), PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup), 0);
    };
    const std::vector<Case> cases = {
        {"a folder everyone may write",
         [](const fs::path& folder, const fs::path&) { fs::permissions(folder, fs::perms(0777)); }},
        {"a folder of another user's", [&](const fs::path& folder, const fs::path&) { toNobody(folder); }},
        {"a link on the way",
         [&](const fs::path& folder, const fs::path&) {
             fs::rename(folder, folder.parent_path() / "real");
             fs::create_directory_symlink(folder.parent_path() / "real", folder);
         }},
        {"a file others may read",
         [](const fs::path&, const fs::path& file) {
             PlimTest::writeFile(file, "");
             fs::permissions(file, fs::perms(0644));
         }},
        {"a file of another user's",
         [&](const fs::path&, const fs::path& file) {
             PlimTest::writeFile(file, "");
             fs::permissions(file, fs::perms(0600));
             toNobody(file);
         }},
        {"a link at the file's place",
         [](const fs::path& folder, const fs::path& file) {
             PlimTest::writeFile(folder / "elsewhere", "");
             fs::permissions(folder / "elsewhere", fs::perms(0600));
             fs::create_symlink(folder / "elsewhere", file);
         }},
        {"a file with a second name",
         [](const fs::path& folder, const fs::path& file) {
             PlimTest::writeFile(file, "");
             fs::permissions(file, fs::perms(0600));
             fs::create_hard_link(file, folder / "second");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlimTest::TempDir dir;
        fs::permissions(dir.path(), fs::perms(0755));
        const auto folder = dir / "root";
        const auto file = folder / "install.lock";
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms(0755));
        if (geteuid() == 0) {
            c.make(folder, file);
        }
        EXPECT_EQ(refusal(Platform::lockRootFile(file, 50ms)), LockRefusal::cannotOpen);
    }
}
