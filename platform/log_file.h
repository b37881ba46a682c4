#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace Platform {

// Who a log file and the folders made for it belong to.
struct FileOwner
{
    uid_t uid = 0;
    gid_t gid = 0;

    bool operator==(const FileOwner&) const = default;
};

// Who `folder` belongs to, the link to it followed; nothing when it cannot be looked at.
std::optional<FileOwner> ownerOf(const std::filesystem::path& folder);

// Appends `line` and a line break to the file `relative` under the folder `base`, in one write,
// so that lines from several writers never interleave. Every component below `base` is opened
// without following a link; missing folders are made (0755) and so is the file (0644). What is
// made belongs to `owner` (root gives it away; anyone else makes it as themselves, and `owner`
// should then be themselves). A file that is not a regular file with one name, or that belongs
// to someone other than `owner`, is left alone. With `rotateAt`, a file the line would take past
// that many bytes is first renamed to the same name with ".1" (replacing the one there) and the
// line starts a new file. Gives whether the line was written.
bool appendLine(const std::filesystem::path& base, const std::filesystem::path& relative,
                std::string_view line, const FileOwner& owner, std::size_t rotateAt = 0);

// The last complete line of the file `relative` under `base` that `wanted` accepts (any, without
// it), reached the same way, without its line break; read no further back than `limit` bytes from
// the end. Nothing when the file cannot be read or holds no such complete line within that much.
std::optional<std::string> lastLine(const std::filesystem::path& base, const std::filesystem::path& relative,
                                    std::size_t limit,
                                    const std::function<bool(std::string_view)>& wanted = nullptr);

} // namespace Platform
