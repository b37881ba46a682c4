#pragma once

#include <cstddef>
#include <filesystem>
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

} // namespace Platform
