#!/usr/bin/python3
"""Renders the graph files and HTML views that Tarvolen writes with independent tools and
checks pixels where the layout rules put them: Ghostscript for Encapsulated PostScript,
pdftoppm for PDF (and qpdf --check for its structure), headless Chromium for SVG and HTML.

Every position and colour checked is computed here from the layout rules (page 474 x 288,
plot area, rounded y range, band colours), not read from the files. A missing tool skips
its part with a message; with every tool missing the test is skipped (status 77).

Usage: render_check.py --tarvolen BIN --writer BIN --inputs DIR --work DIR [--pictures DIR]
(--pictures saves one rendered picture of each kind there, for the README and the tests.)
"""

import argparse
import math
import os
import shutil
import subprocess
import sys

SKIPPED = 77
MISSING = 898989.75

# ---- The layout rules, transcribed independently of the C++ code ----
W, H = 474, 288
F = math.floor(0.05 * H + 0.5)
C = W // 75
T = math.floor(0.01 * H + 0.5)
X0, X1 = math.floor(0.15 * W + 0.5), math.floor(0.95 * W + 0.5)
Y0, Y1 = math.floor(0.2 * H + 0.5), math.floor(0.9 * H + 0.5)
STEP_OF_DIGIT = [None, 0.5, 1, 1, 1, 2, 2, 2, 3, 2]
DEFAULT_COLOURS = [16711680, 65280, 255, 16776960, 16711935, 65535, 8421504, 0, 0, 0, 128,
                   12632256, 255]


def rgb(number):
    return (number & 255, (number >> 8) & 255, (number >> 16) & 255)


def rnd(v):
    return math.floor(v + 0.5)


def present(v):
    return v is not None and math.isfinite(v) and abs(v - MISSING) > 1e-9


def y_range(series):
    values = [v for s in series for v in s if present(v)]
    lo, hi = min(values), max(values)
    if hi - lo < 1e-9:
        hi, lo = hi + abs(hi) / 2, lo - abs(lo) / 2
    if hi - lo <= 1e-9:
        return math.floor(lo - 0.5), math.floor(hi + 1.5)
    p = 10.0 ** math.floor(math.log10(hi - lo))
    step = STEP_OF_DIGIT[min(9, max(1, int((hi - lo) / p)))] * p
    low = math.floor(lo / step) * step
    return low, low + math.ceil((hi - low) / step) * step


class Graph:
    """Where the layout puts the points of a graph of series (lists of values)."""

    def __init__(self, series, colours=None):
        self.series = series
        self.n = max(len(s) for s in series)
        self.lo, self.hi = y_range(series)
        self.colours = [rgb(c) for c in (colours or DEFAULT_COLOURS)]

    def x(self, i):
        return rnd(X0 + i * (X1 - X0) / (self.n - 1))

    def y(self, v):
        return rnd(Y0 + (v - self.lo) * (Y1 - Y0) / (self.hi - self.lo))

    def axis_y(self):
        return self.y(0) if self.lo <= 0 <= self.hi else Y0


# ---- Pictures and how picture units map to their pixels ----
class Picture:
    def __init__(self, image, to_pixel, name):
        self.image = image if image.mode == "RGB" else image.convert("RGB")
        self.to_pixel = to_pixel
        self.name = name

    def near(self, x, y, colour, radius=2, tolerance=24):
        """True when a pixel within radius pixels of picture point (x, y) has colour."""
        px, py = self.to_pixel(x, y)
        for dx in range(-radius, radius + 1):
            for dy in range(-radius, radius + 1):
                qx, qy = rnd(px) + dx, rnd(py) + dy
                if 0 <= qx < self.image.width and 0 <= qy < self.image.height:
                    pixel = self.image.getpixel((qx, qy))
                    if all(abs(a - b) <= tolerance for a, b in zip(pixel, colour)):
                        return True
        return False


class Checker:
    def __init__(self):
        self.failures = []
        self.count = 0

    def expect(self, condition, what):
        self.count += 1
        if not condition:
            self.failures.append(what)


