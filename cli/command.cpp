#include "cli/command.h"
#include "rules/health.h"

#include <variant>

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

Installer::Health Context::health(const Installer::Survey& found) const
{
    const auto check = [&](const PlimPanel::Location& location,
                           bool looked) -> std::optional<Installer::CopyHealth> {
        if (!looked || !std::holds_alternative<PlimPanel::Entry::Folder>(location.entry.value)) {
            return std::nullopt;
        }
        const auto place = PlimPanel::panelPlace(location.extensions);
        const auto checked = machine.verify(place);
        if (!checked) {
            return std::nullopt;
        }
        return Installer::CopyHealth{place, location.entry, checked->verdict};
    };
    return {check(found.user, found.looksAtUser()), check(found.system, found.looksAtSystem())};
}

bool actedOnIsDamaged(const Installer::Survey& found, const Installer::Health& health)
{
    const auto& acted = PlimPanel::actedOn(found.user, found.system);
    const auto& checked = &acted == &found.user ? health.user : health.system;
    return checked && checked->place == PlimPanel::panelPlace(acted.extensions) &&
           checked->entry == acted.entry && !Signature::isValid(checked->verdict);
}

PlimPanel::Plan planWithHealth(const Installer::Survey& found, const Installer::Health& health)
{
    return PlimPanel::withHealth(found.plan, PlimPanel::actedOn(found.user, found.system),
                                 actedOnIsDamaged(found, health));
}

} // namespace Cli
