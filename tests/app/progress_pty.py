#!/usr/bin/python3
"""The status line of a running solution and Ctrl-C, checked on a pseudo-terminal.

Usage: progress_pty.py TARVOLEN WORK_FOLDER

A solution that never converges runs until it is interrupted:
- on a terminal the status line is drawn in place ("\\r" ... erase to the end of the line),
  never wider than the terminal, at most ten times a second, and cleared at the end;
- the first Ctrl-C ends the solution as a user abort (its completion line is written, the
  session log says "aborted") and the script stops after that line (exit status 130);
- through a pipe nothing is drawn, unless --progress asks for plain lines.
(That a second Ctrl-C ends the program is checked by interrupt_test.cpp: two signals sent
from here may arrive as one.)
"""
import fcntl
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import termios
import time

TARVOLEN, WORK = sys.argv[1], sys.argv[2]
COLUMNS = 60

MODEL = "y = x - y + 0*y(-1);\n"  # y flips between 0 and 1: never converges
DATA = "Date,x,y\n" + "".join("%d,1,1\n" % year for year in range(2000, 2011))
SCRIPT = """Tarvolen log file
ModelOpen drift.txt
DataOpen drift.csv
SolveOpt alg gaussseidel itmax 1
ExpOpt alg fairtaylor itmax 1000000000 itp 1000000000
SolveRun endless per 2001-2009
RunSave after.csv run endless
EndLog
"""

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def prepare():
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    for name, text in (("drift.txt", MODEL), ("drift.csv", DATA), ("endless.log", SCRIPT)):
        with open(os.path.join(WORK, name), "w") as f:
            f.write(text)


def read_until(fd, deadline, wanted=None):
    """Reads fd until wanted appears, the deadline passes or the other end closes."""
    data = b""
    while time.time() < deadline and (wanted is None or wanted not in data):
        ready, _, _ = select.select([fd], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(fd, 4096)
            except OSError:
                break
            if not chunk:
                break
            data += chunk
    return data


def run_on_terminal():
    prepare()
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 24, COLUMNS, 0, 0))
    started = time.time()
    child = subprocess.Popen(
        [TARVOLEN, "--settings", "settings.ini", "--session", "endless.log"],
        cwd=WORK, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=slave)
    os.close(slave)
    seen = read_until(master, time.time() + 20, b"Outer")
    check(b"Outer" in seen, "a status line appears on the terminal")
    time.sleep(0.6)
    child.send_signal(signal.SIGINT)
    seen += read_until(master, time.time() + 20)
    out = child.stdout.read().decode()
    code = child.wait(20)
    elapsed = time.time() - started
    os.close(master)
    text = seen.decode(errors="replace")
    draws = [piece for piece in text.split("\r") if piece.startswith("Loop") or
             piece.startswith("Outer")]
    check(len(draws) >= 2, "the line is redrawn in place (%d draws)" % len(draws))
    check(len(draws) <= 10 * elapsed + 2,
          "at most ten redraws a second (%d in %.1f s)" % (len(draws), elapsed))
    widest = max((len(d.split("\x1b[K")[0]) for d in draws), default=0)
    check(widest < COLUMNS, "the line fits the terminal (%d columns)" % widest)
    check(all("Period 200" in d for d in draws), "the line shows the outer iteration and period")
    check(text.rstrip("\n").endswith("\r\x1b[K") or "\r\x1b[KLog File" in text,
          "the line is cleared when the solution ends")
    check(code == 130, "an interrupted script exits with 130 (got %d)" % code)
    check("Solution endless successful after" in out,
          "the aborted solution writes its completion line")
    check(not os.path.exists(os.path.join(WORK, "after.csv")),
          "the script stops after the interrupted line")
    with open(os.path.join(WORK, "session.log")) as f:
        log = f.read()
    check("@ Solution 'endless' aborted after" in log, "the session log says aborted")
    check("Interrupted by the user" in text, "the interruption is reported")


def run_through_pipe(progress):
    prepare()
    options = ["--progress"] if progress else []
    child = subprocess.Popen(
        [TARVOLEN, "--settings", "settings.ini"] + options + ["endless.log"],
        cwd=WORK, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    time.sleep(0.5)
    child.send_signal(signal.SIGINT)
    out, err = child.communicate(timeout=20)
    err = err.decode()
    check(child.returncode == 130, "interrupted through a pipe: exit 130")
    check("Solution endless successful after" in out.decode(), "completion line through a pipe")
    lines = [line for line in err.split("\n") if line.startswith("Outer")]
    if progress:
        check(len(lines) >= 1, "--progress writes plain status lines to a pipe")
        check("\r" not in err, "plain lines are not redrawn in place")
    else:
        check(lines == [] and "\r" not in err, "nothing is drawn on a pipe without --progress")


run_on_terminal()
run_through_pipe(False)
run_through_pipe(True)
shutil.rmtree(WORK, ignore_errors=True)
sys.exit(1 if failures else 0)
