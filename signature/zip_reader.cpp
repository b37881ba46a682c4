#include "signature/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>

namespace Signature::Zip {

namespace {

constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t descriptorSignature = 0x08074b50;
constexpr std::size_t localSize = 30;
constexpr std::size_t centralSize = 46;
constexpr std::size_t endSize = 22;

constexpr std::uint16_t flagEncrypted = 0x0001;
constexpr std::uint16_t flagDescriptor = 0x0008;
constexpr std::uint16_t flagStrongEncryption = 0x0040;
constexpr std::uint16_t flagUtf8 = 0x0800;
// Deflate's speed hints, the data descriptor and UTF-8 names: nothing else changes how a reader reads.
constexpr std::uint16_t knownFlags = 0x0002 | 0x0004 | flagDescriptor | flagUtf8;

constexpr std::uint16_t extraZip64 = 0x0001;
constexpr std::uint16_t extraUnicodeComment = 0x6375;
constexpr std::uint16_t extraUnicodePath = 0x7075;

constexpr std::uint32_t modeType = 0170000;
constexpr std::uint32_t modeFile = 0100000;
constexpr std::uint32_t modeFolder = 0040000;
constexpr std::uint32_t modeLink = 0120000;
constexpr std::uint32_t modeSpecial = 07000; // setuid, setgid, sticky

// Little-endian reads, each within bounds the caller has checked.
struct Bytes
{
    std::string_view data;

    bool has(std::uint64_t at, std::uint64_t length) const
    {
        return at <= data.size() && length <= data.size() - at;
    }
    std::uint16_t u16(std::uint64_t at) const
    {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(data[at]) |
                                          static_cast<unsigned char>(data[at + 1]) << 8);
    }
    std::uint32_t u32(std::uint64_t at) const
    {
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    }
    std::string_view view(std::uint64_t at, std::uint64_t length) const
    {
        return data.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(length));
    }
};

} // namespace

std::string shownName(std::string_view name)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    for (unsigned char c : name) {
        if (c >= 0x20 && c < 0x7f) {
            text += static_cast<char>(c);
        } else {
            text += "\\x";
            text += digits[c >> 4];
            text += digits[c & 15];
        }
    }
    return text;
}

namespace {

std::uint32_t crcOf(std::string_view bytes)
{
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// Checks the extra fields of one header: well formed, no zip64, and Unicode path and comment fields
// only where they repeat the header's own name and comment. `unicodeName` tells whether a path
// field said the name is UTF-8.
std::optional<std::string> checkExtra(std::string_view extra, std::string_view name, std::string_view comment,
                                      bool& unicodeName)
{
    const Bytes fields{extra};
    std::uint64_t at = 0;
    while (at < extra.size()) {
        if (!fields.has(at, 4) || !fields.has(at + 4, fields.u16(at + 2))) {
            return "an extra field that runs past its header";
        }
        const std::uint16_t id = fields.u16(at);
        const std::string_view value = fields.view(at + 4, fields.u16(at + 2));
        at += 4 + value.size();
        if (id == extraZip64) {
            return "a zip64 extra field, which no panel needs";
        }
        if (id == extraUnicodePath || id == extraUnicodeComment) {
            const std::string_view own = id == extraUnicodePath ? name : comment;
            const Bytes field{value};
            if (value.size() < 5 || value[0] != 1 || field.u32(1) != crcOf(own) || value.substr(5) != own) {
                return id == extraUnicodePath ? "a Unicode path field that names another file"
                                              : "a Unicode comment field that differs from the comment";
            }
            unicodeName = unicodeName || id == extraUnicodePath;
        }
    }
    return std::nullopt;
}

// The name rules: what unzip and ditto write as it stands.
std::optional<std::string> checkName(std::string_view name, bool utf8)
{
    bool ascii = true;
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7f) {
            return "a control character in an entry name: " + shownName(name);
        }
        ascii = ascii && c < 0x80;
    }
    if (!isUtf8(name)) {
        return "a name that is not UTF-8: " + shownName(name);
    }
    if (!ascii && !utf8) {
        return "an entry name that is not marked UTF-8, which unzip and ditto would rewrite: " +
               shownName(name);
    }
    // unzip drops a VMS version (";1", or a bare ";") from the end of a name.
    std::string_view last = name;
    if (!last.empty() && last.back() == '/') {
        last.remove_suffix(1);
    }
    last = last.substr(last.rfind('/') == std::string_view::npos ? 0 : last.rfind('/') + 1);
    const auto semicolon = last.rfind(';');
    if (semicolon != std::string_view::npos &&
        std::all_of(last.begin() + static_cast<std::ptrdiff_t>(semicolon) + 1, last.end(),
                    [](char c) { return c >= '0' && c <= '9'; })) {
        return "an entry name with a VMS version, which unzip would rewrite: " + shownName(name);
    }
    return std::nullopt;
}

} // namespace

