#pragma once

#include "platform/system_calls.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace Platform {

// The file-system questions the survey and the installer ask, answered through the system
// calls it is given. Every answer folds errors in: nothing here throws, a path that cannot be
// examined simply is not there.
class FileManager
{
public:
    enum class FileType
    {
        Regular,
        Directory,
        SymbolicLink,
        Other
    };

    explicit FileManager(std::shared_ptr<const SystemCalls> calls = realSystemCalls());

    // Whether something exists at the path; symbolic links are followed.
    bool fileExistsAtPath(const std::filesystem::path& path) const;
    // Like fileExistsAtPath, also telling whether what is there is a directory.
    bool fileExistsAtPath(const std::filesystem::path& path, bool& isDirectory) const;
    // The type of the item itself, links not followed; nothing when it cannot be examined.
    std::optional<FileType> fileType(const std::filesystem::path& path) const;
    // The text stored in a symbolic link, unresolved; nothing when it cannot be read.
    std::optional<std::string> destinationOfSymbolicLinkAtPath(const std::filesystem::path& path) const;
    // Whether the current user may write the item at the path; false where nothing exists.
    bool isWritableFileAtPath(const std::filesystem::path& path) const;
    // The whole file's bytes; nothing when it cannot be read, or when it holds more than `limit`
    // bytes (a file that grows or never ends is read no further than that).
    std::optional<std::string> contentsAtPath(const std::filesystem::path& path,
                                              std::size_t limit = SIZE_MAX) const;
    // When the item's contents were last modified, links followed, since the epoch; nothing
    // when it cannot be examined.
    std::optional<std::chrono::nanoseconds> modificationTime(const std::filesystem::path& path) const;
    // The calls it answers through, for reads below a folder already open (platform/folder_reader.h).
    const std::shared_ptr<const SystemCalls>& calls() const { return m_calls; }

private:
    std::shared_ptr<const SystemCalls> m_calls;
};

// The process-wide file manager over the real file system.
std::shared_ptr<const FileManager> defaultFileManager();

} // namespace Platform
