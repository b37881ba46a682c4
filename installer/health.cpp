#include "installer/health.h"

#include "installer/plim_panel_installer.h"
#include "rules/health.h"
#include "rules/overloaded.h"

#include <variant>

namespace Installer {
namespace {

std::optional<CopyHealth> check(const PlimPanelInstaller& installer, const PlimPanel::Location& location)
{
    // Only a folder whose manifest is ours: a developer's link, another extension or nothing is
    // not judged.
    if (!std::holds_alternative<PlimPanel::Entry::Folder>(location.entry.value)) {
        return std::nullopt;
    }
    const auto place = PlimPanel::panelPlace(location.extensions);
    return CopyHealth{place, location.entry, installer.verifier->verifyFolder(place)};
}

} // namespace

Health checkHealth(const PlimPanelInstaller& installer)
{
    return {check(installer, installer.location(installer.userExtensions())),
            check(installer, installer.location(installer.systemExtensions))};
}

std::optional<std::string> namedFile(const Signature::Verdict& verdict)
{
    return std::visit(
        PlimPanel::Overloaded{
            [](const Signature::FileChanged& file) -> std::optional<std::string> { return file.path; },
            [](const Signature::FileUnlisted& file) -> std::optional<std::string> { return file.path; },
            [](const Signature::FileMissing& file) -> std::optional<std::string> { return file.path; },
            [](const auto&) -> std::optional<std::string> { return std::nullopt; },
        },
        verdict);
}

bool isFinderFile(const Signature::Verdict& verdict)
{
    const auto* unlisted = std::get_if<Signature::FileUnlisted>(&verdict);
    return unlisted != nullptr && std::filesystem::path(unlisted->path).filename() == ".DS_Store";
}

} // namespace Installer

PlimPanel::Plan PlimPanelInstaller::plan(const Installer::Health& health) const
{
    std::optional<std::string> bundled;
    if (const auto archive = bundledZXP(); archive && fileManager->fileExistsAtPath(*archive)) {
        bundled = bundledVersion();
    }
    const auto user = location(userExtensions());
    const auto system = location(systemExtensions);
    const auto& acted = PlimPanel::actedOn(user, system);
    const auto& checked = &acted == &user ? health.user : health.system;
    // A verdict counts only for the copy it was made on: same place, same manifest version.
    const bool damaged = checked && checked->place == PlimPanel::panelPlace(acted.extensions) &&
                         checked->entry == acted.entry && !Signature::isValid(checked->verdict);
    return PlimPanel::withHealth(PlimPanel::plan(bundled, user, system), acted, damaged);
}
