#include "signature/signature.h"

#include "platform/file_descriptor.h"
#include "platform/folder_entries.h"
#include "rules/overloaded.h"
#include "rules/text.h"
#include "signature/crypto.h"
#include "signature/limits.h"
#include "signature/package_signature.h"
#include "signature/sha256.h"
#include "signature/xml_document.h"
#include "signature/zip_reader.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace Signature {

namespace {

constexpr std::string_view signaturesPath = "META-INF/signatures.xml";

std::string day(Time time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d", &parts);
    return text.data();
}

std::string moment(Time time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y-%m-%d %H:%M:%S UTC", &parts);
    return text.data();
}

Time toSeconds(std::chrono::system_clock::time_point now)
{
    return std::chrono::floor<std::chrono::seconds>(now);
}

// A path inside the panel that names nothing outside it: relative, '/'-separated, without empty,
// "." or ".." parts. `folder` allows the trailing '/' of a directory entry.
bool isSafePath(std::string_view path, bool folder)
{
    if (folder && !path.empty() && path.back() == '/') {
        path.remove_suffix(1);
    }
    if (path.empty() || path.front() == '/' || path.find('\\') != std::string_view::npos ||
        path.find('\0') != std::string_view::npos) {
        return false;
    }
    std::size_t start = 0;
    while (true) {
        const std::size_t end = path.find('/', start);
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") {
            return false;
        }
        if (end == std::string_view::npos) {
            return true;
        }
        start = end + 1;
    }
}

// A part of a path that a Mac's ditto does not unpack as a file of that name: `__MACOSX` holds
// other files' metadata and `._name` is the AppleDouble metadata of `name`. Nothing else reads
// them so, so what is verified would not be what is installed.
bool isMacMetadata(std::string_view path)
{
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.starts_with("._") || PlimPanel::Text::caselessKey(part) == "__macosx") {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The first path, under any folder of the archive, that a Mac's file system would take for one
// already met (it ignores case and Unicode normalization), as the two names; `seen` holds the
// keys of the paths met so far with their names.
std::optional<std::pair<std::string, std::string>> sameOnAMac(std::string_view path,
                                                              std::map<std::string, std::string>& seen)
{
    std::string key;
    for (std::size_t start = 0; start < path.size();) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        key += PlimPanel::Text::caselessKey(path.substr(start, end - start));
        const std::string_view name = path.substr(0, end);
        const auto [at, added] = seen.try_emplace(key, name);
        if (!added && at->second != name) {
            return std::pair(at->second, std::string(name));
        }
        key += '/';
        start = end + 1;
    }
    return std::nullopt;
}

// Compares what is present with what is listed, then the listed files' digests. `digestOf` hashes
// one present file with the given method and answers its digest, or the verdict that stops here.
template <typename DigestOf>
Verdict compareFiles(const PackageSignature& package, const std::vector<std::string>& present,
                     DigestOf&& digestOf)
{
    std::map<std::string_view, const ListedFile*> listed;
    for (const ListedFile& file : package.files) {
        listed.emplace(file.path, &file);
    }
    std::set<std::string_view> found;
    for (const std::string& path : present) {
        if (!listed.contains(path)) {
            return FileUnlisted{path};
        }
        found.insert(path);
    }
    for (const ListedFile& file : package.files) {
        if (!found.contains(file.path)) {
            return FileMissing{file.path};
        }
    }
    for (const ListedFile& file : package.files) {
        std::variant<std::string, Verdict> digest = digestOf(file);
        if (auto* verdict = std::get_if<Verdict>(&digest)) {
            return *verdict;
        }
        if (std::get<std::string>(digest) != file.digest) {
            return FileChanged{file.path};
        }
    }
    return package.certificate;
}

} // namespace

std::string describe(const Verdict& verdict)
{
    return std::visit(
        PlimPanel::Overloaded{
            [](const Valid& v) {
                std::string text =
                    "valid, signed by " + v.signer + " (certificate valid until " + day(v.certificateEnds);
                if (v.signedAt) {
                    text += ", time-stamped " + moment(*v.signedAt);
                }
                return text + ")";
            },
            [](const Unsigned&) { return std::string("not signed"); },
            [](const FileChanged& v) { return "a file does not match its signed digest: " + v.path; },
            [](const FileUnlisted& v) { return "a file the signature does not list: " + v.path; },
            [](const FileMissing& v) { return "a file the signature lists is missing: " + v.path; },
            [](const ManifestDigestWrong&) {
                return std::string("the list of signed files does not match its digest");
            },
            [](const SignatureWrong&) {
                return std::string("the signature does not verify with the certificate's key");
            },
            [](const CertificateExpired& v) {
                return "the certificate expired on " + day(v.ended) +
                       " and no time-stamp shows the panel was signed before";
            },
            [](const CertificateNotYetValid& v) {
                return "the certificate is not valid before " + day(v.begins);
            },
            [](const Malformed& v) { return "malformed: " + v.reason; },
        },
        verdict);
}

