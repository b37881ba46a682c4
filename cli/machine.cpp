#include "cli/machine.h"

#include <system_error>

namespace Cli {

Verifier defaultVerifier()
{
    return [verifier = Installer::signatureVerifier()](
               const std::filesystem::path& path) -> std::optional<Signature::ArchiveVerification> {
        std::error_code error;
        if (std::filesystem::is_directory(path, error)) {
            return Signature::ArchiveVerification{verifier->verifyFolder(path), {}};
        }
        return verifier->verifyArchive(path);
    };
}

PlimPanelInstaller defaultInstaller()
{
    return PlimPanelInstaller{.verifier = Installer::signatureVerifier()};
}

} // namespace Cli
