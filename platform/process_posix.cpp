#include "platform/file_descriptor.h"
#include "platform/process.h"
#include "platform/system_calls.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace Platform {
namespace {

[[noreturn]] void fail(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

class SpawnActions
{
public:
    SpawnActions() { posix_spawn_file_actions_init(&m_actions); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    ~SpawnActions() { posix_spawn_file_actions_destroy(&m_actions); }
    posix_spawn_file_actions_t* get() { return &m_actions; }

private:
    posix_spawn_file_actions_t m_actions;
};

class SpawnAttributes
{
public:
    SpawnAttributes() { posix_spawnattr_init(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    posix_spawnattr_t* get() { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

bool containsNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

class SpawnProcessRunner final : public ProcessRunner
{
public:
    explicit SpawnProcessRunner(std::shared_ptr<const SystemCalls> calls) : m_calls(std::move(calls)) {}

    ProcessResult run(const std::filesystem::path& executable,
                      const std::vector<std::string>& arguments) const override
    {
        const std::string path = executable.string();
        // A NUL would silently cut an argument short; refuse rather than run something else.
        if (containsNul(path)) {
            fail(EINVAL, "cannot start a program whose path holds a NUL byte");
        }
        for (const auto& argument : arguments) {
            if (containsNul(argument)) {
                fail(EINVAL, "cannot start " + path + ": an argument holds a NUL byte");
            }
        }

        int fds[2];
        if (m_calls->pipe(fds) != 0) {
            fail(errno, "cannot make a pipe for " + path);
        }
        FileDescriptor readEnd(fds[0], m_calls);
        FileDescriptor writeEnd(fds[1], m_calls);

        SpawnActions actions;
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        // dup2 leaves the copy open across exec; both pipe ends themselves close on exec.
        posix_spawn_file_actions_adddup2(actions.get(), writeEnd.get(), STDERR_FILENO);

        // The child starts with default signal handling and nothing blocked, whatever the
        // calling thread has set up.
        SpawnAttributes attributes;
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        sigdelset(&all, SIGKILL);
        sigdelset(&all, SIGSTOP);
        posix_spawnattr_setsigmask(attributes.get(), &none);
        posix_spawnattr_setsigdefault(attributes.get(), &all);
        posix_spawnattr_setflags(attributes.get(), POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

        std::vector<char*> argv;
        argv.reserve(arguments.size() + 2);
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);

        pid_t pid = 0;
        if (const int error =
                m_calls->spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data());
            error != 0) {
            fail(error, "cannot start " + path);
        }
        writeEnd.close();

        // Read everything before waiting, so a child with more to say than a pipe holds cannot stall.
        // A read error ends the text there; the child is waited for all the same.
        std::string bytes;
        readChunks(readEnd, [&](const char* data, std::size_t size) {
            bytes.append(data, size);
            return true;
        });
        readEnd.close();

        int status = 0;
        while (m_calls->waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                fail(errno, "cannot learn how " + path + " ended");
            }
        }
        return {exitStatus(status), std::move(bytes)};
    }

private:
    // A child ended by a signal reports 128 plus the signal's number, as shells do, so that it
    // can never be mistaken for one of the install script's own statuses.
    static std::int32_t exitStatus(int status)
    {
        if (WIFEXITED(status)) {
            return WEXITSTATUS(status);
        }
        if (WIFSIGNALED(status)) {
            return 128 + WTERMSIG(status);
        }
        return 255;
    }

    std::shared_ptr<const SystemCalls> m_calls;
};

} // namespace

std::shared_ptr<const ProcessRunner> spawnProcessRunner(std::shared_ptr<const SystemCalls> calls)
{
    return std::make_shared<const SpawnProcessRunner>(std::move(calls));
}

std::shared_ptr<const ProcessRunner> defaultProcessRunner()
{
    return spawnProcessRunner(realSystemCalls());
}

} // namespace Platform
