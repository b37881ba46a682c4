#pragma once

#include "cli/report.h"

#include <ostream>
#include <string>
#include <string_view>

namespace Cli {

// The report for people: status in a few lines, every other command its sentence (and verify
// the signature's particulars).
void printText(const Report& report, std::ostream& out);

// The text safe for a terminal: invalid UTF-8 as U+FFFD, and every control character but the line
// break and the tab written out, ESC as \e and the others as \xNN (C0 and DEL) or \uNNNN (C1),
// so that no name a user chose can move the cursor, ring the bell or set a terminal's title.
std::string escapedControls(std::string_view text);

} // namespace Cli