def check_lines(pic, graph, check, dashed=(), vertical=None, gaps=()):
    """Axes, background, every point and segment middle of every solid series (where no
    later series covers it), dashes, gaps and the vertical line."""
    bg, axes = graph.colours[11], graph.colours[9]
    check.expect(pic.near(465, 275, bg, radius=0), f"{pic.name}: background at (465, 275)")
    for y in range(Y0 + 7, Y1 - 7, 25):
        check.expect(pic.near(X0, y, axes, radius=1), f"{pic.name}: y axis at (x0, {y})")
    for x in range(X0 + 13, X1 - 13, 41):
        check.expect(pic.near(x, graph.axis_y(), axes, radius=1), f"{pic.name}: x axis at {x}")
    points = [[(graph.x(i), graph.y(v)) if present(v) else None for i, v in enumerate(s)]
              for s in graph.series]

    def covered_later(j, p):
        return any(q is not None and abs(q[0] - p[0]) <= 3 and abs(q[1] - p[1]) <= 3
                   for k in range(j + 1, len(points)) for q in points[k])

    for j, pts in enumerate(points):
        colour = graph.colours[j % 8]
        if j in dashed:
            continue
        for i, p in enumerate(pts):
            if p is None or covered_later(j, p):
                continue
            check.expect(pic.near(*p, colour), f"{pic.name}: series {j} point {i} at {p}")
            q = pts[i + 1] if i + 1 < len(pts) else None
            if q is not None:
                mid = ((p[0] + q[0]) / 2, (p[1] + q[1]) / 2)
                if not covered_later(j, mid):
                    check.expect(pic.near(*mid, colour),
                                 f"{pic.name}: series {j} between points {i} and {i + 1}")
    for j in dashed:
        # Along a dashed line some samples show the colour and some the background.
        p, q = [pt for pt in points[j] if pt is not None][:2]
        hits = sum(pic.near(p[0] + (q[0] - p[0]) * k / 60, p[1] + (q[1] - p[1]) * k / 60,
                            graph.colours[j % 8], radius=0, tolerance=60) for k in range(61))
        check.expect(20 <= hits <= 58, f"{pic.name}: series {j} is dashed ({hits} of 61 drawn)")
    for j, i in gaps:
        # Nothing of series j between the neighbours of its missing observation i.
        before, after = points[j][i - 1], points[j][i + 1]
        mid = ((before[0] + after[0]) / 2, (before[1] + after[1]) / 2)
        check.expect(not pic.near(*mid, graph.colours[j % 8], radius=1),
                     f"{pic.name}: series {j} is broken at observation {i}")
    if vertical is not None:
        check.expect(pic.near(graph.x(vertical), (Y0 + Y1) / 2, graph.colours[10], radius=1),
                     f"{pic.name}: vertical line at observation {vertical}")


