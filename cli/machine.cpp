#include "cli/machine.h"

namespace Cli {

PlimPanelInstaller defaultInstaller()
{
    return PlimPanelInstaller{.verifier = Installer::signatureVerifier()};
}

} // namespace Cli
