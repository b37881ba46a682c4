#include "platform/file_descriptor.h"
#include "platform/process_info.h"

#include <sstream>

namespace Platform {

std::optional<ProcessInfo> processInfo(pid_t pid)
{
    if (pid <= 0) {
        return std::nullopt;
    }
    const std::filesystem::path folder = "/proc/" + std::to_string(pid);
    const auto status = readFile(folder / "status", 64 << 10);
    const auto command = readFile(folder / "comm", 4 << 10);
    if (!status || !command) {
        return std::nullopt;
    }
    // "Uid:\treal\teffective\tsaved\tfilesystem"
    std::istringstream lines(*status);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("Uid:", 0) == 0) {
            std::istringstream ids(line.substr(4));
            unsigned long real = 0;
            unsigned long effective = 0;
            if (ids >> real >> effective) {
                auto name = *command;
                if (!name.empty() && name.back() == '\n') {
                    name.pop_back();
                }
                return ProcessInfo{static_cast<uid_t>(effective), name};
            }
        }
    }
    return std::nullopt;
}

} // namespace Platform
