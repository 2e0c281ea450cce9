"""The sweep tool's state on disk, with a stand-in program whose runs end as
their row's adjustment_cost says (fake_program.py): whose directory a sweep
writes in, what a rerun calls done, and one message for each input it cannot
take.  Each case is the smallest reproduction of what it guards against."""

import csv
import json
import os
import unittest

from fake_program import MOMENT_COLUMNS, MOMENT_VARIABLES, fake_moment
from sweeping import FAKE, fresh, put, read, starts, sweep


def table_of(directory, costs, name="table.csv"):
    return put(os.path.join(directory, name), "adjustment_cost\n" + "".join(f"{c}\n" for c in costs))


def summary(sweep_dir):
    with open(os.path.join(sweep_dir, "sweep.csv"), newline="") as f:
        return list(csv.DictReader(f))


def files_under(directory):
    """{relative path: content} of every file under a directory."""
    found = {}
    for top, _, names in os.walk(directory):
        for name in names:
            path = os.path.join(top, name)
            found[os.path.relpath(path, directory)] = read(path) if not os.path.islink(path) else os.readlink(path)
    return found


# ---------------------------------------------------------------------------
# The sweep directory belongs to its table.  Each case: a directory made
# ready, then a sweep that must be refused with one message, leaving every
# file there as it was.
# ---------------------------------------------------------------------------

def another_tables_directory(d, log):
    sweep(table_of(d, [0.5, 4], "first.csv"), "--out", os.path.join(d, "out"), log=log)
    return table_of(d, [0.5], "second.csv"), os.path.join(d, "out"), "is the sweep directory of the table"


def table_inside_its_directory(d, log):
    out = os.path.join(d, "out")
    os.makedirs(out)
    return table_of(out, [0.5], "sweep.csv"), out, "lies in its sweep directory"


def table_as_its_own_default_directory(d, log):
    # TABLE.sweep without its extension is TABLE itself.
    return table_of(d, [0.5], "t.sweep"), None, "lies in its sweep directory"


def directory_of_no_sweep(d, log):
    out = os.path.join(d, "notes")
    os.makedirs(out)
    put(os.path.join(out, "keep.txt"), "mine\n")
    return table_of(d, [0.5]), out, "is not a sweep directory (it has no sweep.json) and not empty"


def row_directory_a_link(d, log):
    table = table_of(d, [0.5, 4])
    out = os.path.join(d, "out")
    sweep(table, "--out", out, "--statistical-test", log=log)  # so that the rerun would run every row
    elsewhere = os.path.join(d, "elsewhere")
    os.rename(os.path.join(out, "row-002"), elsewhere)
    os.symlink(elsewhere, os.path.join(out, "row-002"))
    return table, out, "row-002\" is a link: a row's directory is the sweep's own"


DIRECTORY_CASES = [
    ("another table's directory", another_tables_directory),
    ("the table inside its directory", table_inside_its_directory),
    ("the table as its own default directory", table_as_its_own_default_directory),
    ("a directory of no sweep", directory_of_no_sweep),
    ("a row's directory that is a link", row_directory_a_link),
]


class SweepDirectory(unittest.TestCase):
    def test_a_directory_of_another_table_or_of_none_is_refused_and_left_as_it_was(self):
        for name, prepare in DIRECTORY_CASES:
            with self.subTest(name):
                d = fresh("directory", name.replace(" ", "-").replace("'", ""))
                log = os.path.join(d, "log")
                table, out, message = prepare(d, log)
                before, ran_before = files_under(d), starts(log)
                ran = sweep(table, *(["--out", out] if out else []), "--statistical-test", log=log)
                self.assertEqual(ran.returncode, 2, ran)
                self.assertEqual(ran.stdout, "", ran)
                self.assertEqual(len(ran.stderr.splitlines()), 1, ran)
                self.assertIn(message, ran.stderr)
                self.assertEqual(starts(log), ran_before, "no row ran")
                self.assertEqual(files_under(d), before, "nothing written, nothing removed")

    def test_a_link_at_a_console_file_is_replaced_not_followed(self):
        d = fresh("directory", "console-link")
        log = os.path.join(d, "log")
        table, out = table_of(d, [0.5]), os.path.join(d, "out")
        sweep(table, "--out", out, log=log)
        outside = put(os.path.join(d, "outside.txt"), "not the sweep's\n")
        for name in ("console.txt", "stderr.txt"):
            os.unlink(os.path.join(out, "row-001", name))
            os.symlink(outside, os.path.join(out, "row-001", name))
        ran = sweep(table, "--out", out, "--statistical-test", log=log)
        self.assertEqual(ran.returncode, 0, ran)
        self.assertEqual(read(outside), "not the sweep's\n")
        for name in ("console.txt", "stderr.txt"):
            self.assertFalse(os.path.islink(os.path.join(out, "row-001", name)), name)

    def test_the_same_table_edited_or_moved_keeps_its_directory(self):
        d = fresh("directory", "same-table")
        log = os.path.join(d, "log")
        table, out = table_of(d, [0.5, 4]), os.path.join(d, "out")
        sweep(table, "--out", out, log=log)
        # Edited in place: the row that changed runs again.
        table_of(d, [0.5, 4, 0.6])
        self.assertEqual(sweep(table, "--out", out, log=log).returncode, 0)
        self.assertEqual(starts(log, "program")[2:], ["row-003"])
        # Moved with the same content: nothing runs again.
        moved = os.path.join(d, "moved.csv")
        os.rename(table, moved)
        ran = sweep(moved, "--out", out, log=log)
        self.assertEqual(ran.returncode, 0, ran)
        self.assertIn("3 already done", ran.stdout)
        with open(os.path.join(out, "sweep.json")) as f:
            self.assertEqual(json.load(f)["table"], moved)


