#!/bin/bash
# The removal script: removes the panel's folder from one extensions folder, run as
#     bash -c "$(cat removal-macos.sh)" plim-panel EXTENSIONS
# and carried as the install script is (see install.sh), with the same root's folder rule.
# Its exit status, named by Installer::ScriptStatus: 0 removed; 3 a developer's link, left alone;
# 5 the folder could not be moved aside (nothing changed); 6 not the panel's folder, left alone;
# 7 nothing there; 8 removed from its place, but the hidden folder holding it could not be deleted
# in full; otherwise the failing command's own status, or 1 with one line on standard error when
# root refuses the folder.
#
# It works inside the extensions folder, entered once and named relatively from then on, so that
# renaming a folder above it cannot move what is removed; run as root, only where the asking user
# cannot change that folder. The place is checked again just before the move, so that whatever
# took it meanwhile is left alone. Once the folder is moved aside the panel is gone from Adobe's
# view; the clean-up first makes the copy removable where the user may (their own read-only
# folders), and what still cannot be deleted stays hidden.
umask 022
set -euo pipefail
#include root_rule.sh
USERID=$(/usr/bin/id -u)
# Entered as the install script enters it: root refuses whatever way the install refuses.
enterFolder "$1" 2>/dev/null || { [[ $? == 2 ]] && exit 7; printf '%s: %s\n' "$0" "$1: not removing as root where another user can change the folder or the way to it" >&2; exit 1; }
ours() { [[ -d co.plim.panel && ! -L co.plim.panel ]] && /usr/bin/grep -qE "ExtensionBundleId[[:space:]]*=[[:space:]]*(\"co\\.plim\\.panel\"|'co\\.plim\\.panel')" co.plim.panel/CSXS/manifest.xml 2>/dev/null; }
# Work folders that earlier runs left behind go, as the install script clears them: all but one an
# install kept with both copies, and one holding an old copy while the panel's place holds no panel.
clearLeftovers() {
  local hidden
  for hidden in ./.co.plim.panel.??????; do
    [[ -d $hidden && ! -L $hidden ]] || continue
    if [[ -e $hidden/old || -L $hidden/old ]]; then
      if [[ -e $hidden/new || -L $hidden/new ]] || ! ours; then continue; fi
    fi
    { [[ $USERID == 0 ]] || /bin/chmod -R u+rwX "$hidden"; /bin/rm -rf "$hidden"; } 2>/dev/null || true
  done
}
clearLeftovers
if [[ -L co.plim.panel ]]; then exit 3; fi
if [[ ! -e co.plim.panel ]]; then exit 7; fi
ours || exit 6
WORK=$(/usr/bin/mktemp -d ./.co.plim.panel.XXXXXX) || exit 5
if [[ -L co.plim.panel ]]; then /bin/rmdir "$WORK"; exit 3; fi
ours || { /bin/rmdir "$WORK"; exit 6; }
trap '' HUP INT TERM
# Named apart from an install's old copy: what is left of it is never a copy to keep.
/bin/mv co.plim.panel "$WORK/removed" || { /bin/rmdir "$WORK"; exit 5; }
/bin/chmod -R u+rwX "$WORK" 2>/dev/null || true
/bin/rm -rf "$WORK" || exit 8
