#pragma once

#include "platform/file_descriptor.h"
#include "platform/system_calls.h"

#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The plumbing the process runners share: starting a child with posix_spawn, the pipes its output
// comes back through, and waiting for its end. Only for the runners inside platform/.
namespace Platform {

// Throws the system's own error, the one error a runner throws when a child cannot be started.
[[noreturn]] void throwSystemError(int error, const std::string& what);

// Throws when the path or an argument holds a NUL byte: it would silently cut the text short and
// run something else than was asked.
void refuseNulBytes(const std::string& path, const std::vector<std::string>& arguments);

// Both ends of a pipe, each closing on exec; the child is given a copy of one end as a stream.
struct Pipe
{
    FileDescriptor read;
    FileDescriptor write;
};

// Throws "cannot make a pipe for `path`" when there is none.
Pipe makePipe(const std::shared_ptr<const SystemCalls>& calls, const std::string& path);

// Starts `path` with `arguments` (argv[0] is the path) and the caller's environment and working
// folder. The child starts with default signal handling and nothing blocked, whatever the calling
// thread has set up; with `ownProcessGroup` it leads a process group of its own, so that whatever
// it starts can be killed with it. It inherits no descriptor but its three streams, as long as the
// caller's others close on exec. The caller has refused NUL bytes first (refuseNulBytes). Throws
// "cannot start `path`" when it cannot be started.
pid_t spawnChild(const SystemCalls& calls, const std::string& path, const std::vector<std::string>& arguments,
                 const ChildStreams& streams, bool ownProcessGroup);

// Waits for the child's end, retrying when interrupted: its status, or nothing (errno set) when it
// cannot be learnt.
std::optional<int> waitForChild(const SystemCalls& calls, pid_t pid);

// Kills the child's process group and the child itself, in case it has left the group.
void killChildAndGroup(pid_t pid);

// No child outlives this process: whatever way this process ends, its children are killed.
// On Linux the child asks for SIGKILL at its parent's death (PR_SET_PDEATHSIG) before it runs
// anything; on macOS a small watcher process waits, through kqueue, for either to end and kills
// the child when the parent goes first. The Linux signal comes when the thread that started the
// child ends: a runner starts a child and waits for it on the same thread, so the thread outlives it.

// In a child between fork and exec (async-signal-safe): asks to end with `parent`. False when the
// parent has already ended, or the request cannot be made; the child must then end at once.
bool endWithParent(pid_t parent);

// In the parent, once `child` has started: the watch that ends it, and its process group with
// `group`, when this process ends first. Nothing to do where endWithParent does the work.
void watchForParentEnd(pid_t child, bool group);

} // namespace Platform
