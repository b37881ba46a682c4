#include "platform/spawn_posix.h"
#include "platform/signals.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>

namespace Platform {
namespace {

bool containsNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

using Clock = std::chrono::steady_clock;

// How often, in milliseconds, a child's supervisor looks for a signal to pass on when none has
// woken it.
constexpr int signalLook = 100;

// Waits for the child's end, retrying when interrupted: its status, or nothing (errno set) when it
// cannot be learnt.
std::optional<int> waitForChild(const SystemCalls& calls, pid_t pid)
{
    int status = 0;
    while (calls.waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return std::nullopt;
        }
    }
    return status;
}

// The same until `deadline`: there is no portable wait with a time limit, so the child is asked
// after now and then, and `meanwhile` runs each time. `timedOut` is set when the deadline passes first.
template <typename Meanwhile>
std::optional<int> waitForChildUntil(const SystemCalls& calls, pid_t pid, Clock::time_point deadline,
                                     bool& timedOut, Meanwhile meanwhile)
{
    int status = 0;
    for (;;) {
        meanwhile();
        const pid_t done = calls.waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (Clock::now() >= deadline) {
            timedOut = true;
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Kills the child's process group and the child itself, in case it has left the group.
void killChildAndGroup(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

} // namespace

void throwSystemError(int error, const std::string& what)
{
    throw std::system_error(error, std::generic_category(), what);
}

void refuseNulBytes(const std::string& path, const std::vector<std::string>& arguments)
{
    if (containsNul(path)) {
        throwSystemError(EINVAL, "cannot start a program whose path holds a NUL byte");
    }
    for (const auto& argument : arguments) {
        if (containsNul(argument)) {
            throwSystemError(EINVAL, "cannot start " + path + ": an argument holds a NUL byte");
        }
    }
}

Pipe makePipe(const std::shared_ptr<const SystemCalls>& calls, const std::string& path)
{
    int fds[2];
    if (calls->pipe(fds) != 0) {
        throwSystemError(errno, "cannot make a pipe for " + path);
    }
    return {FileDescriptor(fds[0], calls), FileDescriptor(fds[1], calls)};
}

pid_t spawnChild(const SystemCalls& calls, const std::string& path, const std::vector<std::string>& arguments,
                 const ChildStreams& streams, bool ownProcessGroup)
{
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (const int error = calls.spawn(&pid, path.c_str(), argv.data(), streams, ownProcessGroup);
        error != 0) {
        throwSystemError(error, "cannot start " + path);
    }
    return pid;
}

ChildResult runChild(const std::shared_ptr<const SystemCalls>& calls, const std::string& path,
                     const std::vector<std::string>& arguments, const ChildSetup& setup)
{
    refuseNulBytes(path, arguments);
    Pipe output;
    Pipe errors;
    if (setup.captureOutput) {
        output = makePipe(calls, path);
    }
    if (setup.captureErrors) {
        errors = makePipe(calls, path);
    }
    const auto streamOf = [](const Pipe& pipe) {
        return pipe.write.isOpen() ? ChildStream::copyOf(pipe.write.get()) : ChildStream::nullDevice();
    };
    const pid_t pid = spawnChild(*calls, path, arguments,
                                 {setup.inheritInput ? ChildStream::inherited() : ChildStream::nullDevice(),
                                  streamOf(output), streamOf(errors), setup.passed, setup.environment},
                                 setup.ownProcessGroup);
    output.write.close();
    errors.write.close();
    return superviseChild(*calls, pid, path, output.read, errors.read, setup.limits,
                          setup.forwardHeldSignals);
}

ChildResult superviseChild(const SystemCalls& calls, pid_t pid, const std::string& path,
                           FileDescriptor& output, FileDescriptor& errors, const ChildLimits& limits,
                           bool forwardHeldSignals)
{
    ChildResult result;
    const auto deadline = limits.timeLimit ? Clock::now() + *limits.timeLimit : Clock::time_point::max();
    // The signal this process holds, passed on to the child once, so that the child ends its work
    // as its own handling says while this process waits for it.
    bool forwarded = !forwardHeldSignals || !holdingSignals();
    const auto forward = [&] {
        if (!forwarded) {
            if (const int signal = heldSignal(); signal != 0) {
                ::kill(pid, signal);
                forwarded = true;
            }
        }
    };
    const std::array<FileDescriptor*, 2> ends{&output, &errors};
    const std::array<std::string*, 2> sinks{&result.output, &result.errorText};
    bool killed = false;
    // Read both outputs to their ends, before waiting, so that a child with more to say than a
    // pipe holds cannot stall: the child's own end, or that of anything it left running.
    while (!killed && (ends[0]->isOpen() || ends[1]->isOpen())) {
        forward();
        int wait = -1;
        if (limits.timeLimit) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) {
                result.ending = ChildResult::Ending::timedOut;
                killed = true;
                break;
            }
            wait = static_cast<int>(left.count()) + 1;
        }
        // A signal noted between the look above and the poll would wait for the child's next
        // word: look again now and then while one may still come.
        if (!forwarded && (wait < 0 || wait > signalLook)) {
            wait = signalLook;
        }
        std::array<pollfd, 2> polled{};
        for (std::size_t i = 0; i < 2; ++i) {
            polled[i] = {ends[i]->get(), POLLIN, 0};
        }
        const int ready = ::poll(polled.data(), polled.size(), wait);
        if (ready < 0 && errno != EINTR) {
            result.ending = ChildResult::Ending::timedOut;
            killed = true;
            break;
        }
        for (std::size_t i = 0; i < 2 && ready > 0; ++i) {
            if (polled[i].fd < 0 || polled[i].revents == 0) {
                continue;
            }
            char buffer[16384];
            const ssize_t count = calls.read(ends[i]->get(), buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
                if (limits.outputLimit && sinks[i]->size() > *limits.outputLimit) {
                    result.ending = ChildResult::Ending::outputTooBig;
                    killed = true;
                }
            } else if (count == 0 || errno != EINTR) {
                ends[i]->close();
            }
        }
    }
    output.close();
    errors.close();
    std::optional<int> waited;
    if (!killed) {
        bool timedOut = false;
        waited = limits.timeLimit || !forwarded ? waitForChildUntil(calls, pid, deadline, timedOut, forward)
                                                : waitForChild(calls, pid);
        if (timedOut) {
            result.ending = ChildResult::Ending::timedOut;
            killed = true;
        } else if (!waited) {
            // An end that cannot be learned (the wait fails, as when SIGCHLD is ignored) is no exit.
            throwSystemError(errno, "cannot learn how " + path + " ended");
        }
    }
    if (killed) {
        // Its process group (a session leads one): whatever it started in it ends with it.
        killChildAndGroup(pid);
        waitForChild(calls, pid);
        return result;
    }
    if (WIFEXITED(*waited)) {
        result.status = WEXITSTATUS(*waited);
    } else if (WIFSIGNALED(*waited)) {
        result.ending = ChildResult::Ending::signalled;
        result.status = WTERMSIG(*waited);
    }
    return result;
}

} // namespace Platform
