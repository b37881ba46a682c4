#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// A panel archive read the one way every ZIP reader reads it. libzip trusts the central directory,
// Info-ZIP's unzip and macOS's ditto trust the local headers and find the end record their own way;
// an archive on which they could differ is refused here, so that what is verified is what is
// unpacked. The records are parsed by hand (libzip hides them), the data inflated by zlib, never
// further than the entry declares.
namespace Signature::Zip {

struct Entry
{
    std::string name; // the raw bytes of the name, as unzip and ditto write it
    bool folder = false;
    std::uint16_t method = 0; // 0 stored, 8 deflated
    std::uint32_t crc = 0;
    std::uint64_t compressedSize = 0;
    std::uint64_t size = 0;
    std::uint64_t dataOffset = 0; // where the entry's data starts in the archive
};

// The entries, in order, of an archive of the one plain shape:
// - entries start at offset 0 and follow one another, each local header agreeing with its central
//   record (name bytes, flags, method, CRC, sizes); a data descriptor only right after the data and
//   agreeing with the central record;
// - the central directory follows the last entry, and one end record follows it at the very end of
//   the file, with an exact comment length;
// - no zip64 records (the bounds on a panel never need them);
// - no Unicode path or comment extra fields unless they say what the header says;
// - stored or deflated, not encrypted; files and folders only, whatever host made the archive;
// - names unzip and ditto write as they stand: UTF-8 (flagged as such, or ASCII), no control
//   characters, no VMS version suffix.
// Otherwise the reason it is refused.
std::variant<std::vector<Entry>, std::string> readDirectory(std::string_view archive,
                                                            std::size_t maximumEntries);

enum class ReadResult
{
    whole,     // every byte, matching the declared size and CRC
    damaged,   // the data is not a deflate stream of the declared size, or its CRC fails
    overflowed // it yields more than its declared size: stopped there
};

// Hands the entry's bytes to `take` in pieces, stopping as soon as the data turns out larger than
// the entry declares.
ReadResult readEntry(std::string_view archive, const Entry& entry,
                     const std::function<void(const char*, std::size_t)>& take);

// A name fit for a reason: bytes that are not printable ASCII as \xNN.
std::string shownName(std::string_view name);

// Whether the bytes are UTF-8 (shortest forms, no surrogates), as macOS names must be.
bool isUtf8(std::string_view bytes);

} // namespace Signature::Zip
