#include "platform/spawn_posix.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <system_error>
#include <unistd.h>

namespace Platform {
namespace {

// Owns one posix_spawn object (file actions or attributes) from its init to its destroy.
template <class Object, int (*init)(Object*), int (*destroy)(Object*)> class SpawnObject
{
public:
    SpawnObject() { init(&m_object); }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;
    ~SpawnObject() { destroy(&m_object); }
    Object* get() { return &m_object; }

private:
    Object m_object;
};

using SpawnActions =
    SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init, posix_spawn_file_actions_destroy>;
using SpawnAttributes = SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

bool containsNul(const std::string& text)
{
    return text.find('\0') != std::string::npos;
}

void addStream(SpawnActions& actions, const ChildStream& stream, int target)
{
    switch (stream.kind) {
    case ChildStream::Kind::inherit:
        break;
    case ChildStream::Kind::nullDevice:
        posix_spawn_file_actions_addopen(actions.get(), target, "/dev/null",
                                         target == STDIN_FILENO ? O_RDONLY : O_WRONLY, 0);
        break;
    case ChildStream::Kind::descriptor:
        // dup2 leaves the copy open across exec, while the descriptor itself closes on exec.
        posix_spawn_file_actions_adddup2(actions.get(), stream.fd, target);
        break;
    }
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
    SpawnActions actions;
    addStream(actions, streams.input, STDIN_FILENO);
    addStream(actions, streams.output, STDOUT_FILENO);
    addStream(actions, streams.error, STDERR_FILENO);

    SpawnAttributes attributes;
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    posix_spawnattr_setsigmask(attributes.get(), &none);
    posix_spawnattr_setsigdefault(attributes.get(), &all);
    int flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (ownProcessGroup) {
        posix_spawnattr_setpgroup(attributes.get(), 0);
        flags |= POSIX_SPAWN_SETPGROUP;
    }
    posix_spawnattr_setflags(attributes.get(), static_cast<short>(flags));

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(path.c_str()));
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    if (const int error = calls.spawn(&pid, path.c_str(), actions.get(), attributes.get(), argv.data());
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
