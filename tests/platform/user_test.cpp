#include "platform/signals.h"
#include "platform/user.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <pwd.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>

extern char** environ;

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
    ASSERT_TRUE(run.succeeded()) << run.errorText;
    const auto uid = std::to_string(entry->pw_uid);
    const auto gid = std::to_string(entry->pw_gid);
    EXPECT_EQ(run.output, uid + " " + uid + " " + gid + " " + gid + " kept /home/of/the/user " +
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
    EXPECT_FALSE(run.succeeded());
    EXPECT_FALSE(run.errorText.empty());
}

// What a child as the user has of its caller's: its session, its descriptors and its environment.
TEST(RunAsUser, LeavesTheCallersTerminalDescriptorsAndEnvironmentBehind)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to become another user";
    }
    const passwd* entry = getpwuid(PlimTest::unprivilegedUser);
    ASSERT_NE(entry, nullptr);
    const Platform::UserAccount account{entry->pw_name, entry->pw_uid, entry->pw_gid, "/home/of/the/user"};
    // Root's own: a secret in its environment, a locale, and a descriptor left open without close-on-exec.
    setenv("PLIM_ROOT_SECRET", "token", 1);
    setenv("BASH_ENV", "/tmp/plim-bash-env", 1);
    const char* oldLang = getenv("LANG");
    const std::string savedLang = oldLang != nullptr ? oldLang : "";
    setenv("LANG", "en_US.UTF-8", 1);
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 0);
    const auto run = Platform::runAsUser(account, [] {
        std::string text = getsid(0) == getpid() ? "own session\n" : "caller's session\n";
        char input[256] = {};
        text += readlink("/proc/self/fd/0", input, sizeof input - 1) > 0 ? std::string(input) : "?";
        text += "\n";
        // Standard input, output and error, and the answer's pipe, which no program it starts inherits.
        int pipes = 0;
        if (DIR* listing = opendir("/proc/self/fd")) {
            while (const dirent* item = readdir(listing)) {
                const int fd = std::atoi(item->d_name);
                if (item->d_name[0] == '.' || fd == dirfd(listing)) {
                    continue;
                }
                if (fd <= 2) {
                    text += std::to_string(fd) + " ";
                } else if ((fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0) {
                    ++pipes;
                } else {
                    text += "inherited ";
                }
            }
            closedir(listing);
        }
        text += std::to_string(pipes) + " close-on-exec\n";
        std::set<std::string> variables;
        for (char** variable = environ; *variable != nullptr; ++variable) {
            variables.insert(*variable);
        }
        for (const auto& variable : variables) {
            text += variable + "\n";
        }
        return text;
    });
    close(leaked);
    unsetenv("PLIM_ROOT_SECRET");
    unsetenv("BASH_ENV");
    if (oldLang != nullptr) {
        setenv("LANG", savedLang.c_str(), 1);
    } else {
        unsetenv("LANG");
    }
    ASSERT_TRUE(run.succeeded()) << run.errorText;
    EXPECT_EQ(run.output, "own session\n/dev/null\n0 1 2 1 close-on-exec\n"
                          "HOME=/home/of/the/user\nLANG=en_US.UTF-8\nLOGNAME=" +
                              std::string(entry->pw_name) + "\nPATH=/usr/bin:/bin:/usr/sbin:/sbin\nUSER=" +
                              std::string(entry->pw_name) + "\n");
}

// The work runs in a session of its own, out of the terminal's reach: a hang-up, interrupt or
// termination its caller holds is passed on to it, at a known point of the work.
TEST(RunAsUser, PassesOnASignalTheCallerHolds)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to become another user";
    }
    PlimTest::TempDir tmp;
    std::filesystem::permissions(tmp.path(), std::filesystem::perms::all);
    const auto ready = tmp / "ready";
    const Platform::UserAccount account{"nobody", PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup,
                                        "/"};
    const Platform::HeldSignals held;
    // Sends the interrupt once the work says it is waiting for one.
    std::thread interrupter([&] {
        for (int i = 0; i < 3000 && !std::filesystem::exists(ready); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        kill(getpid(), SIGINT);
    });
    const auto run = Platform::runAsUser(account, [&] {
        close(open(ready.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
        // Waits for the signal as the work's own runner does, for at most half a minute.
        for (int i = 0; i < 3000 && Platform::heldSignal() == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::to_string(Platform::heldSignal());
    });
    interrupter.join();
    ASSERT_TRUE(run.succeeded()) << run.errorText;
    EXPECT_EQ(run.output, std::to_string(SIGINT));
    EXPECT_EQ(Platform::heldSignal(), SIGINT);
}

// A child that stops, or answers without end, cannot keep root waiting.
TEST(RunAsUser, StopsAChildPastItsLimits)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to become another user";
    }
    const Platform::UserAccount account{"nobody", PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup,
                                        "/"};
    const auto stopped = Platform::runAsUser(account,
                                             [] {
                                                 raise(SIGSTOP);
                                                 return std::string("never");
                                             },
                                             {std::chrono::milliseconds(300), 1024});
    EXPECT_TRUE(stopped.output.empty());
    EXPECT_EQ(stopped.ending, Platform::ChildResult::Ending::timedOut);
    EXPECT_NE(stopped.errorText.find("did not finish within"), std::string::npos) << stopped.errorText;

    const auto talkative =
        Platform::runAsUser(account, [] { return std::string(4096, 'x'); }, {std::chrono::seconds(30), 1024});
    EXPECT_TRUE(talkative.output.empty());
    EXPECT_EQ(talkative.ending, Platform::ChildResult::Ending::outputTooBig);
    EXPECT_NE(talkative.errorText.find("more than 1024 bytes"), std::string::npos) << talkative.errorText;
}

} // namespace

namespace {

TEST(UsersWithHome, ListsOnlyPeopleWithAHomeAndSaysWhenTheListIsCut)
{
    std::size_t entries = 0;
    setpwent();
    while (getpwent() != nullptr) {
        ++entries;
    }
    endpwent();
    ASSERT_GT(entries, 0u);

    const auto all = Platform::usersWithHome();
    EXPECT_EQ(all.problem, std::nullopt);
    for (const auto& account : all.accounts) {
        SCOPED_TRACE(account.name);
        EXPECT_FALSE(account.name.empty());
        EXPECT_TRUE(account.home.is_absolute());
        EXPECT_EQ(account.home.lexically_normal(), account.home);
        EXPECT_TRUE(std::filesystem::is_directory(account.home));
        EXPECT_NE(account.uid, 0u);
    }
    // Past the bound the list says it may not be whole, rather than pass for every account.
    const auto cut = Platform::usersWithHome(entries - 1);
    ASSERT_TRUE(cut.problem);
    EXPECT_NE(cut.problem->find(std::to_string(entries - 1)), std::string::npos) << *cut.problem;
    EXPECT_EQ(Platform::usersWithHome(entries).problem, std::nullopt);
}

} // namespace
