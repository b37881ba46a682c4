#pragma once

#include <string_view>

namespace Platform {

// Hands one line to the system's own log: the unified log on a Mac, syslog(3) on Linux, under
// the installer's name. Never fails visibly: a log that cannot be written is passed over.
void writeSystemLog(std::string_view line);

} // namespace Platform
