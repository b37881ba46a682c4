#include "platform/folder_lock.h"
#include "platform/folder_walk.h"
#include "platform/process_info.h"
#include "platform/retrying.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace Platform {

using Clock = std::chrono::steady_clock;

FolderLock::FolderLock(FolderLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_folder(std::move(other.m_folder))
{
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = std::exchange(other.m_fd, -1);
        m_folder = std::move(other.m_folder);
    }
    return *this;
}

FolderLock::~FolderLock()
{
    if (m_fd >= 0) {
        ::close(m_fd); // closing the last descriptor releases the lock
    }
}

namespace {

int openFolder(const std::filesystem::path& folder)
{
    int fd;
    do {
        fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool isThere(const std::filesystem::path& path)
{
    struct ::stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0;
}

// The folder itself when it exists, else its nearest existing parent.
std::filesystem::path nearestExisting(const std::filesystem::path& folder)
{
    auto current = folder;
    while (!isThere(current) && current.has_relative_path()) {
        current = current.parent_path();
    }
    return current.empty() ? std::filesystem::path(".") : current;
}

// Takes `operation` (LOCK_EX or LOCK_SH) on fd, polling until the deadline: flock has no timeout
// of its own, and a signal-based one would disturb the rest of the process.
bool lockBy(int fd, int operation, Clock::time_point deadline)
{
    for (;;) {
        if (::flock(fd, operation | LOCK_NB) == 0) {
            return true;
        }
        if (errno == EINTR) {
            continue;
        }
        if (errno != EWOULDBLOCK) {
            return false;
        }
        const auto now = Clock::now();
        if (now >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(std::chrono::milliseconds(20), deadline - now));
    }
}

bool sameFile(int fd, const std::filesystem::path& path)
{
    struct ::stat held
    {
    };
    struct ::stat named
    {
    };
    return ::fstat(fd, &held) == 0 && ::stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Waits until no parent of `folder` is held exclusively. A parent this user cannot open is one
// this user's runs cannot lock either; it is passed over.
bool parentsFree(const std::filesystem::path& folder, Clock::time_point deadline)
{
    for (auto parent = folder.parent_path(); parent != folder && !parent.empty();) {
        const int fd = openFolder(parent);
        if (fd >= 0) {
            const bool free = lockBy(fd, LOCK_SH, deadline);
            ::close(fd);
            if (!free) {
                return false;
            }
        }
        if (!parent.has_relative_path()) {
            break;
        }
        parent = parent.parent_path();
    }
    return true;
}

} // namespace

struct FolderLocking
{
    static LockAttempt lock(const std::filesystem::path& requested, std::chrono::milliseconds wait)
    {
        const auto deadline = Clock::now() + wait;
        const auto folder = requested.lexically_normal();
        for (;;) {
            const auto nearest = nearestExisting(folder);
            const int fd = openFolder(nearest);
            if (fd < 0) {
                // Gone between the look and the open: look again while there is time.
                if ((errno == ENOENT || errno == ENOTDIR) && Clock::now() < deadline) {
                    continue;
                }
                return LockRefusal::cannotOpen;
            }
            FolderLock lock(fd, nearest);
            if (!lockBy(fd, LOCK_EX, deadline)) {
                return LockRefusal::busy;
            }
            // What was locked must still be what the path names, and still the nearest existing
            // folder: the holder before may have made the folder or replaced it.
            if (!sameFile(fd, nearest) || nearestExisting(folder) != nearest) {
                if (Clock::now() >= deadline) {
                    return LockRefusal::busy;
                }
                continue;
            }
            if (!parentsFree(nearest, deadline)) {
                return LockRefusal::busy;
            }
            return lock;
        }
    }
};

LockAttempt lockFolder(const std::filesystem::path& folder, std::chrono::milliseconds wait)
{
    return FolderLocking::lock(folder, wait);
}

namespace {

// The folder holding root's lock file, opened from `/` one part at a time without following a
// link, the missing parts made; nothing unless only root can change the folder it ends in.
FileDescriptor rootOnlyFolder(const std::filesystem::path& folder)
{
    if (!folder.is_absolute()) {
        return {};
    }
    FileDescriptor current(retrying([] { return ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    for (const auto& part : folder.relative_path()) {
        if (part.empty() || part == ".") {
            continue;
        }
        if (part == ".." || !current.isOpen()) {
            return {};
        }
        const auto open = [&] {
            return retrying([&] {
                return ::openat(current.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            });
        };
        int next = open();
        if (next < 0 && errno == ENOENT &&
            (::mkdirat(current.get(), part.c_str(), 0755) == 0 || errno == EEXIST)) {
            next = open();
        }
        current = FileDescriptor(next);
    }
    if (!current.isOpen() || othersCanChange(current)) {
        return {};
    }
    return current;
}

} // namespace

struct RootFileLocking
{
    static LockAttempt lock(const std::filesystem::path& file, std::chrono::milliseconds wait)
    {
        const auto deadline = Clock::now() + wait;
        if (::geteuid() != 0 || !file.has_filename()) {
            return LockRefusal::cannotOpen;
        }
        const auto folder = rootOnlyFolder(file.parent_path());
        if (!folder.isOpen()) {
            return LockRefusal::cannotOpen;
        }
        const int fd = retrying([&] {
            return ::openat(folder.get(), file.filename().c_str(),
                            O_RDWR | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC, 0600);
        });
        if (fd < 0) {
            return LockRefusal::cannotOpen;
        }
        FolderLock lock(fd, file);
        struct ::stat info
        {
        };
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1 || info.st_uid != 0 ||
            (info.st_mode & 077) != 0) {
            return LockRefusal::cannotOpen;
        }
        if (!lockBy(fd, LOCK_EX, deadline)) {
            return LockRefusal::busy;
        }
        // The record lock only says who holds the flock: a run that waits reads its process id
        // through F_GETLK, which both Linux and macOS answer for record locks (not for flock).
        struct ::flock whole
        {
        };
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        [[maybe_unused]] const int advertised = ::fcntl(fd, F_SETLK, &whole);
        return lock;
    }
};

LockAttempt lockRootFile(const std::filesystem::path& file, std::chrono::milliseconds wait)
{
    return RootFileLocking::lock(file, wait);
}

std::optional<LockHolder> rootLockHolder(const std::filesystem::path& file)
{
    const int fd = retrying(
        [&] { return ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC); });
    if (fd < 0) {
        return std::nullopt;
    }
    const FileDescriptor held(fd);
    struct ::flock whole
    {
    };
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    if (::fcntl(fd, F_GETLK, &whole) != 0 || whole.l_type == F_UNLCK || whole.l_pid <= 0) {
        return std::nullopt;
    }
    LockHolder holder{whole.l_pid, std::nullopt, std::nullopt};
    if (const auto info = processInfo(whole.l_pid)) {
        holder.uid = info->uid;
        holder.command = info->command;
    }
    return holder;
}

} // namespace Platform
