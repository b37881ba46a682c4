#include "platform/spawn_posix.h"
#include "platform/system_calls.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace Platform {
namespace {

// In the child: reports `error` to the parent through `report` and ends without running anything.
[[noreturn]] void fail(int report, int error)
{
    [[maybe_unused]] const ssize_t written = ::write(report, &error, sizeof error);
    ::_exit(127);
}

// In the child: puts `stream` at `target`, or fails.
void place(const ChildStream& stream, int target, int report)
{
    switch (stream.kind) {
    case ChildStream::Kind::inherit:
        return;
    case ChildStream::Kind::nullDevice: {
        const int fd = ::open("/dev/null", target == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (fd < 0) {
            fail(report, errno);
        }
        if (fd != target) {
            if (::dup2(fd, target) < 0) {
                fail(report, errno);
            }
            ::close(fd);
        }
        return;
    }
    case ChildStream::Kind::descriptor:
        // dup2 leaves the copy open across exec; a descriptor already in place keeps it by losing
        // its close-on-exec flag, as posix_spawn's dup2 action does.
        if (stream.fd == target) {
            if (::fcntl(target, F_SETFD, 0) < 0) {
                fail(report, errno);
            }
        } else if (::dup2(stream.fd, target) < 0) {
            fail(report, errno);
        }
        return;
    }
}

} // namespace

bool endWithParent(pid_t parent)
{
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        return false;
    }
    // The parent may have ended before the request was made: then no signal will ever come.
    return ::getppid() == parent;
}

void watchForParentEnd(pid_t, bool)
{
    // endWithParent, in the child, does the work.
}

// fork and exec rather than posix_spawn: only a child of its own can ask to end with its parent
// before it runs the program.
int SystemCalls::spawn(pid_t* pid, const char* path, char* const argv[], const ChildStreams& streams,
                       bool ownProcessGroup) const
{
    // Everything the child needs is made before the fork: after it, nothing may allocate.
    std::vector<char*> environment;
    if (streams.environment) {
        for (const std::string& variable : *streams.environment) {
            environment.push_back(const_cast<char*>(variable.c_str()));
        }
        environment.push_back(nullptr);
    }
    char* const* const childEnvironment = streams.environment ? environment.data() : environ;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        return errno;
    }
    // The passed descriptor, at a number no stream and no report can hold, until it is put in place.
    int passed = -1;
    if (streams.passed >= 0) {
        passed = ::fcntl(streams.passed, F_DUPFD_CLOEXEC, passedDescriptor + 1);
        if (passed < 0) {
            const int error = errno;
            ::close(report[0]);
            ::close(report[1]);
            return error;
        }
    }
    const pid_t parent = ::getpid();
    // No handler of this process may run in the child before its signals are set back.
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t child = ::fork();
    if (child == 0) {
        // A copy of a threaded process: only async-signal-safe calls from here to exec.
        ::close(report[0]);
        // The report's end must not sit where the passed descriptor goes.
        if (passed >= 0 && report[1] == passedDescriptor) {
            report[1] = ::fcntl(report[1], F_DUPFD_CLOEXEC, passedDescriptor + 1);
            if (report[1] < 0) {
                ::_exit(127);
            }
        }
        for (int signal = 1; signal < NSIG; ++signal) {
            if (signal != SIGKILL && signal != SIGSTOP) {
                struct sigaction standard
                {
                };
                standard.sa_handler = SIG_DFL;
                ::sigaction(signal, &standard, nullptr);
            }
        }
        if (ownProcessGroup && ::setpgid(0, 0) != 0) {
            fail(report[1], errno);
        }
        if (!endWithParent(parent)) {
            fail(report[1], ESRCH);
        }
        place(streams.input, STDIN_FILENO, report[1]);
        place(streams.output, STDOUT_FILENO, report[1]);
        place(streams.error, STDERR_FILENO, report[1]);
        // dup2 leaves the copy open across exec; the copy it is made from closes on exec.
        if (passed >= 0 && ::dup2(passed, passedDescriptor) < 0) {
            fail(report[1], errno);
        }
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::execve(path, argv, childEnvironment);
        fail(report[1], errno);
    }
    const int forkError = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::close(report[1]);
    if (passed >= 0) {
        ::close(passed);
    }
    if (child < 0) {
        ::close(report[0]);
        return forkError;
    }
    // The report's end closes on exec: nothing to read means the program runs.
    int error = 0;
    ssize_t count = 0;
    do {
        count = ::read(report[0], &error, sizeof error);
    } while (count < 0 && errno == EINTR);
    ::close(report[0]);
    if (count == static_cast<ssize_t>(sizeof error)) {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return error != 0 ? error : ECHILD;
    }
    *pid = child;
    return 0;
}

} // namespace Platform
