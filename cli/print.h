#pragma once

#include "cli/report.h"

#include <string>

namespace Cli {

// What one invocation prints and ends with.
struct Printed
{
    int exitCode = 0;
    std::string out; // standard output: the text or the JSON
    std::string err; // standard error: the failing step's own words
};

// The report printed as JSON or as text; the failing step's error text, if any, on standard error.
Printed print(const Report& report, bool json);

} // namespace Cli
