#pragma once

#include "installer/plim_panel_installer.h"

#include <filesystem>
#include <string>

namespace Installer {

// Runs the install script on `archive`, which root unpacks only when its bytes have `digest`,
// directly or through the platform's prompt as the target needs. Throws PlimPanel::Failure for a
// non-zero ending, or std::system_error when the script cannot be started.
void runInstallScript(const PlimPanelInstaller& installer, const PlimPanel::Target& target,
                      const std::string& version, const std::filesystem::path& archive,
                      const std::string& digest);

} // namespace Installer
