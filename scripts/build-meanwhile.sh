#!/usr/bin/env bash
# What `make test` needs besides the Windows tests and nothing of Wine: the plain Linux build, the
# fuzz build with its short runs. scripts/test-windows.sh runs it while its tests wait on Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --preset test
cmake --build --preset test
cmake --preset fuzz
cmake --build --preset fuzz
scripts/run-fuzz.sh short
