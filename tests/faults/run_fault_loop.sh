#!/bin/sh
# Replays script tests in the sanitizer build with the k-th allocation and the k-th file
# operation failing. Without --exhaustive it tries a sample of k (the first two, one in each
# of six strides, one past the end; the test suite tries three strides, --samples 5); with
# it, every k until a trial runs through without reaching k, which takes hours for all the
# tests on two cores.
# Usage: tests/faults/run_fault_loop.sh [--exhaustive] [--persistent] [--seed N]
#                                       [--kinds alloc,file] [TEST...]
# TEST is a tests/scripts NAME.log or NAME.args file (default: all of them, except the
# command-line tests that open no file). A failing trial's folder is kept under
# build/asan/fault_loop_work/NAME/.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
cmake --preset asan >/dev/null
cmake --build --preset asan --target tarvolen_faults fault_loop >/dev/null
options=""
while [ $# -gt 0 ]; do
  case "$1" in
    --exhaustive|--persistent) options="$options $1"; shift ;;
    --seed|--kinds|--samples|--timeout) options="$options $1 $2"; shift 2 ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  set --
  for test in tests/scripts/*.log tests/scripts/*.args; do
    case "$(head -n 1 "$test")" in
      help*|--*) [ "${test%.args}" != "$test" ] && continue ;;
    esac
    set -- "$@" "$test"
  done
fi
# shellcheck disable=SC2086 # the options are words
exec build/asan/tests/fault_loop --driver build/asan/tests/tarvolen_faults \
  --inputs tests/scripts/inputs --work build/asan/fault_loop_work $options "$@"
