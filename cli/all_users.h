#pragma once

#include "cli/machine.h"
#include "cli/options.h"
#include "cli/print.h"
#include "platform/user.h"

#include <functional>
#include <vector>

namespace Cli {

// Runs the command once per account, as that account (`asUser`, given options that ask for JSON
// and name the account), and once in the system folder (`inSystemFolder`), and prints them as
// one answer: a JSON object with a `users` array and a `system` report, or a table. Its exit code
// is the highest of theirs.
Printed forAllUsers(const Machine& machine, const Options& options,
                    const std::function<Printed(const Options&, const Platform::UserAccount&)>& asUser,
                    const std::function<Printed(const Options&)>& inSystemFolder);

} // namespace Cli
