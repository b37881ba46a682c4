#include "installer/removal.h"
#include "installer/install_command.h"
#include "installer/script_status.h"
#include "rules/text.h"

namespace Installer {

Removal remove(const PlimPanelInstaller& installer, const std::filesystem::path& extensions)
{
    const auto command = scriptCommandLine(installer.removalScript, {extensions.string()});
    const auto result = installer.processRunner->run(command.executable, command.arguments);
    using Ending = Removal::Ending;
    const std::string errorText = PlimPanel::Text::trimmed(PlimPanel::Text::decodeUtf8(result.errorText));
    if (const auto status = scriptStatus(result.status)) {
        switch (*status) {
        case ScriptStatus::done:
            return {Ending::removed, {}};
        case ScriptStatus::developerCopy:
            return {Ending::developerCopy, {}};
        case ScriptStatus::notOurs:
            return {Ending::notOurs, {}};
        case ScriptStatus::nothingThere:
            return {Ending::nothingThere, {}};
        case ScriptStatus::leftHiddenFolder:
            return {Ending::removedLeavingHiddenFolder, errorText};
        case ScriptStatus::badBundle:
        case ScriptStatus::swapFailed:
            break;
        }
    }
    return {Ending::failed, errorText.empty() ? "error " + std::to_string(result.status) : errorText};
}

} // namespace Installer
