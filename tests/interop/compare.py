#!/usr/bin/python3
"""Compares two comma-delimited tables of time series, value for value.

Usage: compare.py EXPECTED ACTUAL [--tolerance T] [--by-position] [--no-periods]

The first row names the series (the first word of each heading; the first column holds the
periods); each later row is an observation. Periods are compared as year and sub-period, so
"1990Q3", "1990:3", "1990.3" and the code "199003" agree. Empty cells, "NA" and "nan" are
missing. Series are matched by name (case-insensitively) or, with --by-position, by column.
Values agree when both are missing or they differ by at most T (default 0: exactly).
"""
import csv
import math
import re
import sys


def period(text, frequency_hint):
    text = text.strip().strip('"')
    m = re.fullmatch(r"([+-]?\d+)[Qq:.Mm-](\d+)", text)
    if m:
        return int(m.group(1)), int(m.group(2))
    code = int(float(text))
    if frequency_hint > 1:
        return code // 100, code % 100
    return code, 0


def value(text):
    text = text.strip()
    if text in ("", "NA", "nan", "NaN"):
        return None
    return float(text)


def read(path):
    with open(path, newline="", encoding="utf-8") as f:
        rows = [r for r in csv.reader(f) if r]
    names = [h.strip().split(" ")[0].lower() for h in rows[0][1:]]
    return names, rows[1:]


def main(argv):
    tolerance, by_position, periods = 0.0, False, True
    args = []
    i = 1
    while i < len(argv):
        if argv[i] == "--tolerance":
            tolerance = float(argv[i + 1])
            i += 2
            continue
        if argv[i] == "--by-position":
            by_position = True
        elif argv[i] == "--no-periods":
            periods = False
        else:
            args.append(argv[i])
        i += 1
    expected_path, actual_path = args
    e_names, e_rows = read(expected_path)
    a_names, a_rows = read(actual_path)
    problems = []
    if len(e_rows) != len(a_rows):
        problems.append("%d observations expected, %d found" % (len(e_rows), len(a_rows)))
    if by_position:
        pairs = list(zip(range(len(e_names)), range(len(e_names))))
        if len(a_names) != len(e_names):
            problems.append("%d series expected, %d found" % (len(e_names), len(a_names)))
    else:
        pairs = []
        for k, name in enumerate(e_names):
            if name not in a_names:
                problems.append("series %s missing" % name)
            else:
                pairs.append((k, a_names.index(name)))
    quarterly_or_monthly = any(re.search(r"[Qq:.Mm]", r[0]) for r in e_rows + a_rows)
    hint = 4 if quarterly_or_monthly else 1
    for t, (er, ar) in enumerate(zip(e_rows, a_rows)):
        if periods and period(er[0], hint) != period(ar[0], hint):
            problems.append("observation %d: period %s expected, %s found" % (t, er[0], ar[0]))
        for ek, ak in pairs:
            ev = value(er[ek + 1]) if ek + 1 < len(er) else None
            av = value(ar[ak + 1]) if ak + 1 < len(ar) else None
            same = (ev is None and av is None) or (
                ev is not None and av is not None and abs(ev - av) <= tolerance
            )
            if not same:
                problems.append("observation %d of %s: %r expected, %r found"
                                % (t, e_names[ek], ev, av))
    if problems:
        print("%s and %s differ:" % (expected_path, actual_path))
        for p in problems[:20]:
            print("  " + p)
        return 1
    print("%s and %s agree (%d series, %d observations)"
          % (expected_path, actual_path, len(pairs), len(e_rows)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
