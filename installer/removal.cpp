#include "installer/removal.h"
#include "installer/install_command.h"
#include "installer/script_status.h"

namespace Installer {

Removal remove(const PlimPanelInstaller& installer, const std::filesystem::path& extensions)
{
    const auto command = scriptCommandLine(installer.removalScript, {extensions.string()});
    const auto result = installer.processRunner->run(command.executable, command.arguments);
    return removalEnding(result.exitStatus(), result.errorText);
}

} // namespace Installer
