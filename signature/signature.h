#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace Platform {
class FileDescriptor;
}

// Verification of a CEP panel's signature (META-INF/signatures.xml: XML-DSig over a Manifest of
// the panel's files, an X.509 certificate and, optionally, an RFC 3161 time-stamp token), the
// check Adobe's applications make each time they load a panel. Every answer is a value; nothing
// here throws, and nothing outside the archive or folder is read but the system's certificate store,
// when a time-stamp token must chain to it.
namespace Signature {

using Time = std::chrono::sys_seconds;

// The files match, the signature verifies and the certificate was valid when it counted.
struct Valid
{
    std::string signer;                // the certificate's subject, RFC 2253
    Time certificateBegins;            // the certificate's notBefore
    Time certificateEnds;              // the certificate's notAfter
    std::optional<Time> signedAt = {}; // the time-stamp token's time, when a matching one is there
    bool operator==(const Valid&) const = default;
};
// No META-INF/signatures.xml, or one without a Signature.
struct Unsigned
{
    bool operator==(const Unsigned&) const = default;
};
// A listed file whose bytes do not match its digest.
struct FileChanged
{
    std::string path;
    bool operator==(const FileChanged&) const = default;
};
// A file present that the signature does not list.
struct FileUnlisted
{
    std::string path;
    bool operator==(const FileUnlisted&) const = default;
};
// A listed file that is not there.
struct FileMissing
{
    std::string path;
    bool operator==(const FileMissing&) const = default;
};
// The list of files does not match the digest the signature covers.
struct ManifestDigestWrong
{
    bool operator==(const ManifestDigestWrong&) const = default;
};
// The signature value does not verify with the certificate's key.
struct SignatureWrong
{
    bool operator==(const SignatureWrong&) const = default;
};
// The certificate ended before now and no matching time-stamp shows it signed in time.
struct CertificateExpired
{
    Time ended;
    bool operator==(const CertificateExpired&) const = default;
};
// The certificate's validity starts after now (and after the time-stamp's time, if any).
struct CertificateNotYetValid
{
    Time begins;
    bool operator==(const CertificateNotYetValid&) const = default;
};
// Not a panel archive or signature this verifier can read, or a hostile one.
struct Malformed
{
    std::string reason;
    bool operator==(const Malformed&) const = default;
};

using Verdict = std::variant<Valid, Unsigned, FileChanged, FileUnlisted, FileMissing, ManifestDigestWrong,
                             SignatureWrong, CertificateExpired, CertificateNotYetValid, Malformed>;

inline bool isValid(const Verdict& verdict)
{
    return std::holds_alternative<Valid>(verdict);
}

// One line of English for people who read logs and build output, e.g.
// "a file changed: CSXS/manifest.xml".
std::string describe(const Verdict& verdict);

// Whom a time-stamp token's signer must chain to: a root in the system's certificate store, one of
// the time-stamping roots this library ships, or one given here (PEM).
struct Trust
{
    std::vector<std::string> timeStampRoots = {};
};

struct ArchiveVerification
{
    Verdict verdict;
    // Lower-case hex SHA-256 of exactly the bytes that were verified; empty when the file could not
    // be read. Hand this on to whatever unpacks the archive later, so it unpacks the same bytes.
    std::string sha256;
    // What unpacking it takes on disk, from the sizes its entries declare, each rounded up to a
    // 4 KiB block; 0 when not known (not valid, or checked where this is not passed on).
    std::uint64_t unpackedBytes = 0;
};

// Reads the archive once, verifies it and hashes the bytes read. `now` is the time the
// certificate must be valid at when no time-stamp vouches for the signing time.
// Only an archive every ZIP reader reads the same way is checked at all; any other is Malformed.
ArchiveVerification verifyArchive(const std::filesystem::path& archive,
                                  std::chrono::system_clock::time_point now, const Trust& trust = {});
// The same over an archive already open, read from its start whatever the descriptor's offset.
ArchiveVerification verifyArchive(const Platform::FileDescriptor& archive,
                                  std::chrono::system_clock::time_point now, const Trust& trust = {});
// The same over an archive already in memory.
Verdict verifyArchiveBytes(std::string_view bytes, std::chrono::system_clock::time_point now,
                           const Trust& trust = {});
// An unpacked panel: its files, links not followed (a link is Malformed), names UTF-8, held to
// the same rules for names and the same bounds as an archive (nothing a Mac would not hold as
// such a file, no two names one on a Mac, at most 4 GiB in 65,534 files and as many folders).
// The path is opened without following a link at its last part; everything below is reached
// from the open folder by name, never by path.
Verdict verifyFolder(const std::filesystem::path& folder, std::chrono::system_clock::time_point now,
                     const Trust& trust = {});
// The same over a folder already open.
Verdict verifyFolder(const Platform::FileDescriptor& folder, std::chrono::system_clock::time_point now,
                     const Trust& trust = {});

// The panel's manifest (CSXS/manifest.xml) in an archive, no larger than `limit`; nothing when the
// archive holds none or it cannot be read whole. Over a file, only bytes whose SHA-256 is `sha256`
// (those verified) are read, so that what is said of the manifest is said of the verified panel.
std::optional<std::string> archiveManifest(std::string_view archive, std::size_t limit);
std::optional<std::string> archiveManifest(const std::filesystem::path& archive, std::string_view sha256,
                                           std::size_t limit);
std::optional<std::string> archiveManifest(const Platform::FileDescriptor& archive, std::string_view sha256,
                                           std::size_t limit);

} // namespace Signature
