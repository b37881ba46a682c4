#pragma once

#include "cli/report.h"

#include <ostream>

namespace Cli {

// The report for people: status in a few lines, every other command its sentence (and verify
// the signature's particulars).
void printText(const Report& report, std::ostream& out);

} // namespace Cli
