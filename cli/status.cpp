#include "cli/command.h"
#include "installer/change_log.h"
#include "rules/loading.h"
#include "rules/presentation.h"

#include <utility>
#include <vector>

namespace Cli {
namespace {

FolderReport folderReport(const Context& context, const PlimPanel::Location& location, FolderScope scope,
                          std::optional<PlimPanel::InstalledCopy>& copy)
{
    FolderReport folder;
    folder.scope = scope;
    folder.extensions = location.extensions;
    folder.place = PlimPanel::panelPlace(location.extensions);
    folder.entry = location.entry;
    folder.writable = location.writable;
    if (scope == FolderScope::system) {
        folder.refusal = rootRefuses(location.extensions);
    }
    folder.lastChange = Installer::lastChange(context.installer, location.extensions);
    copy = context.installer.installedCopy(location);
    if (copy) {
        folder.version = copy->version;
        if (const auto checked = context.machine.verify(folder.place)) {
            folder.signature = checked->verdict;
        }
    }
    return folder;
}

std::string scopeName(FolderScope scope)
{
    return scope == FolderScope::user ? "user" : "system";
}

} // namespace

StatusReport status(const Context& context)
{
    const auto found = context.installer.survey(context.folders);
    StatusReport report;
    report.summary = context.summary(found.carried);
    report.plan = found.plan;
    report.status = PlimPanel::status(found.plan);
    report.detail = PlimPanel::presentation(found.plan, found.carried.value_or("")).detail;
    // The command line never asks for a password: it says 77 and what to run instead.
    if (const auto at = report.detail.find(PlimPanel::administratorSentence); at != std::string::npos) {
        report.detail.erase(at, PlimPanel::administratorSentence.size());
    }

    std::optional<PlimPanel::InstalledCopy> userCopy;
    std::optional<PlimPanel::InstalledCopy> systemCopy;
    if (found.looksAtUser()) {
        report.folders.push_back(folderReport(context, found.user, FolderScope::user, userCopy));
    }
    if (found.looksAtSystem()) {
        report.folders.push_back(folderReport(context, found.system, FolderScope::system, systemCopy));
    }
    // Adobe's applications look at the system folder first, then the user's.
    std::vector<PlimPanel::InstalledCopy> copies;
    std::vector<FolderScope> copyScopes;
    for (const auto& [copy, scope] :
         {std::pair{&systemCopy, FolderScope::system}, std::pair{&userCopy, FolderScope::user}}) {
        if (*copy) {
            copies.push_back(**copy);
            copyScopes.push_back(scope);
        }
    }
    if (const auto loaded = PlimPanel::loadedCopy(copies)) {
        const auto& copy = copies[*loaded];
        report.loads = LoadedCopy{copyScopes[*loaded], copy.place, copy.version};
        if (const auto actedOn = found.placeActedOn()) {
            const bool same = *actedOn == copy.place;
            report.loadsActedOnCopy = same;
            if (!same) {
                report.loadNote = "Adobe\u2019s applications load the copy in the " +
                                  scopeName(copyScopes[*loaded]) + " folder (version " +
                                  copy.version.value_or("unknown") +
                                  "), not the one this installer acts on at " + actedOn->string() + ".";
            }
        }
    }
    const bool wouldChange = found.plan.target().has_value();
    const int code = context.options.check && wouldChange ? ExitCode::wouldChange : ExitCode::done;
    report.summary.finish(code, planName(found.plan), PlimPanel::status(found.plan));
    return report;
}

} // namespace Cli
