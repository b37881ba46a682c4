#pragma once

// Only the verdict's types: the installer itself links no verifier.
#include "rules/compatibility.h"
#include "signature/signature.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>

namespace Installer {

// An archive's check, with what its manifest asks of Adobe's applications: read from the bytes
// verified, and only for a valid archive.
struct ArchiveReading
{
    Signature::ArchiveVerification verification;
    std::optional<PlimPanel::PanelNeeds> needs;
};

// Checks panel signatures: the carried archive before an install, the installed copy after it and
// the copies already installed. Every answer is a value; nothing here throws.
class Verifier
{
public:
    virtual ~Verifier() = default;

    // The archive read once: its verdict and the SHA-256 of exactly the bytes verified (empty when
    // not known, which no install accepts).
    virtual Signature::ArchiveVerification verifyArchive(const std::filesystem::path& archive) const = 0;
    // An unpacked panel folder.
    virtual Signature::Verdict verifyFolder(const std::filesystem::path& folder) const = 0;
    // The archive's check with its manifest's needs; a verifier that cannot read them gives none.
    virtual ArchiveReading readArchive(const std::filesystem::path& archive) const
    {
        return {verifyArchive(archive), std::nullopt};
    }
};

// How long the bundled command line may take over one check before it counts as hung: far more
// than the largest panel needs.
inline constexpr std::chrono::milliseconds verifyTimeLimit{60'000};

// The bundled command line's `plim-panel verify --json PATH`, run as a child so that the parser
// of a hostile archive never runs in the caller. A child that cannot be started, crashes, runs
// past `timeLimit` or answers anything but one well-formed report is Malformed.
std::shared_ptr<const Verifier> childVerifier(std::optional<std::filesystem::path> program,
                                              std::chrono::milliseconds timeLimit = verifyTimeLimit);

// The child over the plim-panel carried beside the application.
std::shared_ptr<const Verifier> bundledVerifier();

} // namespace Installer
