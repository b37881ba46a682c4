#pragma once

#include <memory>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/types.h>
#include <vector>

namespace Platform {

// What one of a child's standard streams is.
struct ChildStream
{
    enum class Kind
    {
        inherit,    // the caller's own
        nullDevice, // /dev/null, opened for reading as input and for writing as output
        descriptor, // a copy of `fd`
    };
    Kind kind = Kind::inherit;
    int fd = -1;

    static ChildStream inherited() { return {}; }
    static ChildStream nullDevice() { return {Kind::nullDevice, -1}; }
    static ChildStream copyOf(int fd) { return {Kind::descriptor, fd}; }
};

// The descriptor number at which a child finds the one descriptor it is passed (ChildStreams::passed).
inline constexpr int passedDescriptor = 3;

// What a child starts with besides its arguments: its three standard streams, at most one more
// descriptor and, when given, an environment of its own.
struct ChildStreams
{
    ChildStream input;
    ChildStream output;
    ChildStream error;
    // A descriptor of the caller's that the child holds open as `passedDescriptor`; none when -1.
    int passed = -1;
    // The child's whole environment, "NAME=value" each; absent, the caller's own.
    std::optional<std::vector<std::string>> environment = std::nullopt;
};

// The system calls behind the file manager and the process runner, in one place so that a test
// can make one of them fail (or be interrupted) and watch the caller fold the error in. Each
// member behaves as the call it is named after: -1 (or an error number, for spawn) and errno.
class SystemCalls
{
public:
    virtual ~SystemCalls() = default;

    virtual int stat(const char* path, struct ::stat* info) const;
    virtual int lstat(const char* path, struct ::stat* info) const;
    virtual ssize_t readlink(const char* path, char* buffer, size_t size) const;
    virtual int access(const char* path, int mode) const;
    // Opens for reading only, close-on-exec, without blocking on a FIFO.
    virtual int openForReading(const char* path) const;
    // The same, refusing a symbolic link at the path's last part.
    virtual int openForReadingNoFollow(const char* path) const;
    // Opens `name`, one name in the open folder `folder`, the same way, refusing a symbolic link
    // there; with `folderOnly` anything but a folder is refused too.
    virtual int openAt(int folder, const char* name, bool folderOnly) const;
    virtual int fstat(int fd, struct ::stat* info) const;
    // Below the open folder `folder`, a link at `name` not followed (fstatat AT_SYMLINK_NOFOLLOW,
    // readlinkat).
    virtual int fstatatNoFollow(int folder, const char* name, struct ::stat* info) const;
    virtual ssize_t readlinkat(int folder, const char* name, char* buffer, size_t size) const;
    virtual ssize_t read(int fd, void* buffer, size_t size) const;
    virtual ssize_t pread(int fd, void* buffer, size_t size, off_t offset) const;
    virtual off_t lseek(int fd, off_t offset, int whence) const;
    virtual int close(int fd) const;
    // A pipe whose two ends close on exec.
    virtual int pipe(int fds[2]) const;
    // Starts `path` with `argv` and the process's environment (or the one `streams` gives), as
    // posix_spawn does: the three streams and the passed descriptor as given, default signal handling and
    // nothing blocked, and with `ownProcessGroup` a process group of its own. The child ends when this
    // process ends (platform/spawn_posix.h). Returns 0 or the error number; an error means no child is left
    // behind.
    virtual int spawn(pid_t* pid, const char* path, char* const argv[], const ChildStreams& streams,
                      bool ownProcessGroup) const;
    virtual pid_t waitpid(pid_t pid, int* status, int options) const;
};

// The real calls.
std::shared_ptr<const SystemCalls> realSystemCalls();

} // namespace Platform
