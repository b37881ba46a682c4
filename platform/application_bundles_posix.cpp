#include "platform/application_bundles.h"

#include "platform/file_descriptor.h"
#include "platform/folder_entries.h"
#include "platform/property_list.h"

#include <algorithm>
#include <system_error>

namespace Platform {

namespace {

namespace fs = std::filesystem;

bool isRealFolder(const fs::path& path)
{
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::directory;
}

// The real folders in `folder`, links left out.
std::vector<fs::path> subfolders(const fs::path& folder)
{
    std::vector<fs::path> found;
    for (const FolderEntry& entry : folderEntries(folder)) {
        if (entry.kind == FolderEntry::Kind::folder) {
            found.push_back(entry.path);
        }
    }
    return found;
}

bool isBundleName(const fs::path& path)
{
    return path.extension() == ".app";
}

} // namespace

ApplicationBundle readApplicationBundle(const fs::path& bundle)
{
    ApplicationBundle read;
    read.place = bundle;
    const fs::path contents = bundle / "Contents";
    if (!isRealFolder(contents)) {
        read.problem = "it has no Contents folder";
        return read;
    }
    const auto fd = FileDescriptor::openForReading(contents / "Info.plist", realSystemCalls(), false);
    const auto size = fd.regularFileSize();
    if (size && *size > infoPlistLimit) {
        read.problem = "its Info.plist is larger than 1 MiB";
        return read;
    }
    const auto bytes = size ? readAll(fd, infoPlistLimit) : std::nullopt;
    if (!bytes) {
        read.problem = "its Info.plist cannot be read";
        return read;
    }
    const auto strings = propertyListStrings(*bytes, {"CFBundleIdentifier", "CFBundleShortVersionString"});
    if (!strings) {
        read.problem = "its Info.plist is not a property list";
        return read;
    }
    if (const auto id = strings->find("CFBundleIdentifier"); id != strings->end()) {
        read.identifier = id->second;
    } else {
        read.problem = "its Info.plist names no bundle identifier";
    }
    if (const auto version = strings->find("CFBundleShortVersionString"); version != strings->end()) {
        read.shortVersion = version->second;
    }
    return read;
}

std::vector<ApplicationBundle> applicationBundles(const fs::path& folder,
                                                  const std::function<bool(std::string_view name)>& wanted)
{
    std::vector<fs::path> bundles;
    for (const fs::path& entry : subfolders(folder)) {
        if (!wanted(entry.filename().string())) {
            continue;
        }
        if (isBundleName(entry)) {
            bundles.push_back(entry);
            continue;
        }
        for (const fs::path& inner : subfolders(entry)) {
            if (isBundleName(inner)) {
                bundles.push_back(inner);
            }
        }
    }
    std::sort(bundles.begin(), bundles.end());
    std::vector<ApplicationBundle> read;
    read.reserve(bundles.size());
    for (const fs::path& bundle : bundles) {
        read.push_back(readApplicationBundle(bundle));
    }
    return read;
}

} // namespace Platform
