#include "platform/bounded_process.h"
#include "platform/process.h"
#include "platform/spawn_posix.h"
#include "platform/system_calls.h"

#include <utility>

namespace Platform {
namespace {

class SpawnProcessRunner final : public ProcessRunner
{
public:
    explicit SpawnProcessRunner(std::shared_ptr<const SystemCalls> calls) : m_calls(std::move(calls)) {}

    ChildResult run(const std::filesystem::path& executable,
                    const std::vector<std::string>& arguments) const override
    {
        ChildSetup setup;
        setup.inheritInput = true;
        setup.captureErrors = true;
        // A script ends its own work on a hang-up, interrupt or termination (it finishes or rolls
        // back its swap): it hears of one this process holds, and is waited for.
        setup.forwardHeldSignals = true;
        return runChild(m_calls, executable.string(), arguments, setup);
    }

private:
    std::shared_ptr<const SystemCalls> m_calls;
};

} // namespace

std::shared_ptr<const ProcessRunner> spawnProcessRunner(std::shared_ptr<const SystemCalls> calls)
{
    return std::make_shared<const SpawnProcessRunner>(std::move(calls));
}

std::shared_ptr<const ProcessRunner> defaultProcessRunner()
{
    return spawnProcessRunner(realSystemCalls());
}

} // namespace Platform
