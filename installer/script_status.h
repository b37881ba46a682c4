#pragma once

#include "rules/failure.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace Installer {

// The exit statuses the install and removal scripts (installer/scripts/) end with on purpose. Any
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
};

// The named status an exit status stands for; nothing for any other.
std::optional<ScriptStatus> scriptStatus(std::int32_t status);

// Classifies a non-zero ending of the install script. `errorText` is the process's standard
// error; with `administrator` the status is read from the parenthesised number that ends it, where
// the AppleScript runner puts the script's status, or -128 for a refused prompt.
PlimPanel::Failure installFailure(std::int32_t status, std::string_view errorText, bool administrator);

} // namespace Installer
