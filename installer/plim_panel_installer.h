#pragma once

#include "installer/install_command.h"
#include "installer/scripts.h"
#include "installer/verifier.h"
#include "platform/file_manager.h"
#include "platform/main_bundle.h"
#include "platform/process.h"
#include "platform/user.h"
#include "rules/plan.h"
#include "signature/signature.h"

#include <chrono>
#include <cstddef>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Everything that touches the file system or runs a program: where the folders and resources
// are, and the install script with its runner. The survey of the two extensions folders reads
// through it (installer/survey.h).
// A plain copyable value; create it with designated initializers to point it elsewhere:
//     PlimPanelInstaller{.home = tmp, .resources = res}
struct PlimPanelInstaller
{
    std::shared_ptr<const Platform::FileManager> fileManager = Platform::defaultFileManager();
    std::filesystem::path home = Platform::homeDirectory();
    std::filesystem::path systemExtensions = "/Library/Application Support/Adobe/CEP/extensions";
    // Where Adobe's applications are installed: this folder and the user's ~/Applications.
    std::filesystem::path systemApplications = "/Applications";
    std::optional<std::filesystem::path> resources = Platform::mainBundleResources();
    // How child processes are started; tests may pass one that fails.
    std::shared_ptr<const Platform::ProcessRunner> processRunner = Platform::defaultProcessRunner();
    // How an install that needs an administrator starts the script, and the scripts' texts: this
    // platform's own. Tests run the other platform's through stand-ins.
    Installer::Route elevatedRoute = Installer::elevatedRoute();
    std::string_view installScript = Installer::Scripts::install;
    std::string_view removalScript = Installer::Scripts::removal;
    // How signatures are checked: by default the command line carried beside the application, as
    // a child, so that this process never parses an archive. Absent, nothing can be checked: the
    // copies' health stays unknown and no install starts.
    std::shared_ptr<const Installer::Verifier> verifier = Installer::bundledVerifier();
    // The folder whose Library/Logs holds the system folder's log of changes (installer/change_log.h),
    // and whose Library/Application Support holds root's lock file (Installer::rootLockFileUnder).
    std::filesystem::path systemLogsBase = "/";
    // The program that holds root's lock inside the administrator prompt's command while the
    // script runs (Installer::PromptLock): the command line carried beside the application.
    // Absent, no install goes through the prompt.
    std::optional<std::filesystem::path> lockHolder = Platform::mainBundleProgram("plim-panel");
    // How long an install or removal waits for another one in the same folder; absent, the wait
    // of this process's user (installer/exclusive_change.h).
    std::optional<std::chrono::milliseconds> lockWait = std::nullopt;

    // Derived afresh on every access.
    std::filesystem::path userExtensions() const;
    std::optional<std::filesystem::path> bundledZXP() const;
    std::optional<std::string> bundledVersion() const;
    // The carried version: the version file's, counted only when the archive it describes is there.
    std::optional<std::string> carriedVersion() const;

    // The carried archive read once and its signature checked by the verifier, with the SHA-256
    // of the bytes checked. Never throws: no archive is Malformed.
    Signature::ArchiveVerification verifyBundledZXP() const;

    // Root's lock as the prompt's command takes it: the lock holder, root's lock file and root's
    // wait (this installer's lockWait when it has one); nothing without a lock holder.
    std::optional<Installer::PromptLock> promptLock() const;

    // Puts the carried panel into the target's extensions folder once `verified` (the carried
    // archive's verification) is valid; otherwise throws badBundle and starts nothing. The script
    // unpacks the archive only if its bytes still have the verified digest, and the copy it put
    // in place is checked against the same signature before the install counts: a copy that
    // fails (whatever the unpacking did to it) is badBundle. Throws PlimPanel::Failure, or
    // std::system_error when the child process cannot be started.
    void install(const PlimPanel::Target& target, const std::string& version,
                 const Signature::ArchiveVerification& verified) const;

    // A manifest is a few kilobytes; one larger than this, sparse or endless, is read no further
    // and counts as unreadable, so no reader of manifests holds more than this much of one.
    static constexpr std::size_t manifestLimit = 1 << 20;
};