# ---------------------------------------------------------------------------
# What a rerun calls done: a row whose program ran to its end under the same
# parameters and options.  Each case: a sweep, a second one, and the rows the
# second one runs again.
# ---------------------------------------------------------------------------

RERUN_CASES = [
    # (name, adjustment costs of the rows, options of the first sweep, of the second, rows run again)
    ("rows solved and stopped at their diagnostic are done", [0.5, 4], [], [], []),
    ("a row killed by a signal", [0.5, 9], [], [], ["row-002"]),
    ("a row whose program refused the sweep's options", [0.5, 2], [], [], ["row-002"]),
    ("a row whose guess tool failed", [0.5, 11], [], [], ["row-002"]),
    ("a row whose record lacks what the table takes", [0.5, 7], [], [], ["row-002"]),
    ("every row when --statistical-test is asked for", [0.5, 4], [], ["--statistical-test"], ["row-001", "row-002"]),
    ("no row when --statistical-test is asked for again", [0.5, 4], ["--statistical-test"], ["--statistical-test"],
     []),
    ("every row when --warm-start is asked for", [0.5, 4], [], ["--warm-start"], ["row-001", "row-002"]),
    ("the threads of a run change no result", [0.5, 4], ["--threads", "1"], ["--threads", "2"], []),
]


class WhatARerunCallsDone(unittest.TestCase):
    def test_a_rerun_runs_every_row_that_did_not_run_to_its_end_under_the_same_options(self):
        for name, costs, first, second, again in RERUN_CASES:
            with self.subTest(name):
                d = fresh("rerun", name.replace(" ", "-").replace("'", ""))
                log = os.path.join(d, "log")
                table = table_of(d, costs)
                ran = sweep(table, "--jobs", "1", *first, log=log)
                self.assertEqual(ran.returncode, 0, ran)
                before = len(starts(log))
                ran = sweep(table, "--jobs", "1", *second, log=log)
                self.assertEqual(ran.returncode, 0, ran)
                self.assertEqual(sorted(set(starts(log)[before:])), again)
                self.assertIn(f"{len(costs) - len(again)} already done", ran.stdout)

    def test_the_status_records_how_the_run_ended_and_under_which_options(self):
        d = fresh("rerun", "status")
        log = os.path.join(d, "log")
        sweep(table_of(d, [9]), "--statistical-test", log=log)
        with open(os.path.join(d, "table.sweep", "row-001", "status")) as f:
            status = json.load(f)
        self.assertEqual((status["by"], status["exit_status"], status["signal"]), ("program", None, 9))
        self.assertEqual(status["options"], {"program": FAKE, "guess_tool": FAKE, "statistical_test": True,
                                             "warm_start": False})
        self.assertEqual(summary(os.path.join(d, "table.sweep"))[0]["message"], "killed by SIGKILL")
        # The rerun empties the row's directory of what the killed run left.
        row = os.path.join(d, "table.sweep", "row-001")
        self.assertTrue(os.path.isdir(os.path.join(row, ".twocountry-run-fake")))
        put(os.path.join(d, "table.csv"), "adjustment_cost\n0.5\n")
        self.assertEqual(sweep(os.path.join(d, "table.csv"), log=log).returncode, 0)
        self.assertEqual(sorted(os.listdir(row)),
                         ["analysis-console.txt", "analysis-stderr.txt", "console.txt", "initguess2.csv", "moments.csv",
                          "params.toml", "run.json", "status", "stderr.txt"])


