#include "cli/command.h"
#include "installer/removal.h"
#include "rules/presentation.h"

#include <exception>

namespace Cli {

RemoveReport remove(const Context& context)
{
    using PlimPanel::Entry;
    using PlimPanel::Plan;
    const auto found = context.installer.survey(context.folders);
    RemoveReport report;
    report.summary = context.summary(found.carried);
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
    if (!location.writable) {
        if (context.folders == Installer::Folders::user) {
            summary.finish(ExitCode::failed, "failed", context.userCannotChange());
            return report;
        }
        summary.finish(ExitCode::needsAdministrator, "needsAdministrator",
                       "Removing the panel from " + location.extensions.string() +
                           " needs an administrator. " + context.sudoHint(location.extensions));
        return report;
    }
    Installer::Removal removal;
    try {
        removal = Installer::remove(context.installer, location.extensions);
    } catch (const std::exception& error) {
        removal = {Installer::Removal::Ending::failed, error.what()};
    }
    using Ending = Installer::Removal::Ending;
    const auto removed = "Removed the Plim panel " + folder->version.value_or("") + " from " +
                         location.extensions.string() + ".";
    switch (removal.ending) {
    case Ending::removed:
        report.removedVersion = folder->version;
        summary.finish(ExitCode::done, "removed", removed);
        return report;
    case Ending::removedLeavingHiddenFolder:
        report.removedVersion = folder->version;
        report.leftover = true;
        summary.errorText = removal.errorText;
        summary.finish(ExitCode::done, "removed",
                       removed + " Some of its files could not be deleted and stay in a hidden folder "
                                 ".co.plim.panel.\u2026 there.");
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
