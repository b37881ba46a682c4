#!/bin/bash
# The install script: puts the panel's archive into an extensions folder. The programs carry this
# text with root's folder rule (root_rule.sh) put in place of its include line and without these
# first comment lines; they hand it to bash whole as the argument of -c and never write it to disk.
# Linux runs the same text with its own programs and groups (the substitutions in
# installer/CMakeLists.txt); the build writes both out whole, to read, check or run by hand:
#     bash -c "$(cat install-macos.sh)" plim-panel ARCHIVE EXTENSIONS VERSION SHA256
# The programs start it with an environment of PATH alone (Installer::scriptCommandLine).
# Its arguments: the archive, the extensions folder, the version its manifest must declare and the
# archive's SHA-256 in lowercase hexadecimal.
# Its exit status is its report, named by Installer::ScriptStatus: 0 done; 3 a developer's link;
# 4 a bad bundle; 5 the swap failed; 6 not our folder; otherwise the failing command's own status,
# or 1 with one line on standard error when root refuses the folder.
#
# The old copy is never deleted unless the new copy is in place: the clean-up keeps the work folder
# while it holds both copies, and the signals of a logout, a shutdown or a closed terminal are
# ignored from the moment the old copy is moved aside, so they cannot interrupt the swap half way.
#
# Run as root (through the administrator prompt) it never follows a path the asking user could
# redirect: userCannotChange is the one rule for the folders root works in, it enters the
# extensions folder once and names everything relative to it afterwards, and it unpacks only its
# own copy of the archive, checked against the digest the application took.
umask 022
set -euo pipefail
ZXP=$1 EXTENSIONS=$2 VERSION=$3 DIGEST=${4:-}
USERID=$(/usr/bin/id -u)
#include root_rule.sh
refuse() { printf '%s: %s\n' "$0" "$EXTENSIONS: not installing as root where another user can change the folder or the way to it" >&2; exit 1; }
# Enter the extensions folder the one way root reaches a folder, making what is missing. From here on
# every name is relative to this folder.
enterFolder "$EXTENSIONS" make || refuse
DEST=./co.plim.panel
# The panel's place holds the panel's own folder or nothing: a developer's link is 3, anything else 6.
# The installed manifest may write its id as XML allows: either quotation mark, white space around "=".
guardPlace() {
  if [[ -L "$DEST" ]]; then exit 3; fi
  if [[ -e "$DEST" ]] && { [[ ! -d "$DEST" ]] || ! /usr/bin/grep -qE "ExtensionBundleId[[:space:]]*=[[:space:]]*(\"co\\.plim\\.panel\"|'co\\.plim\\.panel')" "$DEST/CSXS/manifest.xml" 2>/dev/null; }; then exit 6; fi
}
guardPlace
# A hang-up, interrupt or termination ends the script through its clean-up once the program it
# interrupts has ended: left to the signal itself, bash may die before the clean-up or half way in.
trap 'exit 129' HUP; trap 'exit 130' INT; trap 'exit 143' TERM
WORK=$(/usr/bin/mktemp -d ./.co.plim.panel.XXXXXX)
# While the work folder holds both copies the new one is not in place: keep them both. The clean-up
# first makes the user's own read-only folders removable, and never changes the script's status.
trap '[[ -e "$WORK/old" && -e "$WORK/new" ]] || { [[ $USERID == 0 ]] || /bin/chmod -R u+rwX "$WORK"; /bin/rm -rf "$WORK"; } 2>/dev/null || true' EXIT
# Root unpacks only a copy, in its own work folder, of the archive the application checked.
if [[ $USERID == 0 ]]; then
  # Only a regular file, not a link, and no more of it than the largest archive the check accepts:
  # never a FIFO that would keep root waiting or a device that would fill the disk.
  [[ -f $ZXP && ! -L $ZXP ]] || exit 4
  { exec 4<"$ZXP"; } 2>/dev/null || exit 4
  [[ -f /dev/fd/4 ]] || exit 4
  /usr/bin/head -c 2147483648 <&4 > "$WORK/panel.zxp" || exit 4
  exec 4<&-
  SUM=$(/usr/bin/shasum -a 256 < "$WORK/panel.zxp") || exit 4
  [[ ${SUM%% *} == "$DIGEST" ]] || exit 4
  ZXP=$WORK/panel.zxp
fi
# A failed unzip (including a full disk) is reported as a bad bundle.
/usr/bin/ditto -x -k --noqtn "$ZXP" "$WORK/new" || exit 4
MANIFEST="$WORK/new/CSXS/manifest.xml"
/usr/bin/grep -qF 'ExtensionBundleId="co.plim.panel"' "$MANIFEST" || exit 4
/usr/bin/grep -qF "ExtensionBundleVersion=\"$VERSION\"" "$MANIFEST" || exit 4
[[ -f "$WORK/new/META-INF/signatures.xml" ]] || exit 4
/bin/chmod -R u+rwX,go+rX,go-w "$WORK/new"
# Root gives the copy the extensions folder's owner and group (root's in /Library): a Mac's
# ditto, run as root, keeps whatever owner the archive names.
if [[ $USERID == 0 ]]; then
  /usr/sbin/chown -R "$(/usr/bin/stat -f %u:%g .)" "$WORK/new" || exit 5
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
fi
