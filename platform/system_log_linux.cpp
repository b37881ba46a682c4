#include "platform/system_log.h"

#include <string>
#include <syslog.h>

namespace Platform {

void writeSystemLog(std::string_view line)
{
    // The line travels as an argument, never as the format.
    const std::string text(line);
    openlog("plim-panel-installer", LOG_PID, LOG_USER);
    syslog(LOG_NOTICE, "%s", text.c_str());
    closelog();
}

} // namespace Platform
