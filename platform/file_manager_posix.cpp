#include "platform/file_descriptor.h"
#include "platform/file_manager.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace Platform {

FileManager::FileManager(std::shared_ptr<const SystemCalls> calls) : m_calls(std::move(calls)) {}

bool FileManager::fileExistsAtPath(const std::filesystem::path& path) const
{
    struct ::stat info
    {
    };
    return m_calls->stat(path.c_str(), &info) == 0;
}

bool FileManager::fileExistsAtPath(const std::filesystem::path& path, bool& isDirectory) const
{
    struct ::stat info
    {
    };
    const bool exists = m_calls->stat(path.c_str(), &info) == 0;
    isDirectory = exists && S_ISDIR(info.st_mode);
    return exists;
}

std::optional<FileManager::FileType> FileManager::fileType(const std::filesystem::path& path) const
{
    struct ::stat info
    {
    };
    if (m_calls->lstat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
    if (S_ISLNK(info.st_mode)) {
        return FileType::SymbolicLink;
    }
    if (S_ISDIR(info.st_mode)) {
        return FileType::Directory;
    }
    if (S_ISREG(info.st_mode)) {
        return FileType::Regular;
    }
    return FileType::Other;
}

std::optional<std::chrono::nanoseconds> FileManager::modificationTime(const std::filesystem::path& path) const
{
    struct ::stat info
    {
    };
    if (m_calls->stat(path.c_str(), &info) != 0) {
        return std::nullopt;
    }
#if defined(__APPLE__)
    const auto& time = info.st_mtimespec;
#else
    const auto& time = info.st_mtim;
#endif
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

std::optional<std::string>
FileManager::destinationOfSymbolicLinkAtPath(const std::filesystem::path& path) const
{
    // readlink does not say how long the text is: grow the buffer until it is not filled.
    std::string text(256, '\0');
    for (;;) {
        const ssize_t length = m_calls->readlink(path.c_str(), text.data(), text.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<size_t>(length) < text.size()) {
            text.resize(static_cast<size_t>(length));
            return text;
        }
        if (text.size() >= (size_t{1} << 20)) {
            return std::nullopt;
        }
        text.resize(text.size() * 2);
    }
}

bool FileManager::isWritableFileAtPath(const std::filesystem::path& path) const
{
    return m_calls->access(path.c_str(), W_OK) == 0;
}

// Only a regular file has whole contents: a FIFO or a device could block or never end.
std::optional<std::string> FileManager::contentsAtPath(const std::filesystem::path& path,
                                                       std::size_t limit) const
{
    const auto fd = FileDescriptor::openForReading(path, m_calls);
    const auto size = fd.regularFileSize();
    if (!size || *size > limit) {
        return std::nullopt;
    }
    return readAll(fd, limit);
}

std::shared_ptr<const FileManager> defaultFileManager()
{
    static const auto manager = std::make_shared<const FileManager>();
    return manager;
}

} // namespace Platform
