#pragma once

#include "platform/child_result.h"
#include "platform/system_calls.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

// Runs a child process to its end: standard error captured through a pipe and read to its end
// before waiting, standard output to the null device, nothing else inherited but the
// environment, working folder and standard input. A hang-up, interrupt or termination this process
// holds (platform/signals.h) is passed on to the child, which is waited for all the same.
class ProcessRunner
{
public:
    virtual ~ProcessRunner() = default;

    // Throws std::system_error when the program cannot be started.
    virtual ChildResult run(const std::filesystem::path& executable,
                            const std::vector<std::string>& arguments) const = 0;
};

// The runner over the given calls (posix_spawn), and over the real ones.
std::shared_ptr<const ProcessRunner> spawnProcessRunner(std::shared_ptr<const SystemCalls> calls);
std::shared_ptr<const ProcessRunner> defaultProcessRunner();

} // namespace Platform
