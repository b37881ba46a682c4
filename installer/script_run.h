#pragma once

#include "installer/install_command.h"
#include "platform/process.h"
#include "rules/plan.h"

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace Installer {

// Runs the install `script` with `runner` on `archive`, which root unpacks only when its bytes have
// `digest`: directly, or through `elevated` (the platform's prompt) when the target needs an
// administrator, under root's lock as `lock` says (without one the prompt is never asked). Throws
// PlimPanel::Failure for a non-zero ending, or std::system_error when the script cannot be started.
void runInstallScript(const Platform::ProcessRunner& runner, Route elevated, std::string_view script,
                      const PlimPanel::Target& target, const std::string& version,
                      const std::filesystem::path& archive, const std::string& digest,
                      const std::optional<PromptLock>& lock);

// The lock holder's mode, run as root inside the administrator prompt's command with the arguments
// after holdRootLockMode: <file> <milliseconds> <script> <archive> <folder> <version> <digest>.
// Takes root's lock on `file` (Platform::lockRootFile), waiting at most that long, runs the script
// with `runner` as scriptCommandLine does while holding it, passes on a hang-up, interrupt or
// termination to it and waits for its end, and returns its exit status, its standard error
// written to `err`. Otherwise: 75 when another of root's changes kept the lock for the whole wait,
// 129, 130 or 143 when a signal came before the script started (nothing changed), 64 for
// arguments of another form and 70 when the lock cannot be taken or the script cannot be started,
// each with one line on `err`.
int runHoldingRootLock(const Platform::ProcessRunner& runner, const std::vector<std::string>& arguments,
                       std::ostream& err);

} // namespace Installer
