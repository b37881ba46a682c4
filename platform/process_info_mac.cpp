#include "platform/process_info.h"

#include <cstring>
#include <libproc.h>
#include <sys/proc_info.h>

namespace Platform {

std::optional<ProcessInfo> processInfo(pid_t pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    struct proc_bsdinfo info
    {
    };
    if (::proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, PROC_PIDTBSDINFO_SIZE) != PROC_PIDTBSDINFO_SIZE) {
        return std::nullopt;
    }
    return ProcessInfo{info.pbi_uid,
                       std::string(info.pbi_comm, strnlen(info.pbi_comm, sizeof info.pbi_comm))};
}

} // namespace Platform
