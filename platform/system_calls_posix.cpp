#include "platform/system_calls.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Platform {

int SystemCalls::stat(const char* path, struct ::stat* info) const
{
    return ::stat(path, info);
}

int SystemCalls::lstat(const char* path, struct ::stat* info) const
{
    return ::lstat(path, info);
}

ssize_t SystemCalls::readlink(const char* path, char* buffer, size_t size) const
{
    return ::readlink(path, buffer, size);
}

int SystemCalls::access(const char* path, int mode) const
{
    return ::access(path, mode);
}

int SystemCalls::openForReading(const char* path) const
{
    return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

int SystemCalls::openForReadingNoFollow(const char* path) const
{
    return ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW);
}

int SystemCalls::openAt(int folder, const char* name, bool folderOnly) const
{
    return ::openat(folder, name,
                    O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW |
                        (folderOnly ? O_DIRECTORY : 0));
}

int SystemCalls::fstat(int fd, struct ::stat* info) const
{
    return ::fstat(fd, info);
}

int SystemCalls::fstatatNoFollow(int folder, const char* name, struct ::stat* info) const
{
    return ::fstatat(folder, name, info, AT_SYMLINK_NOFOLLOW);
}

ssize_t SystemCalls::readlinkat(int folder, const char* name, char* buffer, size_t size) const
{
    return ::readlinkat(folder, name, buffer, size);
}

ssize_t SystemCalls::read(int fd, void* buffer, size_t size) const
{
    return ::read(fd, buffer, size);
}

ssize_t SystemCalls::pread(int fd, void* buffer, size_t size, off_t offset) const
{
    return ::pread(fd, buffer, size, offset);
}

off_t SystemCalls::lseek(int fd, off_t offset, int whence) const
{
    return ::lseek(fd, offset, whence);
}

int SystemCalls::close(int fd) const
{
    return ::close(fd);
}

int SystemCalls::pipe(int fds[2]) const
{
#if defined(__linux__)
    return ::pipe2(fds, O_CLOEXEC);
#else
    // No pipe2 here: mark both ends at once after creating them.
    if (::pipe(fds) != 0) {
        return -1;
    }
    for (int i = 0; i < 2; ++i) {
        if (::fcntl(fds[i], F_SETFD, FD_CLOEXEC) != 0) {
            const int error = errno;
            ::close(fds[0]);
            ::close(fds[1]);
            errno = error;
            return -1;
        }
    }
    return 0;
#endif
}

pid_t SystemCalls::waitpid(pid_t pid, int* status, int options) const
{
    return ::waitpid(pid, status, options);
}

std::shared_ptr<const SystemCalls> realSystemCalls()
{
    return std::make_shared<const SystemCalls>();
}

} // namespace Platform
