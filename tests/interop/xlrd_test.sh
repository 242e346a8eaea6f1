# python3-xlrd reads the bare BIFF streams the program writes: a single BIFF4 worksheet, and
# a BIFF5 workbook of two worksheets ("Sheet1", "Sheet2") for 300 series.
. "$2/common.sh"
need_module xlrd python3-xlrd
cp "$HERE/quarterly.csv" .
model_for quarterly.csv > quarterly.txt
# 300 series: s001 = t, s002 = 2t, ... over 1990Q1-1991Q4, with a hole in s150.
"$PYTHON" - <<'PY'
names = ["s%03d" % k for k in range(1, 301)]
with open("wide.csv", "w") as f:
    f.write("Date," + ",".join(names) + "\n")
    for t in range(8):
        cells = ["" if (k == 150 and t == 3) else repr(k * (t + 1) + 0.5) for k in range(1, 301)]
        f.write("%dQ%d,%s\n" % (1990 + t // 4, t % 4 + 1, ",".join(cells)))
PY
model_for wide.csv > wide.txt
tarvolen "ModelOpen quarterly.txt" "DataOpen quarterly.csv" "DataSave quarterly.xls"
tarvolen "ModelOpen wide.txt" "DataOpen wide.csv" "DataSave wide.xls"
"$PYTHON" - <<'PY'
import xlrd

def dump(book, sheets, path):
    columns, periods = [], None
    for s in sheets:
        sheet = book.sheet_by_index(s)
        periods = [int(sheet.cell_value(r, 0)) for r in range(1, sheet.nrows)]
        for c in range(1, sheet.ncols):
            cells = [sheet.cell(r, c) for r in range(1, sheet.nrows)]
            values = ["" if x.ctype == xlrd.XL_CELL_EMPTY else repr(x.value) for x in cells]
            columns.append((sheet.cell_value(0, c), values))
    with open(path, "w") as f:
        f.write("Date," + ",".join(c[0] for c in columns) + "\n")
        for t, p in enumerate(periods):
            f.write("%d,%s\n" % (p, ",".join(c[1][t] for c in columns)))

small = xlrd.open_workbook("quarterly.xls")
assert small.nsheets == 1, small.nsheets
dump(small, [0], "xlrd_quarterly.csv")
wide = xlrd.open_workbook("wide.xls")
assert [s.name for s in wide.sheets()] == ["Sheet1", "Sheet2"], wide.sheet_names()
assert wide.sheet_by_index(0).ncols == 251 and wide.sheet_by_index(1).ncols == 51
dump(wide, [0, 1], "xlrd_wide.csv")
PY
compare quarterly.csv xlrd_quarterly.csv
compare wide.csv xlrd_wide.csv
