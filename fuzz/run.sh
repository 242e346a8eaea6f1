#!/bin/sh
# Builds the fuzz preset (clang, libFuzzer, ASan and UBSan) and fuzzes one target for a
# bounded time, starting from its seed corpus and past crash inputs.
# Usage: fuzz/run.sh TARGET SECONDS      e.g. fuzz/run.sh fuzz_kdf_read 120
# New interesting inputs go to build/fuzz/corpus/TARGET (the committed seeds stay untouched);
# a crash input is written to build/fuzz/crashes/TARGET/ and should be minimised and copied
# into fuzz/regressions/TARGET/ once fixed, where the ctest replay re-checks it on every run.
set -eu
target=${1:?usage: fuzz/run.sh TARGET SECONDS}
seconds=${2:?usage: fuzz/run.sh TARGET SECONDS}
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset fuzz >/dev/null
cmake --build build/fuzz --target "$target" -j2
work="build/fuzz/corpus/$target"
crashes="build/fuzz/crashes/$target"
mkdir -p "$work" "$crashes"
seeds="fuzz/corpus/$target"
regressions="fuzz/regressions/$target"
[ -d "$regressions" ] || regressions=
# TV_FUZZ_RUNS bounds the executions as well (run_all.sh sets it).
exec "build/fuzz/fuzz/$target" -max_total_time="$seconds" -runs="${TV_FUZZ_RUNS:--1}" \
  -timeout=25 -artifact_prefix="$crashes/" -print_final_stats=1 "$work" "$seeds" $regressions
