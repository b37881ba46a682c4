#pragma once

#include <memory>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace Platform {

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
    virtual int fstat(int fd, struct ::stat* info) const;
    virtual ssize_t read(int fd, void* buffer, size_t size) const;
    virtual off_t lseek(int fd, off_t offset, int whence) const;
    virtual int close(int fd) const;
    // A pipe whose two ends close on exec.
    virtual int pipe(int fds[2]) const;
    // posix_spawn with the process's environment; returns 0 or the error number.
    virtual int spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                      const posix_spawnattr_t* attributes, char* const argv[]) const;
    virtual pid_t waitpid(pid_t pid, int* status, int options) const;
};

// The real calls.
std::shared_ptr<const SystemCalls> realSystemCalls();

} // namespace Platform
