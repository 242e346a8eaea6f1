#!/bin/sh
# Renders an HTML view written by tarvolen in headless Chromium and saves a screenshot, to
# look at by eye. Needs Debian's chromium package (apt-get install chromium).
# Usage: tests/browser/check_view_html.sh [TARVOLEN] [OUTPUT.png]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tarvolen=${1:-$root/build/release/tarvolen}
out=${2:-$PWD/view.png}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$root/tests/scripts/inputs/types.txt" "$root/tests/scripts/inputs/types.csv" "$work/"
cat > "$work/view.log" <<'LOG'
Tarvolen log file: an HTML view of a solution
ModelOpen types.txt
DataOpen types.csv
SolveRun dyn per 2001-2005 dynsys
ViewNew
>Solution of y and z
table per 1999-2005 file view.html 
y bas Latest Base y sol Latest Base y pct dyn Base z sol dyn Base ;
EndLog
LOG
(cd "$work" && "$tarvolen" --settings settings.ini view.log)
chromium --headless --no-sandbox --disable-gpu --disable-quic --no-first-run \
  --disable-background-networking --disable-component-update --disable-sync \
  --user-data-dir="$work/profile" --window-size=900,500 --screenshot="$out" \
  "file://$work/view.html" 2>/dev/null
echo "Screenshot: $out"