# ---------------------------------------------------------------------------
# The main moments of each solved row, from its analysis.
# ---------------------------------------------------------------------------

# sweep.csv's moment columns: (column, variable, country, column of moments.csv).
MOMENT_CELLS = [("output_std_percent_1", "output", 1, "std_percent"),
                ("output_std_percent_2", "output", 2, "std_percent"),
                ("consumption_relative_to_output_1", "consumption", 1, "relative_to_output"),
                ("consumption_relative_to_output_2", "consumption", 2, "relative_to_output"),
                ("investment_relative_to_output_1", "investment", 1, "relative_to_output"),
                ("investment_relative_to_output_2", "investment", 2, "relative_to_output"),
                ("output_correlation_1_2", "output", 1, "correlation_with_country_2"),
                ("consumption_correlation_1_2", "consumption", 1, "correlation_with_country_2")]


class MainMoments(unittest.TestCase):
    def test_each_solved_row_has_the_moments_of_its_own_moments_file(self):
        d = fresh("moments", "cells")
        log = os.path.join(d, "log")
        ran = sweep(table_of(d, [0.5, 0.75, 4]), log=log)
        self.assertEqual(ran.returncode, 0, ran)
        rows = summary(os.path.join(d, "table.sweep"))
        for row, cost in zip(rows[:2], (0.5, 0.75)):
            for column, variable, country, moment in MOMENT_CELLS:
                line = 2 * MOMENT_VARIABLES.index(variable) + country
                expected = fake_moment(cost, line, MOMENT_COLUMNS.index(moment) + 1)
                self.assertEqual(float(row[column]), expected, column)
            self.assertEqual(row["message"], "")
        self.assertEqual([rows[2][column] for column, _, _, _ in MOMENT_CELLS], [""] * len(MOMENT_CELLS))
        self.assertEqual(sorted(starts(log, "analysis")), ["row-001", "row-002"], "a stopped row is not analysed")
        with open(os.path.join(d, "table.sweep", "row-001", "analysis-console.txt")) as f:
            self.assertEqual(f.read(), "")

    def test_a_failed_analysis_keeps_its_solve_and_a_rerun_runs_only_the_analysis(self):
        for how, said in [("refuse", "the analysis failed (exit 2): Error: cannot analyse: a fake refusal"),
                          ("kill", "the analysis was killed by SIGKILL")]:
            with self.subTest(how):
                d = fresh("moments", f"failed-{how}")
                log = os.path.join(d, "log")
                table = table_of(d, [0.5, 4])
                ran = sweep(table, log=log, FAKE_ANALYSIS=how)
                self.assertEqual(ran.returncode, 0, ran)
                row = summary(os.path.join(d, "table.sweep"))[0]
                self.assertEqual((row["exit_status"], row["steps"], row["message"]), ("0", "7", said))
                self.assertEqual([row[column] for column, _, _, _ in MOMENT_CELLS], [""] * len(MOMENT_CELLS))
                with open(os.path.join(d, "table.sweep", "row-001", "status")) as f:
                    status = json.load(f)
                self.assertEqual((status["exit_status"], status["analysis"]["program"]), (0, FAKE))
                before = len(starts(log))
                rerun = sweep(table, log=log)
                self.assertEqual(rerun.returncode, 0, rerun)
                self.assertIn("1 already done", rerun.stdout)
                self.assertEqual([e for e in starts(log)[before:]], ["row-001"], "the analysis alone")
                self.assertEqual(starts(log, "analysis")[-1], "row-001")
                row = summary(os.path.join(d, "table.sweep"))[0]
                self.assertEqual(row["message"], "")
                self.assertEqual(float(row["output_std_percent_1"]), fake_moment(0.5, 1, 1))

    def test_a_rerun_analyses_the_solved_rows_whose_analysis_is_missing(self):
        d = fresh("moments", "missing")
        log = os.path.join(d, "log")
        table = table_of(d, [0.5, 0.75])
        self.assertEqual(sweep(table, log=log).returncode, 0)
        row = os.path.join(d, "table.sweep", "row-002")
        with open(os.path.join(row, "status")) as f:
            status = json.load(f)
        del status["analysis"]
        put(os.path.join(row, "status"), json.dumps(status) + "\n")
        os.unlink(os.path.join(row, "moments.csv"))
        self.assertEqual(summary(os.path.join(d, "table.sweep"))[1]["message"], "")  # written before the change
        before = len(starts(log))
        rerun = sweep(table, log=log)
        self.assertEqual(rerun.returncode, 0, rerun)
        self.assertIn("1 already done", rerun.stdout)
        self.assertEqual([e for e in starts(log)[before:]], ["row-002"])
        self.assertEqual(starts(log, "analysis")[-1], "row-002")
        self.assertNotEqual(summary(os.path.join(d, "table.sweep"))[1]["output_std_percent_1"], "")


