#!/usr/bin/python3
"""Whole-run cost of the program with given options, in units of a yardstick.

    bench/run_cost.py YARDSTICK PROGRAM GUESS [-- OPTIONS...]

Runs PROGRAM (with OPTIONS) in a fresh directory holding GUESS as
initguess2.csv, three times; before and after each run the YARDSTICK binary
(a fixed amount of pow/exp work) is timed too.  The cost of a run is its CPU
seconds over the mean CPU seconds of the two yardstick runs around it, the
wall ratio its wall seconds over the same unit.  Each is the best of three,
each trial's own, so that other load on a shared machine counts as little as
it can.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time


def timed(argv, cwd=None):
    """CPU seconds (user + system, children) and wall seconds of one command."""
    start = time.monotonic()
    child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("run_cost: %s ended with status %d" % (argv[0], os.waitstatus_to_exitcode(status)))
    return usage.ru_utime + usage.ru_stime, wall


def main(argv):
    if len(argv) < 4:
        sys.exit(__doc__)
    yardstick, program, guess = (os.path.abspath(a) for a in argv[1:4])
    options = argv[5:] if len(argv) > 4 and argv[4] == "--" else []
    trials = []
    for trial in range(3):
        work = tempfile.mkdtemp(prefix="run-cost-")
        try:
            shutil.copy(guess, os.path.join(work, "initguess2.csv"))
            before, _ = timed([yardstick])
            cpu, wall = timed([program] + options, cwd=work)
            after, _ = timed([yardstick])
        finally:
            shutil.rmtree(work)
        unit = 0.5 * (before + after)
        trials.append((cpu / unit, wall / unit))
        print("trial %d: cost %.3f, wall ratio %.3f (CPU %.2f s, wall %.2f s, yardstick %.2f s)" % (
            trial + 1, cpu / unit, wall / unit, cpu, wall, unit))
    print("best of three: cost %.3f, wall ratio %.3f" % (min(t[0] for t in trials), min(t[1] for t in trials)))

if __name__ == "__main__":
    main(sys.argv)
