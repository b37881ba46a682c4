#pragma once

#include <optional>
#include <string>
#include <sys/types.h>

namespace Platform {

// What the system tells of a running process, for naming it in a log.
struct ProcessInfo
{
    uid_t uid = 0;       // its effective user id
    std::string command; // its command's short name, as the system keeps it
};

// Nothing when there is no such process or the system does not say.
std::optional<ProcessInfo> processInfo(pid_t pid);

} // namespace Platform
