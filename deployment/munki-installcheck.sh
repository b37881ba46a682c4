#!/bin/sh
# Munki installcheck_script: exit 0 means "install needed". Needed only when an install would
# change something for an account (status --check 1); not when nothing is to do (0), nor when no
# install can make the panel appear (2, said on standard error), so that Munki never installs over
# and over. A run that cannot tell (any other code) is not needed either: it is said, not looped.
PLIM=${PLIM_PANEL:-"/Applications/Plim Panel Installer.app/Contents/MacOS/plim-panel"}

if [ ! -x "$PLIM" ]; then
    exit 0 # the installer itself is missing: installing the item brings it
fi
"$PLIM" status --all-users --check --quiet
code=$?
case $code in
1) exit 0 ;;
0) exit 1 ;;
2)
    "$PLIM" status --all-users >&2
    exit 1
    ;;
*)
    echo "plim-panel status ended with $code" >&2
    exit 1
    ;;
esac
