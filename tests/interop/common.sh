# Shared by the interoperability tests. Each test is run as
#   sh NAME_test.sh TARVOLEN INTEROP_DIR
# in an empty folder, and exits 0 (passed), 1 (failed) or 77 (skipped: a program is missing).
set -eu
TARVOLEN=$1
HERE=$2
PYTHON=/usr/bin/python3

skip() {
  echo "SKIPPED: $*"
  exit 77
}

# need PROGRAM PACKAGE
need() {
  command -v "$1" >/dev/null 2>&1 || skip "$1 is not installed (Debian package $2)"
}

# need_module MODULE PACKAGE
need_module() {
  [ -x "$PYTHON" ] || skip "$PYTHON is not installed (Debian package python3)"
  "$PYTHON" -c "import $1" 2>/dev/null || skip "python module $1 is missing (Debian package $2)"
}

# model_for CSV: a model source naming every series of the comma-delimited file, so that a
# script can open data (data commands need a model): one equation summing them all.
model_for() {
  head -n 1 "$1" | tr -d '\r' | tr ',' '\n' | tail -n +2 | cut -d ' ' -f 1 |
    awk 'NR == 1 { printf "%s = 0", $1; next } { printf "\n + %s", $1 } END { print ";" }'
}

# tarvolen LINES...: replays a script of these lines; fails the test when the script fails.
tarvolen() {
  {
    echo "Tarvolen log file"
    for line in "$@"; do echo "$line"; done
  } > step.log
  if ! "$TARVOLEN" --settings settings.ini step.log > step.out 2>&1; then
    cat step.log step.out
    echo "FAILED: the script above failed"
    exit 1
  fi
  if grep -q "Wrong file type\|Error reading\|No data found\|Error writing\|Error creating" step.out; then
    cat step.log step.out
    echo "FAILED: the script above reported a file error"
    exit 1
  fi
}

# compare EXPECTED ACTUAL [OPTIONS]: the tables agree value for value (compare.py).
compare() {
  "$PYTHON" "$HERE/compare.py" "$@"
}
