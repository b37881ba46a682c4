#!/bin/sh
# Munki postinstall_script: puts the carried panel in the system folder, then in the own folder of
# each account whose own copy an install would still change (an older copy of their own that
# Adobe's applications would load instead). A developer's link or another extension's folder is
# left alone and is no failure. Exit 0 when every install ended well.
PLIM=${PLIM_PANEL:-"/Applications/Plim Panel Installer.app/Contents/MacOS/plim-panel"}
OSASCRIPT=${OSASCRIPT:-/usr/bin/osascript}

failed=0
"$PLIM" install --system
case $? in
0 | 10 | 11) ;;
*) failed=1 ;;
esac
json=$("$PLIM" status --all-users --json 2>/dev/null)
accounts=$("$OSASCRIPT" -l JavaScript -e '
function run(argv) {
    var answer = JSON.parse(argv[0]);
    return answer.users.filter(function (report) { return report.check === 1; })
        .map(function (report) { return report.user; }).join("\n");
}' "$json") || failed=1
# One account name a line; account names hold no line break.
old_ifs=$IFS
IFS='
'
for account in $accounts; do
    "$PLIM" install --user "$account"
    case $? in
    0 | 10 | 11) ;;
    *) failed=1 ;;
    esac
done
IFS=$old_ifs
exit $failed
