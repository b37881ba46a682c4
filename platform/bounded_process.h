#pragma once

#include "platform/child_result.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

// Runs a child whose answer is read from its standard output, for a program that may crash or hang:
// standard input from the null device, both outputs captured, and the child started in a process
// group of its own, which is killed as a whole once `timeLimit` has passed or either output holds
// more than `outputLimit` bytes. Returns only once the child has been waited for. Throws
// std::system_error when the program cannot be started, or when how it ended cannot be learned.
ChildResult runBounded(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeLimit, std::size_t outputLimit);

// What else a bounded child is given: an environment of its own ("NAME=value" each) in place of
// the caller's, and one descriptor of the caller's (-1 for none), which it finds open as
// descriptor 3 (Platform::passedDescriptor).
struct BoundedExtras
{
    std::optional<std::vector<std::string>> environment = std::nullopt;
    int passed = -1;
};

// The same with those.
ChildResult runBounded(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeLimit, std::size_t outputLimit,
                       const BoundedExtras& extras);

} // namespace Platform
