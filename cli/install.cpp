#include "cli/command.h"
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

// Installs or updates the carried panel at the plan's target.
void carry(InstallReport& report, const Context& context, const std::string& carried,
           const PlimPanel::Target& target, const std::optional<std::string>& previous, bool hadCopy)
{
    const auto& installer = context.installer;
    auto& summary = report.summary;
    if (context.folders == Installer::Folders::user &&
        (target.needsAdministrator || target.extensions != installer.userExtensions())) {
        summary.finish(ExitCode::failed, "failed", context.userCannotChange());
        return;
    }
    if (target.needsAdministrator) {
        summary.finish(ExitCode::needsAdministrator, "needsAdministrator",
                       "Installing into " + target.extensions.string() + " needs an administrator. " +
                           context.sudoHint(target.extensions));
        return;
    }
    // Only an archive whose signature holds is installed, as from the window.
    const auto verified = installer.verifyBundledZXP();
    report.signature = verified.verdict;
    try {
        installer.install(target, carried, verified);
    } catch (const PlimPanel::Failure& failure) {
        failed(report, failure, installer, target, previous, hadCopy);
        return;
    } catch (const std::exception& error) {
        failed(report, PlimPanel::Failure::other(error.what()), installer, target, previous, hadCopy);
        return;
    }
    const auto now = versionAt(installer, target.extensions);
    report.installedVersion = now;
    const auto shown = now.value_or(carried);
    if (hadCopy) {
        summary.finish(ExitCode::done, "updated",
                       "Updated the Plim panel from " + previous.value_or("an unknown version") + " to " +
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
                summary.finish(ExitCode::done, "upToDate", detail);
            },
            [&](const Plan::Newer& newer) {
                report.installedVersion = newer.installed;
                summary.finish(ExitCode::done, "newerInstalled", detail);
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
