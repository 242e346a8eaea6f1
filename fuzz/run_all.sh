#!/bin/sh
# Fuzzes every target in turn, each for the same bounded time (one at a time, at low priority,
# so a shared machine stays usable), and prints each target's final statistics.
# Usage: fuzz/run_all.sh SECONDS [RUNS]      e.g. fuzz/run_all.sh 1800 10000000
# A target stops after SECONDS or after RUNS executions, whichever comes first. Logs go to
# build/fuzz/logs/TARGET.txt; crash inputs to build/fuzz/crashes/TARGET/ (see run.sh).
set -eu
seconds=${1:?usage: fuzz/run_all.sh SECONDS [RUNS]}
runs=${2:--1}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
targets=$(sed -n 's/^tv_fuzz_target(\([a-z_]*\) .*/\1/p' fuzz/CMakeLists.txt)
cmake --preset fuzz >/dev/null
cmake --build build/fuzz -j2 >/dev/null
mkdir -p build/fuzz/logs
status=0
for target in $targets; do
  log="build/fuzz/logs/$target.txt"
  if TV_FUZZ_RUNS="$runs" nice -n 19 fuzz/run.sh "$target" "$seconds" >"$log" 2>&1; then
    result=clean
  else
    result="FAILED (see $log)"
    status=1
  fi
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  echo "$target: ${execs:-?} runs, ${speed:-?}/s, $result"
done
exit $status
