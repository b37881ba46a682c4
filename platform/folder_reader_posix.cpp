#include "platform/folder_reader.h"
#include "platform/retrying.h"

#include <cerrno>
#include <cstdint>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace Platform {
namespace {

std::error_code failure(int error)
{
    return {error, std::generic_category()};
}

std::chrono::nanoseconds modified(const struct stat& info)
{
#ifdef __APPLE__
    const auto& time = info.st_mtimespec;
#else
    const auto& time = info.st_mtim;
#endif
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

EntryStatus::Kind kindOf(mode_t mode)
{
    if (S_ISLNK(mode)) {
        return EntryStatus::Kind::link;
    }
    if (S_ISDIR(mode)) {
        return EntryStatus::Kind::folder;
    }
    if (S_ISREG(mode)) {
        return EntryStatus::Kind::file;
    }
    return EntryStatus::Kind::other;
}

// The path's names, or nothing for one that is empty, absolute or goes up.
std::optional<std::vector<std::string>> namesOf(const std::filesystem::path& relative)
{
    if (relative.empty() || relative.has_root_path()) {
        return std::nullopt;
    }
    std::vector<std::string> names;
    for (const auto& part : relative) {
        const auto name = part.string();
        if (name == "..") {
            return std::nullopt;
        }
        if (!name.empty() && name != ".") {
            names.push_back(name);
        }
    }
    return names;
}

// Opens `name` in `folder`, refusing a link: ELOOP.
std::variant<FileDescriptor, std::error_code> openNoFollow(const FileDescriptor& folder,
                                                           const std::string& name, bool folderOnly)
{
    auto opened = FileDescriptor::openAt(
        folder, name, folderOnly ? FileDescriptor::Kind::folder : FileDescriptor::Kind::file);
    if (!opened.isOpen()) {
        return failure(errno);
    }
    return opened;
}

// The folder holding the path's last name, entered name by name (FileDescriptor::openBelow), and
// that name; for a path naming the folder itself, a copy of it and ".".
struct Holder
{
    FileDescriptor folder;
    std::string name;
};

std::variant<Holder, std::error_code> holderOf(const FileDescriptor& folder,
                                               const std::filesystem::path& relative)
{
    if (!folder.isOpen()) {
        return failure(EBADF);
    }
    const auto names = namesOf(relative);
    if (!names) {
        return failure(EINVAL);
    }
    if (names->size() <= 1) {
        auto self = openNoFollow(folder, ".", true);
        if (auto* error = std::get_if<std::error_code>(&self)) {
            return *error;
        }
        return Holder{std::move(std::get<FileDescriptor>(self)), names->empty() ? "." : names->front()};
    }
    std::filesystem::path way;
    for (std::size_t i = 0; i + 1 < names->size(); ++i) {
        way /= (*names)[i];
    }
    auto parent = FileDescriptor::openBelow(folder, way, FileDescriptor::Kind::folder);
    if (!parent.isOpen()) {
        return failure(errno);
    }
    return Holder{std::move(parent), names->back()};
}

} // namespace

std::variant<EntryStatus, std::error_code> entryBelow(const FileDescriptor& folder,
                                                      const std::filesystem::path& relative)
{
    auto holder = holderOf(folder, relative);
    if (auto* error = std::get_if<std::error_code>(&holder)) {
        return *error;
    }
    const auto& [parent, name] = std::get<Holder>(holder);
    struct stat info
    {
    };
    if (retrying([&] { return parent.calls().fstatatNoFollow(parent.get(), name.c_str(), &info); }) != 0) {
        return failure(errno);
    }
    return EntryStatus{kindOf(info.st_mode), modified(info)};
}

std::variant<std::string, std::error_code> linkTextBelow(const FileDescriptor& folder,
                                                         const std::filesystem::path& relative)
{
    auto holder = holderOf(folder, relative);
    if (auto* error = std::get_if<std::error_code>(&holder)) {
        return *error;
    }
    const auto& [parent, name] = std::get<Holder>(holder);
    // A link's text is at most PATH_MAX bytes on every system this runs on; a longer answer is read
    // again with more room rather than cut.
    std::string text(1024, '\0');
    for (;;) {
        const ssize_t size = parent.calls().readlinkat(parent.get(), name.c_str(), text.data(), text.size());
        if (size < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failure(errno);
        }
        if (static_cast<std::size_t>(size) < text.size()) {
            text.resize(static_cast<std::size_t>(size));
            return text;
        }
        if (text.size() >= (std::size_t{1} << 16)) {
            return failure(ENAMETOOLONG);
        }
        text.resize(text.size() * 2);
    }
}

std::variant<FileDescriptor, std::error_code> openFolderBelow(const FileDescriptor& folder,
                                                              const std::filesystem::path& relative)
{
    auto holder = holderOf(folder, relative);
    if (auto* error = std::get_if<std::error_code>(&holder)) {
        return *error;
    }
    auto& [parent, name] = std::get<Holder>(holder);
    if (name == ".") {
        return std::move(parent);
    }
    return openNoFollow(parent, name, true);
}

std::variant<FileRead, std::error_code>
readFileBelow(const FileDescriptor& folder, const std::filesystem::path& relative, std::size_t limit)
{
    auto holder = holderOf(folder, relative);
    if (auto* error = std::get_if<std::error_code>(&holder)) {
        return *error;
    }
    const auto& [parent, name] = std::get<Holder>(holder);
    const auto& calls = parent.calls();
    // Looked at before it is opened: opening a device may act on it.
    struct stat before
    {
    };
    if (retrying([&] { return calls.fstatatNoFollow(parent.get(), name.c_str(), &before); }) != 0) {
        return failure(errno);
    }
    if (S_ISLNK(before.st_mode)) {
        return failure(ELOOP);
    }
    if (!S_ISREG(before.st_mode)) {
        return failure(S_ISDIR(before.st_mode) ? EISDIR : ENXIO);
    }
    auto opened = openNoFollow(parent, name, false);
    if (auto* error = std::get_if<std::error_code>(&opened)) {
        return *error;
    }
    const auto& file = std::get<FileDescriptor>(opened);
    // The file opened must be the one looked at: one put in its place meanwhile is not read.
    struct stat info
    {
    };
    if (calls.fstat(file.get(), &info) != 0) {
        return failure(errno);
    }
    if (!S_ISREG(info.st_mode) || info.st_dev != before.st_dev || info.st_ino != before.st_ino) {
        return failure(ENXIO);
    }
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        return failure(EFBIG);
    }
    // A file that grows meanwhile is read no further than the limit.
    errno = 0;
    auto bytes = readAll(file, limit);
    if (!bytes) {
        return failure(errno == 0 ? EFBIG : errno);
    }
    return FileRead{std::move(*bytes), modified(info)};
}

} // namespace Platform
