#!/usr/bin/env bash
# Runs ctest in the current folder with the given arguments (a run with `--repeat until-pass:N`
# passes a test at a later try), keeps its output in Testing/Temporary/FirstTries.log and lists
# at the end every test whose first try failed: a test's first result line is its first try,
# whatever its later tries did. Exits with ctest's status.
set -uo pipefail
mkdir -p Testing/Temporary
log=Testing/Temporary/FirstTries.log
ctest "$@" 2>&1 | tee "$log"
status=${PIPESTATUS[0]}
awk '
/^ *([0-9]+\/[0-9]+ +)?Test +#[0-9]+: / {
    rest = $0
    sub(/^.*Test +#/, "", rest)
    id = rest
    sub(/:.*$/, "", id)
    if (id in seen)
        next
    seen[id] = 1
    if (rest !~ /\*\*\*/ || rest ~ /\*\*\*Not Run \(Disabled\)/)
        next
    name = rest
    sub(/^[0-9]+: /, "", name)
    sub(/ .*$/, "", name)
    result = rest
    sub(/^[^*]*\*\*\*/, "", result)
    sub(/ +[0-9.]+ sec.*$/, "", result)
    failed[++count] = name " (" result ")"
}
END {
    print ""
    if (count == 0) {
        print "No test failed its first try."
        exit 0
    }
    print "Tests that failed their first try (" count "), whatever their second try did:"
    for (i = 1; i <= count; ++i)
        print "  " failed[i]
}' "$log"
exit "$status"
