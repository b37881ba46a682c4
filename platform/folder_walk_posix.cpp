#include "platform/folder_walk.h"
#include "platform/user.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {
namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK;

Way ending(Way::Status status, std::filesystem::path at)
{
    Way way;
    way.status = status;
    way.at = std::move(at);
    return way;
}

} // namespace

bool isAdministratorsGroup(gid_t group)
{
    const auto name = groupName(group);
#ifdef __APPLE__
    return name == "wheel" || name == "admin";
#else
    return name == "root" || name == "sudo" || name == "wheel";
#endif
}

std::optional<Changeable> othersCanChange(const FileDescriptor& folder)
{
    struct stat info
    {
    };
    if (::fstat(folder.get(), &info) != 0) {
        return Changeable{Changeable::Because::owner, static_cast<uid_t>(-1), 0, 0};
    }
    Changeable found{Changeable::Because::owner, info.st_uid, info.st_gid, info.st_mode & 07777};
    if (info.st_uid != 0) {
        return found;
    }
    if ((info.st_mode & S_IWOTH) != 0) {
        found.because = Changeable::Because::everyone;
        return found;
    }
    if ((info.st_mode & S_IWGRP) != 0 && !isAdministratorsGroup(info.st_gid)) {
        found.because = Changeable::Because::group;
        return found;
    }
    if (aclLetsOthersWrite(folder)) {
        found.because = Changeable::Because::acl;
        return found;
    }
    return std::nullopt;
}

Way reachFolder(const std::filesystem::path& folder, bool asRoot)
{
    if (!asRoot) {
        FileDescriptor opened(::open(folder.c_str(), folderFlags));
        if (!opened.isOpen()) {
            return ending(Way::Status::missing, folder);
        }
        Way way = ending(Way::Status::reached, folder);
        way.folder = std::move(opened);
        return way;
    }
    std::filesystem::path walked = folder.is_absolute() ? folder.root_path() : std::filesystem::path();
    FileDescriptor current(::open(folder.is_absolute() ? "/" : ".", folderFlags));
    if (!current.isOpen()) {
        return ending(Way::Status::missing, walked);
    }
    for (const auto& part : folder.relative_path()) {
        const std::string name = part.string();
        if (name.empty() || name == ".") {
            continue;
        }
        // Going up leaves the folder the way was checked in: the scripts refuse it too.
        if (name == "..") {
            return ending(Way::Status::refused, walked);
        }
        struct stat info
        {
        };
        if (::fstatat(current.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return ending(Way::Status::missing, walked / name);
        }
        int flags = folderFlags;
        if (S_ISLNK(info.st_mode)) {
            // A link is only as trustworthy as the folder holding it.
            if (auto because = othersCanChange(current)) {
                Way way = ending(Way::Status::refused, walked.empty() ? "." : walked);
                way.link = walked / name;
                way.because = because;
                return way;
            }
        } else {
            // A real subfolder, opened as such: one swapped for a link meanwhile is not entered.
            flags |= O_NOFOLLOW;
        }
        FileDescriptor next(::openat(current.get(), name.c_str(), flags));
        if (!next.isOpen()) {
            return ending(Way::Status::missing, walked / name);
        }
        walked /= name;
        current = std::move(next);
    }
    if (auto because = othersCanChange(current)) {
        Way way = ending(Way::Status::refused, folder);
        way.because = because;
        return way;
    }
    Way way = ending(Way::Status::reached, folder);
    way.folder = std::move(current);
    return way;
}

} // namespace Platform
