#include "platform/bounded_process.h"
#include "platform/file_descriptor.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>
#include <system_error>
#include <vector>

using Platform::ChildResult;
using namespace std::chrono_literals;

namespace {

ChildResult bash(const std::string& command, std::chrono::milliseconds limit = 10s,
                 std::size_t outputLimit = 1 << 20)
{
    return Platform::runBounded("/bin/bash", {"-c", command, "plim-test"}, limit, outputLimit);
}

TEST(BoundedProcess, EndsEachWayAChildCanEnd)
{
    struct Case
    {
        const char* name;
        std::string command;
        std::chrono::milliseconds limit;
        ChildResult::Ending ending;
        int status;
    };
    const Case cases[] = {
        {"an exit status", "exit 7", 10s, ChildResult::Ending::exited, 7},
        {"a crash", "kill -SEGV $$", 10s, ChildResult::Ending::signalled, SIGSEGV},
        {"a hang past the limit", "sleep 30", 300ms, ChildResult::Ending::timedOut, 0},
        // What it leaves behind holding its output open ends with it.
        {"a child gone, its own child hanging on", "(sleep 30) & exit 0", 300ms,
         ChildResult::Ending::timedOut, 0},
        // Its outputs closed, it is still held to the limit while it runs on.
        {"a hang with its outputs closed", "exec >&- 2>&-; sleep 30", 300ms, ChildResult::Ending::timedOut,
         0},
        {"output past the limit", "head -c 100000 /dev/zero", 10s, ChildResult::Ending::outputTooBig, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = bash(c.command, c.limit, 1000);
        EXPECT_EQ(result.ending, c.ending);
        EXPECT_EQ(result.status, c.status);
    }
}

TEST(BoundedProcess, CapturesBothOutputsApartAndReadsNothingFromTheTerminal)
{
    const auto result = bash("printf out; printf err >&2; read -r line && printf '%s' \"$line\"; exit 0");
    EXPECT_EQ(result, (ChildResult{ChildResult::Ending::exited, 0, "out", "err"}));
}

TEST(BoundedProcess, ReadsMoreThanAPipeHolds)
{
    const auto result =
        bash("head -c 300000 /dev/zero | tr '\\0' x; head -c 300000 /dev/zero | tr '\\0' y >&2");
    EXPECT_EQ(result.ending, ChildResult::Ending::exited);
    EXPECT_EQ(result.output, std::string(300000, 'x'));
    EXPECT_EQ(result.errorText, std::string(300000, 'y'));
}

TEST(BoundedProcess, ThrowsWhenTheProgramCannotStart)
{
    EXPECT_THROW(Platform::runBounded("/nonexistent/program", {}, 1s, 100), std::system_error);
    EXPECT_THROW(Platform::runBounded("/bin/bash", {std::string("a\0b", 3)}, 1s, 100), std::system_error);
}

TEST(BoundedProcess, ThrowsWhenHowTheChildEndedCannotBeLearned)
{
    // With SIGCHLD ignored the system reaps the child itself and the wait fails: an exit nobody
    // saw is not reported as a success.
    struct sigaction ignore
    {
    };
    struct sigaction before
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ASSERT_EQ(sigaction(SIGCHLD, &ignore, &before), 0);
    bool threw = false;
    try {
        bash("exit 0");
    } catch (const std::system_error& error) {
        threw = true;
        EXPECT_NE(std::string(error.what()).find("cannot learn how /bin/bash ended"), std::string::npos)
            << error.what();
    }
    sigaction(SIGCHLD, &before, nullptr);
    EXPECT_TRUE(threw);
}

TEST(BoundedProcess, GivesTheChildThePassedDescriptorAndAnEnvironmentOfItsOwn)
{
    PlimTest::TempDir tmp;
    PlimTest::writeFile(tmp / "file", "passed");
    const auto file = Platform::FileDescriptor::openForReading(tmp / "file");
    ASSERT_TRUE(file.isOpen());
    ::setenv("PLIM_TEST_MARKER", "caller", 1);
    const std::string environment = "echo ${PLIM_TEST_MARKER-none} $PATH";
    const struct
    {
        const char* name;
        std::string script;
        Platform::BoundedExtras extras;
        std::string output;
    } cases[] = {
        {"the caller's", environment, {}, "caller " + std::string(::getenv("PATH")) + "\n"},
        {"its own and a descriptor, as 3",
         environment + "; cat <&3",
         {std::vector<std::string>{"PATH=/usr/bin:/bin"}, file.get()},
         "none /usr/bin:/bin\npassed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = Platform::runBounded("/bin/bash", {"-c", c.script}, 10s, 1 << 20, c.extras);
        EXPECT_EQ(run.output, c.output) << run.errorText;
    }
    ::unsetenv("PLIM_TEST_MARKER");
}

} // namespace
