#include "installer/removal.h"
#include "rules/text.h"

namespace Installer {

namespace {

// Works inside the extensions folder, entered once and named relatively from then on, so that
// renaming a folder above it cannot move what is removed; run as root, only where the asking user
// cannot change that folder (the install script's own rule). The place is checked again just
// before the move, so that whatever took it meanwhile is left alone. Once the folder is moved
// aside the panel is gone from Adobe's view; the clean-up first makes the copy removable where the
// user may (their own read-only folders), and what still cannot be deleted stays hidden.
constexpr std::string_view removalHead = R"SCRIPT(umask 022
set -euo pipefail
)SCRIPT";
constexpr std::string_view removalBody = R"SCRIPT(
cd -P -- "$1" 2>/dev/null || exit 7
if [[ $(/usr/bin/id -u) == 0 ]] && ! userCannotChange .; then printf '%s: %s\n' "$0" "$1: not removing as root where another user can change the folder" >&2; exit 1; fi
ours() { [[ -d co.plim.panel && ! -L co.plim.panel ]] && /usr/bin/grep -qE "ExtensionBundleId[[:space:]]*=[[:space:]]*(\"co\\.plim\\.panel\"|'co\\.plim\\.panel')" co.plim.panel/CSXS/manifest.xml 2>/dev/null; }
if [[ -L co.plim.panel ]]; then exit 3; fi
if [[ ! -e co.plim.panel ]]; then exit 7; fi
ours || exit 6
WORK=$(/usr/bin/mktemp -d ./.co.plim.panel.XXXXXX) || exit 5
if [[ -L co.plim.panel ]]; then /bin/rmdir "$WORK"; exit 3; fi
ours || { /bin/rmdir "$WORK"; exit 6; }
trap '' HUP INT TERM
/bin/mv co.plim.panel "$WORK/old" || { /bin/rmdir "$WORK"; exit 5; }
/bin/chmod -R u+rwX "$WORK" 2>/dev/null || true
/bin/rm -rf "$WORK" || exit 8)SCRIPT";

} // namespace

std::string_view rootRule(std::string_view installScript)
{
    const auto begin = installScript.find("userCannotChange() {");
    const auto end = installScript.find("\n}\n", begin);
    if (begin == std::string_view::npos || end == std::string_view::npos) {
        return {};
    }
    return installScript.substr(begin, end + 2 - begin);
}

std::string removalScript(std::string_view installScript)
{
    // Without the rule, root's check fails as an unknown command would: nothing is removed.
    return std::string(removalHead) + std::string(rootRule(installScript)) + std::string(removalBody);
}

Removal remove(const PlimPanelInstaller& installer, const std::filesystem::path& extensions)
{
    const auto result = installer.processRunner->run(
        "/bin/bash", {"-c", removalScript(installer.installScript), "plim-panel", extensions.string()});
    using Ending = Removal::Ending;
    const std::string errorText = PlimPanel::Text::trimmed(PlimPanel::Text::decodeUtf8(result.errorText));
    switch (result.status) {
    case 0:
        return {Ending::removed, {}};
    case 3:
        return {Ending::developerCopy, {}};
    case 6:
        return {Ending::notOurs, {}};
    case 7:
        return {Ending::nothingThere, {}};
    case 8:
        return {Ending::removedLeavingHiddenFolder, errorText};
    default:
        break;
    }
    return {Ending::failed, errorText.empty() ? "error " + std::to_string(result.status) : errorText};
}

} // namespace Installer
