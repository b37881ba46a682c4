#include "cli/all_users.h"
#include "cli/json_printer.h"
#include "cli/text_printer.h"

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <vector>

namespace Cli {

namespace {

// One answer of the lot, read back from the JSON it printed; a report that could not be read
// counts as a failure.
Json reportOf(const Printed& printed, const Options& options, const std::string& user)
{
    auto json = Json::parse(printed.out, nullptr, false);
    if (json.is_object()) {
        return json;
    }
    json = Json::object();
    json["schema"] = 1;
    json["command"] = std::string(name(options.command));
    json["outcome"] = "failed";
    json["exitCode"] = printed.exitCode == 0 ? int(ExitCode::failed) : printed.exitCode;
    json["message"] =
        "Couldn\u2019t read the answer for " + (user.empty() ? "the system folder" : user) + ".";
    json["errorText"] = printed.err.empty() ? Json(nullptr) : Json(printed.err);
    json["user"] = user.empty() ? Json(nullptr) : Json(user);
    return json;
}

std::string text(const Json& value, const std::string& otherwise = "")
{
    return value.is_string() ? value.get<std::string>() : otherwise;
}

// What one row says of its folders: the version Adobe's applications load and whether the panel
// appears (status), or the report's sentence (remove).
std::string rowDetail(const Json& report)
{
    if (report["command"] != "status" || !report.contains("loads")) {
        return text(report["message"]);
    }
    if (!report["loads"].is_object()) {
        return "no copy loaded";
    }
    std::string detail = "loads " + text(report["loads"]["version"], "unknown version") + " (" +
                         text(report["loads"]["scope"]) + " folder)";
    if (report["willAppear"].is_boolean()) {
        detail +=
            report["willAppear"].get<bool>() ? ", appears" : ", does not appear: fails its signature check";
    }
    return detail;
}

// `status --all-users --check`: each account judged by whether the panel reaches it, the system
// folder only through them. 1 when an install would change something for an account (install
// --user NAME, or install --system where the account's plan acts on the system folder), else 2
// when one cannot be served by any install, else 0; a report that failed keeps its failure.
int checkOfAll(const Json& users, const Json& system, int worst)
{
    // A report read back may lack any key: a missing one reads as null.
    const auto key = [](const Json& object, const char* name) -> Json {
        return object.is_object() && object.contains(name) ? object.at(name) : Json(nullptr);
    };
    const auto codeOf = [&](const Json& report) {
        const auto code = key(report, "exitCode");
        return code.is_number_integer() ? code.get<int>() : int(ExitCode::failed);
    };
    if (worst > ExitCode::installCannotFix || codeOf(system) > ExitCode::installCannotFix) {
        return worst;
    }
    const auto folders = key(system, "folders");
    const auto systemFolder =
        folders.is_array() && !folders.empty() ? key(folders.at(0), "extensions") : Json(nullptr);
    bool wanted = false;
    bool unserved = false;
    for (const auto& report : users) {
        auto code = codeOf(report);
        const auto target = key(report, "target");
        const bool actsOnSystem = !systemFolder.is_null() && key(target, "extensions") == systemFolder;
        if (code == ExitCode::installCannotFix && actsOnSystem) {
            code = codeOf(system);
        }
        wanted = wanted || code == ExitCode::wouldChange;
        unserved = unserved || code == ExitCode::installCannotFix;
    }
    return wanted     ? int(ExitCode::wouldChange)
           : unserved ? int(ExitCode::installCannotFix)
                      : int(ExitCode::done);
}

} // namespace

Printed forAllUsers(const Machine& machine, const Options& options,
                    const std::function<Printed(const Options&, const Platform::UserAccount&)>& asUser,
                    const std::function<Printed(const Options&)>& inSystemFolder)
{
    auto each = options;
    each.json = true;
    each.allUsers = false;
    Json users = Json::array();
    std::string err;
    int worst = ExitCode::done;
    const auto take = [&](const Printed& printed, const std::string& user) {
        auto report = reportOf(printed, options, user);
        worst = std::max(worst, report["exitCode"].is_number_integer() ? report["exitCode"].get<int>()
                                                                       : int(ExitCode::failed));
        err += printed.err;
        return report;
    };
    const auto listed = machine.listUsers();
    // A list that may miss accounts is no all-clear, whatever the accounts found answer.
    if (listed.problem) {
        err += "plim-panel: not every user was looked at: " + escapedPiece(*listed.problem) + "\n";
        worst = std::max(worst, int(ExitCode::failed));
    }
    for (const auto& account : listed.accounts) {
        auto forUser = each;
        forUser.user = account.name;
        forUser.userGiven = true;
        users.push_back(take(asUser(forUser, account), account.name));
    }
    const auto system = take(inSystemFolder(each), "");
    if (options.command == Command::status && options.check) {
        worst = checkOfAll(users, system, worst);
    }

    Summary summary;
    summary.command = options.command;
    summary.installerVersion = machine.installerVersion;
    summary.carriedVersion = machine.installer.carriedVersion();
    if (listed.problem) {
        summary.errorText = "not every user was looked at: " + *listed.problem;
    }
    summary.finish(worst, "allUsers",
                   "Looked at " + std::to_string(users.size()) + (users.size() == 1 ? " user" : " users") +
                       " and the system folder.");
    Printed printed;
    printed.exitCode = worst;
    printed.err = err;
    if (options.json) {
        auto json = toJson(summary);
        json["users"] = users;
        json["system"] = system;
        printed.out = oneLine(json);
        return printed;
    }
    // A table: one row per user, then the system folder.
    std::vector<std::array<std::string, 4>> rows = {{"USER", "OUTCOME", "CODE", "DETAIL"}};
    // Every cell holds what a child answered, as the user it ran as could have shaped it.
    const auto row = [&](const std::string& who, const Json& report) {
        rows.push_back({escapedPiece(who), escapedPiece(text(report["outcome"])),
                        report["exitCode"].is_number_integer() ? std::to_string(report["exitCode"].get<int>())
                                                               : std::string("?"),
                        escapedPiece(rowDetail(report))});
    };
    for (const auto& report : users) {
        row(text(report["user"], "?"), report);
    }
    row("(system folder)", system);
    std::array<std::size_t, 3> widths{};
    for (const auto& cells : rows) {
        for (std::size_t column = 0; column < widths.size(); ++column) {
            widths[column] = std::max(widths[column], cells[column].size());
        }
    }
    std::ostringstream out;
    for (const auto& cells : rows) {
        for (std::size_t column = 0; column < widths.size(); ++column) {
            out << cells[column] << std::string(widths[column] - cells[column].size() + 2, ' ');
        }
        out << cells[3] << '\n';
    }
    out << summary.message << '\n';
    printed.out = out.str();
    return printed;
}

} // namespace Cli
