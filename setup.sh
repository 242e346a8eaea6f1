#!/bin/sh
# Installs the Debian packages Tarvolen needs (only those missing), builds the release
# program and runs the example script. Usage: ./setup.sh [--test-tools] [script.log]
# --test-tools also installs the independent tools that the tests check output with.
set -eu
cd "$(dirname "$0")"

PACKAGES="g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev liblapack-dev libblas-dev libsuitesparse-dev"
# Tools only the tests use, one package per line of this list.
TEST_PACKAGES="
python3
python3-pil
python3-scipy
ghostscript
poppler-utils
qpdf
chromium
gretl
gnumeric
python3-xlrd
python3-xlwt
"
if [ "${1:-}" = "--test-tools" ]; then
  PACKAGES="$PACKAGES $TEST_PACKAGES"
  shift
fi
missing=""
for p in $PACKAGES; do
  dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "Installing:$missing"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -q
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $missing
fi

cmake --preset release >/dev/null
cmake --build --preset release --target tarvolen
cd examples
../build/release/tarvolen "${1:-forecast.log}"
