#include "platform/folder_entries.h"

#include <algorithm>
#include <system_error>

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

} // namespace Platform
