#include "cli/command.h"
#include "installer/exclusive_change.h"
#include "installer/removal.h"
#include "rules/presentation.h"

#include <algorithm>
#include <vector>

namespace Cli {
namespace {

// The hidden work folders in an extensions folder, sorted.
std::vector<std::filesystem::path> hiddenFolders(const std::filesystem::path& extensions)
{
    std::vector<std::filesystem::path> found;
    std::error_code error;
    for (std::filesystem::directory_iterator it(extensions, error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().filename().string().starts_with(".co.plim.panel.")) {
            found.push_back(it->path());
        }
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace

RemoveReport remove(const Context& context)
{
    using PlimPanel::Entry;
    using PlimPanel::Plan;
    const auto found = context.installer.survey(context.folders);
    RemoveReport report;
    report.summary = context.summary(found.carried);
    report.dryRun = context.options.dryRun;
    auto& summary = report.summary;
    // An ordinary user removes the copy the window would look at first: their own, else the
    // system folder's.
    auto location = context.folders == Installer::Folders::system ? found.system : found.user;
    if (context.folders == Installer::Folders::both &&
        std::holds_alternative<Entry::Missing>(location.entry.value)) {
        location = found.system;
    }
    const auto place = PlimPanel::panelPlace(location.extensions);
    report.extensions = location.extensions;
    report.place = place;

    const auto developerCopy = [&] {
        summary.finish(ExitCode::developerCopyLeft, "developerCopy",
                       PlimPanel::presentation(Plan::developerCopy(place), "").detail);
        return report;
    };
    const auto notOurs = [&] {
        summary.finish(ExitCode::notOursLeft, "notOurs",
                       PlimPanel::presentation(Plan::notOurs(place), "").detail);
        return report;
    };
    const auto nothing = [&] {
        summary.finish(ExitCode::done, "nothingToRemove",
                       "No Plim panel in " + location.extensions.string() + ". Nothing to remove.");
        return report;
    };
    // Root acting for itself is refused first: the survey sees nothing through a link another
    // user may have planted, and "nothing to remove" would hide that.
    const auto refused = [&](const Refusal& refusal) {
        summary.errorText = refusal.text;
        summary.finish(refusal.code, refusal.outcome, refusal.text);
        return report;
    };
    if (const auto refusal = context.rootRefusal(location.extensions)) {
        return refused(*refusal);
    }
    const auto* folder = std::get_if<Entry::Folder>(&location.entry.value);
    if (std::holds_alternative<Entry::Symlink>(location.entry.value)) {
        return developerCopy();
    }
    if (std::holds_alternative<Entry::Other>(location.entry.value)) {
        return notOurs();
    }
    if (!folder) {
        return nothing();
    }
    // Root in any folder, and everyone where they cannot write, may be refused before the lock.
    if (const auto refusal = context.refusal({location.extensions, !location.writable}, "remove")) {
        return refused(*refusal);
    }
    if (context.options.dryRun) {
        report.removedVersion = folder->version;
        summary.finish(ExitCode::done, "wouldRemove",
                       "Would remove the Plim panel " + folder->version.value_or("") + " from " +
                           location.extensions.string() + ". Nothing was changed (--dry-run).");
        return report;
    }
    // The removal holds the folder's lock and looks again once it has it. Whatever hidden folder
    // appears meanwhile is the one this removal could not delete in full.
    const auto hiddenBefore = hiddenFolders(location.extensions);
    const auto result = Installer::removeExclusively(context.installer, location.extensions);
    if (result.outcome == Installer::Outcome::anotherInstallRunning) {
        summary.errorText = "another install holds " + location.extensions.string();
        summary.finish(ExitCode::anotherInstallRunning, "anotherInstallRunning",
                       "Another install is running in " + location.extensions.string() +
                           ". Nothing was changed; run it again once that one has finished.");
        return report;
    }
    Installer::Removal removal;
    switch (result.outcome) {
    case Installer::Outcome::developerCopy:
        return developerCopy();
    case Installer::Outcome::notOurs:
        return notOurs();
    case Installer::Outcome::nothingToRemove:
        return nothing();
    default:
        removal = result.removal.value_or(
            Installer::Removal{Installer::Removal::Ending::failed, "the removal did not finish"});
        if (!result.removal && result.failure) {
            if (const auto* other = std::get_if<PlimPanel::Failure::Other>(&result.failure->value())) {
                removal.errorText = other->detail;
            }
        }
        break;
    }
    using Ending = Installer::Removal::Ending;
    const auto version = result.previousVersion ? result.previousVersion : folder->version;
    const auto removed =
        "Removed the Plim panel " + version.value_or("") + " from " + location.extensions.string() + ".";
    switch (removal.ending) {
    case Ending::removed:
        report.removedVersion = version;
        summary.finish(ExitCode::done, "removed", removed);
        return report;
    case Ending::removedLeavingHiddenFolder:
        report.removedVersion = version;
        report.leftover = true;
        for (const auto& hidden : hiddenFolders(location.extensions)) {
            if (std::find(hiddenBefore.begin(), hiddenBefore.end(), hidden) == hiddenBefore.end()) {
                report.leftoverPath = hidden;
                break;
            }
        }
        summary.errorText = removal.errorText;
        summary.finish(ExitCode::done, "removed",
                       removed + " Some of its files could not be deleted and stay in the hidden folder " +
                           (report.leftoverPath ? report.leftoverPath->string()
                                                : std::string(".co.plim.panel.\u2026 there")) +
                           ".");
        return report;
    case Ending::developerCopy:
        return developerCopy();
    case Ending::notOurs:
        return notOurs();
    case Ending::nothingThere:
        return nothing();
    case Ending::failed:
        break;
    }
    summary.errorText = removal.errorText;
    summary.finish(ExitCode::failed, "failed",
                   "Couldn\u2019t remove the Plim panel from " + location.extensions.string() +
                       ". Nothing was changed.");
    return report;
}

} // namespace Cli
