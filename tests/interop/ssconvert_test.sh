# gnumeric's ssconvert reads the Lotus worksheets and the bare BIFF workbooks the program
# writes, and writes Excel 95 (BIFF7) and Excel 97 (BIFF8) workbooks in compound documents
# that the program reads; gretl reads those Excel 97 workbooks alike.
. "$2/common.sh"
need ssconvert gnumeric
for data in quarterly annual; do
  cp "$HERE/$data.csv" .
  model_for "$data.csv" > "$data.txt"
  tarvolen "ModelOpen $data.txt" "DataOpen $data.csv" "DataSave $data.wk1" "DataSave $data.xls"
  for format in wk1 xls; do
    ssconvert "$data.$format" "ss_$data.$format.csv" > convert.out 2>&1 ||
      { cat convert.out; exit 1; }
    compare "$data.csv" "ss_$data.$format.csv"
  done
  for biff in 7 8; do
    ssconvert -T "Gnumeric_Excel:excel_biff$biff" "$data.csv" "$data$biff.xls" > convert.out 2>&1 ||
      { cat convert.out; exit 1; }
    tarvolen "ModelOpen $data.txt" "DataOpen $data$biff.xls" "DataSave ours_$data$biff.csv"
    compare "$data.csv" "ours_$data$biff.csv" --tolerance 1e-9
  done
done
if command -v gretlcli >/dev/null 2>&1; then
  printf 'open %s\nstore %s\n' "$PWD/quarterly8.xls" "$PWD/gretl_quarterly8.csv" > read.inp
  gretlcli -b read.inp > read.out 2>&1 || { cat read.out; exit 1; }
  compare quarterly.csv gretl_quarterly8.csv --by-position
else
  echo "gretl is not installed (Debian package gretl): its reading of the workbook is not checked"
fi
