#!/usr/bin/python3
"""Cost of the Python module's policies, in units of a yardstick.

    PYTHONPATH=build/python bench/python_policy_cost.py YARDSTICK RUNDIR [STATES]

Loads the finished run in RUNDIR with twocountry.load and evaluates its
policies at STATES states (default 10^6) drawn uniformly in its box, in one
call of Solution.policy; the states are drawn before the clock starts.  The
cost is the CPU seconds of the load and the call over the mean CPU seconds of
the YARDSTICK binary (a fixed amount of pow/exp work, as for
bench/run_cost.py), timed right before and right after; the best of three trials is kept, so
that other load on a shared machine counts as little as it can.
"""

import os
import subprocess
import sys
import time

import numpy as np

import twocountry

TRIALS = 3


def yardstick_seconds(yardstick):
    child = subprocess.Popen([yardstick], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("python_policy_cost: the yardstick ended with status %d" % os.waitstatus_to_exitcode(status))
    return usage.ru_utime + usage.ru_stime


def states_in_box(rundir, count):
    box = twocountry.load(rundir).box
    return np.random.default_rng(1).uniform(box[:, 0], box[:, 1], (count, len(box)))


def load_and_evaluate(rundir, states):
    """CPU seconds of loading the run and evaluating its policies at the states."""
    start = time.process_time()
    twocountry.load(rundir).policy(states)
    return time.process_time() - start


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    yardstick, rundir = sys.argv[1], sys.argv[2]
    count = int(sys.argv[3]) if len(sys.argv) == 4 else 10 ** 6
    states = states_in_box(rundir, count)
    best = None
    for trial in range(1, TRIALS + 1):
        before = yardstick_seconds(yardstick)
        seconds = load_and_evaluate(rundir, states)
        after = yardstick_seconds(yardstick)
        unit = (before + after) / 2
        ratio = seconds / unit
        print("trial %d: %.3f s CPU for the load and %d states, yardstick %.3f s: %.3f yardsticks"
              % (trial, seconds, count, unit, ratio))
        best = ratio if best is None else min(best, ratio)
    print("cost: %.3f yardsticks (best of %d)" % (best, TRIALS))


if __name__ == "__main__":
    main()
