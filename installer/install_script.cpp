#include "installer/plim_panel_installer.h"

#include <array>
#include <cstddef>

namespace {

// The install script, as macOS runs it. It is handed to bash whole as the argument of -c and
// never written to disk; its exit status is its report (0 done; 3 a developer's link; 4 a bad
// bundle; 5 the swap failed; 6 not our folder; otherwise the failing command's own status).
//
// The old copy is never deleted unless the new copy is in place: the clean-up keeps the work
// folder while it holds both copies, and the signals of a logout, a shutdown or a closed
// terminal are ignored from the moment the old copy is moved aside, so they cannot interrupt
// the swap half way.
constexpr std::string_view macText =
    R"SCRIPT(set -euo pipefail
ZXP=$1 EXTENSIONS=$2 VERSION=$3
DEST="$EXTENSIONS/co.plim.panel"
# The panel's place holds the panel's own folder or nothing: a developer's link is 3, anything else 6.
# The installed manifest may write its id as XML allows: either quotation mark, white space around "=".
guardPlace() {
  if [[ -L "$DEST" ]]; then exit 3; fi
  if [[ -e "$DEST" ]] && { [[ ! -d "$DEST" ]] || ! /usr/bin/grep -qE "ExtensionBundleId[[:space:]]*=[[:space:]]*(\"co\\.plim\\.panel\"|'co\\.plim\\.panel')" "$DEST/CSXS/manifest.xml" 2>/dev/null; }; then exit 6; fi
}
guardPlace
/bin/mkdir -p "$EXTENSIONS"
WORK=$(/usr/bin/mktemp -d "$EXTENSIONS/.co.plim.panel.XXXXXX")
# While the work folder holds both copies the new one is not in place: keep them both. The clean-up
# first makes the user's own read-only folders removable, and never changes the script's status.
trap '[[ -e "$WORK/old" && -e "$WORK/new" ]] || { /bin/chmod -R u+rwX "$WORK"; /bin/rm -rf "$WORK"; } 2>/dev/null || true' EXIT
# A failed unzip (including a full disk) is reported as a bad bundle.
/usr/bin/ditto -x -k --noqtn "$ZXP" "$WORK/new" || exit 4
MANIFEST="$WORK/new/CSXS/manifest.xml"
/usr/bin/grep -qF 'ExtensionBundleId="co.plim.panel"' "$MANIFEST" || exit 4
/usr/bin/grep -qF "ExtensionBundleVersion=\"$VERSION\"" "$MANIFEST" || exit 4
[[ -f "$WORK/new/META-INF/signatures.xml" ]] || exit 4
/bin/chmod -R u+rwX,go+rX,go-w "$WORK/new"
if [[ $(/usr/bin/id -u) == 0 && "$EXTENSIONS" != /Library/* ]]; then
  /usr/sbin/chown -R "$(/usr/bin/stat -f %u:%g "$EXTENSIONS")" "$WORK/new" || exit 5
fi
# From here on a hang-up, interrupt or termination must not stop the swap half way.
trap '' HUP INT TERM
# Something else may have taken the panel's place while the archive was unpacked: look again.
guardPlace
if [[ -e "$DEST" ]]; then /bin/mv "$DEST" "$WORK/old" || exit 5; fi
# If anything reappeared at DEST, mv would nest the new copy inside it, so put the old one back instead.
if [[ -e "$DEST" || -L "$DEST" ]] || ! /bin/mv "$WORK/new" "$DEST"; then
  if [[ -e "$WORK/old" ]]; then
    # Something else is at DEST: keep the old copy in the hidden work folder rather than nest it.
    if [[ -e "$DEST" || -L "$DEST" ]]; then trap - EXIT; exit 5; fi
    /bin/mv "$WORK/old" "$DEST" || { trap - EXIT; exit 5; }
  fi
  exit 5
fi)SCRIPT";

// Linux has neither ditto nor BSD stat, and keeps chown in /usr/bin: the same script with these
// three substitutions and nothing else changed.
struct Substitution
{
    std::string_view from;
    std::string_view to;
};
constexpr std::array<Substitution, 3> linuxSubstitutions{{
    {R"(/usr/bin/ditto -x -k --noqtn "$ZXP" "$WORK/new")", R"(/usr/bin/unzip -q "$ZXP" -d "$WORK/new")"},
    {"/usr/sbin/chown", "/usr/bin/chown"},
    {"/usr/bin/stat -f %u:%g", "/usr/bin/stat -c %u:%g"},
}};

constexpr std::size_t occurrences(std::string_view text, std::string_view piece)
{
    std::size_t count = 0;
    for (auto at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) {
        ++count;
    }
    return count;
}

constexpr bool eachOccursOnce(std::string_view text)
{
    for (const auto& substitution : linuxSubstitutions) {
        if (occurrences(text, substitution.from) != 1) {
            return false;
        }
    }
    return true;
}
static_assert(eachOccursOnce(macText), "every substitution must match exactly one place in the script");

constexpr std::size_t linuxSize()
{
    std::size_t size = macText.size();
    for (const auto& substitution : linuxSubstitutions) {
        size = size - substitution.from.size() + substitution.to.size();
    }
    return size;
}

constexpr std::array<char, linuxSize()> substituted()
{
    std::array<char, linuxSize()> out{};
    std::size_t written = 0;
    for (std::size_t at = 0; at < macText.size();) {
        bool replaced = false;
        for (const auto& substitution : linuxSubstitutions) {
            if (macText.substr(at).starts_with(substitution.from)) {
                for (char c : substitution.to) {
                    out[written++] = c;
                }
                at += substitution.from.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) {
            out[written++] = macText[at++];
        }
    }
    return out;
}

constexpr std::array<char, linuxSize()> linuxText = substituted();

} // namespace

const std::string_view PlimPanelInstaller::macScript = macText;
const std::string_view PlimPanelInstaller::linuxScript{linuxText.data(), linuxText.size()};
#if defined(__APPLE__)
const std::string_view PlimPanelInstaller::script = macText;
#else
const std::string_view PlimPanelInstaller::script{linuxText.data(), linuxText.size()};
#endif
