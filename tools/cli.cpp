#include "tools/cli.h"
#include "installer/plim_panel_installer.h"
#include "installer/removal.h"
#include "rules/failure.h"
#include "rules/identity.h"
#include "rules/loading.h"
#include "rules/overloaded.h"
#include "rules/presentation.h"
#include "tools/cli_signature.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <exception>
#include <sstream>

namespace Cli {
namespace {

using PlimPanel::Entry;
using PlimPanel::Location;
using PlimPanel::Plan;

// Bumped only if a key ever had to change meaning; new keys keep the number.
constexpr int schemaVersion = 1;

// Which extensions folders a command looks at and may act on.
enum class Scope
{
    window, // both, as the window sees them: an ordinary user, or the named user's status
    system, // the system folder alone: root's default, and --system
    user,   // the user's folder alone: root's --user, in the child that became the user
};

struct Invocation
{
    std::string command;
    bool json = false;
    bool check = false;
    std::string user;
    bool userGiven = false; // even as an empty name, which is no user
    bool system = false;
    std::string path;
};

struct Survey
{
    std::optional<std::string> bundled; // the carried version, when the archive is there
    std::optional<Location> user;
    std::optional<Location> system;
    Plan plan = Plan::bundleMissing();
};

std::string displayed(const std::filesystem::path& path)
{
    return path.string();
}

Json optionalText(const std::optional<std::string>& text)
{
    return text ? Json(*text) : Json(nullptr);
}

std::optional<std::string> carriedVersion(const PlimPanelInstaller& installer)
{
    // The version file counts only when the archive it describes is there, as for the window.
    if (const auto archive = installer.bundledZXP();
        archive && installer.fileManager->fileExistsAtPath(*archive)) {
        return installer.bundledVersion();
    }
    return std::nullopt;
}

Survey survey(const PlimPanelInstaller& installer, Scope scope)
{
    Survey result;
    result.bundled = carriedVersion(installer);
    if (scope != Scope::system) {
        result.user = installer.location(installer.userExtensions());
    }
    if (scope != Scope::user) {
        result.system = installer.location(installer.systemExtensions);
    }
    // A folder left out of the scope counts as empty and not writable, so the plan never picks it.
    const Location noUser{installer.userExtensions(), Entry::missing(), false};
    const Location noSystem{installer.systemExtensions, Entry::missing(), false};
    result.plan =
        PlimPanel::plan(result.bundled, result.user.value_or(noUser), result.system.value_or(noSystem));
    return result;
}

std::string planName(const Plan& plan)
{
    return std::visit(PlimPanel::Overloaded{
                          [](const Plan::DeveloperCopy&) { return "developerCopy"; },
                          [](const Plan::NotOurs&) { return "notOurs"; },
                          [](const Plan::Install&) { return "install"; },
                          [](const Plan::Update&) { return "update"; },
                          [](const Plan::Current&) { return "current"; },
                          [](const Plan::Newer&) { return "newer"; },
                          [](const Plan::BundleMissing&) { return "bundleMissing"; },
                      },
                      plan.value);
}

// The report every invocation starts from; each command adds its own keys.
Json baseReport(const std::string& command, const Machine& machine, const std::optional<std::string>& carried,
                const std::string& user)
{
    Json report;
    report["schema"] = schemaVersion;
    report["command"] = command.empty() ? Json(nullptr) : Json(command);
    report["outcome"] = nullptr;
    report["exitCode"] = 0;
    report["message"] = "";
    report["errorText"] = nullptr;
    report["installerVersion"] = optionalText(machine.installerVersion);
    report["carriedVersion"] = optionalText(carried);
    report["user"] = user.empty() ? Json(nullptr) : Json(user);
    return report;
}

Json& finish(Json& report, int code, const std::string& outcome, const std::string& message)
{
    report["outcome"] = outcome;
    report["exitCode"] = code;
    report["message"] = message;
    return report;
}

// What to run instead, when the folder needs an administrator: root works in the system folder
// unless told the user.
std::string sudoHint(const PlimPanelInstaller& installer, const std::filesystem::path& extensions)
{
    if (extensions == installer.userExtensions()) {
        return "Nothing was changed; run it again with sudo and --user followed by your user name.";
    }
    return "Nothing was changed; run it again with sudo.";
}

// ---- status -------------------------------------------------------------------------------

struct FolderFinding
{
    Json report;
    std::optional<PlimPanel::InstalledCopy> copy; // when Adobe's applications could load it
};

FolderFinding folderFinding(const PlimPanelInstaller& installer, const Machine& machine,
                            const Location& location, const std::string& scope)
{
    const auto place = PlimPanel::panelPlace(location.extensions);
    const auto manifest = place / "CSXS" / "manifest.xml";
    FolderFinding finding;
    auto& report = finding.report;
    report["scope"] = scope;
    report["extensions"] = displayed(location.extensions);
    report["place"] = displayed(place);
    report["entry"] = nullptr;
    report["version"] = nullptr;
    report["linkDestination"] = nullptr;
    report["writable"] = location.writable;
    report["signature"] = nullptr;

    std::visit(PlimPanel::Overloaded{
                   [&](const Entry::Symlink& link) {
                       report["entry"] = "link";
                       report["linkDestination"] = link.destination;
                       // Adobe's applications load a linked copy like any other.
                       if (const auto bytes = installer.fileManager->contentsAtPath(
                               manifest, PlimPanelInstaller::manifestLimit)) {
                           const auto identity = PlimPanel::manifestIdentity(*bytes);
                           if (identity && identity->bundleID == PlimPanel::bundleID) {
                               report["version"] = optionalText(identity->version);
                               finding.copy = {place, identity->version,
                                               installer.fileManager->modificationTime(manifest).value_or(
                                                   std::chrono::nanoseconds(0))};
                           }
                       }
                   },
                   [&](const Entry::Folder& folder) {
                       report["entry"] = "panel";
                       report["version"] = optionalText(folder.version);
                       finding.copy = {place, folder.version,
                                       installer.fileManager->modificationTime(manifest).value_or(
                                           std::chrono::nanoseconds(0))};
                   },
                   [&](const Entry::Missing&) { report["entry"] = "missing"; },
                   [&](const Entry::Other&) { report["entry"] = "other"; },
               },
               location.entry.value);
    if (finding.copy) {
        if (const auto check = machine.verify(place)) {
            report["signature"] = check->report;
        }
    }
    return finding;
}

Json statusReport(const PlimPanelInstaller& installer, const Machine& machine, Scope scope,
                  const Invocation& call)
{
    const auto found = survey(installer, scope);
    auto report = baseReport("status", machine, found.bundled, call.user);
    const auto presentation = PlimPanel::presentation(found.plan, found.bundled.value_or(""));
    report["status"] = PlimPanel::status(found.plan);
    report["detail"] = presentation.detail;
    report["plan"] = planName(found.plan);
    if (const auto target = found.plan.target()) {
        report["target"] = {{"extensions", displayed(target->extensions)},
                            {"needsAdministrator", target->needsAdministrator}};
    } else {
        report["target"] = nullptr;
    }
    const bool wouldChange = found.plan.target().has_value();
    report["wouldChange"] = wouldChange;

    std::optional<FolderFinding> user;
    std::optional<FolderFinding> system;
    if (found.user) {
        user = folderFinding(installer, machine, *found.user, "user");
    }
    if (found.system) {
        system = folderFinding(installer, machine, *found.system, "system");
    }
    Json folders = Json::array();
    for (const auto* finding : {&user, &system}) {
        if (*finding) {
            folders.push_back((*finding)->report);
        }
    }
    // Adobe's applications look at the system folder first, then the user's.
    std::vector<PlimPanel::InstalledCopy> copies;
    std::vector<std::string> copyScopes;
    for (const auto& [finding, name] : {std::pair{&system, "system"}, std::pair{&user, "user"}}) {
        if (*finding && (*finding)->copy) {
            copies.push_back(*(*finding)->copy);
            copyScopes.emplace_back(name);
        }
    }
    report["folders"] = folders;

    report["loads"] = nullptr;
    report["loadsActedOnCopy"] = nullptr;
    report["loadNote"] = nullptr;
    if (const auto loaded = PlimPanel::loadedCopy(copies)) {
        const auto& copy = copies[*loaded];
        report["loads"] = {{"scope", copyScopes[*loaded]},
                           {"place", displayed(copy.place)},
                           {"version", optionalText(copy.version)}};
        const Location noUser{installer.userExtensions(), Entry::missing(), false};
        const Location noSystem{installer.systemExtensions, Entry::missing(), false};
        if (const auto actedOn = PlimPanel::placeActedOn(found.plan, found.user.value_or(noUser),
                                                         found.system.value_or(noSystem))) {
            const bool same = *actedOn == copy.place;
            report["loadsActedOnCopy"] = same;
            if (!same) {
                report["loadNote"] = "Adobe\u2019s applications load the copy in the " + copyScopes[*loaded] +
                                     " folder (version " + copy.version.value_or("unknown") +
                                     "), not the one this installer acts on at " + displayed(*actedOn) + ".";
            }
        }
    }
    const int code = call.check && wouldChange ? ExitCode::wouldChange : ExitCode::done;
    return finish(report, code, planName(found.plan), PlimPanel::status(found.plan));
}

// ---- install ------------------------------------------------------------------------------

std::optional<std::string> versionAt(const PlimPanelInstaller& installer,
                                     const std::filesystem::path& extensions)
{
    const auto location = installer.location(extensions);
    if (const auto* folder = std::get_if<Entry::Folder>(&location.entry.value)) {
        return folder->version.value_or("");
    }
    return std::nullopt;
}

Json& failedInstall(Json& report, const PlimPanel::Failure& failure, const PlimPanelInstaller& installer,
                    const PlimPanel::Target& target, const std::optional<std::string>& previous, bool hadCopy)
{
    const auto text = PlimPanel::message(failure);
    return std::visit(
        PlimPanel::Overloaded{
            [&](const PlimPanel::Failure::Other& other) -> Json& {
                report["errorText"] = other.detail;
                return finish(report, ExitCode::failed, "failed", text);
            },
            [&](const PlimPanel::Failure::Cancelled&) -> Json& {
                return finish(report, ExitCode::failed, "cancelled", text);
            },
            [&](const PlimPanel::Failure::DeveloperCopy&) -> Json& {
                return finish(report, ExitCode::developerCopyLeft, "developerCopy", text);
            },
            [&](const PlimPanel::Failure::BadBundle&) -> Json& {
                return finish(report, ExitCode::damagedArchive, "damagedArchive", text);
            },
            [&](const PlimPanel::Failure::SwapFailed&) -> Json& {
                std::string more;
                if (hadCopy) {
                    const bool back = versionAt(installer, target.extensions) == previous.value_or("");
                    report["oldCopyInPlace"] = back;
                    more = back ? " The old copy is back in place."
                                : " The old copy is kept in a hidden folder .co.plim.panel.\u2026 in " +
                                      displayed(target.extensions) + ".";
                }
                return finish(report, ExitCode::swapFailed, "swapFailed", text + more);
            },
            [&](const PlimPanel::Failure::NotOurs&) -> Json& {
                return finish(report, ExitCode::notOursLeft, "notOurs", text);
            },
        },
        failure.value());
}

Json installReport(const PlimPanelInstaller& installer, const Machine& machine, Scope scope,
                   const Invocation& call)
{
    const auto found = survey(installer, scope);
    auto report = baseReport("install", machine, found.bundled, call.user);
    report["extensions"] = nullptr;
    report["place"] = nullptr;
    report["previousVersion"] = nullptr;
    report["installedVersion"] = nullptr;
    report["oldCopyInPlace"] = nullptr;
    report["signature"] = nullptr;
    const auto detail = PlimPanel::presentation(found.plan, found.bundled.value_or("")).detail;
    const Location noUser{installer.userExtensions(), Entry::missing(), false};
    const Location noSystem{installer.systemExtensions, Entry::missing(), false};
    if (const auto place = PlimPanel::placeActedOn(found.plan, found.user.value_or(noUser),
                                                   found.system.value_or(noSystem))) {
        report["place"] = displayed(*place);
        report["extensions"] = displayed(place->parent_path());
    }

    const auto carry = [&](const PlimPanel::Target& target, const std::optional<std::string>& previous,
                           bool hadCopy) -> Json& {
        if (scope == Scope::user &&
            (target.needsAdministrator || target.extensions != installer.userExtensions())) {
            return finish(report, ExitCode::failed, "failed",
                          "The user cannot change their own extensions folder, " +
                              displayed(installer.userExtensions()) + ". Nothing was changed.");
        }
        if (target.needsAdministrator) {
            return finish(report, ExitCode::needsAdministrator, "needsAdministrator",
                          "Installing into " + displayed(target.extensions) + " needs an administrator. " +
                              sudoHint(installer, target.extensions));
        }
        // Only an archive whose signature holds is installed, as from the window.
        const auto verified = installer.verifyBundledZXP(std::chrono::system_clock::now());
        report["signature"] = signatureReport(verified.verdict);
        try {
            installer.install(target, *found.bundled, verified);
        } catch (const PlimPanel::Failure& failure) {
            return failedInstall(report, failure, installer, target, previous, hadCopy);
        } catch (const std::exception& error) {
            return failedInstall(report, PlimPanel::Failure::other(error.what()), installer, target, previous,
                                 hadCopy);
        }
        const auto now = versionAt(installer, target.extensions);
        report["installedVersion"] = optionalText(now);
        const auto shown = now.value_or(*found.bundled);
        if (hadCopy) {
            return finish(report, ExitCode::done, "updated",
                          "Updated the Plim panel from " + previous.value_or("an unknown version") + " to " +
                              shown + " in " + displayed(target.extensions) + ".");
        }
        return finish(report, ExitCode::done, "installed",
                      "Installed the Plim panel " + shown + " in " + displayed(target.extensions) + ".");
    };

    return std::visit(
        PlimPanel::Overloaded{
            [&](const Plan::BundleMissing&) -> Json& {
                return finish(report, ExitCode::damagedArchive, "bundleMissing", detail);
            },
            [&](const Plan::DeveloperCopy&) -> Json& {
                return finish(report, ExitCode::developerCopyLeft, "developerCopy", detail);
            },
            [&](const Plan::NotOurs&) -> Json& {
                return finish(report, ExitCode::notOursLeft, "notOurs", detail);
            },
            [&](const Plan::Current& current) -> Json& {
                report["installedVersion"] = current.version;
                return finish(report, ExitCode::done, "upToDate", detail);
            },
            [&](const Plan::Newer& newer) -> Json& {
                report["installedVersion"] = newer.installed;
                return finish(report, ExitCode::done, "newerInstalled", detail);
            },
            [&](const Plan::Install& install) -> Json& { return carry(install.target, std::nullopt, false); },
            [&](const Plan::Update& update) -> Json& {
                report["previousVersion"] = optionalText(update.installed);
                return carry(update.target, update.installed, true);
            },
        },
        found.plan.value);
}

// ---- remove -------------------------------------------------------------------------------

Json removeReport(const PlimPanelInstaller& installer, const Machine& machine, Scope scope,
                  const Invocation& call)
{
    const auto found = survey(installer, scope);
    auto report = baseReport("remove", machine, found.bundled, call.user);
    // An ordinary user removes the copy the window would look at first: their own, else the
    // system folder's.
    auto location = scope == Scope::system ? *found.system : *found.user;
    if (scope == Scope::window && std::holds_alternative<Entry::Missing>(location.entry.value)) {
        location = *found.system;
    }
    const auto place = PlimPanel::panelPlace(location.extensions);
    report["extensions"] = displayed(location.extensions);
    report["place"] = displayed(place);
    report["removedVersion"] = nullptr;
    report["leftover"] = false;

    const auto developerCopy = [&]() -> Json& {
        return finish(report, ExitCode::developerCopyLeft, "developerCopy",
                      PlimPanel::presentation(Plan::developerCopy(place), "").detail);
    };
    const auto notOurs = [&]() -> Json& {
        return finish(report, ExitCode::notOursLeft, "notOurs",
                      PlimPanel::presentation(Plan::notOurs(place), "").detail);
    };
    const auto nothing = [&]() -> Json& {
        return finish(report, ExitCode::done, "nothingToRemove",
                      "No Plim panel in " + displayed(location.extensions) + ". Nothing to remove.");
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
        if (scope == Scope::user) {
            return finish(report, ExitCode::failed, "failed",
                          "The user cannot change their own extensions folder, " +
                              displayed(location.extensions) + ". Nothing was changed.");
        }
        return finish(report, ExitCode::needsAdministrator, "needsAdministrator",
                      "Removing the panel from " + displayed(location.extensions) +
                          " needs an administrator. " + sudoHint(installer, location.extensions));
    }
    Installer::Removal removal;
    try {
        removal = Installer::remove(installer, location.extensions);
    } catch (const std::exception& error) {
        removal = {Installer::Removal::Ending::failed, error.what()};
    }
    using Ending = Installer::Removal::Ending;
    const auto removed = "Removed the Plim panel " + folder->version.value_or("") + " from " +
                         displayed(location.extensions) + ".";
    switch (removal.ending) {
    case Ending::removed:
        report["removedVersion"] = optionalText(folder->version);
        return finish(report, ExitCode::done, "removed", removed);
    case Ending::removedLeavingHiddenFolder:
        report["removedVersion"] = optionalText(folder->version);
        report["leftover"] = true;
        report["errorText"] = removal.errorText;
        return finish(report, ExitCode::done, "removed",
                      removed + " Some of its files could not be deleted and stay in a hidden folder "
                                ".co.plim.panel.\u2026 there.");
    case Ending::developerCopy:
        return developerCopy();
    case Ending::notOurs:
        return notOurs();
    case Ending::nothingThere:
        return nothing();
    case Ending::failed:
        break;
    }
    report["errorText"] = removal.errorText;
    return finish(report, ExitCode::failed, "failed",
                  "Couldn\u2019t remove the Plim panel from " + displayed(location.extensions) +
                      ". Nothing was changed.");
}

// ---- verify -------------------------------------------------------------------------------

Json verifyReport(const PlimPanelInstaller& installer, const Machine& machine, const Invocation& call)
{
    auto report = baseReport("verify", machine, carriedVersion(installer), call.user);
    std::optional<std::filesystem::path> path;
    if (!call.path.empty()) {
        path = call.path;
    } else {
        path = installer.bundledZXP();
    }
    report["path"] = path ? Json(displayed(*path)) : Json(nullptr);
    report["kind"] = nullptr;
    report["signature"] = nullptr;
    bool isDirectory = false;
    if (!path || !installer.fileManager->fileExistsAtPath(*path, isDirectory)) {
        return finish(report, ExitCode::notFound, "notFound",
                      path ? "Nothing at " + displayed(*path) + "." : "This copy carries no panel archive.");
    }
    report["kind"] = isDirectory ? "folder" : "archive";
    const auto check = machine.verify(*path);
    if (!check) {
        return finish(report, ExitCode::failed, "failed",
                      "This build of plim-panel cannot check signatures.");
    }
    report["signature"] = check->report;
    const std::string text = check->report.value("text", "");
    if (check->valid) {
        auto sentence = text;
        if (!sentence.empty() && sentence[0] >= 'a' && sentence[0] <= 'z') {
            sentence[0] = static_cast<char>(sentence[0] - 'a' + 'A');
        }
        return finish(report, ExitCode::done, "valid", sentence + ".");
    }
    return finish(report, ExitCode::damagedArchive, "notValid", "The signature does not hold: " + text + ".");
}

// ---- text for people ----------------------------------------------------------------------

std::string textOf(const Json& value)
{
    return value.is_string() ? value.get<std::string>() : std::string();
}

std::string entryText(const Json& folder)
{
    const auto entry = textOf(folder["entry"]);
    const auto version = folder["version"].is_string() ? textOf(folder["version"]) : "unknown version";
    if (entry == "panel") {
        return "the Plim panel, " + version;
    }
    if (entry == "link") {
        return "a developer\u2019s link to " + textOf(folder["linkDestination"]) +
               (folder["version"].is_null() ? std::string() : " (the Plim panel, " + version + ")");
    }
    if (entry == "other") {
        return "another extension\u2019s folder";
    }
    return "nothing";
}

std::string statusText(const Json& report)
{
    std::ostringstream text;
    text << textOf(report["status"]) << '\n' << textOf(report["detail"]) << '\n';
    text << "Carried panel: "
         << (report["carriedVersion"].is_string() ? textOf(report["carriedVersion"]) : std::string("none"))
         << '\n';
    for (const auto& folder : report["folders"]) {
        text << (textOf(folder["scope"]) == "user" ? "User" : "System")
             << " folder: " << textOf(folder["extensions"]) << "\n  " << entryText(folder) << " \u00b7 "
             << (folder["writable"].get<bool>() ? "writable" : "not writable without an administrator");
        if (folder["signature"].is_object()) {
            text << " \u00b7 signature: " << textOf(folder["signature"]["text"]);
        }
        text << '\n';
    }
    if (report["loads"].is_object()) {
        const auto& loads = report["loads"];
        text << "Adobe\u2019s applications load: " << textOf(loads["place"]) << " ("
             << (loads["version"].is_string() ? textOf(loads["version"]) : std::string("unknown version"))
             << ")\n";
    } else {
        text << "Adobe\u2019s applications load: no copy of the Plim panel\n";
    }
    if (report["loadNote"].is_string()) {
        text << "Note: " << textOf(report["loadNote"]) << '\n';
    }
    return text.str();
}

std::string humanText(const Json& report)
{
    if (report["command"] == "status" && report.contains("folders")) {
        return statusText(report);
    }
    std::string text = textOf(report["message"]) + '\n';
    if (report["command"] == "verify" && report["signature"].is_object()) {
        for (const auto& [key, value] : report["signature"].items()) {
            if (key != "text" && key != "valid" && !value.is_null()) {
                text += "  " + key + ": " + (value.is_string() ? textOf(value) : value.dump()) + '\n';
            }
        }
    }
    return text;
}

void emit(const Json& report, bool json, std::ostream& out, std::ostream& err)
{
    if (report["errorText"].is_string() && !textOf(report["errorText"]).empty()) {
        err << "plim-panel: " << textOf(report["errorText"]) << '\n';
    }
    if (json) {
        // Paths and texts from the disk need not be UTF-8; JSON must be.
        out << report.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    } else {
        out << humanText(report);
    }
    out.flush();
}

int reportUsage(const std::string& command, const Machine& machine, bool json, const std::string& message,
                const std::string& usage, std::ostream& out, std::ostream& err)
{
    err << "plim-panel: " << message << '\n' << usage;
    if (json) {
        auto report = baseReport(command, machine, std::nullopt, "");
        finish(report, ExitCode::usage, "usageError", message);
        out << report.dump(2, ' ', false, Json::error_handler_t::replace) << '\n';
    }
    return ExitCode::usage;
}

std::string versionText(const Machine& machine)
{
    const PlimPanelInstaller installer{.resources = machine.resources};
    return "plim-panel " + machine.installerVersion.value_or("development") + " (carries the Plim panel " +
           carriedVersion(installer).value_or("none") + ")";
}

} // namespace

int run(const std::vector<std::string>& arguments, const Machine& machine, std::ostream& out,
        std::ostream& err)
{
    // Known before parsing, so that even a usage error answers in JSON.
    const bool wantsJson = std::find(arguments.begin(), arguments.end(), "--json") != arguments.end();

    Invocation call;
    CLI::App app{"Installs the Plim panel for Adobe\u2019s applications, reports where it is installed "
                 "and which copy they load, removes it and checks its signature.",
                 "plim-panel"};
    app.set_version_flag("--version", versionText(machine));
    app.require_subcommand(1, 1);
    app.add_flag("--json", call.json, "Print one JSON object instead of text");
    const auto jsonFlag = [&](CLI::App* command) {
        command->add_flag("--json", call.json, "Print one JSON object instead of text");
    };
    const auto scopeOptions = [&](CLI::App* command, const std::string& verb,
                                  const std::string& capitalised) {
        auto* user = command->add_option("--user", call.user,
                                         "As root: " + verb +
                                             " in this user\u2019s own extensions folder, as that user");
        user->type_name("NAME");
        user->each([&](const std::string&) { call.userGiven = true; });
        // No account name starts with a dash; such a value is the next option, its name left out.
        user->check(CLI::Validator(
            [](std::string& name) { return name.starts_with("-") ? "needs a user name" : std::string(); }, "",
            "user name"));
        auto* system =
            command->add_flag("--system", call.system,
                              capitalised + " in the system-wide extensions folder (root\u2019s default)");
        user->excludes(system);
    };

    auto* status = app.add_subcommand("status", "What the installer would do, what is installed where, and "
                                                "which copy Adobe\u2019s applications load");
    jsonFlag(status);
    status->add_flag("--check", call.check, "Exit with 1 when an install would change something, else 0");
    scopeOptions(status, "look", "Look");
    auto* install =
        app.add_subcommand("install", "Install or update the carried panel without asking anything");
    jsonFlag(install);
    scopeOptions(install, "install", "Install");
    auto* remove = app.add_subcommand("remove", "Remove the panel\u2019s folder; a developer\u2019s link and "
                                                "another extension\u2019s folder are left alone");
    jsonFlag(remove);
    scopeOptions(remove, "remove the panel", "Remove the panel");
    auto* verify =
        app.add_subcommand("verify", "Check the signature of the carried archive, or of the archive "
                                     "or installed panel folder at PATH");
    jsonFlag(verify);
    verify->add_option("PATH", call.path, "An absolute path to a panel archive or an installed panel folder");

    std::vector<std::string> reversed(arguments.rbegin(), arguments.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::CallForHelp&) {
        out << app.help();
        return ExitCode::done;
    } catch (const CLI::CallForAllHelp&) {
        out << app.help("", CLI::AppFormatMode::All);
        return ExitCode::done;
    } catch (const CLI::CallForVersion&) {
        out << versionText(machine) << '\n';
        return ExitCode::done;
    } catch (const CLI::ParseError& error) {
        const auto chosen = app.get_subcommands();
        return reportUsage(chosen.empty() ? "" : chosen.front()->get_name(), machine, wantsJson, error.what(),
                           app.help(), out, err);
    }
    CLI::App* chosen = app.get_subcommands().front();
    call.command = chosen->get_name();
    const auto usageError = [&](const std::string& message) {
        return reportUsage(call.command, machine, call.json, message, chosen->help(), out, err);
    };
    if (call.userGiven && !machine.root) {
        return usageError(
            "--user is for root: run it with sudo, or leave --user out to work in your own folder");
    }
    if (call.command == "verify" && !call.path.empty() && !std::filesystem::path(call.path).is_absolute()) {
        return usageError("PATH must be absolute: " + call.path);
    }

    const auto commandReport = [&](const PlimPanelInstaller& installer, Scope scope) {
        if (call.command == "status") {
            return statusReport(installer, machine, scope, call);
        }
        if (call.command == "install") {
            return installReport(installer, machine, scope, call);
        }
        if (call.command == "remove") {
            return removeReport(installer, machine, scope, call);
        }
        return verifyReport(installer, machine, call);
    };
    const auto report = [&](const PlimPanelInstaller& installer, Scope scope) -> Json {
        try {
            return commandReport(installer, scope);
        } catch (const std::exception& error) {
            // Every invocation answers with a report, even for what nobody foresaw.
            auto failure = baseReport(call.command, machine, std::nullopt, call.user);
            failure["errorText"] = error.what();
            return finish(failure, ExitCode::failed, "failed", "Something went wrong.");
        }
    };

    Json result;
    if (call.userGiven) {
        const auto account = machine.findUser(call.user);
        if (!account) {
            result = baseReport(call.command, machine, std::nullopt, call.user);
            finish(result, ExitCode::unknownUser, "unknownUser", "There is no user named " + call.user + ".");
        } else if (account->uid == 0) {
            return usageError("--user names root, whose own folder is never the place: use --system");
        } else {
            // The user's folder is worked in only as that user, so nothing they planted there can
            // make root write elsewhere; the status is what the window would say for them.
            const auto scope = call.command == "status" ? Scope::window : Scope::user;
            const auto asUser = Platform::runAsUser(*account, [&] {
                const PlimPanelInstaller installer{.home = account->home,
                                                   .systemExtensions = machine.systemExtensions,
                                                   .resources = machine.resources,
                                                   .processRunner = machine.processRunner};
                return report(installer, scope).dump(-1, ' ', false, Json::error_handler_t::replace);
            });
            const auto parsed = asUser.output ? Json::parse(*asUser.output, nullptr, false) : Json();
            if (parsed.is_object()) {
                result = parsed;
            } else {
                result = baseReport(call.command, machine, std::nullopt, call.user);
                result["errorText"] = asUser.whyNot;
                finish(result, ExitCode::failed, "failed", "Couldn\u2019t work as " + call.user + ".");
            }
        }
    } else {
        // Root's own home is never the place: root works in the system folder.
        const auto scope = machine.root || call.system ? Scope::system : Scope::window;
        const PlimPanelInstaller installer{.home = machine.home,
                                           .systemExtensions = machine.systemExtensions,
                                           .resources = machine.resources,
                                           .processRunner = machine.processRunner};
        result = report(installer, scope);
    }
    emit(result, call.json, out, err);
    return result["exitCode"].get<int>();
}

} // namespace Cli