bool isUtf8(std::string_view bytes)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t point = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xc2 && c <= 0xdf) {
            length = 2;
            point = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            length = 3;
            point = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            length = 4;
            point = c & 0x07;
        } else {
            return false;
        }
        if (bytes.size() - i < length) {
            return false;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xc0) != 0x80) {
                return false;
            }
            point = point << 6 | (next & 0x3f);
        }
        if ((length == 3 && point < 0x800) || (length == 4 && (point < 0x10000 || point > 0x10ffff)) ||
            (point >= 0xd800 && point <= 0xdfff)) {
            return false;
        }
        i += length;
    }
    return true;
}

std::variant<std::vector<Entry>, std::string> readDirectory(std::string_view archive,
                                                            std::size_t maximumEntries)
{
    const Bytes bytes{archive};
    if (archive.empty()) {
        return std::string("the archive is empty");
    }
    // The end record: the one whose comment ends exactly at the end of the file. Any other there
    // (another reader might take it) is refused.
    std::optional<std::uint64_t> end;
    const std::size_t longest =
        archive.size() < endSize ? 0 : std::min<std::size_t>(archive.size() - endSize, 0xffff);
    for (std::size_t comment = 0; archive.size() >= endSize && comment <= longest; ++comment) {
        const std::uint64_t at = archive.size() - endSize - comment;
        if (bytes.u32(at) == endSignature && bytes.u16(at + 20) == comment) {
            if (end) {
                return std::string("the archive has two end records");
            }
            end = at;
        }
    }
    if (!end) {
        return std::string("not a ZIP archive: no end record at its very end");
    }
    const std::string_view comment = bytes.view(*end + endSize, bytes.u16(*end + 20));
    for (std::string_view signature : {"PK\5\6", "PK\6\6", "PK\6\7"}) {
        if (comment.find(signature) != std::string_view::npos) {
            return std::string("the archive comment holds a record signature");
        }
    }
    const std::uint16_t count = bytes.u16(*end + 10);
    const std::uint32_t directorySize = bytes.u32(*end + 12);
    const std::uint32_t directoryOffset = bytes.u32(*end + 16);
    if (count == 0xffff || directorySize == 0xffffffff || directoryOffset == 0xffffffff ||
        (*end >= 20 && bytes.u32(*end - 20) == zip64LocatorSignature)) {
        return std::string("zip64 records, which no panel needs");
    }
    if (bytes.u16(*end + 4) != 0 || bytes.u16(*end + 6) != 0 || bytes.u16(*end + 8) != count) {
        return std::string("an archive in several parts");
    }
    if (std::uint64_t(directoryOffset) + directorySize != *end) {
        return std::string("the central directory does not end where the end record starts");
    }
    if (count == 0) {
        return std::string("the archive is empty");
    }
    if (count > maximumEntries) {
        return std::string("the archive holds too many entries");
    }

    std::vector<Entry> entries;
    std::uint64_t central = directoryOffset;
    std::uint64_t expectedLocal = 0; // entries start at 0 and follow one another
    for (std::uint16_t i = 0; i < count; ++i) {
        if (!bytes.has(central, centralSize) || bytes.u32(central) != centralSignature ||
            !bytes.has(central + centralSize, std::uint64_t(bytes.u16(central + 28)) +
                                                  bytes.u16(central + 30) + bytes.u16(central + 32)) ||
            central + centralSize + bytes.u16(central + 28) + bytes.u16(central + 30) +
                    bytes.u16(central + 32) >
                *end) {
            return std::string("the central directory is broken");
        }
        Entry entry;
        const std::uint16_t disk = bytes.u16(central + 34);
        const std::uint16_t flags = bytes.u16(central + 8);
        entry.method = bytes.u16(central + 10);
        entry.crc = bytes.u32(central + 16);
        entry.compressedSize = bytes.u32(central + 20);
        entry.size = bytes.u32(central + 24);
        const std::uint16_t nameLength = bytes.u16(central + 28);
        const std::string_view name = bytes.view(central + centralSize, nameLength);
        const std::string_view extra =
            bytes.view(central + centralSize + nameLength, bytes.u16(central + 30));
        const std::string_view entryComment =
            bytes.view(central + centralSize + nameLength + extra.size(), bytes.u16(central + 32));
        // The mode bits are read alike whatever host made the archive: unzip restores links made on
        // several, not only Unix.
        const std::uint32_t mode = bytes.u32(central + 38) >> 16;
        const std::uint32_t localOffset = bytes.u32(central + 42);
        central += centralSize + name.size() + extra.size() + entryComment.size();
        entry.name = std::string(name);
        entry.folder = !name.empty() && name.back() == '/';
        const std::string who = shownName(name);

        if (name.empty()) {
            return std::string("an entry without a name");
        }
        if (disk != 0) {
            return "an entry on another disk: " + who;
        }
        if ((flags & (flagEncrypted | flagStrongEncryption)) != 0) {
            return "the archive holds an encrypted entry: " + who;
        }
        if ((flags & ~knownFlags) != 0) {
            return "an entry with flags readers disagree on: " + who;
        }
        if (entry.method != 0 && entry.method != 8) {
            return "the archive holds an entry compressed in an unknown way: " + who;
        }
        if (entry.method == 0 && entry.compressedSize != entry.size) {
            return "a stored entry whose sizes differ: " + who;
        }
        if (entry.folder && (entry.size != 0 || entry.crc != 0)) {
            return "a folder entry with contents: " + who;
        }
        if ((mode & modeType) == modeLink) {
            return "the archive holds a symbolic link: " + who;
        }
        if ((mode & modeType) != 0 && (mode & modeType) != (entry.folder ? modeFolder : modeFile)) {
            return "the archive holds something other than files and folders: " + who;
        }
        if ((mode & modeSpecial) != 0) {
            return "an entry with a setuid, setgid or sticky mode: " + who;
        }
        bool unicodeName = false;
        if (auto problem = checkExtra(extra, name, entryComment, unicodeName)) {
            return *problem + ": " + who;
        }

        // The local header, where the previous entry ended, saying what the central record says.
        if (localOffset != expectedLocal) {
            return "entries that do not follow one another: " + who;
        }
        if (!bytes.has(localOffset, localSize) || bytes.u32(localOffset) != localSignature ||
            !bytes.has(localOffset + localSize,
                       std::uint64_t(bytes.u16(localOffset + 26)) + bytes.u16(localOffset + 28))) {
            return "a broken local header: " + who;
        }
        const std::string_view localName = bytes.view(localOffset + localSize, bytes.u16(localOffset + 26));
        const std::string_view localExtra =
            bytes.view(localOffset + localSize + localName.size(), bytes.u16(localOffset + 28));
        const auto agrees = [&](std::uint32_t local, std::uint64_t central) {
            return local == central || ((flags & flagDescriptor) != 0 && local == 0);
        };
        if (localName != name || bytes.u16(localOffset + 6) != flags ||
            bytes.u16(localOffset + 8) != entry.method || !agrees(bytes.u32(localOffset + 14), entry.crc) ||
            !agrees(bytes.u32(localOffset + 18), entry.compressedSize) ||
            !agrees(bytes.u32(localOffset + 22), entry.size)) {
            return "a local header that differs from its central record: " + who;
        }
        if (auto problem = checkExtra(localExtra, name, {}, unicodeName)) {
            return *problem + ": " + who;
        }
        if (auto problem = checkName(name, (flags & flagUtf8) != 0 || unicodeName)) {
            return *problem;
        }
        entry.dataOffset = localOffset + localSize + localName.size() + localExtra.size();
        std::uint64_t next = entry.dataOffset + entry.compressedSize;
        if (next > directoryOffset) {
            return "an entry's data runs into the central directory: " + who;
        }
        if ((flags & flagDescriptor) != 0) {
            // After the data: CRC and both sizes, with or without a signature before them.
            const auto matches = [&](std::uint64_t at) {
                return at + 12 <= directoryOffset && bytes.u32(at) == entry.crc &&
                       bytes.u32(at + 4) == entry.compressedSize && bytes.u32(at + 8) == entry.size;
            };
            if (next + 4 <= directoryOffset && bytes.u32(next) == descriptorSignature && matches(next + 4)) {
                next += 16;
            } else if (matches(next)) {
                next += 12;
            } else {
                return "a data descriptor that differs from its central record: " + who;
            }
        }
        expectedLocal = next;
        entries.push_back(std::move(entry));
    }
    if (central != *end) {
        return std::string("the central directory holds more than its end record counts");
    }
    if (expectedLocal != directoryOffset) {
        return std::string("bytes between the last entry and the central directory");
    }
    return entries;
}

