#include "cli/as_user.h"
#include "cli/text_printer.h"
#include "rules/outcome.h"

#include <nlohmann/json.hpp>

namespace Cli {

std::chrono::milliseconds asUserTimeLimit(Command command)
{
    switch (command) {
    case Command::install:
    case Command::remove:
        return std::chrono::minutes(5);
    case Command::status:
    case Command::verify:
    case Command::doctor:
        break;
    }
    return std::chrono::minutes(1);
}

std::variant<Printed, NotAsUser> printedAsUser(const Platform::UserAccount& account,
                                               std::chrono::milliseconds timeLimit,
                                               const std::function<Printed()>& work)
{
    // What the child printed comes back as one JSON object over the pipe Platform::runAsUser reads:
    // the user can change that child, so nothing of it is taken on trust.
    using Json = nlohmann::json;
    const auto asUser = Platform::runAsUser(
        account,
        [&] {
            const auto printed = work();
            return Json{{"exitCode", printed.exitCode}, {"out", printed.out}, {"err", printed.err}}.dump(
                -1, ' ', false, Json::error_handler_t::replace);
        },
        {timeLimit, std::size_t{4} << 20});
    if (asUser.succeeded()) {
        const auto reply = Json::parse(asUser.output, nullptr, false);
        if (reply.is_object() && reply.size() == 3 && reply.contains("exitCode") && reply.contains("out") &&
            reply.contains("err") && reply["exitCode"].is_number_integer() && reply["out"].is_string() &&
            reply["err"].is_string()) {
            const auto code = reply["exitCode"].get<long long>();
            // Any exit status but those a shell keeps for itself, and the interrupted run's 130.
            if ((code >= 0 && code <= 125) || code == PlimPanel::exitCode(PlimPanel::Outcome::interrupted)) {
                return Printed{static_cast<int>(code), escapedControls(reply["out"].get<std::string>()),
                               escapedControls(reply["err"].get<std::string>())};
            }
        }
        return NotAsUser{"the work as " + account.name + " answered with something else than its report"};
    }
    return NotAsUser{escapedControls(asUser.errorText),
                     asUser.ending == Platform::ChildResult::Ending::timedOut};
}

} // namespace Cli
