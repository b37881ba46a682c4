#pragma once

#include "installer/exclusive_change.h"
#include "installer/plim_panel_installer.h"
#include "rules/plan.h"

#include <string>

// The install without the signature, for tests that are about the script or the lock rather than
// the signature: only the install script's own checks of the archive, against the digest of the
// archive as it is read here.
namespace PlimTest {

// As PlimPanelInstaller::install, less the signature: throws badBundle when the carried archive is
// missing or unreadable, PlimPanel::Failure for the script's failures.
void installUnsigned(const PlimPanelInstaller& installer, const PlimPanel::Target& target,
                     const std::string& version);

// As Installer::installExclusively, with installUnsigned for the work. Never throws.
Installer::ChangeResult installExclusivelyUnsigned(const PlimPanelInstaller& installer,
                                                   const PlimPanel::Target& target,
                                                   const std::string& version, bool repair = false,
                                                   bool downgrade = false);

} // namespace PlimTest
