#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace PlimPanel {

// Every way a run of the window or the command line ends, once: its name (the command line's
// `outcome`, and the word the log of changes writes), its exit code and, for the endings the window
// can meet, the window's message. Stable: a name or code is never changed; a new ending gets a new
// name and, where an administrator would act differently, a new code.
enum class Outcome
{
    // Done, or nothing to do.
    installed,
    updated,
    repaired,    // a copy that failed its check put in again
    reinstalled, // the same version put in again over a healthy copy, when forced
    downgraded,  // a lower version put in over a newer copy, when forced
    removed,
    upToDate,
    newerInstalled,
    nothingToRemove,
    valid, // verify: the signature holds
           // Left alone.
    developerCopy,
    notOurs,
    // Refused or failed.
    usageError,
    bundleMissing,
    damagedArchive,
    notValid, // verify: the signature does not hold
    notFound,
    unknownUser,
    failed,
    cancelled,
    noSpace,     // not enough free space to unpack the panel; nothing changed
    readOnly,    // the folder, or the volume it is on, is read-only; nothing changed
    missingHome, // the account's home folder does not exist
    interrupted, // a signal stopped the run before the swap; nothing changed
    swapFailed,
    anotherInstallRunning,
    needsAdministrator,
};

struct Ending
{
    Outcome outcome;
    std::string_view name;
    int exitCode;
    // The log of changes records it (an install or a removal that set out to change a folder).
    bool logged;
};

// One row per outcome, in the order of the enumeration.
inline constexpr std::array<Ending, 27> endings = {{
    {Outcome::installed, "installed", 0, true},
    {Outcome::updated, "updated", 0, true},
    {Outcome::repaired, "repaired", 0, true},
    {Outcome::reinstalled, "reinstalled", 0, true},
    {Outcome::downgraded, "downgraded", 0, true},
    {Outcome::removed, "removed", 0, true},
    {Outcome::upToDate, "upToDate", 0, true},
    {Outcome::newerInstalled, "newerInstalled", 0, true},
    {Outcome::nothingToRemove, "nothingToRemove", 0, true},
    {Outcome::valid, "valid", 0, false},
    {Outcome::developerCopy, "developerCopy", 10, true},
    {Outcome::notOurs, "notOurs", 11, true},
    {Outcome::usageError, "usageError", 64, false},
    {Outcome::bundleMissing, "bundleMissing", 65, false},
    {Outcome::damagedArchive, "damagedArchive", 65, true},
    {Outcome::notValid, "notValid", 65, false},
    {Outcome::notFound, "notFound", 66, false},
    {Outcome::unknownUser, "unknownUser", 67, false},
    {Outcome::failed, "failed", 70, true},
    {Outcome::cancelled, "cancelled", 70, true},
    {Outcome::noSpace, "noSpace", 20, true},
    {Outcome::readOnly, "readOnly", 21, true},
    {Outcome::missingHome, "missingHome", 22, false},
    {Outcome::interrupted, "interrupted", 130, true},
    {Outcome::swapFailed, "swapFailed", 73, true},
    {Outcome::anotherInstallRunning, "anotherInstallRunning", 75, true},
    {Outcome::needsAdministrator, "needsAdministrator", 77, false},
}};

constexpr const Ending& ending(Outcome outcome)
{
    return endings[static_cast<std::size_t>(outcome)];
}

constexpr std::string_view name(Outcome outcome)
{
    return ending(outcome).name;
}

constexpr int exitCode(Outcome outcome)
{
    return ending(outcome).exitCode;
}

// The word the log of changes writes for it; empty for an ending that is never logged.
constexpr std::string_view logWord(Outcome outcome)
{
    return ending(outcome).logged ? ending(outcome).name : std::string_view();
}

// Whether the run did what was asked or found nothing to do.
constexpr bool succeeded(Outcome outcome)
{
    return exitCode(outcome) == 0;
}

// How an install that put the carried panel in place ended, from the copy it replaced: none,
// installed; one of a higher version than `carried`, downgraded; one that failed its signature
// check (`damaged`), repaired; one of the same version, reinstalled; any other, updated.
// `replaced` is that copy's version ("" when its manifest states none), nothing when there was
// none; versions compare as Version::parse reads them. The one decision behind the command line's
// answer, the window's and the log's word.
Outcome installEnding(const std::optional<std::string>& replaced, std::string_view carried, bool damaged);

// The outcome named `name`; nothing for any other text.
std::optional<Outcome> outcomeNamed(std::string_view name);

// The text the window shows when an install ends so; nothing exactly for an ending that succeeded,
// whose text names the applications to restart (successMessage). An ending the window never meets
// has the text of `failed`.
std::optional<std::string> windowMessage(Outcome outcome);

} // namespace PlimPanel
