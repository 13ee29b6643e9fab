#!/usr/bin/env bash
# CTest's way of running the Windows build's Google Test programs (listing their tests and running
# one): under Wine, as `wine PROGRAM ARGUMENTS...`, with the program's status.
#
# On a loaded machine Wine can end a process before its program has printed anything: no line of
# Google Test's and no error of Wine's, a failure in a few hundredths of a second (seen once in CI,
# on a pure unit test that passes everywhere else). A Google Test program prints "Running main()
# from ..." first and flushes every line it prints while it runs, so a run that printed nothing on
# its standard output never reached a test. Only such a run, when it also failed, is started again,
# twice at most, and each new start is said on standard error. Every other run is judged as it is.
set -u

dir=$(mktemp -d) || exit 1
trap 'rm -rf "$dir"' EXIT

for attempt in 1 2 3; do
  wine "$@" </dev/null >"$dir/out" 2>"$dir/err"
  status=$?
  if [[ $status -ne 0 && ! -s "$dir/out" && $attempt -lt 3 ]]; then
    echo "gtest-in-wine: Wine ended $1 with status $status before it printed anything (start $attempt);" \
      "starting it again" >&2
    cat "$dir/err" >&2
    sleep 1
    continue
  fi
  cat "$dir/out"
  cat "$dir/err" >&2
  exit "$status"
done
