#include "installer/removal.h"
#include "rules/text.h"

namespace Installer {

// Works inside the extensions folder, entered once and named relatively from then on, so that
// renaming a folder above it cannot move what is removed. The place is checked again just
// before the move, so that whatever took it meanwhile is left alone. Once the folder is moved
// aside the panel is gone from Adobe's view; the clean-up first makes the copy removable where
// the user may (their own read-only folders), and what still cannot be deleted stays hidden.
const std::string_view removalScript =
    R"SCRIPT(set -euo pipefail
umask 022
cd -P -- "$1" 2>/dev/null || exit 7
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

Removal remove(const PlimPanelInstaller& installer, const std::filesystem::path& extensions)
{
    const auto result = installer.processRunner->run(
        "/bin/bash", {"-c", std::string(removalScript), "plim-panel", extensions.string()});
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
