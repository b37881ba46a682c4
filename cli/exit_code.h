#pragma once

namespace Cli {

// The answers a deployment script must tell apart, near sysexits.h where one fits. Stable: never
// renumbered; a new outcome gets a new code.
enum ExitCode : int
{
    done = 0,
    wouldChange = 1,      // status --check only: an install would change something
    installCannotFix = 2, // status --check only: the panel will not appear, or an install is
                          // wanted, and `install` with the same options cannot do it
    developerCopyLeft = 10,
    notOursLeft = 11,
    usage = 64,
    damagedArchive = 65,
    notFound = 66,
    unknownUser = 67,
    failed = 70,
    swapFailed = 73,
    outputFailed = 74,          // EX_IOERR: the answer could not be written to standard output
    anotherInstallRunning = 75, // EX_TEMPFAIL: another install held the folder for the whole wait
    needsAdministrator = 77,
};

} // namespace Cli
