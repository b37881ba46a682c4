#pragma once

#include "installer/plim_panel_installer.h"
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
// empty and not writable, so the plan never picks it. So does a folder root's walk refused: no
// copy in it is read or checked.
struct Survey
{
    Folders folders = Folders::both;
    std::optional<std::string> carried; // the carried version, when its archive is there
    PlimPanel::Location user;
    PlimPanel::Location system;
    // The copy Adobe's applications could load in each folder (a folder of ours, or a link to one).
    std::optional<PlimPanel::InstalledCopy> userCopy;
    std::optional<PlimPanel::InstalledCopy> systemCopy;
    // Root's walk refused the folder (platform/folder_walk.h): nothing below it was read, so its
    // entry says missing without meaning that the panel is not there.
    bool userRefused = false;
    bool systemRefused = false;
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

// What the survey finds in one extensions folder.
struct Looked
{
    PlimPanel::Location location;
    // The copy Adobe's applications could load there: the panel's folder, or a linked folder
    // whose manifest (read no further than PlimPanelInstaller::manifestLimit) names the panel.
    std::optional<PlimPanel::InstalledCopy> copy;
    // Root's walk refused the folder: `location` is empty and not writable, `copy` absent.
    bool refused = false;
};

// Looks at one extensions folder. As root it reads only through the folder its walk opened
// (platform/folder_walk.h, platform/folder_reader.h): the panel's entry, a link's text, the
// manifest and its time are read relative to it with no link followed below it; a linked copy
// is read only where the same walk reaches the link's destination; a refused folder is not read
// at all. Anyone else reads by path through the installer's file manager, links followed as a
// user's applications follow them. Never throws.
Looked look(const PlimPanelInstaller& installer, const std::filesystem::path& extensions);

// What look finds, without the copy.
PlimPanel::Location location(const PlimPanelInstaller& installer, const std::filesystem::path& extensions);

// The copy Adobe's applications could load at a surveyed location; as root only the one look
// finds there now, and only while the location is still as surveyed.
std::optional<PlimPanel::InstalledCopy> installedCopy(const PlimPanelInstaller& installer,
                                                      const PlimPanel::Location& location);

// Whether the current user can put the panel at `entry` in `extensions` (replacing what is there
// when `present`): by the file manager's answers for the folder, the entry and its CSXS folder,
// or for a missing folder the nearest existing folder above it, which the install would make it in.
bool writable(const PlimPanelInstaller& installer, const std::filesystem::path& extensions,
              const std::filesystem::path& entry, bool present);

// The survey, before any copy's health is known (withHealth adds it), and its plan. Never throws.
Survey survey(const PlimPanelInstaller& installer, Folders folders = Folders::both);
PlimPanel::Plan plan(const PlimPanelInstaller& installer);

// The survey with `health` known: a verdict counts only for the copy it was made on (same place,
// same manifest) in a folder that was read, and the plan repairs a damaged copy of ours no newer than the
// carried panel.
Survey withHealth(Survey found, const Health& health);

// Which copy Adobe's applications load of those the survey found: the system folder's or the
// user's (PlimPanel::loadedCopy); nothing when there is none.
std::optional<Folders> loadedFolder(const Survey& found);

} // namespace Installer
