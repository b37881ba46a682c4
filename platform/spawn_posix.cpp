#include "platform/spawn_posix.h"

#include <cerrno>
#include <csignal>
#include <system_error>

namespace Platform {
namespace {

bool containsNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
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

void killChildAndGroup(pid_t pid)
{
    ::kill(-pid, SIGKILL);
    ::kill(pid, SIGKILL);
}

} // namespace Platform
