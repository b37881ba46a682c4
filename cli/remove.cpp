#include "cli/command.h"
#include "installer/exclusive_change.h"
#include "installer/removal.h"
#include "rules/presentation.h"

#include <vector>

namespace Cli {
namespace {

// The sentence naming the hidden folders of earlier runs that a run removed.
std::string clearedText(const std::vector<std::filesystem::path>& cleared)
{
    if (cleared.empty()) {
        return "";
    }
    std::string text = " Removed what earlier runs left behind: ";
    for (std::size_t i = 0; i < cleared.size(); ++i) {
        text += (i == 0 ? "" : ", ") + cleared[i].string();
    }
    return text + ".";
}

} // namespace

RemoveReport remove(const Context& context)
{
    using PlimPanel::Entry;
    using PlimPanel::Plan;
    const auto found = Installer::survey(context.installer, context.folders);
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
        summary.finish(PlimPanel::Outcome::developerCopy,
                       PlimPanel::presentation(Plan::developerCopy(place), "").detail);
        return report;
    };
    const auto notOurs = [&] {
        summary.finish(PlimPanel::Outcome::notOurs, context.notOurs(place, "remove"));
        return report;
    };
    std::vector<std::filesystem::path> cleared;
    const auto nothing = [&] {
        summary.finish(PlimPanel::Outcome::nothingToRemove,
                       "No Plim panel in " + location.extensions.string() + ". Nothing to remove." +
                           clearedText(cleared));
        return report;
    };
    // Root acting for itself is refused first: the survey sees nothing through a link another
    // user may have planted, and "nothing to remove" would hide that.
    const auto refused = [&](const Refusal& refusal) {
        summary.errorText = refusal.text;
        summary.finish(refusal.outcome, refusal.text);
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
    if (!folder && Installer::workFolders(location.extensions).empty()) {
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
    // The removal holds the folder's lock and looks again once it has it.
    const auto result = Installer::removeExclusively(context.installer, location.extensions);
    warnUnlogged(summary, context.installer, result, location.extensions);
    cleared = result.cleared;
    if (result.outcome == Installer::Outcome::anotherInstallRunning) {
        summary.errorText = "another install holds " + location.extensions.string();
        summary.finish(PlimPanel::Outcome::anotherInstallRunning,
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
    case Installer::Outcome::interrupted:
        summary.finish(PlimPanel::Outcome::interrupted,
                       "The removal from " + location.extensions.string() +
                           " was interrupted before it changed anything. Nothing was changed.");
        return report;
    default:
        removal = result.removal.value_or(
            Installer::Removal{Installer::Removal::Ending::failed, "the removal did not finish"});
        if (!result.removal && result.failure) {
            removal.errorText = result.failure->detail();
        }
        break;
    }
    using Ending = Installer::Removal::Ending;
    const auto version = result.previousVersion ? result.previousVersion
                         : folder               ? folder->version
                                                : std::nullopt;
    const auto removed = "Removed the Plim panel " + version.value_or("") + " from " +
                         location.extensions.string() + "." + clearedText(cleared);
    switch (removal.ending) {
    case Ending::removed:
        report.removedVersion = version;
        summary.finish(PlimPanel::Outcome::removed, removed);
        return report;
    case Ending::removedLeavingHiddenFolder:
        report.removedVersion = version;
        report.leftover = true;
        report.leftoverPath = result.leftover;
        summary.errorText = removal.errorText;
        summary.finish(PlimPanel::Outcome::removed,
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
    summary.finish(PlimPanel::Outcome::failed, "Couldn\u2019t remove the Plim panel from " +
                                                   location.extensions.string() + ". Nothing was changed.");
    return report;
}

} // namespace Cli
