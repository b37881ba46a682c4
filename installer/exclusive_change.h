#pragma once

#include "installer/change_log.h"
#include "installer/plim_panel_installer.h"
#include "installer/removal.h"
#include "rules/failure.h"
#include "rules/plan.h"
#include "signature/signature.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// One installer at a time per extensions folder, with a record of what it did. An install or a
// removal, from the window or the command line, takes a lock before it looks at the panel's place
// and holds it until its outcome is known: a user the folder's lock (platform/folder_lock.h), root
// its own lock file, which no other user can open, so that no user can make root wait; it then looks again,
// so a run that waited reports what is now true, and it appends one line to the folder's log
// (installer/change_log.h) when it set out to change the folder.
namespace Installer {

// How long a run waits for another run in the same folder before it gives up with
// anotherInstallRunning (exit code 75): a person at the window may wait out another install of a
// minute; root waits less (rootLockWait, installer/install_command.h).
inline constexpr std::chrono::seconds userLockWait{60};

// The installer's own wait, else the wait for this process's user.
std::chrono::milliseconds lockWait(const PlimPanelInstaller& installer);

// The file whose lock serialises root's changes, under the installer's systemLogsBase
// (rootLockFileUnder). A change through the administrator prompt takes it too, as root, inside the
// prompt's command (Installer::PromptLock).
std::filesystem::path rootLockFile(const PlimPanelInstaller& installer);

struct ChangeResult
{
    Outcome outcome = Outcome::failed;
    // For an install that failed: how, as the script or its runner ended (also for
    // developerCopy and notOurs found on the second look, so the window can explain them).
    std::optional<PlimPanel::Failure> failure;
    // For a removal that ran: its own ending, with the script's error text.
    std::optional<Removal> removal;
    std::optional<std::string> previousVersion;    // the panel's version in the folder before
    std::optional<std::string> newVersion;         // and after
    std::optional<std::filesystem::path> leftover; // a hidden work folder this run left behind
    std::vector<std::filesystem::path> cleared;    // and those of earlier runs it removed
    bool logDue = false;                           // the run set out to change the folder: a line is due
    bool logged = false;                           // and it reached the folder's log file
    // For a run that gave up waiting as root: who held root's lock, as far as the system said.
    std::optional<Platform::LockHolder> lockHeldBy;

    int exitCode() const { return Installer::exitCode(outcome); }
};

// Installs the carried panel into the target's folder, holding the folder's lock. Once it holds
// the lock it looks at the panel's place again: a copy of `version` (unless `repair` or
// `downgrade`) or newer (unless `downgrade`), a developer's link or another extension's folder
// stops it before the script runs. `repair`: the copy there failed its signature check;
// `downgrade`: put the carried version in whatever is there (--force). How it ended is
// PlimPanel::installEnding's word. The archive must have passed its signature check
// (PlimPanelInstaller::install). Never throws.
ChangeResult installExclusively(const PlimPanelInstaller& installer, const PlimPanel::Target& target,
                                const std::string& version, const Signature::ArchiveVerification& verified,
                                bool repair = false, bool downgrade = false);
// How an install shares one locked run: `install` does the work, `digest` names the archive's
// SHA-256 for the log.
ChangeResult installLocked(const PlimPanelInstaller& installer, const PlimPanel::Target& target,
                           const std::string& version, const std::function<void()>& install,
                           const std::function<std::optional<std::string>()>& digest, bool repair,
                           bool downgrade = false);

// Removes the panel's folder from `extensions` (Installer::remove), holding the folder's lock.
// Never throws.
ChangeResult removeExclusively(const PlimPanelInstaller& installer, const std::filesystem::path& extensions);

} // namespace Installer
