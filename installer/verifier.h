#pragma once

// Only the verdict's types: the installer itself links no verifier.
#include "platform/file_descriptor.h"
#include "rules/compatibility.h"
#include "signature/signature.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace Installer {

// An archive's check, with what its manifest asks of Adobe's applications: read from the bytes
// verified, and only for a valid archive.
struct ArchiveReading
{
    Signature::ArchiveVerification verification;
    std::optional<PlimPanel::PanelNeeds> needs;
};

// A check of an archive or folder already open: the archive's reading (a folder's verdict, with no
// digest and no needs), and the version the manifest names.
struct OpenedCheck
{
    ArchiveReading reading;
    std::optional<std::string> version;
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
    // The archive or folder (`folder`) already open as `opened`, read through the descriptor alone
    // and never by a path, so that what is checked is what was opened: for root, which checks
    // only what its own walk reached. `shown` names it in what is said. A verifier that cannot
    // check through a descriptor calls it Malformed.
    virtual OpenedCheck checkOpened(const Platform::FileDescriptor& opened, bool folder,
                                    const std::filesystem::path& shown) const;
};

// How long the bundled command line may take over one check before it counts as hung: far more
// than the largest panel needs.
inline constexpr std::chrono::milliseconds verifyTimeLimit{60'000};

// The bundled command line's `plim-panel verify --json PATH`, run as a child so that the parser
// of a hostile archive never runs in the caller; what is already open is passed to it as a
// descriptor (`--descriptor 3`), which it reads alone. The child's environment is the fixed one
// of the scripts (PATH alone), nothing of the caller's. A child that cannot be started, crashes,
// runs past `timeLimit` or answers anything but one well-formed report is Malformed.
std::shared_ptr<const Verifier> childVerifier(std::optional<std::filesystem::path> program,
                                              std::chrono::milliseconds timeLimit = verifyTimeLimit);

// The child over the plim-panel carried beside the application.
std::shared_ptr<const Verifier> bundledVerifier();

// The check root makes of what a user may control, and anyone else's: while this process is root,
// each check goes to `forRoot` (a child with a time limit) over a descriptor root opened itself:
// a folder is reached by root's walk (Platform::reachFolder) and opened from it with no link
// followed, and one the walk refuses is not checked at all but Malformed with the reason; an
// archive is opened once and read by the child alone. Otherwise, as for a process that became a
// user, `forOthers` checks by path.
std::shared_ptr<const Verifier> rootVerifier(std::shared_ptr<const Verifier> forRoot,
                                             std::shared_ptr<const Verifier> forOthers);

} // namespace Installer
