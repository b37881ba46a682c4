#pragma once

#include "cli/exit_code.h"
#include "cli/json_printer.h"
#include "cli/machine.h"

#include <ostream>
#include <string>
#include <vector>

// The `plim-panel` command line: the window's survey and install for people without a window
// (deployment scripts run as root, support staff in a terminal), plus removal and signature
// checks. One JSON object per invocation with --json; the exit codes are a stable contract.
namespace Cli {

// Runs one invocation (arguments without the program's name) and gives its exit code. Results
// go to `out`, diagnostics and usage to `err`.
int run(const std::vector<std::string>& arguments, const Machine& machine, std::ostream& out,
        std::ostream& err);

} // namespace Cli
