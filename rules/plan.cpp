#include "rules/plan.h"

#include "rules/identity.h"
#include "rules/overloaded.h"

namespace PlimPanel {

std::optional<Target> Plan::target() const
{
    return std::visit(Overloaded{
                          [](const Install& install) -> std::optional<Target> { return install.target; },
                          [](const Update& update) -> std::optional<Target> { return update.target; },
                          [](const auto&) -> std::optional<Target> { return std::nullopt; },
                      },
                      value);
}

std::filesystem::path panelPlace(const std::filesystem::path& extensions)
{
    return extensions / bundleID;
}

namespace {

// What one location decides on its own, or nothing when the panel's place in it is empty.
std::optional<Plan> decide(const Version& carried, const Location& location)
{
    const Target target{location.extensions, !location.writable};
    return std::visit(Overloaded{
                          [&](const Entry::Folder& folder) -> std::optional<Plan> {
                              if (!folder.version) {
                                  return Plan::update(target, std::nullopt);
                              }
                              const std::optional<Version> installed = Version::parse(*folder.version);
                              if (!installed || *installed < carried) {
                                  return Plan::update(target, folder.version);
                              }
                              if (*installed == carried) {
                                  return Plan::current(*folder.version);
                              }
                              return Plan::newer(*folder.version);
                          },
                          [&](const Entry::Other&) -> std::optional<Plan> {
                              return Plan::notOurs(panelPlace(location.extensions));
                          },
                          [](const Entry::Missing&) -> std::optional<Plan> { return std::nullopt; },
                          // Links are decided before any location is looked at one by one.
                          [&](const Entry::Symlink&) -> std::optional<Plan> {
                              return Plan::developerCopy(panelPlace(location.extensions));
                          },
                      },
                      location.entry.value);
}

bool isLink(const Location& location)
{
    return std::holds_alternative<Entry::Symlink>(location.entry.value);
}

} // namespace

Plan plan(const std::optional<std::string>& bundled, const Location& user, const Location& system)
{
    const std::optional<Version> carried = bundled ? Version::parse(*bundled) : std::nullopt;
    if (!carried) {
        return Plan::bundleMissing();
    }
    for (const Location* location : {&user, &system}) {
        if (isLink(*location)) {
            return Plan::developerCopy(panelPlace(location->extensions));
        }
    }
    for (const Location* location : {&user, &system}) {
        if (std::optional<Plan> decided = decide(*carried, *location)) {
            return std::move(*decided);
        }
    }
    if (user.writable) {
        return Plan::install(Target{user.extensions, false});
    }
    return Plan::install(Target{system.extensions, !system.writable});
}

} // namespace PlimPanel
