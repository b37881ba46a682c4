#include "platform/user.h"
#include "tests/support/unprivileged.h"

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

} // namespace
