#!/bin/sh
# Munki uninstall_script: removes the panel from every account's own folder and from the system
# folder. A developer's link or another extension's folder is left alone and is no failure.
PLIM=${PLIM_PANEL:-"/Applications/Plim Panel Installer.app/Contents/MacOS/plim-panel"}

if [ ! -x "$PLIM" ]; then
    echo "plim-panel is not at $PLIM" >&2
    exit 1
fi
"$PLIM" remove --all-users
case $? in
0 | 10 | 11) exit 0 ;;
*) exit 1 ;;
esac
