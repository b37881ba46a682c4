#include "cli/command.h"
#include "installer/health.h"

namespace Cli {

Summary Context::summary(const std::optional<std::string>& carried) const
{
    Summary summary;
    summary.command = options.command;
    summary.installerVersion = machine.installerVersion;
    summary.carriedVersion = carried;
    if (!options.user.empty()) {
        summary.user = options.user;
    }
    return summary;
}

void warnUnlogged(Summary& summary, const PlimPanelInstaller& installer,
                  const Installer::ChangeResult& result, const std::filesystem::path& extensions)
{
    if (result.logDue && !result.logged) {
        const auto place = Installer::logPlace(installer, extensions);
        summary.warnings.push_back("Couldn\u2019t add this run to the log of changes " +
                                   (place.base / place.relative).string() + ".");
    }
}

std::string Context::sudoHint(const std::filesystem::path& extensions) const
{
    // Root works in the system folder unless told the user.
    if (extensions == installer.userExtensions()) {
        return "Nothing was changed; run it again with sudo and --user followed by your user name.";
    }
    return "Nothing was changed; run it again with sudo.";
}

std::string Context::userCannotChange() const
{
    return "The user cannot change their own extensions folder, " + installer.userExtensions().string() +
           ". Nothing was changed.";
}

} // namespace Cli

namespace Cli {

Installer::Survey Context::survey() const
{
    const auto found = Installer::survey(installer, folders);
    return Installer::withHealth(found, Installer::checkHealth(installer.verifier, found));
}

} // namespace Cli
