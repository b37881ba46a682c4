#include "platform/bounded_process.h"
#include "platform/process.h"
#include "platform/system_calls.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

using Platform::ChildResult;

namespace {

ChildResult
bash(const std::string& command, std::vector<std::string> extra = {},
     const std::shared_ptr<const Platform::ProcessRunner>& runner = Platform::defaultProcessRunner())
{
    std::vector<std::string> arguments{"-c", command, "plim-test"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return runner->run("/bin/bash", arguments);
}

TEST(ProcessRunner, ReadsMoreThanAPipeHoldsBeforeTheChildFails)
{
    const auto result = bash("head -c 300000 /dev/zero | tr '\\0' x >&2; exit 7");
    EXPECT_EQ(result.status, 7);
    EXPECT_EQ(result.errorText, std::string(300000, 'x'));
}

TEST(ProcessRunner, ReportsErrorOutputOfAChildThatSucceeds)
{
    const auto result = bash("echo warning >&2; exit 0");
    EXPECT_EQ(result, ChildResult::exited(0, "warning\n"));
}

TEST(ProcessRunner, DiscardsStandardOutputHoweverMuchThereIs)
{
    const auto result = bash("head -c 300000 /dev/zero; echo done >&2");
    EXPECT_EQ(result, ChildResult::exited(0, "done\n"));
}

TEST(ProcessRunner, ThrowsTheSystemErrorWhenTheProgramCannotStart)
{
    const auto runner = Platform::defaultProcessRunner();
    try {
        runner->run("/nonexistent/program", {});
        FAIL() << "no error thrown";
    } catch (const std::system_error& error) {
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_THROW(runner->run("/etc/passwd", {}), std::system_error);
}

TEST(ProcessRunner, ReturnsStandardErrorAsTheBytesWritten)
{
    const auto result = bash("printf 'a\\xffb\\xc3(caf\\xc3\\xa9' >&2");
    EXPECT_EQ(result.errorText, "a\xff"
                                "b\xc3(caf\xc3\xa9");
}

TEST(ProcessRunner, PassesEveryArgumentUnchanged)
{
    const std::vector<std::string> arguments{"with space",          "it's",        "",
                                             "$(touch /tmp/never)", "line\nbreak", "-e"};
    const auto result = bash("printf '[%s]' \"$@\" >&2", arguments);
    EXPECT_EQ(result.errorText, "[with space][it's][][$(touch /tmp/never)][line\nbreak][-e]");
}

TEST(ProcessRunner, RefusesArgumentsThatANulWouldCutShort)
{
    EXPECT_THROW(bash("exit 0", {std::string("1.0\0rest", 8)}), std::system_error);
}

TEST(ProcessRunner, ReportsAChildEndedByASignalAboveEveryScriptStatus)
{
    EXPECT_EQ(bash("kill -KILL $$").exitStatus(), 128 + SIGKILL);
    // Signal 6 would otherwise read as the script's "not ours".
    EXPECT_EQ(bash("kill -ABRT $$").exitStatus(), 128 + SIGABRT);
}

std::set<int> openDescriptorsWithout(int flag)
{
    std::set<int> fds;
    for (int fd = 0; fd < 1024; ++fd) {
        const int flags = fcntl(fd, F_GETFD);
        if (flags >= 0 && (flags & flag) == 0) {
            fds.insert(fd);
        }
    }
    return fds;
}

TEST(ProcessRunner, ChildInheritsOnlyItsStandardDescriptors)
{
    if (access("/proc/self/fd", F_OK) != 0) {
        GTEST_SKIP() << "needs /proc to list a child's descriptors";
    }
    // What the child may hold besides 0, 1 and 2: whatever this test process itself left open
    // across exec.
    std::set<int> expected = openDescriptorsWithout(FD_CLOEXEC);
    expected.insert({0, 1, 2});
    const auto result = bash("ls /proc/$$/fd >&2");
    std::set<int> seen;
    std::istringstream in(result.errorText);
    for (int fd; in >> fd;) {
        seen.insert(fd);
    }
    EXPECT_EQ(seen, expected);
}

TEST(ProcessRunner, ChildStartsWithDefaultSignalHandling)
{
    if (access("/proc/self/status", F_OK) != 0) {
        GTEST_SKIP() << "needs /proc to read a child's signal state";
    }
    sigset_t term;
    sigset_t previous;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    ASSERT_EQ(sigprocmask(SIG_BLOCK, &term, &previous), 0);
    const auto oldHup = signal(SIGHUP, SIG_IGN);
    const auto result = bash("exec grep -E '^Sig(Blk|Ign)' /proc/self/status >&2");
    signal(SIGHUP, oldHup);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
    // Each line holds a mask of signals, bit n - 1 standing for signal n.
    std::istringstream in(result.errorText);
    std::map<std::string, unsigned long long> masks;
    for (std::string name, hex; in >> name >> hex;) {
        masks[name] = std::stoull(hex, nullptr, 16);
    }
    const unsigned long long ours = (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1));
    ASSERT_EQ(masks.size(), 2u) << result.errorText;
    EXPECT_EQ(masks["SigBlk:"] & ours, 0u);
    EXPECT_EQ(masks["SigIgn:"] & ours, 0u);
}

class FaultyCalls : public Platform::SystemCalls
{
public:
    int failPipe = 0;
    int failSpawn = 0;
    mutable int interruptReads = 0;
    mutable int interruptWaits = 0;

    int pipe(int fds[2]) const override
    {
        return failPipe != 0 ? (errno = failPipe, -1) : SystemCalls::pipe(fds);
    }
    int spawn(pid_t* pid, const char* path, char* const argv[], const Platform::ChildStreams& streams,
              bool ownProcessGroup) const override
    {
        return failSpawn != 0 ? failSpawn : SystemCalls::spawn(pid, path, argv, streams, ownProcessGroup);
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
    pid_t waitpid(pid_t pid, int* status, int options) const override
    {
        if (interruptWaits > 0) {
            --interruptWaits;
            errno = EINTR;
            return -1;
        }
        return SystemCalls::waitpid(pid, status, options);
    }
};

TEST(ProcessRunner, ThrowsWhenThePipeOrTheStartFailsAndLeaksNoDescriptor)
{
    const auto before = openDescriptorsWithout(0);
    for (const auto& [pipeError, spawnError] : {std::pair{EMFILE, 0}, std::pair{0, EAGAIN}}) {
        auto calls = std::make_shared<FaultyCalls>();
        calls->failPipe = pipeError;
        calls->failSpawn = spawnError;
        try {
            bash("exit 0", {}, Platform::spawnProcessRunner(calls));
            ADD_FAILURE() << "no error thrown";
        } catch (const std::system_error& error) {
            EXPECT_EQ(error.code().value(), pipeError != 0 ? pipeError : spawnError);
        }
    }
    EXPECT_EQ(openDescriptorsWithout(0), before);
}

TEST(ProcessRunner, RetriesInterruptedReadsAndWaits)
{
    auto calls = std::make_shared<FaultyCalls>();
    calls->interruptReads = 2;
    calls->interruptWaits = 2;
    const auto result = bash("echo said >&2; exit 3", {}, Platform::spawnProcessRunner(calls));
    EXPECT_EQ(result, ChildResult::exited(3, "said\n"));
    EXPECT_EQ(calls->interruptReads, 0);
    EXPECT_EQ(calls->interruptWaits, 0);
}

// Whether the process is gone: ended, or a zombie that no reaper has collected yet.
bool gone(pid_t pid)
{
    if (::kill(pid, 0) != 0) {
        return true;
    }
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

// A child outlives no runner's process, however that process ends: here it is killed outright
// while its child runs, and the child must not be left running.
TEST(ProcessRunner, ChildrenEndWithTheProcessThatStartedThem)
{
    using Start = void (*)(const std::string& script);
    const std::pair<const char*, Start> runners[] = {
        {"the script runner", [](const std::string& script) { bash(script); }},
        {"the bounded runner",
         [](const std::string& script) {
             Platform::runBounded("/bin/bash", {"-c", script}, std::chrono::minutes(1), 1 << 20);
         }},
    };
    for (const auto& [name, start] : runners) {
        SCOPED_TRACE(name);
        char folder[] = "/tmp/plim-orphan-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        const std::string pidFile = std::string(folder) + "/child";
        // The child says who it is, then waits far longer than the test.
        const std::string script =
            "echo $$ > '" + pidFile + ".new' && mv '" + pidFile + ".new' '" + pidFile + "' && exec sleep 120";
        const pid_t parent = ::fork();
        ASSERT_GE(parent, 0);
        if (parent == 0) {
            try {
                start(script);
            } catch (...) {
            }
            ::_exit(0);
        }
        pid_t child = 0;
        for (int tries = 0; tries < 3000 && child == 0; ++tries) {
            std::ifstream said(pidFile);
            if (!(said >> child)) {
                child = 0;
                ::usleep(10'000);
            }
        }
        ::kill(parent, SIGKILL);
        int status = 0;
        ::waitpid(parent, &status, 0);
        ASSERT_GT(child, 0) << "the child never said who it is";
        bool ended = false;
        for (int tries = 0; tries < 3000 && !ended; ++tries) {
            ended = gone(child);
            if (!ended) {
                ::usleep(10'000);
            }
        }
        if (!ended) {
            ::kill(child, SIGKILL);
        }
        EXPECT_TRUE(ended) << "the child outlived the process that started it";
        std::filesystem::remove_all(folder);
    }
}

} // namespace
