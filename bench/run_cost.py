#!/usr/bin/python3
"""Whole-run cost of the program with given options, in units of a yardstick.

    bench/run_cost.py [--quiet] YARDSTICK PROGRAM GUESS [-- OPTIONS...]

Runs PROGRAM (with OPTIONS) in a fresh directory holding GUESS as
initguess2.csv, three times; before and after each run the YARDSTICK binary
(a fixed amount of pow/exp work) is timed too.  The cost of a run is its CPU
seconds over the mean CPU seconds of the two yardstick runs around it, the
wall ratio its wall seconds over the same unit.  Each is the best of three,
each trial's own, so that other load on a shared machine counts as little as
it can.  Each trial also shows how many cores other work kept busy during
the run.  A wall ratio on all cores says little while other work takes
cores: with --quiet each trial first waits (up to ten minutes) for a second
in which the machine's cores were busy with less than one core's work.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")


def core_seconds():
    """Seconds of all cores so far, and of those busy (user, system, interrupts, stolen by the host)."""
    with open("/proc/stat") as stat:
        fields = [int(f) for f in stat.readline().split()[1:9]]
    return sum(fields) / TICKS, (sum(fields) - fields[3] - fields[4]) / TICKS


def busy_cores(seconds):
    """Cores busy on average over the next `seconds`."""
    _, busy_before = core_seconds()
    time.sleep(seconds)
    _, busy_after = core_seconds()
    return (busy_after - busy_before) / seconds


def wait_for_quiet():
    deadline = time.monotonic() + 600
    while busy_cores(1.0) >= 1.0:
        if time.monotonic() > deadline:
            sys.exit("run_cost: the machine was not quiet for ten minutes")


def timed(argv, cwd=None):
    """CPU seconds (user + system, children), wall seconds, and the cores other work kept busy meanwhile."""
    _, busy_before = core_seconds()
    start = time.monotonic()
    child = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.monotonic() - start
    _, busy_after = core_seconds()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("run_cost: %s ended with status %d" % (argv[0], os.waitstatus_to_exitcode(status)))
    cpu = usage.ru_utime + usage.ru_stime
    return cpu, wall, max(0.0, (busy_after - busy_before - cpu) / wall)


def main(argv):
    quiet = len(argv) > 1 and argv[1] == "--quiet"
    if quiet:
        argv = argv[:1] + argv[2:]
    if len(argv) < 4:
        sys.exit(__doc__)
    yardstick, program, guess = (os.path.abspath(a) for a in argv[1:4])
    options = argv[5:] if len(argv) > 4 and argv[4] == "--" else []
    trials = []
    for trial in range(3):
        work = tempfile.mkdtemp(prefix="run-cost-")
        try:
            shutil.copy(guess, os.path.join(work, "initguess2.csv"))
            if quiet:
                wait_for_quiet()
            before, _, _ = timed([yardstick])
            cpu, wall, others = timed([program] + options, cwd=work)
            after, _, _ = timed([yardstick])
        finally:
            shutil.rmtree(work)
        unit = 0.5 * (before + after)
        trials.append((cpu / unit, wall / unit))
        print("trial %d: cost %.3f, wall ratio %.3f (CPU %.2f s, wall %.2f s, yardstick %.2f s; "
              "other work on %.1f cores)" % (trial + 1, cpu / unit, wall / unit, cpu, wall, unit, others))
    print("best of three: cost %.3f, wall ratio %.3f" % (min(t[0] for t in trials), min(t[1] for t in trials)))


if __name__ == "__main__":
    main(sys.argv)