Verdict verifyArchiveBytes(std::string_view bytes, std::chrono::system_clock::time_point now,
                           const Trust& trust)
{
    auto directory = Zip::readDirectory(bytes, maximumEntries);
    if (auto* reason = std::get_if<std::string>(&directory)) {
        return Malformed{*reason};
    }
    const std::vector<Zip::Entry>& entries = std::get<std::vector<Zip::Entry>>(directory);

    std::map<std::string, const Zip::Entry*> files;
    std::vector<std::string> present;
    std::set<std::string> names;
    std::map<std::string, std::string> macNames; // each path's key on a Mac, with the path
    const Zip::Entry* signatures = nullptr;
    std::uint64_t unpacked = 0;
    for (const Zip::Entry& entry : entries) {
        const std::string& name = entry.name;
        if (!isSafePath(name, true)) {
            return Malformed{"the archive holds an entry with an unsafe path: " + name};
        }
        const std::string key = entry.folder ? name.substr(0, name.size() - 1) : name;
        if (!names.insert(key).second) {
            return Malformed{"the archive holds " + key + " twice"};
        }
        if (isMacMetadata(key)) {
            return Malformed{"the archive holds a Mac's metadata, which a Mac does not unpack as a file: " +
                             key};
        }
        if (const auto same = sameOnAMac(key, macNames)) {
            return Malformed{"the archive holds " + same->first + " and " + same->second +
                             ", one name on a Mac"};
        }
        if (entry.folder) {
            continue;
        }
        unpacked += entry.size;
        if (entry.size > maximumUnpackedSize || unpacked > maximumUnpackedSize) {
            return Malformed{"the archive unpacks to more than 4 GiB"};
        }
        if (name == signaturesPath) {
            signatures = &entry;
            continue;
        }
        files.emplace(name, &entry);
        present.push_back(name);
    }
    // A file where another entry needs a folder cannot be unpacked as listed.
    for (const std::string& name : names) {
        for (std::size_t slash = name.find('/'); slash != std::string::npos;
             slash = name.find('/', slash + 1)) {
            const std::string parent = name.substr(0, slash);
            if (files.contains(parent) || parent == signaturesPath) {
                return Malformed{"the archive holds " + parent + " both as a file and as a folder"};
            }
        }
    }

    if (signatures == nullptr) {
        return Unsigned{};
    }
    if (signatures->size > Xml::maximumSize) {
        return Malformed{"signatures.xml is larger than 16 MiB"};
    }
    std::string xml;
    xml.reserve(static_cast<std::size_t>(signatures->size));
    switch (Zip::readEntry(bytes, *signatures,
                           [&](const char* data, std::size_t size) { xml.append(data, size); })) {
    case Zip::ReadResult::whole:
        break;
    case Zip::ReadResult::overflowed:
        return Malformed{"signatures.xml unpacks to more than its declared size"};
    case Zip::ReadResult::damaged:
        return Malformed{"signatures.xml cannot be unpacked"};
    }
    auto checked = checkSignaturesXml(xml, toSeconds(now), trust);
    if (auto* verdict = std::get_if<Verdict>(&checked)) {
        return *verdict;
    }
    return compareFiles(
        std::get<PackageSignature>(checked), present,
        [&](const ListedFile& listed) -> std::variant<std::string, Verdict> {
            Crypto::Hasher hasher(listed.md);
            switch (Zip::readEntry(bytes, *files.at(listed.path),
                                   [&](const char* data, std::size_t size) { hasher.add(data, size); })) {
            case Zip::ReadResult::whole:
                return hasher.finish();
            case Zip::ReadResult::overflowed:
                return Malformed{listed.path + " unpacks to more than its declared size"};
            case Zip::ReadResult::damaged:
                break;
            }
            // A damaged entry (its CRC fails) does not hold the signed bytes.
            return FileChanged{listed.path};
        });
}

