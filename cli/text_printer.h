#pragma once

#include "cli/report.h"

#include <ostream>
#include <string>
#include <string_view>

namespace Cli {

// The report for people: status in a few lines, every other command its sentence (and verify
// the signature's particulars).
void printText(const Report& report, std::ostream& out);

// Text of several lines safe for a terminal (PlimPanel::Text::escapedForTerminal): every control
// character but the line break and the tab written out, so that no name a user chose can move the
// cursor, ring the bell or set a terminal's title.
std::string escapedControls(std::string_view text);
// The same for one piece of a line (a name, a version, a path, another program's error text):
// its line breaks and tabs written out as well, so that it cannot start a line of its own.
std::string escapedPiece(std::string_view text);

} // namespace Cli
