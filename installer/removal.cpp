#include "installer/removal.h"
#include "installer/script_status.h"

namespace Installer {

Removal remove(const PlimPanelInstaller& installer, const std::filesystem::path& extensions)
{
    const auto result = installer.processRunner->run(
        "/bin/bash", {"-p", "-c", std::string(installer.removalScript), "plim-panel", extensions.string()});
    return removalEnding(result.status, result.errorText);
}

} // namespace Installer
