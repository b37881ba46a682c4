#pragma once

#include "cli/report.h"

#include <nlohmann/json.hpp>

#include <ostream>
#include <string>

namespace Cli {

using Json = nlohmann::ordered_json;

// The report as one JSON object: the common keys, then the command's own, all of them always
// there and null where they do not apply.
Json toJson(const Report& report);

// The object on one line, and a newline; text from the disk that is not UTF-8 is replaced, as JSON
// must be.
std::string oneLine(const Json& json);

// Prints the report's object so.
void printJson(const Report& report, std::ostream& out);

} // namespace Cli
