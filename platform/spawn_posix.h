#pragma once

#include "platform/bounded_process.h"
#include "platform/file_descriptor.h"
#include "platform/system_calls.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// The one child runner behind every child this program starts: starting a child, the pipes its
// output comes back through, the limits it is held to and waiting for its end. Only for the runners
// inside platform/ (the script runner, the bounded runner and the work as another user).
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

// What a child is held to. Without a time limit the runner waits for as long as the child runs;
// without an output limit it reads all it writes.
struct ChildLimits
{
    std::optional<std::chrono::milliseconds> timeLimit;
    std::optional<std::size_t> outputLimit;
};

// How a child is started by runChild: its standard input (the caller's or the null device), which
// outputs come back (the others go to the null device) and whether it leads a process group of its own.
struct ChildSetup
{
    bool inheritInput = false;
    bool captureOutput = false;
    bool captureErrors = false;
    bool ownProcessGroup = false;
    // A hang-up, interrupt or termination this process holds (platform/signals.h) is passed on
    // to the child, whose own handling then decides how its work ends.
    bool forwardHeldSignals = false;
    ChildLimits limits;
    // A descriptor the child holds as `passedDescriptor` (none when -1), and its environment in
    // place of the caller's.
    int passed = -1;
    std::optional<std::vector<std::string>> environment = std::nullopt;
};

// Starts `path` (spawnChild) as `setup` says and supervises it to its end (superviseChild).
// Throws as makePipe, spawnChild and superviseChild do; no descriptor is left open.
ChildResult runChild(const std::shared_ptr<const SystemCalls>& calls, const std::string& path,
                     const std::vector<std::string>& arguments, const ChildSetup& setup);

// Reads the child's outputs (either may be closed already) to their ends, retrying when interrupted,
// then reaps it. Past the time limit, or once either output holds more than the output limit, the
// child and its process group (or session) are killed and reaped and the result says why; the time
// limit covers the wait for its end as well, so a child that closes its outputs and lingers is
// stopped too. A read error ends that output there. With `forwardHeldSignals`, the first signal
// this process holds (platform/signals.h), noted before or while it waits, is sent on to the child
// (only the child: what it started hears of it from the child). Throws std::system_error ("cannot
// learn how `path` ended") when the end of a child that was not killed cannot be learnt.
ChildResult superviseChild(const SystemCalls& calls, pid_t pid, const std::string& path,
                           FileDescriptor& output, FileDescriptor& errors, const ChildLimits& limits,
                           bool forwardHeldSignals = false);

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
