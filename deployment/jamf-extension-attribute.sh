#!/bin/sh
# Jamf Pro extension attribute: the Plim panel as Adobe's applications see it on this Mac, in the
# <result>…</result> form Jamf reads. One value when every account sees the same ("1.2.0", or
# "1.2.0 (will not appear)", or "Not installed"); otherwise each account's, "ann=1.2.0; bob=Not
# installed". Runs as root; the JSON is read with the system's JavaScript.
PLIM=${PLIM_PANEL:-"/Applications/Plim Panel Installer.app/Contents/MacOS/plim-panel"}
OSASCRIPT=${OSASCRIPT:-/usr/bin/osascript}

if [ ! -x "$PLIM" ]; then
    echo "<result>No installer</result>"
    exit 0
fi
json=$("$PLIM" status --all-users --json 2>/dev/null)
value=$("$OSASCRIPT" -l JavaScript -e '
function run(argv) {
    var answer;
    try { answer = JSON.parse(argv[0]); } catch (e) { return "Unknown"; }
    if (answer.outcome !== "allUsers") { return "Unknown: " + answer.message; }
    function seen(report) {
        if (!report.loads) { return "Not installed"; }
        var version = report.loads.version || "unknown version";
        return report.willAppear === false ? version + " (will not appear)" : version;
    }
    var rows = answer.users.map(function (report) { return [report.user, seen(report)]; });
    if (rows.length === 0) { return seen(answer.system); }
    var same = rows.every(function (row) { return row[1] === rows[0][1]; });
    if (same) { return rows[0][1]; }
    return rows.map(function (row) { return row[0] + "=" + row[1]; }).join("; ");
}' "$json")
echo "<result>$value</result>"
