#include "platform/system_log.h"

#include <os/log.h>
#include <string>

namespace Platform {

void writeSystemLog(std::string_view line)
{
    // The record of an install is the administrator's to read: public, not redacted.
    static os_log_t log = os_log_create("co.plim.installer", "changes");
    const std::string text(line);
    os_log_with_type(log, OS_LOG_TYPE_DEFAULT, "%{public}s", text.c_str());
}

} // namespace Platform
