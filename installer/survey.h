#pragma once

#include "rules/loading.h"
#include "rules/plan.h"
#include "signature/signature.h"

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

// One installed copy checked against its signature, as Adobe's applications check it each time
// they load the panel.
struct CopyHealth
{
    std::filesystem::path place; // the copy's folder
    PlimPanel::Entry entry;      // what the survey found there when it was checked
    Signature::Verdict verdict;

    bool operator==(const CopyHealth&) const = default;
};

// The copies of ours in the user's and the system's folder; absent where there is none, where it
// was not checked, and for a developer's link, which is never judged.
struct Health
{
    std::optional<CopyHealth> user;
    std::optional<CopyHealth> system;

    bool operator==(const Health&) const = default;
};

// One look at the carried panel and the extensions folders, and the plan made from it: the one
// answer the window and the command line read. A folder left out is not looked at: it counts as
// empty and not writable, so the plan never picks it.
struct Survey
{
    Folders folders = Folders::both;
    std::optional<std::string> carried; // the carried version, when its archive is there
    PlimPanel::Location user;
    PlimPanel::Location system;
    // The copy Adobe's applications could load in each folder (a folder of ours, or a link to one).
    std::optional<PlimPanel::InstalledCopy> userCopy;
    std::optional<PlimPanel::InstalledCopy> systemCopy;
    // The verdicts that still hold for the copies as found (withHealth); none until checked.
    Health health;
    // With a damaged copy of ours that the plan acts on repaired by an update.
    PlimPanel::Plan plan = PlimPanel::Plan::bundleMissing();

    bool looksAtUser() const { return folders != Folders::system; }
    bool looksAtSystem() const { return folders != Folders::user; }
    // The location whose copy the plan decides on (PlimPanel::actedOn).
    const PlimPanel::Location& actedOn() const;
    // The panel's place the plan acts on or reports (PlimPanel::placeActedOn).
    std::optional<std::filesystem::path> placeActedOn() const;
    // Whether the copy the plan acts on failed its check: the one meaning of damaged.
    bool damaged() const;
    // The health of the copy the plan acts on, when it was checked.
    const std::optional<CopyHealth>& actedOnHealth() const;

    bool operator==(const Survey&) const = default;
};

// The survey with `health` known: a verdict counts only for the copy it was made on (same place,
// same manifest), and the plan repairs a damaged copy of ours no newer than the carried panel.
Survey withHealth(Survey found, const Health& health);

// Which copy Adobe's applications load of those the survey found: the system folder's or the
// user's (PlimPanel::loadedCopy); nothing when there is none.
std::optional<Folders> loadedFolder(const Survey& found);

} // namespace Installer
