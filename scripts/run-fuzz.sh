#!/usr/bin/env bash
# Runs every fuzz target of the `fuzz` preset on its seed corpus.
#   scripts/run-fuzz.sh short          a fixed, small number of runs each (CI)
#   scripts/run-fuzz.sh long [RUNS]    RUNS executions each (default 10 million), corpus kept in build/
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-short}
runs=${2:-10000000}
cd "$root"
failed=0
for target in bridge loopback js_literal command_line asset_path acl channel brotli; do
  exe="build/fuzz/fuzz/fuzz_$target"
  seeds="fuzz/corpus/$target"
  if [[ "$mode" == short ]]; then
    # New inputs go to a folder of the run's own: the seed corpus in the tree stays as it is.
    scratch="build/fuzz/scratch/$target"
    rm -rf "$scratch" && mkdir -p "$scratch"
    args=(-runs=3000 -seed=1 -print_final_stats=1 "$scratch" "$seeds")
  else
    work="build/fuzz/corpus/$target"
    mkdir -p "$work"
    args=(-runs="$runs" -print_final_stats=1 "$work" "$seeds")
  fi
  if "$exe" "${args[@]}" > "build/fuzz/$target.log" 2>&1; then
    echo "fuzz_$target: ok ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "build/fuzz/$target.log" | grep -o '[0-9]*$' || grep -c . "build/fuzz/$target.log") )"
  else
    echo "fuzz_$target: FAILED, see build/fuzz/$target.log"
    tail -n 30 "build/fuzz/$target.log"
    failed=1
  fi
done
exit "$failed"
