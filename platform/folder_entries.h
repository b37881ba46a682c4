#pragma once

#include "platform/file_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace Platform {

// One entry of a folder, as lstat sees it: a link is a link, whatever it points to.
struct FolderEntry
{
    enum class Kind
    {
        folder,
        file,
        link,
        other,
    };
    std::filesystem::path path;
    Kind kind = Kind::other;

    bool operator==(const FolderEntry&) const = default;
};

// A folder's entries looked at, at most, so that a folder of millions costs a bounded time.
inline constexpr std::size_t entriesLimit = 10'000;

// The entries of `folder`, sorted by name; nothing for a folder that cannot be read.
std::vector<FolderEntry> folderEntries(const std::filesystem::path& folder, std::size_t limit = entriesLimit);

// The entries of an open folder, each by its name alone, as fstatat sees it without following a
// link; a file with its size.
struct FolderListing
{
    enum class Status
    {
        whole,      // every entry is in `entries`
        tooMany,    // the folder holds more than the limit; `entries` is empty
        unreadable, // `error` says why; `entries` is empty
    };
    struct Entry
    {
        std::string name;
        FolderEntry::Kind kind = FolderEntry::Kind::other;
        std::uintmax_t size = 0; // a file's, in bytes

        bool operator==(const Entry&) const = default;
    };
    Status status = Status::unreadable;
    std::vector<Entry> entries; // sorted by name
    int error = 0;              // the system's error number, when unreadable
};

// The entries of the open folder, read through a descriptor of its own on the same folder (the
// caller's keeps its offset), with no path in between: what the folder holds now, whatever has
// been renamed or swapped on the way to it. More than `limit` entries is tooMany, and reading
// stops there. Retries when interrupted.
FolderListing folderEntries(const FileDescriptor& folder, std::size_t limit = entriesLimit);

} // namespace Platform
