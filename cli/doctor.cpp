#include "cli/command.h"
#include "installer/appearance.h"
#include "installer/health.h"
#include "rules/identity.h"
#include "rules/presentation.h"

#include <string>
#include <utility>
#include <vector>

namespace Cli {
namespace {

using Result = DoctorCheck::Result;

std::string folderName(FolderScope scope)
{
    return scope == FolderScope::user ? "The user folder" : "The system folder";
}

std::string withCapital(std::string text)
{
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') {
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    }
    return text;
}

DoctorCheck copyCheck(const Context& context, const FolderReport& folder,
                      const std::optional<std::string>& carried)
{
    const std::string where = folderName(folder.scope) + " (" + folder.extensions.string() + ")";
    if (folder.unread) {
        return {"copy", Result::note,
                where + " was not looked at: root reads nothing below a folder another user can change.",
                folder.refusal};
    }
    if (std::holds_alternative<PlimPanel::Entry::Missing>(folder.entry.value)) {
        return {"copy", Result::note, where + " holds no copy of the panel.", std::nullopt};
    }
    if (std::holds_alternative<PlimPanel::Entry::Other>(folder.entry.value)) {
        return {"copy", Result::note,
                where + " holds another extension\u2019s folder at " + folder.place.string() + ".",
                std::nullopt};
    }
    std::string text = where + " holds the Plim panel " + folder.version.value_or("of an unknown version") +
                       " at " + folder.place.string();
    const auto& verdict = folder.health ? folder.health : folder.signature;
    if (!verdict) {
        return {"copy", Result::note, text + "; its signature was not checked.", std::nullopt};
    }
    if (Signature::isValid(*verdict)) {
        return {"copy", Result::ok, text + "; it is intact.", std::nullopt};
    }
    return {"copy", Result::fails, text + "; " + Installer::describeCopy(*verdict) + ".",
            withCapital(fixFor(context, folder.scope, folder.version, carried)) + "."};
}

DoctorCheck loadsCheck(const StatusReport& status)
{
    if (!status.loads) {
        return {"loads", Result::fails, "Adobe\u2019s applications find no copy of the panel to load.",
                "`plim-panel install` installs it."};
    }
    std::size_t copies = 0;
    for (const auto& folder : status.folders) {
        copies +=
            folder.version || std::holds_alternative<PlimPanel::Entry::Folder>(folder.entry.value) ? 1 : 0;
    }
    const std::string why = copies > 1 ? "of the copies in both folders, the highest version (between equal "
                                         "versions, the one whose manifest changed last)"
                                       : "the only copy";
    std::string text = "Adobe\u2019s applications load the copy in the " +
                       std::string(status.loads->scope == FolderScope::user ? "user" : "system") +
                       " folder (" + status.loads->version.value_or("unknown version") + ") at " +
                       status.loads->place.string() + ": " + why + ".";
    if (status.willAppear && !*status.willAppear) {
        return {"loads", Result::fails, text, status.loadNote};
    }
    return {"loads", Result::ok, text, std::nullopt};
}

std::optional<std::string> hostFix(const HostReport& host)
{
    if (!host.app.host) {
        return std::nullopt;
    }
    const std::string name(PlimPanel::hostName(*host.app.host));
    const auto& verdict = host.verdict;
    switch (verdict.fit) {
    case PlimPanel::Verdict::Fit::tooOld:
        return "Update " + name + " to " + verdict.bound +
               (verdict.boundIncluded ? " or later." : " or a later version.");
    case PlimPanel::Verdict::Fit::tooNew:
        return "Use " + name + " " + verdict.bound +
               (verdict.boundIncluded ? " or earlier" : " or an earlier version") +
               ", or a release of the panel made for this one.";
    case PlimPanel::Verdict::Fit::cepTooOld:
        return "Update " + name + " to a release that carries CEP " + std::to_string(verdict.needs) +
               " or later.";
    case PlimPanel::Verdict::Fit::notListed:
        return "Use the panel in one of the applications its manifest names.";
    case PlimPanel::Verdict::Fit::shows:
    case PlimPanel::Verdict::Fit::unknown:
        break;
    }
    return std::nullopt;
}

} // namespace