ArchiveVerification verifyArchive(const Platform::FileDescriptor& archive,
                                  std::chrono::system_clock::time_point now, const Trust& trust)
{
    const auto size = archive.regularFileSize();
    // Read no further than the size measured: a file that grows while it is read is not the file
    // that was measured. Read from its start whatever its descriptor's offset.
    std::optional<std::string> read;
    if (size && *size <= maximumArchiveSize) {
        read = Platform::readFromStart(archive, static_cast<std::size_t>(*size));
    }
    if (!read || read->size() != *size) {
        return {Malformed{"the archive cannot be read, or is larger than 2 GiB"}, {}};
    }
    std::string bytes = std::move(*read);
    // The whole archive's digest runs beside the verification: both read the same bytes. Without
    // a thread to spare it runs after.
    std::string sha256;
    const auto hash = [&] { sha256 = Signature::sha256(bytes); };
    std::optional<std::thread> hashing;
    try {
        hashing.emplace(hash);
    } catch (const std::system_error&) {
        hash();
    }
    Verdict verdict = verifyArchiveBytes(bytes, now, trust);
    if (hashing) {
        hashing->join();
    }
    std::uint64_t unpacked = 0;
    if (isValid(verdict)) {
        constexpr std::uint64_t block = 4096;
        const auto directory = Zip::readDirectory(bytes, maximumEntries);
        if (const auto* entries = std::get_if<std::vector<Zip::Entry>>(&directory)) {
            for (const auto& entry : *entries) {
                unpacked += (entry.size + block - 1) / block * block + (entry.folder ? block : 0);
            }
        }
    }
    return {std::move(verdict), std::move(sha256), unpacked};
}

ArchiveVerification verifyArchive(const std::filesystem::path& path,
                                  std::chrono::system_clock::time_point now, const Trust& trust)
{
    const auto fd = Platform::FileDescriptor::openForReading(path);
    if (!fd.isOpen()) {
        return {Malformed{"the archive cannot be opened"}, {}};
    }
    return verifyArchive(fd, now, trust);
}

std::optional<std::string> archiveManifest(std::string_view archive, std::size_t limit)
{
    const auto directory = Zip::readDirectory(archive, maximumEntries);
    const auto* entries = std::get_if<std::vector<Zip::Entry>>(&directory);
    if (entries == nullptr) {
        return std::nullopt;
    }
    for (const Zip::Entry& entry : *entries) {
        if (entry.folder || entry.name != "CSXS/manifest.xml" || entry.size > limit) {
            continue;
        }
        std::string manifest;
        if (Zip::readEntry(archive, entry, [&](const char* data, std::size_t size) {
                manifest.append(data, size);
            }) != Zip::ReadResult::whole) {
            return std::nullopt;
        }
        return manifest;
    }
    return std::nullopt;
}

std::optional<std::string> archiveManifest(const Platform::FileDescriptor& archive, std::string_view sha256,
                                           std::size_t limit)
{
    const auto size = archive.regularFileSize();
    if (sha256.empty() || !size || *size > maximumArchiveSize) {
        return std::nullopt;
    }
    const auto bytes = Platform::readFromStart(archive, static_cast<std::size_t>(*size));
    if (!bytes || Signature::sha256(*bytes) != sha256) {
        return std::nullopt;
    }
    return archiveManifest(*bytes, limit);
}

std::optional<std::string> archiveManifest(const std::filesystem::path& archive, std::string_view sha256,
                                           std::size_t limit)
{
    return archiveManifest(Platform::FileDescriptor::openForReading(archive), sha256, limit);
}

