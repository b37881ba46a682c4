#include "platform/process_info.h"

#include <cstring>
#include <libproc.h>
#include <string>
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
    // proc_pidinfo answers with the bytes it filled: the whole record, or the process is gone.
    const int size = static_cast<int>(sizeof info);
    if (::proc_pidinfo(pid, PROC_PIDTBSDINFO, 0, &info, size) != size) {
        return std::nullopt;
    }
    return ProcessInfo{info.pbi_uid,
                       std::string(info.pbi_comm, std::strnlen(info.pbi_comm, sizeof info.pbi_comm))};
}

} // namespace Platform
