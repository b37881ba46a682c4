#include "platform/file_descriptor.h"
#include "platform/retrying.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace Platform {

FileDescriptor::FileDescriptor(int fd, std::shared_ptr<const SystemCalls> calls)
    : m_fd(fd), m_calls(std::move(calls))
{
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)), m_calls(other.m_calls)
{
}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_calls = other.m_calls;
    }
    return *this;
}

FileDescriptor::~FileDescriptor()
{
    close();
}

FileDescriptor FileDescriptor::openForReading(const std::filesystem::path& path,
                                              std::shared_ptr<const SystemCalls> calls, bool followLink)
{
    const int fd =
        followLink ? calls->openForReading(path.c_str()) : calls->openForReadingNoFollow(path.c_str());
    return FileDescriptor(fd, std::move(calls));
}

FileDescriptor FileDescriptor::openAt(const FileDescriptor& folder, const std::string& name, Kind kind)
{
    if (!folder.isOpen() || name.empty() || name.find('/') != std::string::npos) {
        errno = EINVAL;
        return FileDescriptor(-1, folder.m_calls);
    }
    const auto& calls = folder.calls();
    const int fd = retrying([&] { return calls.openAt(folder.get(), name.c_str(), kind == Kind::folder); });
    if (fd < 0) {
        // A link is ELOOP whatever the system said (a Mac may say ENOTDIR for a link to a folder).
        const int error = errno;
        struct ::stat info
        {
        };
        const bool link =
            calls.fstatatNoFollow(folder.get(), name.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
        errno = link ? ELOOP : error;
    }
    return FileDescriptor(fd, folder.m_calls);
}

FileDescriptor FileDescriptor::copyOf(int fd)
{
    return FileDescriptor(fd < 0 ? -1 : ::fcntl(fd, F_DUPFD_CLOEXEC, 0));
}

FileDescriptor FileDescriptor::openBelow(const FileDescriptor& folder, const std::filesystem::path& relative,
                                         Kind kind)
{
    std::vector<std::string> parts;
    for (const auto& part : relative.relative_path()) {
        if (!part.empty()) {
            parts.push_back(part.string());
        }
    }
    if (relative.is_absolute() || parts.empty() ||
        std::any_of(parts.begin(), parts.end(),
                    [](const std::string& part) { return part == "." || part == ".."; })) {
        errno = EINVAL;
        return FileDescriptor(-1, folder.m_calls);
    }
    FileDescriptor current;
    const FileDescriptor* at = &folder;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        current = openAt(*at, parts[i], Kind::folder);
        if (!current.isOpen()) {
            return current;
        }
        at = &current;
    }
    return openAt(*at, parts.back(), kind);
}

std::optional<std::uintmax_t> FileDescriptor::regularFileSize() const
{
    struct ::stat info
    {
    };
    if (m_fd < 0 || m_calls->fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return static_cast<std::uintmax_t>(info.st_size);
}

void FileDescriptor::close()
{
    // Closed once even when interrupted: after EINTR the descriptor's state is unspecified, and
    // closing again could close one another thread has opened since.
    if (m_fd >= 0) {
        m_calls->close(m_fd);
        m_fd = -1;
    }
}

bool readChunks(const FileDescriptor& fd, const std::function<bool(const char* data, std::size_t size)>& take)
{
    if (!fd.isOpen()) {
        return false;
    }
    char buffer[16384];
    for (;;) {
        const ssize_t count = fd.calls().read(fd.get(), buffer, sizeof buffer);
        if (count > 0) {
            if (!take(buffer, static_cast<std::size_t>(count))) {
                return false;
            }
        } else if (count == 0) {
            return true;
        } else if (errno != EINTR) {
            return false;
        }
    }
}

std::optional<std::string> readAll(const FileDescriptor& fd, std::size_t limit)
{
    std::string contents;
    const bool whole = readChunks(fd, [&](const char* data, std::size_t size) {
        if (size > limit - contents.size()) {
            return false;
        }
        contents.append(data, size);
        return true;
    });
    if (!whole) {
        return std::nullopt;
    }
    return contents;
}

std::optional<std::string> readFromStart(const FileDescriptor& fd, std::size_t limit)
{
    if (!fd.isOpen()) {
        return std::nullopt;
    }
    std::string contents;
    char buffer[16384];
    for (;;) {
        const ssize_t count =
            fd.calls().pread(fd.get(), buffer, sizeof buffer, static_cast<off_t>(contents.size()));
        if (count > 0) {
            if (static_cast<std::size_t>(count) > limit - contents.size()) {
                return std::nullopt;
            }
            contents.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return contents;
        } else if (errno != EINTR) {
            return std::nullopt;
        }
    }
}

std::optional<std::string> readFile(const std::filesystem::path& path, std::size_t limit, bool followLink)
{
    const auto fd = FileDescriptor::openForReading(path, realSystemCalls(), followLink);
    const auto size = fd.regularFileSize();
    if (!size || *size > limit) {
        return std::nullopt;
    }
    return readAll(fd, limit);
}

std::optional<std::string> readFileTail(const std::filesystem::path& path, std::size_t limit)
{
    const auto fd = FileDescriptor::openForReading(path, realSystemCalls(), false);
    const auto size = fd.regularFileSize();
    if (!size) {
        return std::nullopt;
    }
    if (*size > limit && fd.calls().lseek(fd.get(), static_cast<off_t>(*size - limit), SEEK_SET) < 0) {
        return std::nullopt;
    }
    // A file that grows meanwhile is read no further than the limit.
    std::string tail;
    const bool whole = readChunks(fd, [&](const char* data, std::size_t count) {
        tail.append(data, std::min(count, limit - tail.size()));
        return tail.size() < limit;
    });
    if (!whole && tail.size() < limit) {
        return std::nullopt;
    }
    return tail;
}

} // namespace Platform
