#include "rules/loading.h"
#include "rules/identity.h"
#include "rules/overloaded.h"

namespace PlimPanel {

std::optional<std::size_t> loadedCopy(const std::vector<InstalledCopy>& copies)
{
    std::optional<std::size_t> best;
    std::optional<Version> bestVersion;
    for (std::size_t index = 0; index < copies.size(); ++index) {
        const auto& copy = copies[index];
        const auto version = copy.version ? Version::parse(*copy.version) : std::nullopt;
        if (!best) {
            best = index;
            bestVersion = version;
            continue;
        }
        // Absent ranks below any version, as std::optional orders it (spelled out: not every
        // standard library has std::optional's <=>).
        const auto order = version && bestVersion ? *version <=> *bestVersion
                                                  : version.has_value() <=> bestVersion.has_value();
        if (order > 0 || (order == 0 && copy.manifestModified > copies[*best].manifestModified)) {
            best = index;
            bestVersion = version;
        }
    }
    return best;
}

std::optional<std::filesystem::path> placeActedOn(const Plan& plan, const Location& user,
                                                  const Location& system)
{
    const auto installedAt = [&]() -> std::optional<std::filesystem::path> {
        for (const auto* location : {&user, &system}) {
            if (std::holds_alternative<Entry::Folder>(location->entry.value)) {
                return panelPlace(location->extensions);
            }
        }
        return std::nullopt;
    };
    return std::visit(
        Overloaded{
            [](const Plan::DeveloperCopy& c) -> std::optional<std::filesystem::path> { return c.place; },
            [](const Plan::NotOurs& c) -> std::optional<std::filesystem::path> { return c.place; },
            [](const Plan::Install& c) -> std::optional<std::filesystem::path> {
                return panelPlace(c.target.extensions);
            },
            [](const Plan::Update& c) -> std::optional<std::filesystem::path> {
                return panelPlace(c.target.extensions);
            },
            [&](const Plan::Current&) { return installedAt(); },
            [&](const Plan::Newer&) { return installedAt(); },
            [](const Plan::BundleMissing&) -> std::optional<std::filesystem::path> { return std::nullopt; },
        },
        plan.value);
}

} // namespace PlimPanel
