#!/bin/sh
# A stand-in for macOS's `osascript -l JavaScript -e SCRIPT ARGUMENT...`: runs SCRIPT's
# run(argv) with Node.js and prints what it returns, as osascript does.
if [ "$1" != "-l" ] || [ "$2" != "JavaScript" ] || [ "$3" != "-e" ]; then
    echo "osascript stand-in: only -l JavaScript -e SCRIPT [ARGUMENT...]" >&2
    exit 1
fi
script=$4
shift 4
exec node -e "$script
const result = run(process.argv.slice(1));
if (result !== undefined) { console.log(String(result)); }" -- "$@"
