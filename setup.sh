#!/bin/sh
# Installs the Debian packages Tarvolen needs (only those missing), builds the release
# program and runs the example script. Usage: ./setup.sh [script.log]
set -eu
cd "$(dirname "$0")"

PACKAGES="g++ cmake ninja-build libgtest-dev libgmock-dev libbenchmark-dev liblapack-dev libblas-dev"
# Programs that the interoperability tests (tests/interop) compare the data files with. The
# test suite asks for them (TV_TEST_TOOLS=1 from ./test.sh); the tests skip when one is absent.
TEST_PACKAGES="gretl gnumeric python3-xlrd python3-xlwt"

# install_missing [APT OPTIONS] -- PACKAGE...
install_missing() {
  options=""
  while [ "$1" != "--" ]; do options="$options $1"; shift; done
  shift
  missing=""
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing="$missing $p"
  done
  if [ -n "$missing" ]; then
    echo "Installing:$missing"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    $SUDO apt-get update -q
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -q $options $missing
  fi
}

install_missing -- $PACKAGES
if [ "${TV_TEST_TOOLS:-0}" = 1 ]; then
  install_missing --no-install-recommends -- $TEST_PACKAGES
fi

cmake --preset release >/dev/null
cmake --build --preset release --target tarvolen
cd examples
../build/release/tarvolen "${1:-forecast.log}"
