#include "cli/as_user.h"

#include <nlohmann/json.hpp>

namespace Cli {

std::variant<Printed, NotAsUser> printedAsUser(const Platform::UserAccount& account,
                                               const std::function<Printed()>& work)
{
    // What the child printed comes back as one JSON object over the pipe Platform::runAsUser reads.
    using Json = nlohmann::json;
    const auto asUser = Platform::runAsUser(account, [&] {
        const auto printed = work();
        return Json{{"exitCode", printed.exitCode}, {"out", printed.out}, {"err", printed.err}}.dump(
            -1, ' ', false, Json::error_handler_t::replace);
    });
    if (asUser.output) {
        const auto reply = Json::parse(*asUser.output, nullptr, false);
        if (reply.is_object() && reply["exitCode"].is_number_integer() && reply["out"].is_string() &&
            reply["err"].is_string()) {
            return Printed{reply["exitCode"].get<int>(), reply["out"].get<std::string>(),
                           reply["err"].get<std::string>()};
        }
    }
    return NotAsUser{asUser.whyNot};
}

} // namespace Cli
