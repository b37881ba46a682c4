#pragma once

#include "installer/plim_panel_installer.h"

#include <filesystem>
#include <string>
#include <string_view>

// Removing the panel's folder from one extensions folder, with the install's guards: a link is a
// developer's and a folder whose manifest is not the panel's belongs to another extension; both
// are left alone. The folder is first moved into a hidden sibling and only then deleted, so a
// failure never leaves half a panel in place. Nothing else is touched.
namespace Installer {

// The removal script, run as `/bin/bash -c <script> plim-panel <extensions folder>`, with the
// rule for the folders root may work in taken from `installScript`, so that both keep one rule.
// Its exit status: 0 removed; 1 (with a line on standard error) root refused the folder; 3 a
// developer's link; 5 the folder could not be moved aside (nothing changed); 6 not the panel's
// folder; 7 nothing there; 8 removed from its place, but the hidden folder holding it could not be
// deleted in full.
std::string removalScript(std::string_view installScript);

// The install script's function `userCannotChange`, whole; empty when it has none.
std::string_view rootRule(std::string_view installScript);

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

// Runs the removal script with the installer's process runner. Throws std::system_error when
// the script cannot be started.
Removal remove(const PlimPanelInstaller& installer, const std::filesystem::path& extensions);

} // namespace Installer
