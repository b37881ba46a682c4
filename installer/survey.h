#pragma once

#include "rules/loading.h"
#include "rules/plan.h"

#include <filesystem>
#include <optional>
#include <string>

namespace Installer {

// Which extensions folders a survey looks at.
enum class Folders
{
    both,   // as the window sees them
    user,   // the user's own alone
    system, // the system-wide folder alone
};

// One look at the carried panel and the extensions folders, and the plan made from it. A folder
// left out is not looked at: it counts as empty and not writable, so the plan never picks it.
struct Survey
{
    Folders folders = Folders::both;
    std::optional<std::string> carried; // the carried version, when its archive is there
    PlimPanel::Location user;
    PlimPanel::Location system;
    PlimPanel::Plan plan = PlimPanel::Plan::bundleMissing();

    bool looksAtUser() const { return folders != Folders::system; }
    bool looksAtSystem() const { return folders != Folders::user; }
    // The panel's place the plan acts on or reports (PlimPanel::placeActedOn).
    std::optional<std::filesystem::path> placeActedOn() const
    {
        return PlimPanel::placeActedOn(plan, user, system);
    }

    bool operator==(const Survey&) const = default;
};

} // namespace Installer