ReadResult readEntry(std::string_view archive, const Entry& entry,
                     const std::function<void(const char*, std::size_t)>& take)
{
    const Bytes bytes{archive};
    if (!bytes.has(entry.dataOffset, entry.compressedSize)) {
        return ReadResult::damaged;
    }
    const std::string_view data = bytes.view(entry.dataOffset, entry.compressedSize);
    if (entry.method == 0) {
        if (data.size() > entry.size) {
            return ReadResult::overflowed;
        }
        if (data.size() != entry.size || crcOf(data) != entry.crc) {
            return ReadResult::damaged;
        }
        take(data.data(), data.size());
        return ReadResult::whole;
    }
    z_stream stream{};
    if (data.size() > UINT_MAX || inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
        return ReadResult::damaged;
    }
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::array<char, 64 * 1024> buffer{};
    std::uint64_t total = 0;
    uLong crc = crc32(0, nullptr, 0);
    ReadResult result = ReadResult::damaged;
    while (true) {
        stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
        stream.avail_out = static_cast<uInt>(buffer.size());
        const int status = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = buffer.size() - stream.avail_out;
        total += produced;
        if (total > entry.size) {
            result = ReadResult::overflowed;
            break;
        }
        crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), static_cast<uInt>(produced));
        if (produced > 0) {
            take(buffer.data(), produced);
        }
        if (status == Z_STREAM_END) {
            // The stream ends where the entry says, yielding what it says.
            if (stream.avail_in == 0 && total == entry.size && crc == entry.crc) {
                result = ReadResult::whole;
            }
            break;
        }
        if (status != Z_OK) {
            break;
        }
    }
    inflateEnd(&stream);
    return result;
}

} // namespace Signature::Zip
