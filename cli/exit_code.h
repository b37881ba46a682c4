#pragma once

#include "rules/outcome.h"

namespace Cli {

// The exit codes a deployment script must tell apart: each the code of its outcome in the one
// vocabulary of endings (rules/outcome.h), beside the two that are no outcome of a change.
enum ExitCode : int
{
    done = 0,
    wouldChange = 1,      // status --check only: an install would change something
    installCannotFix = 2, // status --check only: the panel will not appear, or an install is
                          // wanted, and `install` with the same options cannot do it
    willNotAppear = 1,    // doctor only: something keeps the panel from appearing
    developerCopyLeft = PlimPanel::exitCode(PlimPanel::Outcome::developerCopy),
    notOursLeft = PlimPanel::exitCode(PlimPanel::Outcome::notOurs),
    usage = PlimPanel::exitCode(PlimPanel::Outcome::usageError),
    damagedArchive = PlimPanel::exitCode(PlimPanel::Outcome::damagedArchive),
    notFound = PlimPanel::exitCode(PlimPanel::Outcome::notFound),
    unknownUser = PlimPanel::exitCode(PlimPanel::Outcome::unknownUser),
    failed = PlimPanel::exitCode(PlimPanel::Outcome::failed),
    swapFailed = PlimPanel::exitCode(PlimPanel::Outcome::swapFailed),
    outputFailed = 74, // EX_IOERR: the answer could not be written to standard output
    anotherInstallRunning = PlimPanel::exitCode(PlimPanel::Outcome::anotherInstallRunning),
    needsAdministrator = PlimPanel::exitCode(PlimPanel::Outcome::needsAdministrator),
};

} // namespace Cli
