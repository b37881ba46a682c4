#!/bin/sh
# Inventory for osquery/Fleet: one JSON line per account and one for the system folder, with the
# version Adobe's applications load for it, where from, whether that copy passes its signature
# check, whether the panel will appear, and what status --check says (0, 1, 2). Run as root, as a
# Fleet script or from a LaunchDaemon that writes the lines where the inventory reads them.
PLIM=${PLIM_PANEL:-"/Applications/Plim Panel Installer.app/Contents/MacOS/plim-panel"}
OSASCRIPT=${OSASCRIPT:-/usr/bin/osascript}

json=$("$PLIM" status --all-users --json 2>/dev/null)
"$OSASCRIPT" -l JavaScript -e '
function run(argv) {
    var answer = JSON.parse(argv[0]);
    function line(account, report) {
        var loads = report.loads;
        var folder = loads ? (report.folders || []).filter(function (f) { return f.place === loads.place; })[0] : null;
        return JSON.stringify({
            account: account,
            installedVersion: loads ? loads.version : null,
            loadedFrom: loads ? loads.scope : null,
            health: folder && folder.health ? folder.health.result : null,
            willAppear: report.willAppear === undefined ? null : report.willAppear,
            check: report.check === undefined ? null : report.check,
            exitCode: report.exitCode
        });
    }
    var lines = answer.users.map(function (report) { return line(report.user, report); });
    lines.push(line(null, answer.system));
    return lines.join("\n");
}' "$json"
