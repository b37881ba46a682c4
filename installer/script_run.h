#pragma once

#include "installer/install_command.h"
#include "platform/process.h"
#include "rules/plan.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace Installer {

// Runs the install `script` with `runner` on `archive`, which root unpacks only when its bytes have
// `digest`: directly, or through `elevated` (the platform's prompt) when the target needs an
// administrator. Throws PlimPanel::Failure for a non-zero ending, or std::system_error when the
// script cannot be started.
void runInstallScript(const Platform::ProcessRunner& runner, Route elevated, std::string_view script,
                      const PlimPanel::Target& target, const std::string& version,
                      const std::filesystem::path& archive, const std::string& digest);

} // namespace Installer
