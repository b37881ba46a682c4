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

// The whole regular file's bytes; nothing when it cannot be opened or read, is no regular file
// (a FIFO or a device could block or never end) or holds more than `limit` bytes.
std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t limit = SIZE_MAX,
                                    bool followLink = true);

// The last `limit` bytes of a regular file (all of a smaller one), read from the end without
// following a link at the path's last part; nothing when it cannot be opened or read.
std::optional<std::string> readFileTail(const std::filesystem::path& path, std::size_t limit);

} // namespace Platform
