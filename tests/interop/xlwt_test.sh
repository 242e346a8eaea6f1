# python3-xlwt writes an Excel 97 workbook (BIFF8 in a compound document: shared strings, text
# and numeric periods, labels with descriptions, an accented name, empty cells) that the
# program reads sheet by sheet and whole; gretl reads its first sheet alike.
. "$2/common.sh"
need_module xlwt python3-xlwt
"$PYTHON" - <<'PY'
import xlwt
book = xlwt.Workbook(encoding="utf-8")
quarterly = [("gdp Gross domestic product", [1000.5, 1010.75, 1020, 1030.25, None, 1050]),
             ("cons", [600.25, None, 610.125, 615, 620.5, 625]),
             ("inv Investment réel", [150, 155, 160.5, 165, 170.25, 175])]
annual = [("pop", [57.25, 57.5, None, 58])]
quarterly2 = [("exports", [10.5, 11, 11.5, 12])]

def sheet(name, series, periods, expected):
    s = book.add_sheet(name)
    s.write(0, 0, "Date")
    for c, (label, values) in enumerate(series, start=1):
        s.write(0, c, label)
        for r, v in enumerate(values, start=1):
            if v is not None:
                s.write(r, c, v)
    for r, p in enumerate(periods, start=1):
        s.write(r, 0, p)

sheet("Quarterly", quarterly, ["1990Q3", "1990Q4", "1991Q1", "1991Q2", "1991Q3", "1991Q4"], 0)
sheet("Annual", annual, ["1990", "1991", "1992", "1993"], 0)
sheet("More", quarterly2, [199101, 199102, 199103, 199104], 0)
book.save("book.xls")

def expected(path, periods, series):
    with open(path, "w", encoding="utf-8") as f:
        f.write("Date," + ",".join(label.split(" ")[0] for label, _ in series) + "\n")
        for t, p in enumerate(periods):
            f.write(p + "," + ",".join("" if v[t] is None else repr(float(v[t]))
                                       for _, v in series) + "\n")

expected("quarterly.csv", ["199003", "199004", "199101", "199102", "199103", "199104"], quarterly)
expected("annual.csv", ["1990", "1991", "1992", "1993"], annual)
# All sheets: the quarterly ones over the union of their ranges; the annual one is left out.
union = ["199003", "199004", "199101", "199102", "199103", "199104"]
padded = quarterly + [(quarterly2[0][0], [None, None] + quarterly2[0][1])]
expected("all.csv", union, padded)
with open("model.txt", "w") as f:
    f.write("gdp = cons + inv + pop + exports;\n")
PY
tarvolen "ModelOpen model.txt" "DataOpen book.xls" "DataSave ours_quarterly.csv" \
  "DataOpen book.xls sheet 1" "DataSave ours_annual.csv" \
  "DataOpen book.xls sheet all" "DataSave ours_all.csv"
compare quarterly.csv ours_quarterly.csv --tolerance 1e-9
compare annual.csv ours_annual.csv --tolerance 1e-9
compare all.csv ours_all.csv --tolerance 1e-9
if command -v gretlcli >/dev/null 2>&1; then
  printf 'open %s --sheet=1\nstore %s\n' "$PWD/book.xls" "$PWD/gretl_quarterly.csv" > read.inp
  gretlcli -b read.inp > read.out 2>&1 || { cat read.out; exit 1; }
  compare quarterly.csv gretl_quarterly.csv --by-position
else
  echo "gretl is not installed (Debian package gretl): its reading of the workbook is not checked"
fi
