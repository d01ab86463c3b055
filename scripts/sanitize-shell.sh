#!/usr/bin/env bash
# Runs the Explorer extensions' tests (every test program named test_shell_*, except the one that
# runs the whole sync program against them) under the address
# and leak sanitizers, in a build folder of their own (build-asan) that holds just those targets
# and what they need. CTest runs it as the test "shell_sanitize" (label "sanitize"):
#   ctest -L sanitize
# A report of either sanitizer fails the test it comes from, and so this script. The object files
# are removed after the run to spare the disk; the programs and libraries stay.
set -uo pipefail
cd "$(dirname "$0")/.."

# Line tables only (-g1): readable reports at a fraction of the disk a full debug build takes.
flags="-fsanitize=address -fno-omit-frame-pointer -g1 -O1"
if [ ! -f build-asan/CMakeCache.txt ]; then
  cmake -S . -B build-asan -G Ninja -DQM_WERROR=OFF -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=address \
    -DCMAKE_MODULE_LINKER_FLAGS=-fsanitize=address >/dev/null || exit 1
else
  cmake -S . -B build-asan >/dev/null || exit 1
fi
targets=$(ninja -C build-asan -t targets all 2>/dev/null | sed -n 's/^\(test_shell_[a-z_]*\): phony$/\1/p' |
  grep -v '^test_shell_corvane$' | sort -u)
if [ -z "$targets" ]; then
  echo "sanitize-shell.sh: no shell tests found" >&2
  exit 1
fi
# The programs the tests start (explorerhost) and the modules they load come with the tests'
# dependencies.
cmake --build build-asan --parallel "${QM_JOBS:-4}" --target $targets || { echo "sanitize-shell.sh: build failed" >&2; exit 1; }

# Modules are unloaded while their log flushers and caches go: keep their frames readable.
export ASAN_OPTIONS="detect_leaks=1 abort_on_error=0 fast_unwind_on_malloc=0"
export LSAN_OPTIONS="report_objects=0"
(cd build-asan && ctest --output-on-failure -j4 -R "^($(echo $targets | tr ' ' '|'))\$")
result=$?
# The object files go again (ccache has them); QM_KEEP_ASAN_OBJECTS=1 keeps them.
[ "${QM_KEEP_ASAN_OBJECTS:-0}" = "1" ] || find build-asan -name '*.o' -delete
exit "$result"
