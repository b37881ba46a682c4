#include "platform/bounded_process.h"
#include "platform/spawn_posix.h"
#include "platform/system_calls.h"

namespace Platform {

ChildResult runBounded(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeLimit, std::size_t outputLimit)
{
    return runBounded(executable, arguments, timeLimit, outputLimit, {});
}

ChildResult runBounded(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                       std::chrono::milliseconds timeLimit, std::size_t outputLimit,
                       const BoundedExtras& extras)
{
    ChildSetup setup;
    setup.captureOutput = true;
    setup.captureErrors = true;
    // A group of its own, so that whatever it starts ends with it.
    setup.ownProcessGroup = true;
    setup.limits = {timeLimit, outputLimit};
    setup.passed = extras.passed;
    setup.environment = extras.environment;
    return runChild(realSystemCalls(), executable.string(), arguments, setup);
}

} // namespace Platform
