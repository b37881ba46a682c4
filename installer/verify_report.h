#pragma once

#include "rules/compatibility.h"
#include "signature/signature.h"

// nlohmann-json, header-only: the command line writes its reports with it and the verifier child
// reads them back with it.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The verify report's wire form, in one place: `plim-panel verify --json` writes it with these
// functions and the application's verifier child reads it back with them, so the two ends cannot
// drift apart.
namespace Installer {

using ReportJson = nlohmann::ordered_json;

// The version of the command line's JSON reports: bumped only if a key ever had to change meaning;
// new keys keep the number.
inline constexpr int reportSchema = 1;

// verify's exit statuses: the verdict holds, and it does not (near sysexits.h's EX_DATAERR).
inline constexpr int verifyValidStatus = 0;
inline constexpr int verifyNotValidStatus = 65;

// A signature verdict spelled out: the printers' common reading of it, and the report's
// "signature" object. Times are UTC, ISO 8601 to the second: 2031-04-05T06:07:08Z.
struct SignatureReport
{
    std::string result;
    bool valid = false;
    std::string text; // the verdict in words (Signature::describe), filled in by the writer
    std::optional<std::string> signer;
    std::optional<std::string> certificateEnds;
    std::optional<std::string> certificateBegins;
    std::optional<std::string> signedAt;
    std::optional<std::string> file;
    std::optional<std::string> reason;
};

// Everything but the text: the words come with the signature library, which the application, the
// reader of reports, does not link.
SignatureReport signatureReport(const Signature::Verdict& verdict);

// The "signature" object: every key always there, null where it does not apply.
ReportJson signatureJson(const SignatureReport& signature);

// What verify checked, as its "kind".
inline constexpr std::string_view archiveKind = "archive";
inline constexpr std::string_view folderKind = "folder";

// verify's own keys in `report`: "path", "kind", "signature", "sha256" (an archive's, of the
// bytes checked) and "unpackedBytes" (what unpacking a valid archive takes on disk, which an
// install checks against the free space first), null where not known.
void writeVerifyKeys(ReportJson& report, const std::optional<std::filesystem::path>& path,
                     std::optional<std::string_view> kind, const std::optional<SignatureReport>& signature,
                     const std::optional<std::string>& sha256,
                     const std::optional<std::uint64_t>& unpackedBytes = std::nullopt);

// A valid archive's "hosts" ([{name, version}], as its manifest writes them) and
// "requiredRuntime" (the CSXS runtime's version); both null for anything else.
void writeNeedsKeys(ReportJson& report, const std::optional<PlimPanel::PanelNeeds>& needs);
// The same read back from a report; nothing when they are null or not of their form.
std::optional<PlimPanel::PanelNeeds> readVerifyNeeds(std::string_view output);

// The "version" its manifest names, null when none; and the same read back, nothing when null or
// not a string.
void writeVersionKey(ReportJson& report, const std::optional<std::string>& version);
std::optional<std::string> readVerifyVersion(std::string_view output);

// A verify report read back: the verdict and, for an archive, its SHA-256 and unpacked size (0 when
// the report gives none); or why it cannot be
// taken. `output` is what `verify --json path` wrote for `path` of `kind`, and `status` how it
// ended; a report on anything else, of another version, or disagreeing with its status is refused.
std::variant<Signature::ArchiveVerification, std::string> readVerifyReport(std::string_view output,
                                                                           int status,
                                                                           const std::filesystem::path& path,
                                                                           std::string_view kind);

} // namespace Installer
