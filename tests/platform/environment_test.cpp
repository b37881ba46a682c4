#include "platform/main_bundle.h"
#include "platform/user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

#if defined(__linux__)
#include "platform/main_bundle_linux.h"
#endif

#include <gtest/gtest.h>

#include <cstdlib>
#include <pwd.h>

namespace {

TEST(HomeDirectory, ComesFromTheUserDatabaseNotTheEnvironment)
{
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    const char* oldHome = getenv("HOME");
    const std::string saved = oldHome != nullptr ? oldHome : "";
    setenv("HOME", "/somewhere/else", 1);
    const auto home = Platform::homeDirectory();
    if (oldHome != nullptr) {
        setenv("HOME", saved.c_str(), 1);
    } else {
        unsetenv("HOME");
    }
    EXPECT_EQ(home, std::filesystem::path(entry->pw_dir));
}

TEST(HomeDirectory, IsTheUnprivilegedUsersOwn)
{
    const auto run = PlimTest::runUnprivileged([] { return Platform::homeDirectory().string(); });
    if (!run.output) {
        GTEST_SKIP() << run.whyNot;
    }
    const passwd* entry = getpwuid(getuid() == 0 ? PlimTest::unprivilegedUser : getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(*run.output, entry->pw_dir);
}

TEST(MainBundle, HasAVersionThatIsNeverEmpty)
{
    const auto version = Platform::mainBundleShortVersion();
    if (version) {
        EXPECT_FALSE(version->empty());
    }
}

#if defined(__linux__)
TEST(MainBundle, FindsTheResourcesOfTheInstalledLayout)
{
    PlimTest::TempDir prefix;
    PlimTest::writeFile(prefix / "bin/plim-panel-installer", "");
    EXPECT_EQ(Platform::Linux::resourcesBesideExecutable(prefix / "bin/plim-panel-installer"), std::nullopt);

    std::filesystem::create_directories(prefix / "share/plim-panel-installer");
    EXPECT_EQ(Platform::Linux::resourcesBesideExecutable(prefix / "bin/plim-panel-installer"),
              prefix / "share/plim-panel-installer");
    EXPECT_EQ(Platform::Linux::resourcesBesideExecutable("relative/bin/program"), std::nullopt);
}

TEST(MainBundle, LooksBesideTheRunningProgram)
{
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(Platform::mainBundleResources(), Platform::Linux::resourcesBesideExecutable(self));
}
#endif

} // namespace