DoctorReport doctor(const Context& context)
{
    const StatusReport status = Cli::status(context);
    DoctorReport report;
    report.summary = status.summary;
    report.hosts = status.hosts;
    auto& checks = report.checks;

    for (const auto& folder : status.folders) {
        checks.push_back(copyCheck(context, folder, status.summary.carriedVersion));
    }
    checks.push_back(loadsCheck(status));

    // Root reads a user's folders only through links it may follow (Platform::reachFolder); the
    // command run for a user runs as that user.
    const bool followLinks = !context.machine.root;
    for (const auto& folder : status.folders) {
        const auto others = Installer::otherCopies(folder.extensions, followLinks);
        for (const auto& other : others) {
            checks.push_back(
                {"otherCopy", Result::fails,
                 "Another copy of the panel (" + other.version.value_or("unknown version") + ") is at " +
                     other.place.string() +
                     ": Adobe\u2019s applications load the panel by its bundle identifier, whatever "
                     "its folder\u2019s name, so it competes with the installed one.",
                 "Remove " + other.place.string() + "."});
        }
        if (others.empty()) {
            checks.push_back({"otherCopy", Result::ok,
                              folderName(folder.scope) + " holds no other copy of the panel.", std::nullopt});
        }
    }
    for (const auto& folder : status.folders) {
        if (folder.extensions.string().find('#') != std::string::npos) {
            checks.push_back({"path", Result::fails,
                              folderName(folder.scope) + "\u2019s path, " + folder.extensions.string() +
                                  ", holds a #: Adobe\u2019s applications load no extension from it.",
                              "Rename the folders on the way so that no name holds a #."});
        } else {
            checks.push_back(
                {"path", Result::ok, folderName(folder.scope) + "\u2019s path holds no #.", std::nullopt});
        }
    }

    bool anyShows = false;
    for (const auto& host : report.hosts) {
        const auto fit = host.verdict.fit;
        anyShows = anyShows || fit == PlimPanel::Verdict::Fit::shows;
        const Result result = fit == PlimPanel::Verdict::Fit::shows     ? Result::ok
                              : PlimPanel::keepsPanelAway(host.verdict) ? Result::fails
                                                                        : Result::note;
        checks.push_back(
            {"host", result,
             PlimPanel::verdictSentence(host.app, host.verdict) + " (" + host.app.place.string() + ")",
             hostFix(host)});
    }
    if (report.hosts.empty()) {
        checks.push_back(
            {"host", Result::fails,
             "No " + PlimPanel::appChoice + " is installed in the applications folders looked at.",
             "Install one of them."});
    }

    if (context.folders != Installer::Folders::system) {
        const auto logs = Installer::cepLogLines(context.installer.home / "Library/Logs/CSXS");
        for (const auto& log : logs) {
            for (const auto& line : log.lines) {
                checks.push_back(
                    {"log", Result::note, log.log.filename().string() + ": " + line, std::nullopt});
            }
        }
    }

    // The panel appears when some application shows it and nothing in the chain stands in its way;
    // an application that does not show it is said, and keeps the others from nothing.
    bool blocked = false;
    for (const auto& check : checks) {
        blocked = blocked || (check.result == Result::fails && check.check != "host");
    }
    const bool appears = anyShows && !blocked;
    report.summary.finish(
        appears ? ExitCode::done : ExitCode::willNotAppear, appears ? "willAppear" : "willNotAppear",
        appears ? "The panel will appear under " + std::string(PlimPanel::menuPath) + "."
                : "Something keeps the panel from appearing; each failing check says what fixes it.");
    return report;
}

} // namespace Cli
