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

namespace {

TEST(UserNamed, FindsAccountsByNameOnly)
{
    const auto root = Platform::userNamed("root");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->uid, 0u);
    EXPECT_EQ(root->gid, 0u);
    EXPECT_TRUE(root->home.is_absolute());
    EXPECT_EQ(Platform::userNamed("no-such-user-plim"), std::nullopt);
    EXPECT_EQ(Platform::userNamed(""), std::nullopt);
}

TEST(RunAsUser, TakesOnTheAccountForGoodBeforeTheWork)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to become another user";
    }
    const passwd* entry = getpwuid(PlimTest::unprivilegedUser);
    ASSERT_NE(entry, nullptr);
    const Platform::UserAccount account{entry->pw_name, entry->pw_uid, entry->pw_gid, "/home/of/the/user"};
    const auto run = Platform::runAsUser(account, [] {
        gid_t groups[64];
        const int count = getgroups(64, groups);
        std::string text = std::to_string(getuid()) + " " + std::to_string(geteuid()) + " " +
                           std::to_string(getgid()) + " " + std::to_string(getegid());
        for (int i = 0; i < count; ++i) {
            text += groups[i] == 0 ? " root-group" : "";
        }
        text += setuid(0) == 0 ? " regained" : " kept";
        text += std::string(" ") + getenv("HOME") + " " + getenv("USER");
        return text;
    });
    ASSERT_TRUE(run.output) << run.whyNot;
    const auto uid = std::to_string(entry->pw_uid);
    const auto gid = std::to_string(entry->pw_gid);
    EXPECT_EQ(*run.output, uid + " " + uid + " " + gid + " " + gid + " kept /home/of/the/user " +
                               std::string(entry->pw_name));
}

TEST(RunAsUser, SaysWhyWhenTheWorkDidNotFinish)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to become another user";
    }
    const Platform::UserAccount account{"nobody", PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup,
                                        "/"};
    const auto run = Platform::runAsUser(account, []() -> std::string { throw std::runtime_error("no"); });
    EXPECT_FALSE(run.output);
    EXPECT_FALSE(run.whyNot.empty());
}

} // namespace
