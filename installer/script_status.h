#pragma once

#include "installer/install_command.h"
#include "installer/removal.h"
#include "platform/child_result.h"
#include "rules/failure.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace Installer {

// The exit statuses the install and removal scripts (installer/scripts/), and the prompt's lock
// holder around the install script (runHoldingRootLock), end with on purpose. Any
// other status is the failing command's own, or 1 with a line on standard error when root refuses
// the folder; neither can be told from the other.
enum class ScriptStatus : std::int32_t
{
    done = 0,
    developerCopy = 3,    // a developer's link at the panel's place, left alone
    badBundle = 4,        // install: the archive is damaged, not the panel, or not the one checked
    swapFailed = 5,       // install: the copies could not be swapped; removal: nothing moved aside
    notOurs = 6,          // another extension's folder (or a file) at the panel's place, left alone
    nothingThere = 7,     // removal: no panel to remove
    leftHiddenFolder = 8, // removal: removed from its place, the hidden folder holding it not in full
    noSpace = 9,          // install: the volume ran out of space while the archive was copied or unpacked
    rootLockHeld = 75,    // install through the prompt: another of root's changes kept root's lock
    hungUp = 129,         // install: a hang-up, interrupt or termination before the swap; nothing changed
    interrupted = 130,
    terminated = 143,
};

// The named status an exit status stands for; nothing for any other.
std::optional<ScriptStatus> scriptStatus(std::int32_t status);

// The outcome a code of the install script or its runner stands for (-128: the prompt refused);
// nothing for a code the script does not name, which is the failing command's own.
std::optional<PlimPanel::Outcome> installOutcome(std::int32_t code);

// Classifies a non-zero ending of the install script. `errorText` is the process's standard
// error; with `administrator` the status is read from the parenthesised number that ends it, where
// the AppleScript runner puts the script's status, or -128 for a refused prompt.
PlimPanel::Failure installFailure(std::int32_t status, std::string_view errorText, bool administrator);

// The failure that a non-zero ending of the install script on this route stands for.
PlimPanel::Failure failureOf(Route route, const Platform::ChildResult& result);

// How the removal script ended, from its exit status and standard error.
Removal removalEnding(std::int32_t status, std::string_view errorText);

} // namespace Installer
