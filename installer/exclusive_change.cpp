#include "installer/exclusive_change.h"
#include "installer/survey.h"
#include "platform/folder_lock.h"
#include "platform/signals.h"
#include "platform/user.h"
#include "rules/identity.h"

#include <algorithm>
#include <exception>
#include <variant>

namespace Installer {

using PlimPanel::Entry;

std::chrono::milliseconds lockWait(const PlimPanelInstaller& installer)
{
    if (installer.lockWait) {
        return *installer.lockWait;
    }
    return Platform::actsAsRoot() ? std::chrono::milliseconds(rootLockWait)
                                  : std::chrono::milliseconds(userLockWait);
}

std::filesystem::path rootLockFile(const PlimPanelInstaller& installer)
{
    return rootLockFileUnder(installer.systemLogsBase);
}

namespace {

bool isRoot()
{
    return Platform::actsAsRoot();
}

// The version of the panel's folder, when the panel's own folder is there ("" when its manifest
// states none).
std::optional<std::string> versionIn(const PlimPanel::Location& location)
{
    if (const auto* folder = std::get_if<Entry::Folder>(&location.entry.value)) {
        return folder->version.value_or("");
    }
    return std::nullopt;
}

std::optional<std::string> versionIn(const PlimPanelInstaller& installer,
                                     const std::filesystem::path& extensions)
{
    return versionIn(location(installer, extensions));
}

void log(const PlimPanelInstaller& installer, ChangeResult& result, const std::filesystem::path& extensions,
         Access route, Action action, const std::optional<std::string>& digest)
{
    const auto user = Platform::currentUser();
    const auto name = user ? user->name : std::string();
    const bool forRoot = recordedForRoot();
    result.logDue = true;
    result.logged = record(
        installer, {.time = std::chrono::system_clock::now(),
                    .user = forRoot ? std::string("root") : name,
                    .uid = forRoot ? 0 : Platform::realUserID(),
                    .route = forRoot ? Access::asRoot : route,
                    .action = action,
                    .folder = extensions,
                    .previousVersion = result.previousVersion,
                    // A run that did not succeed put no new version in place.
                    .newVersion = PlimPanel::succeeded(result.outcome) ? result.newVersion : std::nullopt,
                    .archiveSha256 = digest,
                    .outcome = result.outcome,
                    .forUser = forRoot ? std::optional(name) : std::nullopt,
                    .leftover = result.leftover,
                    .lockHeldBy = result.lockHeldBy});
}

// The work folders of earlier runs that are gone after this one.
std::vector<std::filesystem::path> gone(const std::vector<std::filesystem::path>& before,
                                        const std::filesystem::path& extensions)
{
    const auto after = workFolders(extensions);
    std::vector<std::filesystem::path> cleared;
    for (const auto& folder : before) {
        if (std::find(after.begin(), after.end(), folder) == after.end()) {
            cleared.push_back(folder);
        }
    }
    return cleared;
}

// The work folder that appeared during the run, when there is one.
std::optional<std::filesystem::path> leftBehind(const std::vector<std::filesystem::path>& before,
                                                const std::filesystem::path& extensions)
{
    for (const auto& folder : workFolders(extensions)) {
        if (std::find(before.begin(), before.end(), folder) == before.end()) {
            return folder;
        }
    }
    return std::nullopt;
}

// The lock, or why the run must not go on. Root takes its own lock file, never a folder a user
// can open: a user then delays only runs in their own folder. An ordinary user who cannot open the
// folder to lock it goes on without the lock, as before there was one (the scripts keep their own
// guards); root never goes on unlocked. A run whose script goes through the administrator prompt
// takes the folder's lock here, as a user does, and root's lock inside the prompt's command, as root
// (Installer::PromptLock).
std::variant<std::optional<Platform::FolderLock>, ChangeResult>
lock(const PlimPanelInstaller& installer, const std::filesystem::path& extensions, bool throughPrompt = false)
{
    const bool root = isRoot() && !throughPrompt;
    const auto lockFile = rootLockFile(installer);
    auto attempt = root ? Platform::lockRootFile(lockFile, lockWait(installer))
                        : Platform::lockFolder(extensions, lockWait(installer));
    if (auto* held = std::get_if<Platform::FolderLock>(&attempt)) {
        return std::optional<Platform::FolderLock>(std::move(*held));
    }
    ChangeResult result;
    if (std::get<Platform::LockRefusal>(attempt) == Platform::LockRefusal::busy) {
        result.outcome = Outcome::anotherInstallRunning;
        if (root) {
            result.lockHeldBy = Platform::rootLockHolder(lockFile);
        }
        return result;
    }
    if (!root) {
        return std::optional<Platform::FolderLock>();
    }
    result.outcome = Outcome::failed;
    result.failure =
        PlimPanel::Failure::other("cannot lock " + lockFile.string() +
                                  ": it must be a file of root\u2019s alone, in a folder only root "
                                  "can change");
    return result;
}

// What the install sets out to do, from what is at the panel's place now; nothing when it stops.
std::optional<Action> installAction(const PlimPanel::Location& location, const std::string& version,
                                    bool repair, bool downgrade, ChangeResult& result)
{
    if (std::holds_alternative<Entry::Symlink>(location.entry.value)) {
        result.outcome = Outcome::developerCopy;
        result.failure = PlimPanel::Failure::developerCopy();
        return std::nullopt;
    }
    if (std::holds_alternative<Entry::Other>(location.entry.value)) {
        result.outcome = Outcome::notOurs;
        result.failure = PlimPanel::Failure::notOurs();
        return std::nullopt;
    }
    const auto* folder = std::get_if<Entry::Folder>(&location.entry.value);
    if (!folder) {
        return Action::install;
    }
    const auto installed = folder->version ? PlimPanel::Version::parse(*folder->version) : std::nullopt;
    const auto carried = PlimPanel::Version::parse(version);
    if (installed && carried) {
        if (*installed == *carried) {
            if (repair || downgrade) {
                return Action::repair;
            }
            result.outcome = Outcome::upToDate;
            result.newVersion = result.previousVersion;
            return std::nullopt;
        }
        if (*installed > *carried && !downgrade) {
            result.outcome = Outcome::newerInstalled;
            result.newVersion = result.previousVersion;
            return std::nullopt;
        }
    }
    return Action::update;
}

// The action a run that never looked would have taken, for the record of one that gave up.
Action guessedAction(const std::optional<std::string>& previous)
{
    return previous ? Action::update : Action::install;
}

} // namespace

ChangeResult installExclusively(const PlimPanelInstaller& installer, const PlimPanel::Target& target,
                                const std::string& version, const Signature::ArchiveVerification& verified,
                                bool repair, bool downgrade)
{
    return installLocked(
        installer, target, version, [&] { installer.install(target, version, verified); },
        [&]() -> std::optional<std::string> {
            return verified.sha256.empty() ? std::nullopt : std::optional(verified.sha256);
        },
        repair, downgrade);
}

ChangeResult installLocked(const PlimPanelInstaller& installer, const PlimPanel::Target& target,
                           const std::string& version, const std::function<void()>& install,
                           const std::function<std::optional<std::string>()>& digest, bool repair,
                           bool downgrade)
{
    const Access route = isRoot()                    ? Access::asRoot
                         : target.needsAdministrator ? Access::elevated
                                                     : Access::direct;
    const bool throughPrompt = target.needsAdministrator && installer.elevatedRoute != Route::direct;
    try {
        auto locked = lock(installer, target.extensions, throughPrompt);
        if (auto* refused = std::get_if<ChangeResult>(&locked)) {
            refused->previousVersion = versionIn(installer, target.extensions);
            refused->newVersion = refused->previousVersion;
            log(installer, *refused, target.extensions, route, guessedAction(refused->previousVersion),
                digest());
            return *refused;
        }
        ChangeResult result;
        const auto before = location(installer, target.extensions);
        result.previousVersion = versionIn(before);
        const auto action = installAction(before, version, repair, downgrade, result);
        if (!action) {
            return result;
        }
        const auto hiddenBefore = workFolders(target.extensions);
        try {
            // A hang-up, interrupt or termination that came before the script started stops the run
            // here: nothing was changed.
            if (Platform::heldSignal() != 0) {
                throw PlimPanel::Failure::interrupted();
            }
            install();
            result.outcome = PlimPanel::installEnding(result.previousVersion, version, repair);
        } catch (const PlimPanel::Failure& failure) {
            result.failure = failure;
            result.outcome = failure.outcome();
        } catch (const std::exception& error) {
            result.failure = PlimPanel::Failure::other(error.what());
            result.outcome = Outcome::failed;
        }
        result.newVersion = versionIn(installer, target.extensions);
        result.leftover = leftBehind(hiddenBefore, target.extensions);
        result.cleared = gone(hiddenBefore, target.extensions);
        log(installer, result, target.extensions, route, *action, digest());
        return result;
    } catch (const std::exception& error) {
        ChangeResult result;
        result.failure = PlimPanel::Failure::other(error.what());
        return result;
    }
}

ChangeResult removeExclusively(const PlimPanelInstaller& installer, const std::filesystem::path& extensions)
{
    const Access route = isRoot() ? Access::asRoot : Access::direct;
    try {
        auto locked = lock(installer, extensions);
        if (auto* refused = std::get_if<ChangeResult>(&locked)) {
            refused->previousVersion = versionIn(installer, extensions);
            refused->newVersion = refused->previousVersion;
            log(installer, *refused, extensions, route, Action::remove, std::nullopt);
            return *refused;
        }
        ChangeResult result;
        const auto before = location(installer, extensions);
        result.previousVersion = versionIn(before);
        // What the removal would leave alone anyway is reported without running it.
        if (std::holds_alternative<Entry::Symlink>(before.entry.value)) {
            result.outcome = Outcome::developerCopy;
            return result;
        }
        if (std::holds_alternative<Entry::Other>(before.entry.value)) {
            result.outcome = Outcome::notOurs;
            return result;
        }
        // With nothing there the removal still runs to clear what earlier runs left behind.
        if (std::holds_alternative<Entry::Missing>(before.entry.value) && workFolders(extensions).empty()) {
            result.outcome = Outcome::nothingToRemove;
            return result;
        }
        if (Platform::heldSignal() != 0) {
            result.outcome = Outcome::interrupted;
            result.failure = PlimPanel::Failure::interrupted();
            result.newVersion = result.previousVersion;
            log(installer, result, extensions, route, Action::remove, std::nullopt);
            return result;
        }
        const auto hiddenBefore = workFolders(extensions);
        Removal removal;
        try {
            removal = remove(installer, extensions);
        } catch (const std::exception& error) {
            removal = {Removal::Ending::failed, error.what()};
        }
        switch (removal.ending) {
        case Removal::Ending::removed:
        case Removal::Ending::removedLeavingHiddenFolder:
            result.outcome = Outcome::removed;
            break;
        case Removal::Ending::developerCopy:
            result.outcome = Outcome::developerCopy;
            break;
        case Removal::Ending::notOurs:
            result.outcome = Outcome::notOurs;
            break;
        case Removal::Ending::nothingThere:
            result.outcome = Outcome::nothingToRemove;
            break;
        case Removal::Ending::failed:
            result.outcome = Outcome::failed;
            break;
        }
        result.removal = removal;
        result.newVersion = versionIn(installer, extensions);
        result.leftover = leftBehind(hiddenBefore, extensions);
        result.cleared = gone(hiddenBefore, extensions);
        log(installer, result, extensions, route, Action::remove, std::nullopt);
        return result;
    } catch (const std::exception& error) {
        ChangeResult result;
        result.removal = Removal{Removal::Ending::failed, error.what()};
        return result;
    }
}

} // namespace Installer
