#pragma once

#include "platform/system_calls.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace Platform {

struct ProcessResult
{
    std::int32_t status = 0;
    std::string errorText; // the child's standard error, the bytes as written (not necessarily UTF-8)

    bool operator==(const ProcessResult&) const = default;
};

// Runs a child process to its end: standard error captured through a pipe and read to its end
// before waiting, standard output to the null device, nothing else inherited but the
// environment, working folder and standard input.
class ProcessRunner
{
public:
    virtual ~ProcessRunner() = default;

    // Throws std::system_error when the program cannot be started.
    virtual ProcessResult run(const std::filesystem::path& executable,
                              const std::vector<std::string>& arguments) const = 0;
};

// The runner over the given calls (posix_spawn), and over the real ones.
std::shared_ptr<const ProcessRunner> spawnProcessRunner(std::shared_ptr<const SystemCalls> calls);
std::shared_ptr<const ProcessRunner> defaultProcessRunner();

} // namespace Platform
