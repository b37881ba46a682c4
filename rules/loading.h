#pragma once

#include "rules/plan.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace PlimPanel {

// A copy of the panel that Adobe's applications could load: a folder, linked or not, whose
// manifest carries bundleID.
struct InstalledCopy
{
    std::filesystem::path place;
    std::optional<std::string> version;           // the manifest's text as read
    std::chrono::nanoseconds manifestModified{0}; // since the epoch

    bool operator==(const InstalledCopy&) const = default;
};

// Which of the copies Adobe's applications load, given in the order they are looked at (the
// system folder's, then the user folder's): the highest version; between equal versions the
// one whose manifest was modified last; then the first. A version that is absent or not valid
// ranks below every valid one. Nothing when there are no copies.
std::optional<std::size_t> loadedCopy(const std::vector<InstalledCopy>& copies);

// The panel's place that the plan acts on or reports: the place of a developer copy or foreign
// folder, the target's place for an install or update, and for an installed copy that is
// current or newer the place it was found (the user folder first). Nothing for a missing panel.
std::optional<std::filesystem::path> placeActedOn(const Plan& plan, const Location& user,
                                                  const Location& system);

} // namespace PlimPanel
