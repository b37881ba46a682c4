#include "platform/folder_lock.h"
#include "tests/support/held_lock.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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
