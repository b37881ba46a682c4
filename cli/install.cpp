#include "cli/command.h"
#include "installer/exclusive_change.h"
#include "rules/failure.h"
#include "rules/overloaded.h"
#include "rules/presentation.h"

#include <chrono>
#include <exception>

namespace Cli {
namespace {

using PlimPanel::Entry;
using PlimPanel::Plan;

std::optional<std::string> versionAt(const PlimPanelInstaller& installer,
                                     const std::filesystem::path& extensions)
{
    const auto location = installer.location(extensions);
    if (const auto* folder = std::get_if<Entry::Folder>(&location.entry.value)) {
        return folder->version.value_or("");
    }
    return std::nullopt;
}

void failed(InstallReport& report, const PlimPanel::Failure& failure, const PlimPanelInstaller& installer,
            const PlimPanel::Target& target, const std::optional<std::string>& previous, bool hadCopy)
{
    auto& summary = report.summary;
    const auto text = PlimPanel::message(failure);
    std::visit(PlimPanel::Overloaded{
                   [&](const PlimPanel::Failure::Other& other) {
                       summary.errorText = other.detail;
                       summary.finish(ExitCode::failed, "failed", text);
                   },
                   [&](const PlimPanel::Failure::Cancelled&) {
                       summary.finish(ExitCode::failed, "cancelled", text);
                   },
                   [&](const PlimPanel::Failure::DeveloperCopy&) {
                       summary.finish(ExitCode::developerCopyLeft, "developerCopy", text);
                   },
                   [&](const PlimPanel::Failure::BadBundle&) {
                       summary.finish(ExitCode::damagedArchive, "damagedArchive", text);
                   },
                   [&](const PlimPanel::Failure::SwapFailed&) {
                       std::string more;
                       if (hadCopy) {
                           const bool back = versionAt(installer, target.extensions) == previous.value_or("");
                           report.oldCopyInPlace = back;
                           more = back
                                      ? " The old copy is back in place."
                                      : " The old copy is kept in a hidden folder .co.plim.panel.\u2026 in " +
                                            target.extensions.string() + ".";
                       }
                       summary.finish(ExitCode::swapFailed, "swapFailed", text + more);
                   },
                   [&](const PlimPanel::Failure::NotOurs&) {
                       summary.finish(ExitCode::notOursLeft, "notOurs", text);
                   },
               },
               failure.value());
}

// Installs or updates the carried panel at the plan's target, holding the folder's lock: a run
// that waited for another one looks again and reports what is true now.
void carry(InstallReport& report, const Context& context, const std::string& carried,
           const PlimPanel::Target& target, const std::optional<std::string>& previous, bool hadCopy)
{
    const auto& installer = context.installer;
    auto& summary = report.summary;
    if (const auto refusal = context.refusal(target, "install")) {
        summary.errorText = refusal->text;
        summary.finish(refusal->code, refusal->outcome, refusal->text);
        return;
    }
    // Only an archive whose signature holds is installed, as from the window.
    const auto verified = installer.verifyBundledZXP();
    report.signature = verified.verdict;
    const auto result = Installer::installExclusively(installer, target, carried, verified);
    using Installer::Outcome;
    const auto now = result.newVersion;
    switch (result.outcome) {
    case Outcome::installed:
    case Outcome::updated:
    case Outcome::repaired:
        break;
    case Outcome::upToDate:
        report.installedVersion = now;
        summary.finish(ExitCode::done, "upToDate",
                       "The Plim panel " + now.value_or(carried) + " is already in " +
                           target.extensions.string() + ".");
        return;
    case Outcome::newerInstalled:
        report.installedVersion = now;
        summary.finish(ExitCode::done, "newerInstalled",
                       "A newer Plim panel, " + now.value_or("") + ", is already in " +
                           target.extensions.string() + ".");
        return;
    case Outcome::anotherInstallRunning:
        summary.errorText = "another install holds " + target.extensions.string();
        summary.finish(ExitCode::anotherInstallRunning, "anotherInstallRunning",
                       "Another install is running in " + target.extensions.string() +
                           ". Nothing was changed; run it again once that one has finished.");
        return;
    default:
        failed(report, result.failure.value_or(PlimPanel::Failure::other("the install did not finish")),
               installer, target, result.previousVersion.value_or(previous.value_or("")),
               result.previousVersion.has_value() || hadCopy);
        return;
    }
    report.installedVersion = now;
    const auto shown = now.value_or(carried);
    if (result.outcome != Outcome::installed) {
        const auto before = result.previousVersion ? result.previousVersion : previous;
        report.previousVersion = before;
        summary.finish(ExitCode::done, "updated",
                       "Updated the Plim panel from " + before.value_or("an unknown version") + " to " +
                           shown + " in " + target.extensions.string() + ".");
        return;
    }
    summary.finish(ExitCode::done, "installed",
                   "Installed the Plim panel " + shown + " in " + target.extensions.string() + ".");
}

} // namespace

InstallReport install(const Context& context)
{
    const auto found = context.installer.survey(context.folders);
    InstallReport report;
    report.summary = context.summary(found.carried);
    auto& summary = report.summary;
    const auto detail = PlimPanel::presentation(found.plan, found.carried.value_or("")).detail;
    if (const auto place = found.placeActedOn()) {
        report.place = *place;
        report.extensions = place->parent_path();
    }
    // The folder the keys name, said in the message too.
    const auto inFolder = [&] {
        return report.extensions ? " (in " + report.extensions->string() + ")" : std::string();
    };
    std::visit(
        PlimPanel::Overloaded{
            [&](const Plan::BundleMissing&) {
                summary.finish(ExitCode::damagedArchive, "bundleMissing", detail);
            },
            [&](const Plan::DeveloperCopy&) {
                summary.finish(ExitCode::developerCopyLeft, "developerCopy", detail);
            },
            [&](const Plan::NotOurs&) { summary.finish(ExitCode::notOursLeft, "notOurs", detail); },
            [&](const Plan::Current& current) {
                report.installedVersion = current.version;
                summary.finish(ExitCode::done, "upToDate", detail + inFolder());
            },
            [&](const Plan::Newer& newer) {
                report.installedVersion = newer.installed;
                summary.finish(ExitCode::done, "newerInstalled", detail + inFolder());
            },
            [&](const Plan::Install& install) {
                carry(report, context, found.carried.value_or(""), install.target, std::nullopt, false);
            },
            [&](const Plan::Update& update) {
                report.previousVersion = update.installed;
                carry(report, context, found.carried.value_or(""), update.target, update.installed, true);
            },
        },
        found.plan.value);
    return report;
}

} // namespace Cli
