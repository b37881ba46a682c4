#include "platform/bounded_process.h"
#include "platform/system_calls.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace Platform {
namespace {

[[noreturn]] void fail(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

// Owns one end of a pipe.
class PipeEnd
{
public:
    explicit PipeEnd(int fd = -1) : m_fd(fd) {}
    PipeEnd(const PipeEnd&) = delete;
    PipeEnd& operator=(const PipeEnd&) = delete;
    ~PipeEnd() { reset(); }
    int get() const { return m_fd; }
    void reset(int fd = -1)
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = fd;
    }

private:
    int m_fd;
};

struct Pipe
{
    PipeEnd read;
    PipeEnd write;
};

void makePipe(Pipe& pipe, const SystemCalls& calls, const std::string& path)
{
    int fds[2];
    if (calls.pipe(fds) != 0) {
        fail(errno, "cannot make a pipe for " + path);
    }
    pipe.read.reset(fds[0]);
    pipe.write.reset(fds[1]);
}

// Waits for the child, retrying when interrupted.
int reap(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return 0;
        }
    }
    return status;
}

} // namespace

BoundedResult runBounded(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeLimit, std::size_t outputLimit)
{
    const std::string path = executable.string();
    if (path.find('\0') != std::string::npos) {
        fail(EINVAL, "cannot start a program whose path holds a NUL byte");
    }
    for (const auto& argument : arguments) {
        if (argument.find('\0') != std::string::npos) {
            fail(EINVAL, "cannot start " + path + ": an argument holds a NUL byte");
        }
    }
    const auto calls = realSystemCalls();
    Pipe out;
    Pipe err;
    makePipe(out, *calls, path);
    makePipe(err, *calls, path);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.write.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err.write.get(), STDERR_FILENO);

    // A group of its own, so that whatever it starts ends with it; default signal handling and
    // nothing blocked, whatever the calling thread has set up.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes,
                             POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    const int spawnError = calls->spawn(&pid, path.c_str(), &actions, &attributes, argv.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawnError != 0) {
        fail(spawnError, "cannot start " + path);
    }
    out.write.reset();
    err.write.reset();

    BoundedResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    std::array<PipeEnd*, 2> ends{&out.read, &err.read};
    std::array<std::string*, 2> sinks{&result.output, &result.errorText};
    bool killed = false;
    // Read both outputs to their ends: the child's own end, or that of anything it left running.
    while (!killed && (ends[0]->get() >= 0 || ends[1]->get() >= 0)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            result.ending = BoundedResult::Ending::timedOut;
            killed = true;
            break;
        }
        std::array<pollfd, 2> polled{};
        for (std::size_t i = 0; i < 2; ++i) {
            polled[i] = {ends[i]->get(), POLLIN, 0};
        }
        const int ready = ::poll(polled.data(), polled.size(), static_cast<int>(left.count()) + 1);
        if (ready < 0 && errno != EINTR) {
            result.ending = BoundedResult::Ending::timedOut;
            killed = true;
            break;
        }
        for (std::size_t i = 0; i < 2 && ready > 0; ++i) {
            if (polled[i].fd < 0 || polled[i].revents == 0) {
                continue;
            }
            char buffer[16384];
            const ssize_t count = ::read(ends[i]->get(), buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
                if (sinks[i]->size() > outputLimit) {
                    result.ending = BoundedResult::Ending::outputTooBig;
                    killed = true;
                }
            } else if (count == 0 || errno != EINTR) {
                ends[i]->reset();
            }
        }
    }
    if (killed) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    const int status = reap(pid);
    if (!killed) {
        if (WIFEXITED(status)) {
            result.status = WEXITSTATUS(status);
        } else if (WIFSIGNALED(status)) {
            result.ending = BoundedResult::Ending::signalled;
            result.status = WTERMSIG(status);
        }
    }
    return result;
}

} // namespace Platform
