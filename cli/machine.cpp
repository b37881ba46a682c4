#include "cli/machine.h"
#include "cli/command.h"

namespace Cli {

std::string programName(const std::string& argv0)
{
    if (argv0.find('/') == std::string::npos) {
        return "plim-panel";
    }
    std::error_code error;
    auto path = std::filesystem::absolute(argv0, error);
    if (error) {
        path = argv0;
    }
    const auto shown = path.lexically_normal().string();
    const bool plain = std::all_of(shown.begin(), shown.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               std::string_view("/._+-,:@%").find(c) != std::string_view::npos;
    });
    return plain ? shown : shellWord(shown);
}

PlimPanelInstaller defaultInstaller()
{
    // Root checks what a user may control only in a child, the plim-panel beside this program
    // (itself, when this is plim-panel), with a time limit, over what its own walk opened; anyone
    // else checks in this process, as before.
    return PlimPanelInstaller{
        .verifier = Installer::rootVerifier(Installer::bundledVerifier(), Installer::signatureVerifier())};
}

} // namespace Cli
