#include "platform/volume.h"

#include <cerrno>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <system_error>

namespace Platform {

std::optional<Volume> volumeOf(const std::filesystem::path& folder)
{
    auto current = folder.lexically_normal();
    while (!current.empty()) {
        struct statvfs info
        {
        };
        int result = 0;
        do {
            result = ::statvfs(current.c_str(), &info);
        } while (result != 0 && errno == EINTR);
        if (result == 0) {
            return Volume{(info.f_flag & ST_RDONLY) != 0, static_cast<std::uint64_t>(info.f_bavail) *
                                                              static_cast<std::uint64_t>(info.f_frsize)};
        }
        if (errno != ENOENT && errno != ENOTDIR) {
            return std::nullopt;
        }
        if (current == current.root_path() || !current.has_relative_path()) {
            break;
        }
        current = current.parent_path();
    }
    return std::nullopt;
}

} // namespace Platform

namespace Platform {

std::optional<LockedFolder> firstFolderLockedFor(const std::filesystem::path& top, uid_t uid,
                                                 std::size_t limit)
{
    const auto locked = [&](const std::filesystem::path& path) -> std::optional<LockedFolder> {
        struct stat info
        {
        };
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return std::nullopt;
        }
        if (info.st_uid != uid || (info.st_mode & S_IWUSR) == 0) {
            return LockedFolder{path, info.st_uid, info.st_mode};
        }
        return std::nullopt;
    };
    if (auto found = locked(top)) {
        return found;
    }
    std::error_code error;
    std::size_t seen = 0;
    for (std::filesystem::recursive_directory_iterator it(top, error), end; !error && it != end;
         it.increment(error)) {
        if (++seen > limit) {
            return std::nullopt;
        }
        if (it->is_symlink(error)) {
            it.disable_recursion_pending();
            continue;
        }
        if (auto found = locked(it->path())) {
            return found;
        }
    }
    return std::nullopt;
}

} // namespace Platform
