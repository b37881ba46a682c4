#include "installer/survey.h"

#include "rules/health.h"

#include <cstddef>
#include <vector>

namespace Installer {

const PlimPanel::Location& Survey::actedOn() const
{
    return PlimPanel::actedOn(user, system);
}

std::optional<std::filesystem::path> Survey::placeActedOn() const
{
    return PlimPanel::placeActedOn(plan, user, system);
}

const std::optional<CopyHealth>& Survey::actedOnHealth() const
{
    return &actedOn() == &user ? health.user : health.system;
}

bool Survey::damaged() const
{
    const auto& checked = actedOnHealth();
    return checked && !Signature::isValid(checked->verdict);
}

Survey withHealth(Survey found, const Health& health)
{
    const auto holds = [](const std::optional<CopyHealth>& checked, const PlimPanel::Location& location,
                          bool looked) -> std::optional<CopyHealth> {
        if (!looked || !checked || checked->place != PlimPanel::panelPlace(location.extensions) ||
            checked->entry != location.entry) {
            return std::nullopt;
        }
        return checked;
    };
    found.health = {holds(health.user, found.user, found.looksAtUser()),
                    holds(health.system, found.system, found.looksAtSystem())};
    found.plan = PlimPanel::withHealth(PlimPanel::plan(found.carried, found.user, found.system),
                                       found.actedOn(), found.damaged());
    return found;
}

std::optional<Folders> loadedFolder(const Survey& found)
{
    // Adobe's applications look at the system folder first, then the user's.
    std::vector<PlimPanel::InstalledCopy> copies;
    std::vector<Folders> folders;
    if (found.systemCopy) {
        copies.push_back(*found.systemCopy);
        folders.push_back(Folders::system);
    }
    if (found.userCopy) {
        copies.push_back(*found.userCopy);
        folders.push_back(Folders::user);
    }
    if (const auto loaded = PlimPanel::loadedCopy(copies)) {
        return folders[*loaded];
    }
    return std::nullopt;
}

} // namespace Installer
