#include "platform/bounded_process.h"
#include "platform/spawn_posix.h"
#include "platform/system_calls.h"

namespace Platform {

BoundedResult runBounded(const std::filesystem::path& executable, const std::vector<std::string>& arguments,
                         std::chrono::milliseconds timeLimit, std::size_t outputLimit)
{
    ChildSetup setup;
    setup.captureOutput = true;
    setup.captureErrors = true;
    // A group of its own, so that whatever it starts ends with it.
    setup.ownProcessGroup = true;
    setup.limits = {timeLimit, outputLimit};
    return runChild(realSystemCalls(), executable.string(), arguments, setup);
}

} // namespace Platform
