#!/usr/bin/env bash
# Runs a small CTest project through the test command's ctest wrapper with one retry: a test that
# passes only at its second try, one that always fails, one that times out and one that passes.
# The first three are listed as first-try failures, the passing one is not, and the exit status
# is ctest's (failed: the retry does not change which tests pass).
set -euo pipefail
wrapper=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(firsttries NONE)
enable_testing()
add_test(NAME passes_at_retry COMMAND sh -c "if [ -e '$work/tried' ]; then exit 0; fi; touch '$work/tried'; exit 1")
add_test(NAME always_fails COMMAND false)
add_test(NAME times_out COMMAND sleep 30)
set_tests_properties(times_out PROPERTIES TIMEOUT 1)
add_test(NAME passes COMMAND true)
CMAKE
cmake -S "$work" -B "$work/build" >/dev/null
cd "$work/build"
status=0
bash "$wrapper" --parallel 4 --repeat until-pass:2 > "$work/output" 2>&1 || status=$?
cat "$work/output"
fail() { echo "FAILED: $*"; exit 1; }
[ "$status" -ne 0 ] || fail "the run passed although always_fails failed both tries"
report=$(sed -n '/^Tests that failed their first try/,$p' "$work/output")
[ -n "$report" ] || fail "no list of first-try failures at the end"
for name in passes_at_retry always_fails times_out; do
  grep -q "^  $name (" <<<"$report" || fail "$name is not listed"
done
! grep -q "^  passes (" <<<"$report" || fail "a test that passed its first try is listed"
grep -q "^Tests that failed their first try (3)" <<<"$report" || fail "not three first-try failures"
grep -q "^  times_out (Timeout)" <<<"$report" || fail "the time-out is not named"
[ -f Testing/Temporary/FirstTries.log ] || fail "the run's output is not kept"
echo "first-try failures listed"
