#include "platform/main_bundle.h"
#include "tests/support/temp_dir.h"

#if defined(__linux__)
#include "platform/main_bundle_linux.h"
#endif

#include <gtest/gtest.h>

namespace {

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
