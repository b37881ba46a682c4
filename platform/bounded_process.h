#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace Platform {

// How a bounded child ended.
struct BoundedResult
{
    enum class Ending
    {
        exited,       // `status` is its exit status
        signalled,    // `status` is the signal's number
        timedOut,     // killed at the time limit
        outputTooBig, // killed once it wrote more than the output limit
    };
    Ending ending = Ending::exited;
    int status = 0;
    std::string output;    // standard output, the bytes as written
    std::string errorText; // standard error, the bytes as written

    bool operator==(const BoundedResult&) const = default;
};

// Runs a child whose answer is read from its standard output, for a program that may crash or hang:
// standard input from the null device, both outputs captured, and the child started in a process
// group of its own, which is killed as a whole once `timeLimit` has passed or either output holds
// more than `outputLimit` bytes. Returns only once the child has been waited for. Throws
// std::system_error when the program cannot be started, or when how it ended cannot be learned.
BoundedResult runBounded(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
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
BoundedResult runBounded(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeLimit, std::size_t outputLimit,
                         const BoundedExtras& extras);

} // namespace Platform
