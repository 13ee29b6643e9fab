#!/usr/bin/env bash
# Builds the Windows program and its tests with mingw-w64 and runs them under Wine, in a Wine prefix
# of the build's own (made on the first run), with a persistent Wine server for the whole run. Then
# builds the program once more the README's way (no build type, so not optimised), which must link
# too. CMAKE_BUILD_PARALLEL_LEVEL limits the build jobs.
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
ctest --preset windows

# The README's recipe: no build type. Only the program, with the generator that the preset's build
# made for this machine, so that it costs one unoptimised compile of the program.
cmake -S . -B build/windows-nobuildtype --toolchain cmake/mingw-w64-x86_64.cmake \
  -DDOVRENNA_SERVICE_ORIGIN=http://127.0.0.1:47321 -DDOVRENNA_BUILD_TESTS=OFF \
  -DKELTO_CODEGEN_EXECUTABLE="$PWD/build/windows/kelto/codegen-host/kelto-codegen" >/dev/null
cmake --build build/windows-nobuildtype --target dovrenna-desktop
echo "test-windows: the program links without a build type: build/windows-nobuildtype/desktop/dovrenna-desktop.exe"
