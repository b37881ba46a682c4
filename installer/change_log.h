#pragma once

#include "installer/plim_panel_installer.h"
#include "platform/folder_lock.h"
#include "platform/log_file.h"
#include "rules/failure.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// The record of changes: one JSON line per install, update, repair or removal, appended to the
// log of the folder it changed and handed to the system's log too, so that an administrator can
// tell what happened on a machine and when.
namespace Installer {

// What a run set out to do in one extensions folder.
enum class Action
{
    install, // nothing of ours was there
    update,  // another version was there
    repair,  // the same version, put in again
    remove,
};

// How the run reached the folder: as the user who can write it, as root on that user's behalf
// through the administrator prompt, or as a process that is root itself.
enum class Access
{
    direct,
    elevated,
    asRoot,
};

// How a run ended: the one vocabulary of endings (rules/outcome.h).
using PlimPanel::exitCode;
using PlimPanel::name;
using PlimPanel::Outcome;

std::string_view name(Action action);
std::string_view name(Access access);

// One line of the log.
struct ChangeRecord
{
    std::chrono::system_clock::time_point time;
    std::string user; // the account name of the real user id; empty when it has none
    uid_t uid = 0;
    Access route = Access::direct;
    Action action = Action::install;
    std::filesystem::path folder; // the extensions folder
    std::optional<std::string> previousVersion;
    std::optional<std::string> newVersion;
    std::optional<std::string> archiveSha256;
    Outcome outcome = Outcome::failed;
    // Root's run for an account (the command line's --user): that account's name; user and uid
    // are then root's and the route asRoot.
    std::optional<std::string> forUser;
    // The hidden work folder the run left behind (what a removal could not delete, or the old
    // copy a failed swap kept).
    std::optional<std::filesystem::path> leftover;
    // For a run that gave up waiting: who held the lock, when the system said.
    std::optional<Platform::LockHolder> lockHeldBy;
};

// The record as one line of JSON, keys in a fixed order: time (UTC, RFC 3339, to the second),
// user, uid, route, action, folder, previousVersion, newVersion, archiveSha256, outcome (its log
// word), exitCode, forUser, leftover, and for a run that gave up waiting lockHeldBy: {pid, uid, user,
// command} of the holder, each null when unknown, or null when the system did not say who it was.
// Texts from the disk that are not UTF-8 are carried with U+FFFD in place of what is not.
std::string jsonLine(const ChangeRecord& record);

// Where the changes of one extensions folder are logged: for the system folder
// <systemLogsBase>/Library/Logs/Plim Panel Installer/install.log, belonging to root; for any other
// (the user's) <home>/Library/Logs/Plim Panel Installer/install.log, belonging to the home's owner.
// A process that is not root makes and writes it as itself.
struct LogPlace
{
    std::filesystem::path base;     // opened as it is named
    std::filesystem::path relative; // walked below it without following links
    Platform::FileOwner owner;

    bool operator==(const LogPlace&) const = default;
};
LogPlace logPlace(const PlimPanelInstaller& installer, const std::filesystem::path& extensions);

// A log that a line would take past this size is first renamed to install.log.1 (replacing the
// one before), and the line starts a new file: at most about twice this much is kept.
inline constexpr std::size_t logRotationSize = 1024 * 1024;

// Appends the record to its folder's log and hands the same line to the system's log. A log that
// cannot be written changes nothing else; gives whether the line reached the file.
bool record(const PlimPanelInstaller& installer, const ChangeRecord& change);

// Marks this process as root's work for the account it now runs as (the command line's --user, in
// the child that became that user): its records then name root and that account.
void recordForRoot();
bool recordedForRoot();

// The hidden work folders (.co.plim.panel.*) in an extensions folder, sorted: what runs left
// behind, or one at work now. Root lists them only in the folder its walk opens
// (platform/folder_walk.h): none in a folder the walk refuses, nor in one holding more than
// Platform::entriesLimit entries.
std::vector<std::filesystem::path> workFolders(const std::filesystem::path& extensions);

// A log's last line is read no further back than this.
inline constexpr std::size_t lastChangeLimit = 64 * 1024;

// The last line of the folder's log when it is a JSON object: the folder's last recorded change.
// Nothing when there is no log, it cannot be read, or its last line is not such an object.
std::optional<std::string> lastChange(const PlimPanelInstaller& installer,
                                      const std::filesystem::path& extensions);

} // namespace Installer