# ---------------------------------------------------------------------------
# Inputs the sweep cannot take, or takes as they are: one message each,
# naming the row, the file and the line; no traceback.
# ---------------------------------------------------------------------------

class OneMessageEach(unittest.TestCase):
    def test_what_the_sweep_cannot_take_is_one_message_naming_the_row_file_and_line(self):
        cases = [
            # (name, table text, options, exit status, the message on standard error)
            ("a missing --program", "adjustment_cost\n0.5\n", ["--program", "no-such-program"], 2,
             '--program "no-such-program": no such file'),
            ("a byte-order mark and blank lines count in the line numbers", "\ufeffadjustment_cost\n\n0.5\n\nabc\n",
             [], 2, 'line 5: "abc" for adjustment_cost is not a finite decimal number'),
            ("a header after blank lines", "\n\nadjustment_costs\n0.5\n", [], 2,
             'line 3: unknown parameter "adjustment_costs"'),
            ("a cell that is not finite", "adjustment_cost\n0.5\ninf\n", [], 2,
             'line 3: "inf" for adjustment_cost is not a finite decimal number'),
            ("a record without the keys the table takes", "adjustment_cost\n0.5\n7\n", [], 0,
             'row 2: "{dir}/row-002/run.json": not a run record of the program: no "accuracy"'),
            ("a record cut off", "adjustment_cost\n6\n", [], 0, 'row 1: "{dir}/row-001/run.json" line 3: not a run record'),
        ]
        for name, text, options, status, message in cases:
            with self.subTest(name):
                d = fresh("messages", name.replace(" ", "-").replace("'", ""))
                table = put(os.path.join(d, "table.csv"), text)
                ran = sweep(table, *options, log=os.path.join(d, "log"))
                self.assertEqual(ran.returncode, status, ran)
                self.assertNotIn("Traceback", ran.stderr)
                self.assertEqual(len(ran.stderr.splitlines()), 1, ran)
                self.assertIn(message.format(dir=os.path.join(d, "table.sweep")), ran.stderr)

    def test_a_table_with_a_byte_order_mark_and_blank_lines_runs(self):
        d = fresh("messages", "bom-and-blank-lines")
        table = put(os.path.join(d, "table.csv"), "\ufeffadjustment_cost\r\n\r\n0.5\r\n\r\n4\r\n\r\n")
        ran = sweep(table, log=os.path.join(d, "log"))
        self.assertEqual(ran.returncode, 0, ran)
        self.assertEqual([(r["row"], r["adjustment_cost"], r["exit_status"])
                          for r in summary(os.path.join(d, "table.sweep"))], [("1", "0.5", "0"), ("2", "4.0", "4")])

    def test_paths_with_line_breaks_and_braces_are_paths_like_any_other(self):
        # GNU parallel split an argument at its line break and put the row
        # into a path's "{}".
        d = fresh("messages", "paths")
        where = os.path.join(d, "a\nline break and {} braces")
        os.makedirs(where)
        table = table_of(where, [0.5, 4], "the\ntable.csv")
        log = os.path.join(d, "log")
        ran = sweep(table, log=log)
        self.assertEqual(ran.returncode, 0, ran)
        sweep_dir = os.path.join(where, "the\ntable.sweep")
        self.assertEqual([r["exit_status"] for r in summary(sweep_dir)], ["0", "4"])
        self.assertEqual(sorted(os.listdir(where)), ["the\ntable.csv", "the\ntable.sweep"])
        for line in ran.stdout.splitlines():
            self.assertRegex(line, r"^(sweep|row-00[12]): ", "one line per message")
        self.assertEqual(sorted(starts(log, "program")), ["row-001", "row-002"])


if __name__ == "__main__":
    unittest.main(verbosity=2)
