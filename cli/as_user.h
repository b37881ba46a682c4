#pragma once

#include "cli/print.h"
#include "platform/user.h"

#include <functional>
#include <string>
#include <variant>

namespace Cli {

// Why the work as another user did not finish.
struct NotAsUser
{
    std::string whyNot;
};

// Runs `work` in a child that became the account (Platform::runAsUser) and gives back what it
// printed, for root to pass on. The child writes nothing to root's terminal itself.
std::variant<Printed, NotAsUser> printedAsUser(const Platform::UserAccount& account,
                                               const std::function<Printed()>& work);

} // namespace Cli
