#pragma once

#include "cli/report.h"

#include <nlohmann/json.hpp>

#include <ostream>

namespace Cli {

using Json = nlohmann::ordered_json;

// The report as one JSON object: the common keys, then the command's own, all of them always
// there and null where they do not apply.
Json toJson(const Report& report);

// Prints the object and a newline; text from the disk that is not UTF-8 is replaced, as JSON must be.
void printJson(const Report& report, std::ostream& out);

} // namespace Cli
