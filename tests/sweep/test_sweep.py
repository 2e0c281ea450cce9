"""The sweep tool on a table of three rows: two calibrations that solve and one
whose capital box is far too wide for the approximation (the static solves
inside the expectations fail and the run stops at that diagnostic)."""

import csv
import json
import os
import shutil
import subprocess
import sys
import unittest

SWEEP = os.environ["SWEEP_TOOL"]
PROGRAM = os.environ["SWEEP_PROGRAM"]
GUESS_TOOL = os.environ["SWEEP_GUESS_TOOL"]
SCRATCH = os.environ["SWEEP_SCRATCH"]

# A whole sweep is three runs of about 5 s side by side; on 2 cores twice that.
LIMIT = 600


def sweep(table, *options, env=None):
    return subprocess.run([SWEEP, table, "--program", PROGRAM, "--guess-tool", GUESS_TOOL, *options],
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=LIMIT,
                          env=None if env is None else dict(os.environ, **env))


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


class Sweep(unittest.TestCase):
    def setUp(self):
        shutil.rmtree(SCRATCH, ignore_errors=True)
        os.makedirs(SCRATCH)
        self.table = os.path.join(SCRATCH, "three rows.csv")
        with open(self.table, "w") as f:
            f.write("adjustment_cost,box.capital_min,box.capital_max\n"
                    "0.5,0.800000011920929,1.2000000476837158\n"
                    "2.0,0.800000011920929,1.2000000476837158\n"
                    "0.5,0.1,3.0\n")
        self.dir = os.path.join(SCRATCH, "three rows.sweep")

    def test_rows_their_table_and_a_rerun_that_skips_them(self):
        first = sweep(self.table)
        self.assertEqual(first.returncode, 0, first.stdout + first.stderr)
        table = rows(os.path.join(self.dir, "sweep.csv"))
        self.assertEqual([r["row"] for r in table], ["1", "2", "3"])
        self.assertEqual([r["exit_status"] for r in table], ["0", "0", "4"])
        self.assertEqual(table[2]["adjustment_cost"], "0.5")
        self.assertEqual(table[2]["box.capital_min"], "0.1")
        # The default calibration from its own linearised guess is the
        # program's default run: 142 steps.
        self.assertEqual(table[0]["steps"], "142")
        for r in table[:2]:
            self.assertEqual(r["converged"], "1")
            for name in ("r=.01", "r=.30", "MaxEEerr_1", "AvgEEerr_2"):
                self.assertLess(float(r[name]), 1e-3, name)
            self.assertEqual(r["message"], "")
        # The main moments are the row's own analysis, its moments.csv.
        moments = {(r["variable"], r["country"]): r for r in rows(os.path.join(self.dir, "row-001", "moments.csv"))}
        self.assertEqual(float(table[0]["output_std_percent_2"]), float(moments["output", "2"]["std_percent"]))
        self.assertEqual(float(table[0]["investment_relative_to_output_1"]),
                         float(moments["investment", "1"]["relative_to_output"]))
        self.assertEqual(float(table[0]["consumption_correlation_1_2"]),
                         float(moments["consumption", "1"]["correlation_with_country_2"]))
        stopped = table[2]
        self.assertEqual((stopped["steps"], stopped["converged"], stopped["r=.01"]), ("", "", ""))
        self.assertTrue(stopped["message"].startswith("Stopped at a diagnostic: "), stopped["message"])
        row3 = os.path.join(self.dir, "row-003")
        for name in ("coeff2.csv", "out1.csv", "run.json"):
            self.assertFalse(os.path.exists(os.path.join(row3, name)), name)
        with open(os.path.join(self.dir, "row-002", "params.toml")) as f:
            self.assertIn("adjustment_cost = 2.0\n", f.read())

        before = open(os.path.join(self.dir, "sweep.csv")).read()
        again = sweep(self.table)
        self.assertEqual(again.returncode, 0, again.stdout + again.stderr)
        self.assertIn("3 already done", again.stdout)
        self.assertEqual(open(os.path.join(self.dir, "sweep.csv")).read(), before)

    def test_a_row_warm_started_from_the_nearest_finished_one(self):
        with open(self.table, "w") as f:
            f.write("adjustment_cost\n0.5\n0.6\n")
        # One row at a time (JOBS, the default of --jobs), so that the first has
        # finished when the second starts; the runs' threads from OMP_NUM_THREADS.
        ran = sweep(self.table, "--warm-start", env={"JOBS": "1", "OMP_NUM_THREADS": "2"})
        self.assertEqual(ran.returncode, 0, ran.stdout + ran.stderr)
        table = rows(os.path.join(self.dir, "sweep.csv"))
        self.assertEqual([r["converged"] for r in table], ["1", "1"])
        records = []
        for row in ("row-001", "row-002"):
            with open(os.path.join(self.dir, row, "run.json")) as f:
                records.append(json.load(f))
        for r in records:  # no --threads: the program read OMP_NUM_THREADS
            self.assertEqual(r["threads"], 2)
            self.assertNotIn("--threads", r["options"]["arguments"])
        guess = records[1]["guess"]
        self.assertEqual(guess["source"], "warm start")
        self.assertEqual(guess["path"], os.path.join(self.dir, "row-001", "coeff2.csv"))
        # A neighbouring calibration starts closer to its solution than the
        # linearised guess does (142 steps for the first row).
        self.assertLess(int(table[1]["steps"]), int(table[0]["steps"]))

    def test_an_unknown_parameter_is_refused_before_any_row_runs(self):
        with open(self.table, "w") as f:
            f.write("adjustment_costs\n0.5\n")
        refused = sweep(self.table)
        self.assertEqual(refused.returncode, 2)
        self.assertIn("unknown parameter \"adjustment_costs\"", refused.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dir, "row-001")))


if __name__ == "__main__":
    unittest.main(verbosity=2)
