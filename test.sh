#!/bin/sh
# Builds and runs the whole test suite twice: a release build, and a debug build under the
# address and undefined-behaviour sanitizers. Then checks the formatting of the sources.
set -eu
cd "$(dirname "$0")"
./setup.sh --test-tools >/dev/null

for preset in release asan; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset"
  ctest --preset "$preset"
done

if command -v clang-format >/dev/null 2>&1; then
  find src app tests fuzz bench -name '*.cpp' -o -name '*.h' | xargs clang-format --dry-run --Werror
fi
echo "All tests passed."
