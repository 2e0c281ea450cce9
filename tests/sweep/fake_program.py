#!/usr/bin/python3
"""A stand-in for twocountry and the guess tool in the sweep tool's tests: a
run of no time that ends as its row's adjustment_cost says.

    fake_program.py --params P --dir D ... [--statistical-test]   the program
    fake_program.py --params P GUESS                               the guess tool
    fake_program.py D --moments --no-figures ...                   the analysis of D

adjustment_cost  the program
  0.5 and others  writes a run record and exits 0
  4               stops at "its diagnostic": exit 4, a message on stderr
  2               refuses its command line: exit 2
  9               is killed by SIGKILL, leaving files of its own behind
  7               writes a run record without its accuracy, exits 0
  6               writes a run record cut off on its line 3, exits 0
  8               leaves a FIFO with no writer as its run record, exits 0
  100             runs until a signal ends it (or, with FAKE_RELEASE set,
                  until that file exists, then as 0.5); with FAKE_QUICK set,
                  as 0.5 at once
  11              (the guess tool) fails: exit 1

The analysis writes D/moments.csv, whose every number is
fake_moment(cost, line, column): its cells are known to the tests.  With
FAKE_ANALYSIS set to "refuse" it refuses its run (exit 2, a message on
stderr), with "kill" it is killed by SIGKILL.

Every start appends one JSON line to the file FAKE_LOG names: the role, the
row's directory, the arguments.
"""

import json
import os
import signal
import sys
import time
import tomllib


def value_after(argv, option):
    return argv[argv.index(option) + 1] if option in argv else None


MOMENT_COLUMNS = ["std_percent", "relative_to_output", "autocorrelation", "correlation_with_output",
                  "correlation_with_country_1", "correlation_with_country_2"]
MOMENT_VARIABLES = ["output", "consumption", "investment", "net_exports", "labour", "technology"]


def fake_moment(cost, line, column):
    """The number of the fake moments.csv at its data line and column (from 1)."""
    return cost + line / 100 + column / 10000


def analyse(directory, cost):
    if os.environ.get("FAKE_ANALYSIS") == "refuse":
        print("Error: cannot analyse: a fake refusal", file=sys.stderr)
        return 2
    if os.environ.get("FAKE_ANALYSIS") == "kill":
        os.kill(os.getpid(), signal.SIGKILL)
    lines = ["variable,country,transform," + ",".join(MOMENT_COLUMNS)]
    for v, variable in enumerate(MOMENT_VARIABLES):
        for c in (1, 2):
            line = 2 * v + c
            cells = [repr(fake_moment(cost, line, m)) for m in range(1, len(MOMENT_COLUMNS) + 1)]
            lines.append(f"{variable},{c},hp_log," + ",".join(cells))
    with open(os.path.join(directory, "moments.csv"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return 0


def main(argv):
    analysing = "--moments" in argv
    params = os.path.join(argv[0], "params.toml") if analysing else value_after(argv, "--params")
    with open(params, "rb") as f:
        cost = tomllib.load(f)["adjustment_cost"]
    directory = argv[0] if analysing else value_after(argv, "--dir")
    role = "analysis" if analysing else "program" if directory is not None else "guess tool"
    with open(os.environ["FAKE_LOG"], "a") as log:
        log.write(json.dumps({"role": role, "row": os.path.basename(os.path.dirname(params)), "args": argv}) + "\n")
    if role == "analysis":
        return analyse(directory, cost)
    if role == "guess tool":
        if cost == 11:
            print("make_guess: no linearised guess for these parameters", file=sys.stderr)
            return 1
        with open(argv[-1], "w") as f:
            f.write("a guess\n")
        return 0
    if cost == 100 and not os.environ.get("FAKE_QUICK"):
        release = os.environ.get("FAKE_RELEASE")
        while not (release and os.path.exists(release)):
            time.sleep(0.05)
    if cost == 4:
        print("Stopped at a diagnostic: a fake one", file=sys.stderr)
        return 4
    if cost == 2:
        print("twocountry: --threads: a fake refusal", file=sys.stderr)
        return 2
    if cost == 9:
        os.makedirs(os.path.join(directory, ".twocountry-run-fake", "part"))
        os.kill(os.getpid(), signal.SIGKILL)
    record = {"iteration": {"steps": 7, "converged": True},
              "accuracy": {"check1_largest_error_per_radius": {r: 1e-5 for r in
                                                               ("r=.01", "r=.02", "r=.05", "r=.10", "r=.15",
                                                                "r=.20", "r=.30")},
                           "check2_path": {c: {m: 1e-4 for m in ("MaxEEerr", "MaxCerr", "MaxBCerr", "MaxLerr",
                                                                 "AvgEEerr", "AvgCerr", "AvgBCerr", "AvgLerr")}
                                           for c in ("country1", "country2")}}}
    if "--statistical-test" in argv:
        record["accuracy"]["statistical_test"] = {"P_05": 0.05, "P_50": 0.5, "P_95": 0.95}
    if cost == 7:
        del record["accuracy"]
    path = os.path.join(directory, "run.json")
    if cost == 6:
        with open(path, "w") as f:
            f.write('{\n  "iteration": {"steps": 7,\n')
        return 0
    if cost == 8:
        os.mkfifo(path)
        return 0
    with open(path, "w") as f:
        json.dump(record, f)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
