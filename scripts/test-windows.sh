#!/usr/bin/env bash
# Builds the Windows program and its tests with mingw-w64 and runs them under Wine, in a Wine prefix
# of the build's own (made on the first run), with a persistent Wine server for the whole run; the
# program is also built the README's way (no build type, so not optimised), which must link too.
# CMAKE_BUILD_PARALLEL_LEVEL limits the build jobs.
#   scripts/test-windows.sh [command ...]
# The tests mostly wait on Wine: the no-build-type build, and the command when one is given, run
# meanwhile at a lower priority, their output kept in build/meanwhile.log and shown if they fail.
set -euo pipefail
cd "$(dirname "$0")/.."

cmake --preset windows
cmake --build --preset windows

export WINEPREFIX="$PWD/build/windows/wineprefix" WINEDEBUG=-all
unset DISPLAY  # the GUI tests bring their own X server

# The prefix (made on the first run) and a persistent server for it. Wine's helper processes
# (services, devices) start with the first program and inherit its handles; started here, they hold
# /dev/null rather than the pipes through which CTest reads a test's output. On a busy machine a step
# can fail once (a server still ending, a slow first start): the whole start is tried again, and a
# failure says which step it was.
start_wine() {
  if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
    wine wineboot --init </dev/null >/dev/null 2>&1 || { echo "test-windows: wineboot --init failed" >&2; return 1; }
  fi
  wineserver -k >/dev/null 2>&1 || true  # a server left by an earlier run may know another display
  wineserver -w >/dev/null 2>&1 || true
  wineserver -p </dev/null >/dev/null 2>&1 || { echo "test-windows: wineserver -p failed" >&2; return 1; }
  wine wineboot </dev/null >/dev/null 2>&1 || { echo "test-windows: wineboot failed" >&2; return 1; }
}
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
start_wine || { sleep 5; start_wine; }

# The README's recipe: no build type. Only the program, with the generator that the preset's build
# made for this machine, so that it costs one unoptimised compile of the program.
build_without_build_type() {
  cmake -S . -B build/windows-nobuildtype --toolchain cmake/mingw-w64-x86_64.cmake \
    -DDOVRENNA_SERVICE_ORIGIN=http://127.0.0.1:47321 -DDOVRENNA_BUILD_TESTS=OFF \
    -DKELTO_CODEGEN_EXECUTABLE="$PWD/build/windows/kelto/codegen-host/kelto-codegen" >/dev/null
  cmake --build build/windows-nobuildtype --target dovrenna-desktop
  echo "test-windows: the program links without a build type: build/windows-nobuildtype/desktop/dovrenna-desktop.exe"
}
meanwhile() {
  build_without_build_type
  if [[ $# -gt 0 ]]; then
    "$@"
  fi
}
(
  renice -n 15 -p "$BASHPID" >/dev/null  # the tests come first; what this starts inherits it
  unset WINEPREFIX WINEDEBUG
  meanwhile "$@"
) > build/meanwhile.log 2>&1 &
meanwhile_pid=$!

tests=0
ctest --preset windows || tests=$?
built=0
wait "$meanwhile_pid" || built=$?
if [[ $built -ne 0 ]]; then
  echo "test-windows: the work done meanwhile failed (build/meanwhile.log):" >&2
  tail -n 60 build/meanwhile.log >&2
else
  grep -E "^test-windows:|^fuzz_" build/meanwhile.log || true
fi
[[ $tests -eq 0 && $built -eq 0 ]]
