#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <sys/types.h>

namespace Platform {

// The volume a folder is on, as seen from the nearest existing folder at or above it.
struct Volume
{
    bool readOnly = false;
    std::uint64_t freeBytes = 0; // what an ordinary user may still write there
};

// Nothing when no folder on the way exists or the system cannot tell.
std::optional<Volume> volumeOf(const std::filesystem::path& folder);

} // namespace Platform

namespace Platform {

// A folder someone cannot change.
struct LockedFolder
{
    std::filesystem::path path;
    uid_t owner = 0;
    mode_t mode = 0;
};

// The first folder at or below `top`, links not followed, that the user `uid` cannot change: one
// that belongs to someone else, or lacks its owner's write permission. Nothing when there is none,
// `top` is not a folder, or more than `limit` entries would have to be looked at.
std::optional<LockedFolder> firstFolderLockedFor(const std::filesystem::path& top, uid_t uid,
                                                 std::size_t limit = 100000);

} // namespace Platform
