#pragma once

#include "platform/system_calls.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace Platform {

// Owns one open file descriptor and closes it exactly once, through the system calls it was
// opened with, so that no reader writes its own open, read and close loop again.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    // Takes `fd` (-1 for none) over; it is closed through `calls`.
    explicit FileDescriptor(int fd, std::shared_ptr<const SystemCalls> calls = realSystemCalls());
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    // Opens for reading only, close-on-exec, without blocking on a FIFO; with `followLink` false a
    // link at the path's last part is refused. Holds no descriptor (errno set) when it cannot.
    static FileDescriptor openForReading(const std::filesystem::path& path,
                                         std::shared_ptr<const SystemCalls> calls = realSystemCalls(),
                                         bool followLink = true);

    // What openAt opens: a subfolder, or anything else for reading.
    enum class Kind
    {
        folder,
        file,
    };

    // Opens `name`, one name (no '/') inside the open folder `folder`, never following a link there,
    // through the folder's system calls and retrying when interrupted: with `Kind::folder` only a
    // folder, otherwise for reading without blocking on a FIFO. Holds no descriptor (errno set,
    // ELOOP for a link) when it cannot.
    static FileDescriptor openAt(const FileDescriptor& folder, const std::string& name, Kind kind);

    // Opens `relative` below the open folder `folder` part by part, each folder on the way with
    // openAt, so that no link is followed at any step, whatever is swapped meanwhile. A relative
    // path of "", ".", ".." or an absolute one opens nothing (errno EINVAL).
    static FileDescriptor openBelow(const FileDescriptor& folder, const std::filesystem::path& relative,
                                    Kind kind);

    // A close-on-exec copy of descriptor `fd`, which stays the caller's: for one that was passed
    // in (a child's Platform::passedDescriptor). Holds none (errno set) when it cannot.
    static FileDescriptor copyOf(int fd);

    bool isOpen() const { return m_fd >= 0; }
    int get() const { return m_fd; }
    const SystemCalls& calls() const { return *m_calls; }
    const std::shared_ptr<const SystemCalls>& sharedCalls() const { return m_calls; }
    // Whether it is open on a regular file, and its size then.
    std::optional<std::uintmax_t> regularFileSize() const;
    void close();
    // Gives the descriptor up without closing it: the caller owns it now.
    int release() { return std::exchange(m_fd, -1); }

private:
    int m_fd = -1;
    std::shared_ptr<const SystemCalls> m_calls = realSystemCalls();
};

// Reads to the end, handing each piece to `take`, retrying when interrupted. False on a read
// error or when `take` answers false; the pieces taken before stay taken.
bool readChunks(const FileDescriptor& fd,
                const std::function<bool(const char* data, std::size_t size)>& take);

// Everything up to the end; nothing on a read error or when more than `limit` bytes come.
std::optional<std::string> readAll(const FileDescriptor& fd, std::size_t limit = SIZE_MAX);

// Everything from the start of the file to its end, read by position: the descriptor's offset,
// which every copy of it shares (another process's too, and /dev/fd/N on a Mac), neither matters
// nor moves. Nothing on a read error or when more than `limit` bytes come.
std::optional<std::string> readFromStart(const FileDescriptor& fd, std::size_t limit = SIZE_MAX);

// The whole regular file's bytes; nothing when it cannot be opened or read, is no regular file
// (a FIFO or a device could block or never end) or holds more than `limit` bytes.
std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t limit = SIZE_MAX,
                                    bool followLink = true);

// The last `limit` bytes of a regular file (all of a smaller one), read from the end without
// following a link at the path's last part; nothing when it cannot be opened or read.
std::optional<std::string> readFileTail(const std::filesystem::path& path, std::size_t limit);

} // namespace Platform