namespace {

// The folder is held to the archive's own bounds, so that whoever made it cannot make the check
// read more than an archive could unpack (a sparse file of a terabyte, say), nor walk for ever.
Malformed folderTooLarge()
{
    return Malformed{"the folder holds more than a panel archive may unpack (" +
                     std::to_string(maximumUnpackedSize >> 30) + " GiB in " + std::to_string(maximumEntries) +
                     " entries)"};
}

// What the walk of a panel folder found: its files but signatures.xml, in the order met.
struct FolderContents
{
    std::vector<std::string> present;
    bool hasSignatures = false;
    std::uint64_t total = 0;                     // the files' sizes, as listed
    std::size_t folders = 0;                     // the folders below the top
    std::map<std::string, std::string> macNames; // each path's key on a Mac, with the path
};

// Walks the open folder `folder` (at `prefix` inside the panel, "" or ending in '/'), each
// subfolder opened from its parent by name with no link followed, each listing sorted. Anything
// an archive could not have unpacked stops the walk with its verdict.
std::optional<Verdict> walkFolder(const Platform::FileDescriptor& folder, const std::string& prefix,
                                  FolderContents& found)
{
    using Kind = Platform::FolderEntry::Kind;
    // No more entries than the bounds leave room for, plus one to see that there are more.
    const std::size_t room = 2 * maximumEntries - found.present.size() - found.folders + 1;
    const auto listing = Platform::folderEntries(folder, room);
    switch (listing.status) {
    case Platform::FolderListing::Status::whole:
        break;
    case Platform::FolderListing::Status::tooMany:
        return folderTooLarge();
    case Platform::FolderListing::Status::unreadable:
        return Malformed{"the folder cannot be read: " + std::generic_category().message(listing.error)};
    }
    for (const auto& entry : listing.entries) {
        const std::string relative = prefix + entry.name;
        // As in an archive: a name that is not UTF-8 is one no Mac writes as it stands.
        if (!Zip::isUtf8(relative)) {
            return Malformed{"a name that is not UTF-8: " + Zip::shownName(relative)};
        }
        // The archive's rules for names: what a Mac would not hold as a file of that name, or
        // would take for one already met, is not the panel that was signed.
        if (isMacMetadata(relative)) {
            return Malformed{"the folder holds a Mac's metadata, which a Mac does not unpack as a file: " +
                             relative};
        }
        if (const auto same = sameOnAMac(relative, found.macNames)) {
            return Malformed{"the folder holds " + same->first + " and " + same->second +
                             ", one name on a Mac"};
        }
        switch (entry.kind) {
        case Kind::link:
            return Malformed{"the folder holds a symbolic link: " + relative};
        case Kind::other:
            return Malformed{"the folder holds something other than files and folders: " + relative};
        case Kind::folder: {
            if (++found.folders > maximumEntries) {
                return folderTooLarge();
            }
            const auto below =
                Platform::FileDescriptor::openAt(folder, entry.name, Platform::FileDescriptor::Kind::folder);
            if (!below.isOpen()) {
                return Malformed{"the folder cannot be read: " + std::generic_category().message(errno)};
            }
            if (auto stop = walkFolder(below, relative + "/", found)) {
                return stop;
            }
            break;
        }
        case Kind::file:
            found.total += entry.size;
            if (found.present.size() >= maximumEntries || entry.size > maximumUnpackedSize ||
                found.total > maximumUnpackedSize) {
                return folderTooLarge();
            }
            if (relative == signaturesPath) {
                found.hasSignatures = true;
            } else {
                found.present.push_back(relative);
            }
            break;
        }
    }
    return std::nullopt;
}

} // namespace

Verdict verifyFolder(const Platform::FileDescriptor& folder, std::chrono::system_clock::time_point now,
                     const Trust& trust)
{
    struct stat info
    {
    };
    if (!folder.isOpen() || folder.calls().fstat(folder.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return Malformed{"not a folder"};
    }
    // Reads a file inside the folder, reached from it part by part with no link followed; the
    // walk has refused links everywhere before anything is read, and a file put in a listed one's
    // place since is read only if it is a regular file.
    auto readFile = [&](const std::string& relative, auto&& take) {
        const auto fd =
            Platform::FileDescriptor::openBelow(folder, relative, Platform::FileDescriptor::Kind::file);
        return fd.regularFileSize().has_value() &&
               Platform::readChunks(fd, [&](const char* data, std::size_t size) { return take(data, size); });
    };

    FolderContents found;
    if (auto stop = walkFolder(folder, "", found)) {
        return *stop;
    }
    if (!found.hasSignatures) {
        return Unsigned{};
    }
    std::string xml;
    if (!readFile(std::string(signaturesPath), [&](const char* data, std::size_t size) {
            xml.append(data, size);
            return xml.size() <= Xml::maximumSize;
        })) {
        return Malformed{"signatures.xml cannot be read, or is larger than 16 MiB"};
    }
    auto checked = checkSignaturesXml(xml, toSeconds(now), trust);
    if (auto* verdict = std::get_if<Verdict>(&checked)) {
        return *verdict;
    }
    std::uint64_t hashed = 0;
    return compareFiles(std::get<PackageSignature>(checked), found.present,
                        [&](const ListedFile& listed) -> std::variant<std::string, Verdict> {
                            Crypto::Hasher hasher(listed.md);
                            // A file that grows while it is read stops the check at the same bound.
                            if (!readFile(listed.path, [&](const char* data, std::size_t length) {
                                    hashed += length;
                                    hasher.add(data, length);
                                    return hashed <= maximumUnpackedSize;
                                })) {
                                if (hashed > maximumUnpackedSize) {
                                    return folderTooLarge();
                                }
                                return Malformed{"a listed file cannot be read: " + listed.path};
                            }
                            return hasher.finish();
                        });
}

Verdict verifyFolder(const std::filesystem::path& folder, std::chrono::system_clock::time_point now,
                     const Trust& trust)
{
    // The path's own last part is not followed either: a link there is no folder.
    const auto fd = Platform::FileDescriptor::openForReading(folder, Platform::realSystemCalls(), false);
    struct stat info
    {
    };
    if (!fd.isOpen() || fd.calls().fstat(fd.get(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return Malformed{"not a folder: " + folder.string()};
    }
    return verifyFolder(fd, now, trust);
}

} // namespace Signature
