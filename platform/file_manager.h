#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace Platform {

// The file-system questions the survey and the installer ask. Every answer folds errors in:
// nothing here throws, a path that cannot be examined simply is not there.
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

    virtual ~FileManager() = default;

    // Whether something exists at the path; symbolic links are followed.
    virtual bool fileExistsAtPath(const std::filesystem::path& path) const = 0;
    // Like fileExistsAtPath, also telling whether what is there is a directory.
    virtual bool fileExistsAtPath(const std::filesystem::path& path, bool& isDirectory) const = 0;
    // The type of the item itself, links not followed; nothing when it cannot be examined.
    virtual std::optional<FileType> fileType(const std::filesystem::path& path) const = 0;
    // The text stored in a symbolic link, unresolved; nothing when it cannot be read.
    virtual std::optional<std::string>
    destinationOfSymbolicLinkAtPath(const std::filesystem::path& path) const = 0;
    // Whether the current user may write the item at the path; false where nothing exists.
    virtual bool isWritableFileAtPath(const std::filesystem::path& path) const = 0;
    // The whole file's bytes; nothing when it cannot be read.
    virtual std::optional<std::string> contentsAtPath(const std::filesystem::path& path) const = 0;
};

// The process-wide file manager over the real file system.
std::shared_ptr<const FileManager> defaultFileManager();

} // namespace Platform
