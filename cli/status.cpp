#include "cli/command.h"
#include "installer/change_log.h"
#include "installer/signature_verifier.h"
#include "rules/identity.h"
#include "rules/loading.h"
#include "rules/presentation.h"

#include <utility>
#include <variant>
#include <vector>

namespace Cli {
namespace {

FolderReport folderReport(const Context& context, const PlimPanel::Location& location, FolderScope scope,
                          const std::optional<Installer::CopyHealth>& health,
                          const std::optional<PlimPanel::InstalledCopy>& copy, bool refused)
{
    FolderReport folder;
    folder.scope = scope;
    folder.extensions = location.extensions;
    folder.place = PlimPanel::panelPlace(location.extensions);
    folder.entry = location.entry;
    folder.writable = location.writable;
    folder.unread = refused;
    if (scope == FolderScope::system || refused) {
        folder.refusal = rootRefuses(location.extensions);
    }
    // Refused by the survey's walk, but no longer when asked why: the folder changed meanwhile.
    if (refused && !folder.refusal) {
        folder.refusal = "Root did not look in " + location.extensions.string() +
                         ": another user could change the folder or the way to it while it was looked at. "
                         "Nothing was changed. Run this again.";
    }
    // A folder every install refuses is not one an install can write.
    if (folder.refusal) {
        folder.writable = false;
    }
    folder.lastChange = Installer::lastChange(context.installer, location.extensions);
    // Nothing below a refused folder is read, its names neither.
    if (!refused) {
        folder.leftovers = Installer::workFolders(location.extensions);
    }
    if (copy) {
        folder.version = copy->version;
        if (health) {
            // A folder of ours: checked once, for its health.
            folder.signature = health->verdict;
            folder.health = health->verdict;
        }
        // A developer's link is never judged, nor its signature told: Adobe's applications load it
        // unchecked.
    }
    return folder;
}

std::string scopeName(FolderScope scope)
{
    return scope == FolderScope::user ? "user" : "system";
}

} // namespace

std::string fixFor(const Context& context, FolderScope scope, const std::optional<std::string>& copyVersion,
                   const std::optional<std::string>& carried)
{
    if (!carried) {
        return "reinstalling it with an installer that carries the panel repairs it";
    }
    const auto installed = copyVersion ? PlimPanel::Version::parse(*copyVersion) : std::nullopt;
    const auto ours = PlimPanel::Version::parse(*carried);
    const bool newer = installed && ours && *installed > *ours;
    std::string command;
    if (scope == FolderScope::system) {
        command = "sudo " + context.machine.program + " install --system";
    } else if (!context.options.user.empty()) {
        command = "sudo " + context.machine.program + " install --user " + context.options.user;
    } else {
        command = context.machine.program + " install";
    }
    if (newer) {
        return "`" + command + " --force` replaces it with the carried " + *carried;
    }
    return "`" + command + "` repairs it";
}

namespace {

// What `status --check` answers: 1 when the same invocation's `install` would change something
// (as an ordinary user, perhaps with sudo); 2 when it would refuse, or when the panel will not
// appear and it changes nothing, so that a check run before each install does not loop for ever;
// 0 otherwise.
void judgeCheck(StatusReport& report, const Context& context, const PlimPanel::Plan& plan)
{
    if (const auto target = plan.target()) {
        const auto refused = context.refusal(*target, "install");
        if (!refused || refused->outcome == PlimPanel::Outcome::needsAdministrator) {
            report.check = ExitCode::wouldChange;
            return;
        }
        report.check = ExitCode::installCannotFix;
        report.checkReason = refused->text;
        return;
    }
    if (report.willAppear == false) {
        report.check = ExitCode::installCannotFix;
        report.checkReason = report.loadNote.value_or("The panel will not appear.");
        return;
    }
    if (report.loads) {
        report.check = ExitCode::done;
        return;
    }
    if (const auto* other = std::get_if<PlimPanel::Plan::NotOurs>(&plan.value)) {
        report.check = ExitCode::installCannotFix;
        report.checkReason = "Another extension\u2019s folder is at " + other->place.string() +
                             ", and no install replaces it: whoever put it there must move it first.";
        return;
    }
    if (std::holds_alternative<PlimPanel::Plan::BundleMissing>(plan.value)) {
        report.check = ExitCode::installCannotFix;
        report.checkReason = report.detail;
        return;
    }
    report.check = ExitCode::done;
}

} // namespace

StatusReport status(const Context& context)
{
    const auto found = context.survey();
    const auto& plan = found.plan;
    const auto& health = found.health;
    StatusReport report;
    report.summary = context.summary(found.carried);
    report.plan = plan;
    report.status = PlimPanel::status(plan);
    report.detail = PlimPanel::presentation(plan, found.carried.value_or("")).detail;
    report.wouldRepair = found.damaged() && plan.target().has_value();
    // A plan to install into a folder root's walk refused rests on nothing read there: it does not
    // say the panel is missing.
    const auto target = plan.target();
    const bool actsOnUnread =
        target && ((found.userRefused && target->extensions == found.user.extensions) ||
                   (found.systemRefused && target->extensions == found.system.extensions));
    if (actsOnUnread) {
        report.status = "Not looked at";
        report.detail = "Root read nothing in " + target->extensions.string() +
                        ": another user can change it or the way to it (its refusal says how).";
    }
    // The command line never asks for a password: it says 77 and what to run instead.
    if (const auto at = report.detail.find(PlimPanel::administratorSentence); at != std::string::npos) {
        report.detail.erase(at, PlimPanel::administratorSentence.size());
    }

    if (found.looksAtUser()) {
        report.folders.push_back(folderReport(context, found.user, FolderScope::user, health.user,
                                              found.userCopy, found.userRefused));
    }
    if (found.looksAtSystem()) {
        report.folders.push_back(folderReport(context, found.system, FolderScope::system, health.system,
                                              found.systemCopy, found.systemRefused));
    }
    if (const auto loaded = Installer::loadedFolder(found)) {
        const auto scope = *loaded == Installer::Folders::user ? FolderScope::user : FolderScope::system;
        const auto& copy = scope == FolderScope::user ? *found.userCopy : *found.systemCopy;
        report.loads = LoadedCopy{scope, copy.place, copy.version};
        std::vector<std::string> notes;
        if (const auto actedOn = found.placeActedOn()) {
            const bool same = *actedOn == copy.place;
            report.loadsActedOnCopy = same;
            if (!same) {
                notes.push_back("Adobe\u2019s applications load the copy in the " + scopeName(scope) +
                                " folder (version " + copy.version.value_or("unknown") +
                                "), not the one this installer acts on at " + actedOn->string() + ".");
            }
        }
        // They check the copy they pick each time they load it, and do not fall back to another
        // copy of the panel when it fails.
        const auto& checked = scope == FolderScope::user ? health.user : health.system;
        if (checked && checked->place == copy.place) {
            report.willAppear = Signature::isValid(checked->verdict);
            if (!*report.willAppear) {
                notes.push_back(
                    "The panel will not appear: the copy Adobe\u2019s applications load, in the " +
                    scopeName(scope) + " folder at " + copy.place.string() + ", fails its signature check (" +
                    Installer::describeCopy(checked->verdict) +
                    ") and they do not fall back to another copy; " +
                    fixFor(context, scope, copy.version, found.carried) + ".");
            }
        }
        if (!notes.empty()) {
            std::string note;
            for (const auto& sentence : notes) {
                note += (note.empty() ? "" : " ") + sentence;
            }
            report.loadNote = note;
        }
    }
    report.hosts = hostReports(context, panelNeeds(context, report.loads));
    judgeCheck(report, context, plan);
    report.summary.finish(context.options.check ? report.check : int(ExitCode::done), planName(plan),
                          report.status);
    return report;
}

} // namespace Cli
