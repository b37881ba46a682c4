#pragma once

#include "cli/options.h"
#include "cli/print.h"
#include "platform/user.h"

#include <chrono>
#include <functional>
#include <string>
#include <variant>

namespace Cli {

// Why the work as another user did not finish.
struct NotAsUser
{
    std::string whyNot;
    bool timedOut = false;
};

// How long root waits for a command's work as the user --user named: the install and removal a few
// minutes, the status and the check of a signature less.
std::chrono::milliseconds asUserTimeLimit(Command command);

// Runs `work` in a child that became the account (Platform::runAsUser), waiting at most `timeLimit`,
// and gives back what it printed, for root to pass on. The child writes nothing to root's terminal
// itself; its answer is read bounded, must be exactly what `work` makes, and comes back with its
// control characters written out.
std::variant<Printed, NotAsUser> printedAsUser(const Platform::UserAccount& account,
                                               std::chrono::milliseconds timeLimit,
                                               const std::function<Printed()>& work);

} // namespace Cli
