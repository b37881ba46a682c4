#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/types.h>
#include <variant>

namespace Platform {

// An exclusive flock(2) held on an open descriptor of a folder, so that one installer at a time
// works in an extensions folder, whichever account it runs as. Locking a folder's own descriptor
// creates nothing, so it works where the caller may not write; the descriptor closes on exec, so
// no child process keeps the lock. Released when the value goes.
class FolderLock
{
public:
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    ~FolderLock();

    // The folder actually locked: the one asked for, or its nearest existing parent (root's lock
    // file, for lockRootFile).
    const std::filesystem::path& folder() const { return m_folder; }

private:
    friend struct FolderLocking;
    friend struct RootFileLocking;
    FolderLock(int fd, std::filesystem::path folder) : m_fd(fd), m_folder(std::move(folder)) {}

    int m_fd = -1;
    std::filesystem::path m_folder;
};

enum class LockRefusal
{
    busy,      // another holder kept it for the whole wait
    cannotOpen // the folder (or its nearest existing parent) cannot be opened by this user
};

using LockAttempt = std::variant<FolderLock, LockRefusal>;

// Locks `folder` for one installer at a time, waiting at most `wait`.
//
// A folder that does not exist yet is made by whoever installs first, so the lock falls on the
// nearest existing parent and is taken again lower down when that has changed meanwhile. A run
// that locks a folder also waits until none of its parents is held: a run that locked a parent
// while the folder was missing may have made the folder since and still be working in it.
// Every wait goes from a folder to its parents, never back, so runs cannot deadlock.
LockAttempt lockFolder(const std::filesystem::path& folder, std::chrono::milliseconds wait);

// Root's own lock, for root's changes: an exclusive flock on `file`, a regular file of root's alone
// (mode 0600, one name) in a folder only root can change, reached from `/` without following a
// link. What is missing is made (folders 0755, the file 0600). No other user can open the file,
// so no other user can hold the lock or make root wait: only another run as root can. The holder
// also takes a record lock on the whole file, through which others learn its process id
// (rootLockHolder). cannotOpen when the caller is not root, or a part of the way, the folder or
// the file is anything else.
LockAttempt lockRootFile(const std::filesystem::path& file, std::chrono::milliseconds wait);

// A process holding a lock, as far as the system tells.
struct LockHolder
{
    pid_t pid = 0;
    std::optional<uid_t> uid;           // its effective user id
    std::optional<std::string> command; // its command's name
};

// Who holds root's lock `file` now; nothing when no one does or the system does not say.
std::optional<LockHolder> rootLockHolder(const std::filesystem::path& file);

} // namespace Platform
