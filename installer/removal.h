#pragma once

#include "installer/plim_panel_installer.h"

#include <filesystem>
#include <string>

// Removing the panel's folder from one extensions folder, with the install's guards: a link is a
// developer's and a folder whose manifest is not the panel's belongs to another extension; both
// are left alone. The folder is first moved into a hidden sibling and only then deleted, so a
// failure never leaves half a panel in place. Nothing else is touched.
namespace Installer {

struct Removal
{
    enum class Ending
    {
        removed,
        removedLeavingHiddenFolder,
        developerCopy,
        notOurs,
        nothingThere,
        failed,
    };
    Ending ending = Ending::failed;
    std::string errorText; // the script's standard error, decoded; for a failure

    bool operator==(const Removal&) const = default;
};

// Runs the installer's removal script (installer/scripts/removal.sh) with its process runner and
// tells how it ended. Throws std::system_error when the script cannot be started.
Removal remove(const PlimPanelInstaller& installer, const std::filesystem::path& extensions);

} // namespace Installer
