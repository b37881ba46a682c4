#include "installer/health.h"

#include "rules/overloaded.h"

#include <variant>

namespace Installer {

Health checkHealth(const std::shared_ptr<const Verifier>& verifier, const Survey& found)
{
    const auto check = [&](const PlimPanel::Location& location, bool looked) -> std::optional<CopyHealth> {
        // Only a folder whose manifest is ours: a developer's link, another extension or nothing is
        // not judged.
        if (!verifier || !looked || !std::holds_alternative<PlimPanel::Entry::Folder>(location.entry.value)) {
            return std::nullopt;
        }
        const auto place = PlimPanel::panelPlace(location.extensions);
        return CopyHealth{place, location.entry, verifier->verifyFolder(place)};
    };
    // A folder root's walk refused is not checked: nothing below it is read.
    return {check(found.user, found.looksAtUser() && !found.userRefused),
            check(found.system, found.looksAtSystem() && !found.systemRefused)};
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
