#!/usr/bin/python3
"""How the precise solve scales with the number of countries and the grid level.

    bench/scale.py YARDSTICK BUILD [--cases N:L,N:L,...] [--threads T] [--rule NAME]
                   [--timeout SECONDS] [--out DIR]

For each case (N countries, grid level L; default 2:2,3:2,4:2,6:2,10:2,2:3,3:3,4:3)
it writes a parameter file of N countries whose intertemporal and
consumption-leisure elasticities spread between the built-in two countries'
and whose production exponents spread from 0.1 to 0.3 (the built-in -0.3 to
0.3 would put a middle country at the Cobb-Douglas limit), makes the guess tool's linearised guess for it
(BUILD/tools/make_guess), runs the program in the precise mode
(BUILD/twocountry --precise) under /usr/bin/time for its wall time and peak
memory, with the YARDSTICK binary timed before and after it, and then the
ergodic accuracy of the solution (BUILD/twocountry-analyze --accuracy).  It
prints one table line per case: the points, unknowns per point and rule
nodes, the steps, the wall time in seconds and in yardsticks (wall seconds
over the mean of the two yardstick runs), the peak memory, the certified
distance, and the mean and largest log10 Euler errors on the ergodic set
(the mean of the countries' means of log10, the largest over all countries).
A case whose run fails or exceeds --timeout (default 3600 s) says so and the
next one runs.  The work directories stay in --out (default scale-runs).
"""

import argparse
import json
import os
import subprocess
import sys
import time


def timed(argv, cwd=None, timeout=None):
    """Wall seconds and exit status of one command."""
    start = time.monotonic()
    try:
        status = subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=timeout).returncode
    except subprocess.TimeoutExpired:
        status = None
    return time.monotonic() - start, status


def yardstick_seconds(yardstick):
    return timed([yardstick])[0]


def points_of(run):
    with open(os.path.join(run, "solution.json")) as f:
        return len(json.load(f)["grid"]["points"])


def euler_errors(out):
    with open(os.path.join(out, "analysis.json")) as f:
        summaries = json.load(f)["sections"]["accuracy"]["summaries"]
    euler = [s for s in summaries if s["error"] == "euler"]
    mean = sum(float(s["mean_log10"]) for s in euler) / len(euler)
    return mean, max(float(s["max_log10"]) for s in euler)


def run_case(args, countries, level):
    work = os.path.abspath(os.path.join(args.out, "N%d-L%d" % (countries, level)))
    os.makedirs(work, exist_ok=True)
    with open(os.path.join(work, "params.toml"), "w") as f:
        f.write("countries = %d\n[country_range]\nproduction_exponent = { min = 0.1, max = 0.3 }\n" % countries)
    build = os.path.abspath(args.build)
    _, status = timed([os.path.join(build, "tools", "make_guess"), "--params", "params.toml", "--level",
                       str(level), "initguess2.csv"], cwd=work, timeout=args.timeout)
    if status != 0:
        return "guess tool failed (status %s)" % status
    before = yardstick_seconds(args.yardstick)
    command = ["/usr/bin/time", "-f", "%M", "-o", "time.txt", os.path.join(build, "twocountry"), "--precise",
               "--params", "params.toml", "--level", str(level), "--on-diagnostic", "stop",
               "--integration-rule", args.rule]
    if args.threads:
        command += ["--threads", str(args.threads)]
    wall, status = timed(command, cwd=work, timeout=args.timeout)
    after = yardstick_seconds(args.yardstick)
    if status != 0:
        return "run failed (status %s) after %.0f s" % (status, wall)
    with open(os.path.join(work, "time.txt")) as f:
        peak_mib = int(f.read().split()[-1]) / 1024.0
    with open(os.path.join(work, "run.json")) as f:
        iteration = json.load(f)["iteration"]
    analysis = os.path.join(work, "analysis")
    _, status = timed([os.path.join(build, "twocountry-analyze"), work, "--accuracy", "--no-figures", "--out",
                       analysis, "--on-diagnostic", "stop"], timeout=args.timeout)
    mean, largest = euler_errors(analysis) if status == 0 else (float("nan"), float("nan"))
    unit = 0.5 * (before + after)
    shocks = countries + 1
    nodes = {"monomial5": 2 * shocks * shocks + 1, "monomial3": 2 * shocks}.get(args.rule, "")
    distance = iteration.get("certified_distance")
    certified = "%.2g" % distance if distance is not None else "not certified (%s)" % iteration.get("stop", "")
    return "| %d | %d | %d | %d | %s | %d | %.1f | %.1f | %.0f | %s | %.2f | %.2f |" % (
        countries, level, points_of(work), countries + 1, nodes, iteration["steps"], wall, wall / unit,
        peak_mib, certified, mean, largest)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("yardstick")
    parser.add_argument("build")
    parser.add_argument("--cases", default="2:2,3:2,4:2,6:2,10:2,2:3,3:3,4:3")
    parser.add_argument("--threads", type=int, default=0)
    parser.add_argument("--rule", default="monomial5")
    parser.add_argument("--timeout", type=float, default=3600.0)
    parser.add_argument("--out", default="scale-runs")
    args = parser.parse_args()
    args.yardstick = os.path.abspath(args.yardstick)
    print("| N | level | points | unknowns | rule nodes | steps | wall s | wall yardsticks | peak MiB "
          "| certified distance | mean log10 Euler | max log10 Euler |")
    print("|---|---|---|---|---|---|---|---|---|---|---|---|")
    for case in args.cases.split(","):
        countries, level = (int(v) for v in case.split(":"))
        line = run_case(args, countries, level)
        if not line.startswith("|"):
            line = "| %d | %d | %s |" % (countries, level, line)
        print(line, flush=True)


if __name__ == "__main__":
    sys.exit(main())
