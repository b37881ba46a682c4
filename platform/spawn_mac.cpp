#include "platform/spawn_posix.h"
#include "platform/system_calls.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/event.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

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

// In the watcher: waits for the parent or the child to end, and kills the child when the parent
// ends first. Only async-signal-safe calls: the watcher is a copy of a threaded process.
[[noreturn]] void watch(pid_t parent, pid_t child, bool group)
{
    // It holds none of the parent's descriptors: a pipe end kept open here would keep a reader of
    // the child's output waiting.
    for (int fd = 0, limit = ::getdtablesize(); fd < limit; ++fd) {
        ::close(fd);
    }
    const int queue = ::kqueue();
    if (queue < 0) {
        ::_exit(0);
    }
    struct kevent change;
    EV_SET(&change, child, EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
    if (::kevent(queue, &change, 1, nullptr, 0, nullptr) != 0) {
        ::_exit(0); // the child has ended already
    }
    EV_SET(&change, parent, EVFILT_PROC, EV_ADD | EV_ONESHOT, NOTE_EXIT, 0, nullptr);
    const bool parentGone = ::kevent(queue, &change, 1, nullptr, 0, nullptr) != 0;
    for (;;) {
        struct kevent event;
        if (!parentGone) {
            const int count = ::kevent(queue, nullptr, 0, &event, 1, nullptr);
            if (count < 0 && errno == EINTR) {
                continue;
            }
            if (count != 1 || static_cast<pid_t>(event.ident) != parent) {
                ::_exit(0);
            }
        }
        if (group) {
            ::kill(-child, SIGKILL);
        }
        ::kill(child, SIGKILL);
        ::_exit(0);
    }
}

} // namespace

bool endWithParent(pid_t)
{
    // No such request on macOS: the parent starts a watch instead (watchForParentEnd).
    return true;
}

void watchForParentEnd(pid_t child, bool group)
{
    const pid_t parent = ::getpid();
    const pid_t middle = ::fork();
    if (middle < 0) {
        return; // no watch: the child still ends when its work does
    }
    if (middle == 0) {
        // The watcher's own parent ends at once, so launchd adopts and reaps it.
        const pid_t watcher = ::fork();
        if (watcher == 0) {
            watch(parent, child, group);
        }
        ::_exit(0);
    }
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
}

int SystemCalls::spawn(pid_t* pid, const char* path, char* const argv[], const ChildStreams& streams,
                       bool ownProcessGroup) const
{
    // The passed descriptor, at a number no stream can hold, until it is put in place after them.
    int passed = -1;
    if (streams.passed >= 0) {
        passed = ::fcntl(streams.passed, F_DUPFD_CLOEXEC, passedDescriptor + 1);
        if (passed < 0) {
            return errno;
        }
    }
    SpawnActions actions;
    addStream(actions, streams.input, STDIN_FILENO);
    addStream(actions, streams.output, STDOUT_FILENO);
    addStream(actions, streams.error, STDERR_FILENO);
    if (passed >= 0) {
        posix_spawn_file_actions_adddup2(actions.get(), passed, passedDescriptor);
    }
    std::vector<char*> environment;
    if (streams.environment) {
        for (const std::string& variable : *streams.environment) {
            environment.push_back(const_cast<char*>(variable.c_str()));
        }
        environment.push_back(nullptr);
    }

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
    const int error = ::posix_spawn(pid, path, actions.get(), attributes.get(), argv,
                                    streams.environment ? environment.data() : environ);
    if (passed >= 0) {
        ::close(passed);
    }
    if (error != 0) {
        return error;
    }
    watchForParentEnd(*pid, ownProcessGroup);
    return 0;
}

} // namespace Platform
