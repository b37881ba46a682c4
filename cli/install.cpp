#include "cli/command.h"
#include "installer/exclusive_change.h"
#include "platform/user.h"
#include "rules/failure.h"
#include "rules/health.h"
#include "rules/identity.h"
#include "rules/outcome.h"
#include "rules/overloaded.h"
#include "rules/presentation.h"

#include <chrono>
#include <exception>

namespace Cli {
namespace {

using PlimPanel::Entry;
using PlimPanel::Outcome;
using PlimPanel::Plan;

std::optional<std::string> versionAt(const PlimPanelInstaller& installer,
                                     const std::filesystem::path& extensions)
{
    const auto location = Installer::location(installer, extensions);
    if (const auto* folder = std::get_if<Entry::Folder>(&location.entry.value)) {
        return folder->version.value_or("");
    }
    return std::nullopt;
}

void failed(InstallReport& report, const PlimPanel::Failure& failure, const Context& context,
            const PlimPanel::Target& target, const std::optional<std::string>& previous, bool hadCopy,
            const std::optional<std::filesystem::path>& leftover)
{
    auto& summary = report.summary;
    const auto outcome = failure.outcome();
    std::string text = PlimPanel::message(failure);
    if (!failure.detail().empty()) {
        summary.errorText = failure.detail();
    }
    const auto again = context.machine.program + " install" +
                       (context.options.userGiven ? " --user " + context.options.user : std::string());
    const auto sudo = Platform::actsAsRoot() || target.needsAdministrator ? "sudo " : "";
    switch (outcome) {
    case Outcome::notOurs:
        text = context.notOurs(PlimPanel::panelPlace(target.extensions), "install");
        break;
    case Outcome::noSpace:
        text = "There isn\u2019t enough free space in " + target.extensions.string() +
               " to unpack the panel. Nothing was changed. Free some space there, then run " + sudo + again +
               " again.";
        break;
    case Outcome::readOnly:
        text = "Installing into " + target.extensions.string() +
               " is not possible: it is on a read-only volume. Nothing was changed. Mount the volume "
               "read-write, then run " +
               sudo + again + " again.";
        break;
    case Outcome::interrupted:
        text = "The install into " + target.extensions.string() +
               " was interrupted before it changed anything. Nothing was changed; run " + sudo + again +
               " again.";
        break;
    default:
        break;
    }
    if (outcome == Outcome::swapFailed && hadCopy) {
        const bool back = versionAt(context.installer, target.extensions) == previous.value_or("");
        report.oldCopyInPlace = back;
        if (back) {
            text += " The old copy is back in place.";
        } else if (leftover) {
            text += " The old copy is kept in the hidden folder " + leftover->string() + ".";
        }
    }
    summary.finish(outcome, text);
}

// Why an install puts the carried panel over the copy there.
enum class Over
{
    plan,    // the plan's install or update
    damaged, // a copy that fails its signature check: repaired
    forced,  // --force over a healthy copy that is current or newer
};

// --dry-run: what the install would do, said once its refusals and the archive's signature are
// known, with nothing changed and no lock taken.
void wouldCarry(InstallReport& report, const std::string& carried, const PlimPanel::Target& target,
                const std::optional<std::string>& previous, Over over)
{
    auto& summary = report.summary;
    const auto in = " in " + target.extensions.string() + ". Nothing was changed (--dry-run).";
    if (!report.signature || !Signature::isValid(*report.signature)) {
        summary.finish(ExitCode::damagedArchive, "damagedArchive",
                       PlimPanel::message(PlimPanel::Failure::badBundle()));
        return;
    }
    report.previousVersion = previous;
    report.installedVersion = carried;
    // The same decision as the install's own (PlimPanel::installEnding), in the conditional.
    switch (PlimPanel::installEnding(previous, carried, over == Over::damaged)) {
    case Outcome::installed:
        summary.finish(ExitCode::done, "wouldInstall", "Would install the Plim panel " + carried + in);
        return;
    case Outcome::downgraded:
        summary.finish(ExitCode::done, "wouldDowngrade",
                       "Would replace the Plim panel " + previous.value_or("") + " with " + carried + in);
        return;
    case Outcome::repaired:
        summary.finish(ExitCode::done, "wouldRepair",
                       "Would put the Plim panel " + carried +
                           " in again over the copy that fails its "
                           "signature check" +
                           in);
        return;
    case Outcome::reinstalled:
        summary.finish(ExitCode::done, "wouldReinstall",
                       "Would put the Plim panel " + carried + " in again" + in);
        return;
    default:
        summary.finish(ExitCode::done, "wouldUpdate",
                       "Would update the Plim panel from " + previous.value_or("") + " to " + carried + in);
        return;
    }
}

// Installs, updates or puts in again the carried panel at the target, one installer at a time in
// the folder.
void carry(InstallReport& report, const Context& context, const std::string& carried,
           const PlimPanel::Target& target, const std::optional<std::string>& previous, bool hadCopy,
           Over over = Over::plan)
{
    const auto& installer = context.installer;
    auto& summary = report.summary;
    if (const auto refusal = context.refusal(target, "install")) {
        summary.errorText = refusal->text;
        summary.finish(refusal->outcome, refusal->text);
        return;
    }
    // Only an archive whose signature holds is installed, as from the window.
    const auto verified = installer.verifyBundledZXP();
    report.signature = verified.verdict;
    if (context.options.dryRun) {
        wouldCarry(report, carried, target, previous, over);
        return;
    }
    // Over a damaged copy: the same version again; forced: whatever is there, even a higher one.
    const auto result = Installer::installExclusively(installer, target, carried, verified,
                                                      over == Over::damaged, context.options.force);
    warnUnlogged(summary, installer, result, target.extensions);
    const auto now = result.newVersion;
    switch (result.outcome) {
    case Outcome::installed:
    case Outcome::updated:
    case Outcome::repaired:
    case Outcome::reinstalled:
    case Outcome::downgraded:
        break;
    case Outcome::upToDate:
        report.previousVersion = result.previousVersion ? result.previousVersion : now;
        report.installedVersion = now;
        summary.finish(Outcome::upToDate, "The Plim panel " + now.value_or(carried) + " is already in " +
                                              target.extensions.string() + ".");
        return;
    case Outcome::newerInstalled:
        report.previousVersion = result.previousVersion ? result.previousVersion : now;
        report.installedVersion = now;
        summary.finish(Outcome::newerInstalled, "A newer Plim panel, " + now.value_or("") +
                                                    ", is already in " + target.extensions.string() + ".");
        return;
    case Outcome::anotherInstallRunning:
        summary.errorText = "another install holds " + target.extensions.string();
        summary.finish(Outcome::anotherInstallRunning,
                       "Another install is running in " + target.extensions.string() +
                           ". Nothing was changed; run it again once that one has finished.");
        return;
    default:
        failed(report, result.failure.value_or(PlimPanel::Failure::other("the install did not finish")),
               context, target, result.previousVersion.value_or(previous.value_or("")),
               result.previousVersion.has_value() || hadCopy, result.leftover);
        return;
    }
    report.installedVersion = now;
    const auto shown = now.value_or(carried);
    const auto before = result.previousVersion ? result.previousVersion : previous;
    const auto in = " in " + target.extensions.string();
    // The words follow the outcome the run decided, which the log records too.
    switch (result.outcome) {
    case Outcome::installed:
        summary.finish(Outcome::installed, "Installed the Plim panel " + shown + in + ".");
        return;
    case Outcome::downgraded:
        report.previousVersion = before;
        summary.finish(Outcome::downgraded,
                       "Replaced the Plim panel " + before.value_or("") + " with " + shown + in + ".");
        return;
    case Outcome::repaired:
        report.previousVersion = before;
        summary.finish(Outcome::repaired, "Repaired the Plim panel" + in + ": put in " + shown +
                                              " again over the copy that failed its signature check.");
        return;
    case Outcome::reinstalled:
        report.previousVersion = before;
        summary.finish(Outcome::reinstalled, "Put the Plim panel " + shown + in + " again.");
        return;
    default:
        report.previousVersion = before;
        summary.finish(Outcome::updated,
                       "Updated the Plim panel from " + before.value_or("") + " to " + shown + in + ".");
        return;
    }
}

} // namespace

InstallReport install(const Context& context)
{
    // Every file of the copy the plan acts on is checked: Adobe's applications do not show a copy
    // that fails, so an install puts the carried version in again over it.
    const auto found = context.survey();
    const bool damaged = found.damaged();
    const auto& plan = found.plan;
    InstallReport report;
    report.summary = context.summary(found.carried);
    report.force = context.options.force;
    report.dryRun = context.options.dryRun;
    auto& summary = report.summary;
    const auto detail = PlimPanel::presentation(plan, found.carried.value_or("")).detail;
    if (const auto place = found.placeActedOn()) {
        report.place = *place;
        report.extensions = place->parent_path();
    }
    // The folder the keys name, said in the message too.
    const auto inFolder = [&] {
        return report.extensions ? " (in " + report.extensions->string() + ")" : std::string();
    };
    // The copy that is current or newer, put in again when forced or when it fails its check.
    const auto again = [&](const std::string& installed) {
        const auto& acted = found.actedOn();
        report.previousVersion = installed;
        carry(report, context, found.carried.value_or(""), {acted.extensions, !acted.writable}, installed,
              true, damaged ? Over::damaged : Over::forced);
    };
    // Nothing to do: the copy there stays, and the report still says what it is and what the
    // carried archive's signature is, as an install that acted would.
    const auto nothingToDo = [&](const std::string& installed) {
        report.previousVersion = installed;
        report.installedVersion = installed;
        if (context.installer.verifier) {
            report.signature = context.installer.verifyBundledZXP().verdict;
        }
    };
    std::visit(PlimPanel::Overloaded{
                   [&](const Plan::BundleMissing&) { summary.finish(Outcome::bundleMissing, detail); },
                   [&](const Plan::DeveloperCopy&) { summary.finish(Outcome::developerCopy, detail); },
                   [&](const Plan::NotOurs& notOurs) {
                       summary.finish(Outcome::notOurs, context.notOurs(notOurs.place, "install"));
                   },
                   [&](const Plan::Current& current) {
                       if (context.options.force) {
                           again(current.version);
                           return;
                       }
                       nothingToDo(current.version);
                       summary.finish(Outcome::upToDate, detail + inFolder());
                   },
                   [&](const Plan::Newer& newer) {
                       if (context.options.force) {
                           again(newer.installed);
                           return;
                       }
                       nothingToDo(newer.installed);
                       summary.finish(Outcome::newerInstalled, detail + inFolder());
                   },
                   [&](const Plan::Install& install) {
                       carry(report, context, found.carried.value_or(""), install.target, std::nullopt,
                             false);
                   },
                   [&](const Plan::Update& update) {
                       report.previousVersion = update.installed;
                       carry(report, context, found.carried.value_or(""), update.target, update.installed,
                             true, damaged ? Over::damaged : Over::plan);
                   },
               },
               plan.value);
    return report;
}

} // namespace Cli
