#include "installer/script_run.h"

namespace Installer {

void runInstallScript(const Platform::ProcessRunner& runner, Route elevated, std::string_view script,
                      const PlimPanel::Target& target, const std::string& version,
                      const std::filesystem::path& archive, const std::string& digest)
{
    const Route route = target.needsAdministrator ? elevated : Route::direct;
    const auto command =
        commandLine(route, script, archive.string(), target.extensions.string(), version, digest);
    const auto result = runner.run(command.executable, command.arguments);
    if (result.status != 0) {
        throw failureOf(route, result);
    }
}

} // namespace Installer