def check_fan(pic, graph, check, label_every=None):
    """Each band's colour between its lower path and the next one up, the innermost band in
    the fan colour, the background above the outermost band, and the labelled ticks."""
    s = len(graph.series)
    half = s // 2
    fan = graph.colours[12]
    for i in range(half):
        if i < half - 1:
            v = 200 if half - 2 == 0 else ((half - 2 - i) * 100) // (half - 2) + 100
        else:
            v = 0
        colour = tuple(c | v for c in fan)
        for t in range(1, graph.n - 1, 3):
            lower = graph.series[i][t]
            inner = graph.series[i + 1][t] if i < half - 1 else graph.series[s - 1 - i][t]
            y = (graph.y(lower) + graph.y(inner)) / 2
            check.expect(pic.near(graph.x(t), y, colour, radius=0, tolerance=8),
                         f"{pic.name}: band {i} colour {colour} at observation {t}")
    top = max(graph.series[-1])
    check.expect(pic.near(graph.x(graph.n // 2), min(Y1 - 2, graph.y(top) + 12), graph.colours[11],
                          radius=0), f"{pic.name}: background above the fan")
    if label_every:
        ay = graph.axis_y()
        for i in range(0, graph.n, label_every // 2):
            labelled = i % label_every == 0
            hit = pic.near(graph.x(i), ay - 2.6, graph.colours[8], radius=0, tolerance=40)
            check.expect(hit == labelled, f"{pic.name}: observation {i} labelled: {labelled}")


# ---- Tools ----
def run(command, **kw):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kw)


def render_eps(paths, work):
    """All the files in one Ghostscript run (its start-up is the slow part), each cropped to
    its bounding box: a picture per file, or an error."""
    from PIL import Image
    out = os.path.join(work, "eps%03d.ppm")
    r = run(["gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-dEPSCrop", "-sDEVICE=ppmraw",
             "-r162", "-dGraphicsAlphaBits=1", "-dTextAlphaBits=1", "-sOutputFile=" + out]
            + paths)
    if r.returncode != 0 or "Error" in r.stdout + r.stderr:
        return [], f"gs failed on {paths}: {r.stdout}{r.stderr}"
    scale = 0.888 * 162 / 72  # picture units are 0.888 point; the crop starts 200 points up
    pictures = []
    for k, path in enumerate(paths):
        image = Image.open(out % (k + 1))
        pictures.append(Picture(image, lambda x, y, h=image.height: (x * scale, h - y * scale),
                                os.path.basename(path)))
    return pictures, None


def render_pdf(path, work, resolution=162):
    from PIL import Image
    r = run(["qpdf", "--check", path]) if shutil.which("qpdf") else None
    if r is not None and r.returncode != 0:
        return None, f"qpdf --check {path}: {r.stdout}{r.stderr}"
    prefix = os.path.join(work, os.path.basename(path))
    r = run(["pdftoppm", "-r", str(resolution), "-aa", "no", "-aaVector", "no", "-singlefile",
             path, prefix])
    if r.returncode != 0:
        return None, f"pdftoppm failed on {path}: {r.stderr}"
    image = Image.open(prefix + ".ppm")
    k = 0.12 * resolution / 72  # pixels per content-stream unit; 7.4 units per picture unit
    return Picture(image, lambda x, y: ((725 + 7.4 * x) * k, image.height - (4285 + 7.4 * y) * k),
                   os.path.basename(path)), None


def chromium():
    for name in ("chromium", "chromium-browser"):
        if shutil.which(name):
            return name
    return None


def render_in_browser(work, svgs, small_svgs, frames):
    """One Chromium run: the SVG files to check as images stacked at 300-pixel intervals,
    further SVG files in a row of small images under them (they must load), and HTML pages
    in frames to the right, whose checks a script writes into the page."""
    from PIL import Image
    parts = []
    for k, svg in enumerate(svgs):
        parts.append(f'<img class="svg" src="{svg}" style="position:absolute;left:0;'
                     f'top:{300 * k}px;width:{W}px;height:{H}px">')
    for k, svg in enumerate(small_svgs):
        parts.append(f'<img class="svg" src="{svg}" style="position:absolute;left:{160 * k}px;'
                     f'top:{300 * len(svgs)}px;width:158px;height:96px">')
    for k, (page, width, height) in enumerate(frames):
        parts.append(f'<iframe id="frame{k}" src="{page}" style="position:absolute;left:500px;'
                     f'top:{320 * k}px;width:{width}px;height:{height}px;border:0"></iframe>')
    script = open(os.path.join(os.path.dirname(__file__), "browser_checks.js")).read()
    with open(os.path.join(work, "harness.html"), "w") as f:
        f.write("<!DOCTYPE html><html><head><style>body{margin:0;background:#fff}</style>"
                "</head><body>" + "".join(parts) + "<pre id=results hidden></pre><script>" + script +
                "</script></body></html>")
    shot = os.path.join(work, "harness.png")
    process = subprocess.Popen(
        [chromium(), "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--user-data-dir=" + os.path.join(work, "chromium-profile"),
         "--allow-file-access-from-files", "--hide-scrollbars", "--force-device-scale-factor=2",
         "--window-size=%d,%d" % (max(1000, 160 * len(small_svgs)), 300 * len(svgs) + 100),
         "--virtual-time-budget=3000", "--screenshot=" + shot, "--dump-dom",
         "file://" + os.path.join(work, "harness.html")],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    def finish():
        """Waits for Chromium: the pictures, the page's text, or an error."""
        try:
            dom, errors = process.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            process.kill()
            return None, None, "chromium did not finish within 120 seconds"
        if process.returncode != 0 or not os.path.exists(shot):
            return None, None, f"chromium failed: {errors[-2000:]}"
        image = Image.open(shot)
        pictures = [Picture(image, lambda x, y, k=k: (2 * x, 2 * (300 * k + H - y)), svg)
                    for k, svg in enumerate(svgs)]
        return pictures, dom, None
    return finish


# ---- What is drawn ----
# Nine quantile paths over 40 quarters from 1990Q1, widening around a rising centre.
FAN9 = [[100 + t + (q - 4) * (1.5 + 0.15 * t) for t in range(40)] for q in range(9)]
# Four paths: the guarded case of the band colours.
FAN4 = [[50 + (q - 1.5) * 4 for t in range(12)] for q in range(4)]
LINES = [[1, 3, 2, MISSING, 4, 5, 4.5, 6], [2, 2.5, 3, 3.5, 2, 1, 0.5, 1],
         [6, 5, 4, 3, 3, 2, 1, 0]]
EDGES = {
    "no_variables": "title no series\n",
    "one_observation": "series one|5\n",
    "all_missing": "series a|m m m\nseries b|m m m\n",
    "constant": "series five|5 5 5 5\n",
    "huge": "series huge|1e300 -1e300 0 1e300\n",
    "names": "title (parentheses) \\ and \\\\ backslashes\nseries a(1)\\b|1 2\n"
             "series <b> & \"c\"|2 1\n",
}


def description(title, series, first=2000, frequency=1, fan=False, vertical=0, extra=""):
    lines = [f"title {title}", f"first {first}", f"frequency {frequency}",
             f"fan {int(fan)}", f"vertical {vertical}", extra.strip()]
    for j, s in enumerate(series):
        lines.append(f"series p{j}|" + " ".join("m" if not present(v) else repr(v) for v in s))
    return "\n".join(line for line in lines if line) + "\n"


END_TO_END_SCRIPT = """Tarvolen log file: two runs of y = 0.5 y(-1) + x compared as lines
ModelOpen types.txt
DataOpen types.csv
SolveRun low per 2001-2005 dynsys
DataEdit x per 2003-2005
4 4 4
SolveRun high per 2001-2005 dynsys
ViewNew
>Two runs (low \\ high)
graph per 2001-2005 file runs.eps vert 2003
y sol low Base y sol high Base x bas Latest Base ;
ViewNew
>Two runs (low \\ high)
graph per 2001-2005 file runs.pdf vert 2003
y sol low Base y sol high Base x bas Latest Base ;
ViewNew
>Two runs (low \\ high)
graph per 2001-2005 file runs.svg vert 2003
y sol low Base y sol high Base x bas Latest Base ;
ViewNew
>Two runs
graph per 2001-2005 file runs.html vert 2003
y sol low Base y sol high Base x bas Latest Base ;
ViewNew
>Two runs as a table
table per 2001-2005 file table.html
y sol low Base y sol high Base x bas Latest Base ;
EndLog
"""
# Colours and dashes from the settings file: dark green and purple lines, x dashed, the
# vertical line blue.
END_TO_END_SETTINGS = "[Graph]\nLine1=32768\nLine2=8388736\nStyle3=1\nVert=16711680\n"


def end_to_end_graph():
    """The two runs and x, solved here from y(2000) = 2 and the data of x."""
    def solve(x):
        y, out = 2.0, []
        for v in x:
            y = 0.5 * y + v
            out.append(y)
        return out
    x_base, x_alt = [1, 2, 2, 3, 3], [1, 2, 4, 4, 4]
    colours = list(DEFAULT_COLOURS)
    colours[0], colours[1], colours[10] = 32768, 8388736, 16711680
    return Graph([solve(x_base), solve(x_alt), x_alt], colours)


STOCH_FAN_SCRIPT = """Tarvolen log file: a stochastic simulation drawn as a fan chart
ModelOpen stoch_linear.txt
DataOpen stoch_linear.csv
AdjDefType add
StochRun fan per 2001-2015 nrep 200 method user seed 99 quant 10 savefile reps.csv savevars y1
UserVar y1 y1 0.04 ;
ViewNew
>Fan of y1
graph per 2001-2015 file stochfan.eps
y1 fan fan Base ;
ViewNew
>Fan of y1
graph per 2001-2015 file stochfan.pdf
y1 fan fan Base ;
ViewNew
>Fan of y1
graph per 2001-2015 file stochfan.svg
y1 fan fan Base ;
EndLog
"""


def kernel_mode(x):
    """The central estimate of a stochastic run: the mode of the Gaussian kernel density of
    the sorted values x found by bracketing and Brent's method from the mean with a unit
    first step (scipy's search is the textbook one), so that of several local modes it
    finds the same one."""
    from scipy.optimize import minimize_scalar
    m = len(x)
    mean = sum(x) / m
    s2 = sum((v - mean) ** 2 for v in x) / (m - 1)
    if s2 <= 1e-9:
        return x[0]
    h = (4 / (3 * m)) ** 0.2 * math.sqrt((m - 1) / m * s2)
    return minimize_scalar(lambda y: -sum(math.exp(-(y - v) ** 2 / (2 * h * h)) for v in x),
                           bracket=(mean, mean + 1), tol=1e-10).x


def centred_quantiles(values, q_count):
    """The bands around the central estimate: the lower half of the paths covers the
    probabilities 0 to p (the centre's percentile), the upper half p to 1."""
    x = sorted(values)
    m = len(x)
    mu = kernel_mode(x)
    above = [j for j, v in enumerate(x) if v > mu]
    if not above:
        p = 0.5
    elif above[0] == 0:
        p = 0.0
    else:
        i = above[0] - 1
        p = i / (m - 1) + ((mu - x[i]) / (x[i + 1] - x[i]) / (m - 1) if x[i] < x[i + 1] else 0)
    paths = []
    for q in range(1, q_count):
        probability = 2 * q * p if q <= q_count // 2 else 2 * (q_count - q) * p + 2 * q - q_count
        pos = (m - 1) * probability / q_count
        i = math.floor(pos)
        paths.append((pos - i) * x[min(i + 1, m - 1)] + (1 - pos + i) * x[i])
    return paths


def stoch_fan_graph(work):
    """The fan of the script's run, computed here from its saved replications: 200 blocks of
    the 26 data years 1990-2015, of which the graph shows 2001-2015."""
    with open(os.path.join(work, "reps.csv")) as f:
        values = [float(line.split(",")[1]) for line in f.read().splitlines()[1:]]
    years, first = 26, 11
    count = len(values) // years
    by_year = [centred_quantiles([values[r * years + t] for r in range(count)], 10)
               for t in range(first, years)]
    return Graph([[year[q] for year in by_year] for q in range(9)])


def main():
    parser = argparse.ArgumentParser()
    for option in ("--tarvolen", "--writer", "--inputs", "--work"):
        parser.add_argument(option, required=True)
    parser.add_argument("--pictures")
    args = parser.parse_args()
    try:
        import PIL  # noqa: F401
    except ImportError:
        print("SKIPPED: python3-pil is not installed; no rendering checks")
        return SKIPPED
    tools = {"gs": shutil.which("gs"), "pdftoppm": shutil.which("pdftoppm"),
             "chromium": chromium()}
    for tool, where in tools.items():
        if not where:
            print(f"SKIPPED: {tool} is not installed; its rendering checks are skipped")
    if not shutil.which("qpdf"):
        print("SKIPPED: qpdf is not installed; PDF structure is not checked")
    if not any(tools.values()):
        return SKIPPED

    work = args.work
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    # Files from descriptions: a line graph, fan charts and the edge cases.
    jobs = {"lines": description("Lines (1) \\ gap", LINES, vertical=2004),
            "fan9": description("Fan of nine", FAN9, 199001, 4, fan=True),
            "fan4": description("Fan of four", FAN4, fan=True)}
    jobs.update({name: text for name, text in EDGES.items()})
    for name, text in jobs.items():
        with open(os.path.join(work, name + ".txt"), "w") as f:
            f.write(text)
        outputs = [os.path.join(work, name + ext) for ext in (".eps", ".pdf", ".svg")]
        r = run([args.writer, os.path.join(work, name + ".txt")] + outputs)
        if r.returncode != 0:
            print(r.stderr)
            return 1
    # The driver: two runs and an HTML table from a script, styled by a settings file.
    for name in ("types.txt", "types.csv"):
        shutil.copy(os.path.join(args.inputs, name), work)
    with open(os.path.join(work, "runs.log"), "w") as f:
        f.write(END_TO_END_SCRIPT)
    with open(os.path.join(work, "settings.ini"), "w") as f:
        f.write(END_TO_END_SETTINGS)
    r = run([args.tarvolen, "--settings", "settings.ini", "runs.log"], cwd=work)
    if r.returncode != 0:
        print(r.stdout, r.stderr)
        return 1
    # A fan chart of a stochastic simulation, with the default style (its bands are computed
    # here from the saved replications, which needs scipy).
    try:
        import scipy  # noqa: F401
        stoch = True
    except ImportError:
        print("SKIPPED: python3-scipy is not installed; the stochastic fan chart is not checked")
        stoch = False
    for name in ("stoch_linear.txt", "stoch_linear.csv"):
        shutil.copy(os.path.join(args.inputs, name), work)
    with open(os.path.join(work, "stochfan.log"), "w") as f:
        f.write(STOCH_FAN_SCRIPT)
    r = run([args.tarvolen, "stochfan.log"], cwd=work)
    if r.returncode != 0:
        print(r.stdout, r.stderr)
        return 1

    check = Checker()
    lines, fan9, fan4, runs = (Graph(LINES), Graph(FAN9), Graph(FAN4), end_to_end_graph())
    stochfan = stoch_fan_graph(work) if stoch else None
    pictures = {}

    def check_all(pic, key):
        pictures[key] = pic
        if key.startswith("lines"):
            check_lines(pic, lines, check, vertical=4, gaps=[(0, 3)])
        elif key.startswith("fan9"):
            check_fan(pic, fan9, check, label_every=8)
        elif key.startswith("fan4"):
            check_fan(pic, fan4, check)
        elif key.startswith("stochfan") and stochfan is not None:
            check_fan(pic, stochfan, check)
        elif key.startswith("runs"):
            check_lines(pic, runs, check, dashed=[2], vertical=2)

    # Chromium starts first and works while Ghostscript and poppler render.
    browser = None
    if tools["chromium"]:
        svgs = ["lines.svg", "fan9.svg", "fan4.svg", "runs.svg", "stochfan.svg"]
        frames = [("table.html", 360, 120), ("runs.html", 420, 300)]
        browser = render_in_browser(work, svgs, [n + ".svg" for n in EDGES], frames)
    names = list(jobs) + ["runs", "stochfan"]
    checked = ("lines", "fan9", "fan4", "runs", "stochfan")
    if tools["gs"]:
        pics, error = render_eps([os.path.join(work, f"{name}.eps") for name in names], work)
        check.expect(error is None, error)
        for name, pic in zip(names, pics):
            if name in checked:
                check_all(pic, f"{name}_eps")
    if tools["pdftoppm"]:
        for name in names:
            # The edge cases need only render without an error: a coarse page will do.
            pic, error = render_pdf(os.path.join(work, f"{name}.pdf"), work,
                                    162 if name in checked else 18)
            check.expect(error is None, error)
            if pic is not None and name in checked:
                check_all(pic, f"{name}_pdf")
    if browser is not None:
        pics, dom, error = browser()
        check.expect(error is None, error)
        if pics:
            for pic in pics:
                check_all(pic, pic.name.replace(".svg", "_svg"))
            results = dom[dom.find("<pre id=\"results\""):]
            for line in results.splitlines():
                if line.startswith("CHECK "):
                    check.expect(line.endswith(" ok"), "browser: " + line)
            check.expect("CHECK " in results, "browser: the page's checks did not run")
            pictures["table_html"] = pics[0].image.crop((1000, 0, 1000 + 720, 240))
    if args.pictures:
        save_pictures(args.pictures, pictures)
    for failure in check.failures:
        print("FAILED:", failure)
    print(f"{check.count - len(check.failures)} of {check.count} rendering checks passed")
    return 1 if check.failures else 0


def save_pictures(folder, pictures):
    """Saves the picture of each kind, cut to the graph (or the table's frame)."""
    os.makedirs(folder, exist_ok=True)
    for key in ("runs_eps", "runs_pdf", "fan9_svg", "fan9_pdf", "table_html"):
        if key not in pictures:
            continue
        pic = pictures[key]
        image = pic
        if isinstance(pic, Picture):
            left, top = pic.to_pixel(0, H)
            right, bottom = pic.to_pixel(W, 0)
            image = pic.image.crop((rnd(left), rnd(top), rnd(right), rnd(bottom)))
        image.convert("RGB").save(os.path.join(folder, key + ".png"), optimize=True)


if __name__ == "__main__":
    sys.exit(main())
