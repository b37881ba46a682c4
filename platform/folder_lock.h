#pragma once

#include <chrono>
#include <filesystem>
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

    // The folder actually locked: the one asked for, or its nearest existing parent.
    const std::filesystem::path& folder() const { return m_folder; }

private:
    friend struct FolderLocking;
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

} // namespace Platform
