#pragma once

#include "rules/compatibility.h"

#include <filesystem>
#include <vector>

namespace Installer {

// The applications folders a user's Adobe applications are installed in: the system's, then the
// user's own.
std::vector<std::filesystem::path> applicationsFolders(const std::filesystem::path& systemApplications,
                                                       const std::filesystem::path& home);

// Every installed Premiere Pro, After Effects, Illustrator and Photoshop in `folders`, each year
// side by side, in the folders' order and then by place. A bundle Adobe's folder names as one of
// them whose Info.plist cannot be read is listed with its problem and no host.
std::vector<PlimPanel::HostApplication> hostApplications(const std::vector<std::filesystem::path>& folders);

} // namespace Installer
