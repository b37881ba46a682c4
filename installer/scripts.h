#pragma once

#include <string_view>

// The install and removal scripts, embedded by the build from installer/scripts/ (read them there:
// install.sh says what the install script takes and how it ends, removal.sh the same for the
// removal script). Both are handed to bash whole as the argument of -c and never written to disk.
// Each platform's texts are the same but for Linux's own programs and groups.
namespace Installer::Scripts {

// The function userCannotChange, root's one rule for the folders it works in, as both scripts hold it.
extern const std::string_view macRootRule;
extern const std::string_view linuxRootRule;

// Run as `bash -p -c <text> plim-panel <archive> <extensions folder> <version> <SHA-256>`, with
// the one environment of scriptCommandLine (installer/install_command.h).
extern const std::string_view macInstall;
extern const std::string_view linuxInstall;

// Run as `bash -p -c <text> plim-panel <extensions folder>`.
extern const std::string_view macRemoval;
extern const std::string_view linuxRemoval;

// The texts of this build's platform.
extern const std::string_view install;
extern const std::string_view removal;

} // namespace Installer::Scripts
