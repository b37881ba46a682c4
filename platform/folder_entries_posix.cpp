#include "platform/folder_entries.h"

#include "platform/retrying.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace Platform {

std::vector<FolderEntry> folderEntries(const std::filesystem::path& folder, std::size_t limit)
{
    namespace fs = std::filesystem;
    std::vector<FolderEntry> entries;
    std::error_code error;
    fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::directory_iterator() && entries.size() < limit; it.increment(error)) {
        std::error_code typeError;
        FolderEntry entry;
        entry.path = it->path();
        switch (it->symlink_status(typeError).type()) {
        case fs::file_type::directory:
            entry.kind = FolderEntry::Kind::folder;
            break;
        case fs::file_type::regular:
            entry.kind = FolderEntry::Kind::file;
            break;
        case fs::file_type::symlink:
            entry.kind = FolderEntry::Kind::link;
            break;
        default:
            break;
        }
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const FolderEntry& a, const FolderEntry& b) { return a.path < b.path; });
    return entries;
}

namespace {

// Owns one open directory stream from fdopendir to closedir.
class DirectoryStream
{
public:
    explicit DirectoryStream(DIR* stream) : m_stream(stream) {}
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream()
    {
        if (m_stream != nullptr) {
            ::closedir(m_stream);
        }
    }
    DIR* get() const { return m_stream; }

private:
    DIR* m_stream;
};

FolderListing unreadable(int error)
{
    return {FolderListing::Status::unreadable, {}, error};
}

} // namespace

FolderListing folderEntries(const FileDescriptor& folder, std::size_t limit)
{
    if (!folder.isOpen()) {
        return unreadable(EBADF);
    }
    // A new open description of the same folder: a copy made by dup would share its offset with
    // the caller's descriptor (and with any process holding one), so two readers would race.
    const int own = retrying([&] { return ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (own < 0) {
        return unreadable(errno);
    }
    const DirectoryStream stream(::fdopendir(own));
    if (stream.get() == nullptr) {
        const int error = errno;
        ::close(own);
        return unreadable(error);
    }
    FolderListing listing{FolderListing::Status::whole, {}, 0};
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(stream.get());
        if (entry == nullptr) {
            if (errno != 0) {
                return unreadable(errno);
            }
            break;
        }
        const std::string name = entry->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        if (listing.entries.size() >= limit) {
            return {FolderListing::Status::tooMany, {}, 0};
        }
        struct stat info
        {
        };
        if (retrying([&] {
                return ::fstatat(::dirfd(stream.get()), name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
            }) != 0) {
            return unreadable(errno);
        }
        FolderListing::Entry listed{name, FolderEntry::Kind::other, 0};
        if (S_ISDIR(info.st_mode)) {
            listed.kind = FolderEntry::Kind::folder;
        } else if (S_ISREG(info.st_mode)) {
            listed.kind = FolderEntry::Kind::file;
            listed.size = static_cast<std::uintmax_t>(info.st_size);
        } else if (S_ISLNK(info.st_mode)) {
            listed.kind = FolderEntry::Kind::link;
        }
        listing.entries.push_back(std::move(listed));
    }
    std::sort(listing.entries.begin(), listing.entries.end(),
              [](const FolderListing::Entry& a, const FolderListing::Entry& b) { return a.name < b.name; });
    return listing;
}

} // namespace Platform
