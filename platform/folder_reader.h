#pragma once

#include "platform/file_descriptor.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <system_error>
#include <variant>

// Reads below a folder already open, the way root reads what its walk reached
// (platform/folder_walk.h): each part of the path is looked up in the folder opened before it and
// no link is followed at any step, so nothing swapped on the way by path after the walk, and no
// link anyone planted below the folder, changes what is read. The folder's own descriptor is used
// with the system calls it was opened with. Errors are values: the error number of the step that
// failed; ELOOP for a link where a folder or file was to be opened, ENOTDIR for something else on
// the way, EINVAL for a path that is empty, absolute or goes up with "..", ENXIO for a file that is
// no regular file, EFBIG for one longer than the limit.
namespace Platform {

// What is at a name below an open folder, the name's own: a link is a link.
struct EntryStatus
{
    enum class Kind
    {
        folder,
        file,
        link,
        other,
    };
    Kind kind = Kind::other;
    std::chrono::nanoseconds modified{0}; // since the epoch

    bool operator==(const EntryStatus&) const = default;
};

// A regular file's bytes and when they were last modified.
struct FileRead
{
    std::string bytes;
    std::chrono::nanoseconds modified{0}; // since the epoch
};

// What is at `relative` below `folder`; the folders on the way are entered without following links.
std::variant<EntryStatus, std::error_code> entryBelow(const FileDescriptor& folder,
                                                      const std::filesystem::path& relative);

// The text stored in the link at `relative` below `folder`, unresolved.
std::variant<std::string, std::error_code> linkTextBelow(const FileDescriptor& folder,
                                                         const std::filesystem::path& relative);

// Opens the folder at `relative` below `folder` (itself, for "."), no link followed at any step.
std::variant<FileDescriptor, std::error_code> openFolderBelow(const FileDescriptor& folder,
                                                              const std::filesystem::path& relative);

// Reads the regular file at `relative` below `folder`, no link followed at any step, no more than
// `limit` bytes of it: a longer one, or one that is no regular file (a FIFO or a device could
// block, never end or act on being opened), is not read.
std::variant<FileRead, std::error_code>
readFileBelow(const FileDescriptor& folder, const std::filesystem::path& relative, std::size_t limit);

} // namespace Platform
