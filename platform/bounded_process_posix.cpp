#include "platform/bounded_process.h"
#include "platform/file_descriptor.h"
#include "platform/spawn_posix.h"
#include "platform/system_calls.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <string>
#include <sys/wait.h>

namespace Platform {

BoundedResult runBounded(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeLimit, std::size_t outputLimit)
{
    const std::string path = executable.string();
    refuseNulBytes(path, arguments);
    const auto calls = realSystemCalls();
    Pipe out = makePipe(calls, path);
    Pipe err = makePipe(calls, path);
    // A group of its own, so that whatever it starts ends with it.
    const pid_t pid = spawnChild(*calls, path, arguments,
                                 {ChildStream::nullDevice(), ChildStream::copyOf(out.write.get()),
                                  ChildStream::copyOf(err.write.get())},
                                 true);
    out.write.close();
    err.write.close();

    BoundedResult result;
    const auto deadline = std::chrono::steady_clock::now() + timeLimit;
    std::array<FileDescriptor*, 2> ends{&out.read, &err.read};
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
            const ssize_t count = calls->read(ends[i]->get(), buffer, sizeof buffer);
            if (count > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(count));
                if (sinks[i]->size() > outputLimit) {
                    result.ending = BoundedResult::Ending::outputTooBig;
                    killed = true;
                }
            } else if (count == 0 || errno != EINTR) {
                ends[i]->close();
            }
        }
    }
    if (killed) {
        killChildAndGroup(pid);
    }
    const auto waited = waitForChild(*calls, pid);
    if (!killed) {
        // An end that cannot be learned (the wait fails, as when SIGCHLD is ignored) is no exit.
        if (!waited) {
            throwSystemError(errno, "cannot learn how " + path + " ended");
        }
        const int status = *waited;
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
