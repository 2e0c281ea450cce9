#!/usr/bin/python3
"""The figures tool on the results file of a real run, and on broken copies of it;
scripts/run.sh's command line and exit status.

Environment: PLOT_RUN_TOOL (tools/plot_run.py), PLOT_RUN_RESULTS (the directory
of a complete twocountry-dhm run), PLOT_RUN_PRECISE (the directory of a
complete precise run), PLOT_RUN_SCRATCH (a directory the test may empty and
fill), RUN_SCRIPT (scripts/run.sh).
"""

import copy
import importlib.util
import json
import os
import pwd
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from figure_png import png_size  # noqa: E402

TOOL = os.environ["PLOT_RUN_TOOL"]
RESULTS = os.environ["PLOT_RUN_RESULTS"]
PRECISE = os.environ["PLOT_RUN_PRECISE"]
SCRATCH = os.environ["PLOT_RUN_SCRATCH"]
RUN_SCRIPT = os.environ["RUN_SCRIPT"]
RUN_FILES = ("out1.csv", "run.json", "convergence.csv")

# Every figure with its size in pixels: 10 x 7.5 and 12 x 9.5 inches at 150 dpi.
FIGURES = {
    "fig_decision_capital.png": (1500, 1125),
    "fig_decision_consumption.png": (1500, 1125),
    "fig_decision_labour.png": (1500, 1125),
    "fig_allocation_k1.png": (1500, 1125),
    "fig_allocation_k2.png": (1500, 1125),
    "fig_allocation_z1.png": (1500, 1125),
    "fig_allocation_z2.png": (1500, 1125),
    "fig_accuracy.png": (1800, 1425),
}

# Drawing eight figures takes about 5 s; a tool that hangs fails the test.
TOOL_SECONDS = 120


def load_tool():
    spec = importlib.util.spec_from_file_location("plot_run", TOOL)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_tool(directory):
    return subprocess.run([sys.executable, TOOL, directory], capture_output=True, text=True,
                          timeout=TOOL_SECONDS)


def copy_run(source, name):
    """A fresh directory with the results file, record and convergence file of a run."""
    directory = fresh(name)
    for file in RUN_FILES:
        shutil.copy(os.path.join(source, file), directory)
    return directory


def read_run(tool, directory, record=True):
    """The run in a directory as the tool reads it; without its record if asked."""
    res = tool.parse_results(os.path.join(directory, "out1.csv"))
    if record:
        res.record = tool.parse_record(os.path.join(directory, "run.json"))
    res.convergence = tool.parse_convergence(os.path.join(directory, "convergence.csv"))
    return res


def fresh(name):
    directory = os.path.join(SCRATCH, name)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    return directory


def read_lines():
    with open(os.path.join(RESULTS, "out1.csv")) as f:
        return f.read().split("\n")[:-1]


def write_lines(directory, lines):
    with open(os.path.join(directory, "out1.csv"), "w") as f:
        f.write("".join(line + "\n" for line in lines))


def cells(line):
    """The numbers of a line, split here without the tool's parser."""
    return [float(c) for c in line.split(",")[:-1]]


NAN_CELL = "%18s " % "NaN"
NUMBER = re.compile(r"-?[0-9]+\.[0-9]+")


def with_cell(line, column, text):
    """The line with cell `column` (from 0) holding `text`, in its field."""
    cells = line.split(",")
    cells[column] = "%18s " % text
    return ",".join(cells)


class RealRun(unittest.TestCase):
    """A twocountry-dhm run, and the same file as twocountry writes it (test block zero)."""

    @classmethod
    def setUpClass(cls):
        cls.lines = read_lines()
        cls.dhm = fresh("dhm")
        write_lines(cls.dhm, cls.lines)
        plain = list(cls.lines)
        # twocountry leaves the statistical test's fractions and CPU time zero.
        zero = "%18.12f ," % 0.0
        plain[413] = zero * 3
        row = plain[1].split(",")
        row[19] = zero[:-1]
        plain[1] = ",".join(row)
        cls.plain = fresh("plain")
        write_lines(cls.plain, plain)
        # A link at a name an earlier version used for a temporary figure: the
        # file it leads to is no business of the tool.
        cls.victim = os.path.join(fresh("elsewhere"), "victim.txt")
        with open(cls.victim, "w") as f:
            f.write("someone's file\n")
        os.symlink(cls.victim, os.path.join(cls.dhm, ".fig_accuracy.png.partial"))
        cls.runs = {d: run_tool(d) for d in (cls.dhm, cls.plain)}

    def test_every_figure_is_a_png_of_its_size(self):
        for directory, run in self.runs.items():
            with self.subTest(directory=directory):
                self.assertEqual(run.returncode, 0, run.stderr)
                # Only the tool's own lines count: matplotlib may say on stderr
                # that it builds its font cache on a fresh machine.
                self.assertNotIn("plot_run:", run.stderr)
                pngs = sorted(n for n in os.listdir(directory) if n.endswith(".png"))
                self.assertEqual(pngs, sorted(FIGURES))
                self.assertEqual([n for n in os.listdir(directory) if n.endswith(".partial")],
                                 [".fig_accuracy.png.partial"] if directory == self.dhm else [])
                umask = os.umask(0)
                os.umask(umask)
                for name, size in FIGURES.items():
                    self.assertEqual(png_size(os.path.join(directory, name)), size, name)
                    self.assertIn(name, run.stdout)
                    mode = os.stat(os.path.join(directory, name)).st_mode & 0o777
                    self.assertEqual(mode, 0o666 & ~umask, "%s: the mode of a new file" % name)
        with open(self.victim) as f:
            self.assertEqual(f.read(), "someone's file\n")

    def test_parsed_tables_are_the_numbers_of_the_file(self):
        res = load_tool().parse_results(os.path.join(self.dhm, "out1.csv"))
        L = self.lines  # L[n - 1] is line n
        params = cells(L[1])
        varout = [cells(L[n - 1]) for n in range(5, 405)]
        acc2 = [cells(L[409]), cells(L[410])]
        tables = {key: [cells(L[n - 1]) for n in range(first, first + 400)]
                  for key, first in (("k1", 416), ("k2", 816), ("z1", 1216), ("z2", 1616))}
        names = L[0].split(",")[:-1]
        self.assertEqual([res.params[n.strip()] for n in names], params)
        for k, name in enumerate(n.strip() for n in L[3].split(",")[:-1]):
            self.assertEqual(res.varout[name], [row[k] for row in varout], name)
        self.assertEqual([res.acc1[n.strip()] for n in L[405].split(",")[:-1]], cells(L[406]))
        for k, name in enumerate(n.strip() for n in L[408].split(",")[:-1]):
            self.assertEqual(res.acc2[name], (acc2[0][k], acc2[1][k]), name)
        self.assertEqual([res.acc3[n] for n in ("P_05", "P_50", "P_95")], cells(L[413]))
        for key, rows in tables.items():
            for k, name in enumerate(n.strip() for n in L[414].split(",")[:-1]):
                self.assertEqual(res.alloc[key][name], [row[k] for row in rows], key + name)
        self.assertTrue(res.statistical_test_run)

    def test_cells_that_are_constants_of_the_model(self):
        # Values fixed by the model and its grids, whatever the solution:
        # they show that each name reads the right cell.
        res = load_tool().parse_results(os.path.join(self.dhm, "out1.csv"))
        cases = [
            ("persistence rho", res.params["rho"], 0.949999988079),
            ("adjustment cost", res.params["phi"], 0.5),
            ("countries", res.params["N"], 2.0),
            ("kmax of country 2", res.params["kmaxN"], 1.200000047684),
            ("first k1 of the first slice set", res.varout["Knorm1"][0], 0.800000011921),
            ("first z of the first slice set", res.varout["Znorm"][0], -0.159999960661),
            ("last k2 of the first slice set", res.varout["KnormN"][-1], 1.199000047594),
            ("last k1 of its allocation table", res.alloc["k1"]["K_1"][-1], 1.200000047684),
            ("fixed k2 of the k1 table", res.alloc["k1"]["K_2"][0], 1.0),
            ("last a2 of its allocation table", res.alloc["z2"]["a_2"][-1], 1.200000047684),
            ("country 1's risk-sharing error", res.acc2["MaxCerr"][0], 0.0),
        ]
        for what, parsed, expected in cases:
            self.assertEqual(parsed, expected, what)
        # The program's investment column is k' - 0.975 k; the label reads it back.
        self.assertEqual("%.6g" % load_tool().kept_capital_share(res), "0.975")
        plain = load_tool().parse_results(os.path.join(self.plain, "out1.csv"))
        self.assertFalse(plain.statistical_test_run)


class WithRecordAndConvergence(unittest.TestCase):
    """The same run with its run.json and convergence.csv: the parameters and
    times come from the record, and a ninth figure shows the convergence."""

    @classmethod
    def setUpClass(cls):
        cls.directory = copy_run(RESULTS, "recorded")
        cls.drawn = run_tool(cls.directory)

    def test_nine_figures_the_last_of_the_convergence(self):
        self.assertEqual(self.drawn.returncode, 0, self.drawn.stderr)
        pngs = sorted(n for n in os.listdir(self.directory) if n.endswith(".png"))
        self.assertEqual(pngs, sorted(list(FIGURES) + ["fig_convergence.png"]))
        self.assertEqual(png_size(os.path.join(self.directory, "fig_convergence.png")), (1500, 1125))
        self.assertIn("fig_convergence.png", self.drawn.stdout)

    def test_labels_and_steps_come_from_the_record_and_the_convergence_file(self):
        tool = load_tool()
        res = read_run(tool, self.directory)
        with open(os.path.join(self.directory, "convergence.csv")) as f:
            lines = f.read().split("\n")[1:-1]
        self.assertEqual(len(res.convergence), res.record["iteration"]["steps"])
        self.assertEqual([row[0] for row in res.convergence], list(range(1, len(lines) + 1)))
        self.assertEqual([row[1] for row in res.convergence], [float(line.split(",")[1]) for line in lines])
        rows = tool._parameter_rows(res)
        self.assertEqual(rows[0][1:], ["discount factor", "0.99"])
        self.assertIn(["$\\kappa$", "capital adjustment-cost parameter", "0.5"], rows)
        self.assertIn(["$\\omega$", "extrapolation factor of the time iteration", "1.5"], rows)
        self.assertIn("twocountry-dhm run, default mode", tool.accuracy_title(res))
        self.assertIn(["", "solution", "%.2f; %.2f" % tuple(
            next((s["cpu_seconds"], s["wall_seconds"]) for s in res.record["stages"] if s["stage"] == "solution"))],
            tool._time_rows(res))

    def test_a_broken_record_or_convergence_file_is_named(self):
        with open(os.path.join(PRECISE, "run.json")) as f:
            precise = json.load(f)
        noisy = copy.deepcopy(precise)
        noisy["iteration"]["noise_level"] = -1e-13
        precise["iteration"]["contraction_estimates"].pop()
        with open(os.path.join(PRECISE, "convergence.csv")) as f:
            steps = f.read().split("\n")
        cut = "".join(line + "\n" for line in steps[:-2])  # the last step gone
        cases = [
            # the run, the file replaced, its contents, what the message says
            (RESULTS, "run.json", '{"parameters": ', "run.json: not a run record"),
            (RESULTS, "convergence.csv", "step,consumption,capital,labour,extrapolated\n1,0.1,0.2\n",
             "convergence.csv: line 2: not a step's line"),
            (PRECISE, "run.json", json.dumps(precise),
             "run.json: not a run record of this program: the precise run's tolerance, noise level, "
             "contraction estimates (one per step from step 2)"),
            (PRECISE, "run.json", json.dumps(noisy), "run.json: not a run record of this program: the precise "
             "run's tolerance, noise level"),
            (PRECISE, "convergence.csv", cut, "convergence.csv: has %d steps, the run.json beside it %d"
             % (len(steps) - 3, len(steps) - 2)),
        ]
        for source, name, contents, message in cases:
            with self.subTest(message):
                directory = copy_run(source, "broken_" + name.replace(".", "_"))
                with open(os.path.join(directory, name), "w") as f:
                    f.write(contents)
                run = run_tool(directory)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertIn(os.path.join(directory, message), run.stderr)
                self.assertFalse([n for n in os.listdir(directory) if n.endswith(".png")])


class PreciseRun(unittest.TestCase):
    """A precise run: its convergence figure draws the certified distance of
    every step against the tolerance, and says from the record whether the
    iteration converged; the accuracy figure names the mode and the tolerance."""

    @classmethod
    def setUpClass(cls):
        cls.directory = copy_run(PRECISE, "precise")
        cls.drawn = run_tool(cls.directory)
        with open(os.path.join(PRECISE, "run.json")) as f:
            cls.record = json.load(f)

    def test_nine_figures(self):
        self.assertEqual(self.drawn.returncode, 0, self.drawn.stderr)
        self.assertNotIn("plot_run:", self.drawn.stderr)
        self.assertEqual(sorted(n for n in os.listdir(self.directory) if n.endswith(".png")),
                         sorted(list(FIGURES) + ["fig_convergence.png"]))
        self.assertEqual(png_size(os.path.join(self.directory, "fig_convergence.png")), (1500, 1125))

    def test_the_certified_distances_are_the_programs(self):
        tool = load_tool()
        res = read_run(tool, self.directory)
        iteration = self.record["iteration"]
        self.assertEqual(iteration["mode"], "precise")
        distances = tool.certified_distances(res)
        self.assertEqual([step for step, _ in distances], list(range(2, iteration["steps"] + 1)))
        # The last is the one the program certified and stopped on; none before it
        # was below the tolerance.
        self.assertEqual(distances[-1][1], iteration["certified_distance"])
        tolerance = iteration["fixed_point_tolerance"]
        self.assertLess(distances[-1][1], tolerance)
        self.assertTrue(all(d >= tolerance for _, d in distances[:-1]))
        self.assertEqual(tool.convergence_title(res).split("\n"), [
            "Convergence of the time iteration (precise mode): %d steps, converged" % iteration["steps"],
            "certified distance to the fixed point %.3g, below the tolerance 1e-10" % distances[-1][1]])
        rows = tool._parameter_rows(res)
        self.assertIn(["$\\varepsilon$", "fixed-point tolerance (precise mode)", "1e-10"], rows)
        self.assertFalse([r for r in rows if r[0] == "$\\omega$"], "the default mode's factor listed")
        self.assertIn("twocountry run, precise mode", tool.accuracy_title(res))

    def test_titles_by_the_record(self):
        tool = load_tool()
        default = read_run(tool, RESULTS)
        steps = len(default.convergence)

        def edited(source, **changes):
            res = read_run(tool, source)
            res.record["iteration"].update(changes)
            return res

        cases = [
            ("a precise run that did not get there",
             edited(PRECISE, converged=False, certified_distance=None),
             " (precise mode): %d steps, not converged\ncertified distance to the fixed point infinite, "
             "not below the tolerance 1e-10" % self.record["iteration"]["steps"]),
            ("a default run", default, " (default mode): %d steps, converged" % steps),
            # Changes below 1e-6 do not make a run whose solves all failed converged.
            ("a default run whose last solves failed", edited(RESULTS, converged=False),
             " (default mode): %d steps, not converged" % steps),
            ("no record: by the default threshold", read_run(tool, RESULTS, record=False),
             ": %d steps, converged" % steps),
        ]
        for what, res, expected in cases:
            with self.subTest(what):
                self.assertEqual(tool.convergence_title(res),
                                 "Convergence of the time iteration" + expected)

    def test_a_contraction_estimate_of_1_or_more_makes_the_distance_infinite(self):
        tool = load_tool()
        directory = copy_run(PRECISE, "precise expanding")
        record = json.loads(json.dumps(self.record))
        estimates = record["iteration"]["contraction_estimates"]
        estimates[0], estimates[1], estimates[2] = 1.0, None, 1.5  # null: not finite
        with open(os.path.join(directory, "run.json"), "w") as f:
            json.dump(record, f)
        res = read_run(tool, directory)
        self.assertEqual([d for _, d in tool.certified_distances(res)[:4]][:3], [float("inf")] * 3)
        self.assertTrue(0 < tool.certified_distances(res)[3][1] < float("inf"))
        drawn = run_tool(directory)  # marks along the top of the axes
        self.assertEqual(drawn.returncode, 0, drawn.stderr)
        self.assertIn("fig_convergence.png", drawn.stdout)


class CommandLine(unittest.TestCase):
    def test_help_and_wrong_command_lines(self):
        cases = [
            # arguments, exit status, where the text goes, what it says
            (["--help"], 0, "stdout", "Usage: plot_run.py RUNDIR"),
            (["-h"], 0, "stdout", "fig_convergence.png"),
            ([], 2, "stderr", "usage: plot_run.py RUNDIR"),
            (["--version"], 2, "stderr", "usage: plot_run.py RUNDIR"),
            ([RESULTS, RESULTS], 2, "stderr", "usage: plot_run.py RUNDIR"),
        ]
        for arguments, status, stream, text in cases:
            with self.subTest(arguments):
                run = subprocess.run([sys.executable, TOOL, *arguments], capture_output=True, text=True,
                                     timeout=TOOL_SECONDS, stdin=subprocess.DEVNULL)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertIn(text, getattr(run, stream))
                self.assertEqual(getattr(run, "stderr" if stream == "stdout" else "stdout"), "")


def run_script(code, *arguments, env=None):
    """Bash code run with scripts/run.sh sourced (its functions defined, nothing run)."""
    return subprocess.run(["bash", "-c", 'source "$0"; ' + code, RUN_SCRIPT, *arguments],
                          capture_output=True, text=True, timeout=TOOL_SECONDS,
                          stdin=subprocess.DEVNULL, env=env)


class RunScript(unittest.TestCase):
    """scripts/run.sh without the installation and the build: how it splits its
    command line, and what it does with the program's exit status, with a
    stand-in for the program."""

    def test_the_work_directory_and_the_programs_options(self):
        default = os.path.join(os.path.dirname(os.path.dirname(RUN_SCRIPT)), "work")
        cases = [
            # arguments, exit status, work directory, --help asked, options (or the message)
            ([], 0, default, "0", []),
            (["mine"], 0, "mine", "0", []),
            (["--", "--precise", "--threads", "4"], 0, default, "0", ["--precise", "--threads", "4"]),
            (["mine", "--", "--params", "a file.toml", "--"], 0, "mine", "0",
             ["--params", "a file.toml", "--"]),
            (["--help"], 0, default, "1", []),
            (["mine", "other"], 2, None, None, "one work directory only"),
            (["--precise"], 2, None, None, "unknown option '--precise'; the program's options go after --"),
            (["--", "--dir", "x"], 2, None, None, "give it as DIR, not as --dir"),
            (["--", "--dir=x"], 2, None, None, "give it as DIR, not as --dir"),
        ]
        for arguments, status, workdir, help_asked, options in cases:
            with self.subTest(arguments):
                run = run_script('split_arguments "$@"; printf "%s\\n" "$workdir" "$help" "${options[@]}"',
                                 *arguments)
                self.assertEqual(run.returncode, status, run.stderr)
                if status == 0:
                    self.assertEqual(run.stdout.split("\n")[:-1], [workdir, help_asked] + options)
                else:
                    self.assertEqual(run.stdout, "")
                    self.assertIn(options, run.stderr)

    def test_the_programs_status_and_results(self):
        stand_in = os.path.join(fresh("stand-in"), "twocountry")
        with open(stand_in, "w") as f:
            f.write('#!/bin/sh\nprintf "%s\\n" "$@" > arguments.txt\n'
                    '[ -z "$STAND_IN_RESULTS" ] || cp "$STAND_IN_RESULTS" out1.csv\n'
                    'exit "$STAND_IN_STATUS"\n')
        os.chmod(stand_in, 0o755)
        cases = [
            # what, its exit status, the results file it writes, figures drawn, what run.sh says
            ("fails", 7, "", False, "run.sh: twocountry ended with exit status 7; no figures drawn"),
            ("writes nothing (as --help)", 0, "", False, "wrote no results file in"),
            ("writes its results", 0, os.path.join(RESULTS, "out1.csv"), True, "Figures of"),
        ]
        options = ["--precise", "two words", "--threads", "2"]
        for what, status, results, drawn, message in cases:
            with self.subTest(what):
                directory = fresh("run script " + what)
                # A results file of an earlier run, which no figure may be drawn from.
                shutil.copy(os.path.join(RESULTS, "out1.csv"), directory)
                env = dict(os.environ, STAND_IN=stand_in, STAND_IN_STATUS=str(status),
                           STAND_IN_RESULTS=results)
                run = run_script('split_arguments "$@"; run_and_draw "$STAND_IN"', directory, "--",
                                 *options, env=env)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertIn(message, run.stdout + run.stderr)
                with open(os.path.join(directory, "arguments.txt")) as f:
                    self.assertEqual(f.read().split("\n")[:-1], options)
                self.assertTrue(os.path.exists(os.path.join(directory, "initguess2.csv")))
                figures = sorted(n for n in os.listdir(directory) if n.endswith(".png"))
                self.assertEqual(figures, sorted(FIGURES) if drawn else [])


class BrokenFiles(unittest.TestCase):
    """One message naming the file and the place, status 1, and no figures."""

    def test_each_broken_file(self):
        lines = read_lines()
        with open(os.path.join(RESULTS, "coeff2.csv")) as f:
            coefficients = f.read()
        text = "".join(line + "\n" for line in lines)
        without = lambda n: "".join(line + "\n" for i, line in enumerate(lines, 1) if i != n)
        garbled = list(lines)
        garbled[599] = garbled[599].replace(".", "x", 1)
        nan_position = list(lines)
        nan_position[99] = with_cell(nan_position[99], 13, "NaN")  # Znorm of row 96
        nan_column = [with_cell(line, 4, "NaN") if 5 <= n <= 404 else line
                      for n, line in enumerate(lines, 1)]
        all_nan = [",".join(NAN_CELL if NUMBER.fullmatch(c.strip()) else c
                            for c in line.split(",")) for line in lines]
        cases = [
            # name, contents of out1.csv (None: no file), what the message says
            ("missing", None, "out1.csv: not found"),
            ("cut after a line", "".join(line + "\n" for line in lines[:1200]),
             "truncated: the file ends after line 1200 of 2015, where row 386 of 400 of the "
             "allocation table 'capital of country 2 moves'"),
            ("cut inside a line", text[:sum(len(line) + 1 for line in lines[:699]) + 30],
             "truncated: the file ends inside line 700 of 2015"),
            ("the coefficient file", coefficients,
             "line 1: expected the names of block 'parameters and CPU times'"),
            ("a decision-rule row removed", without(200),
             "line 404: row 400 of 400 of block 'decision rules, first slice set' is an "
             "empty line"),
            ("an allocation row removed", without(1000),
             "line 1215: row 400 of 400 of the allocation table 'capital of country 2 moves'"),
            ("a cell that is no number", "".join(line + "\n" for line in garbled),
             "line 600, column C_1"),
            ("a slice position not finite", "".join(line + "\n" for line in nan_position),
             "column Znorm of block 'decision rules, first slice set' holds values that are not "
             "finite numbers (1 of 400)"),
            ("a column without a finite number", "".join(line + "\n" for line in nan_column),
             "column C(ownK)1 of block 'decision rules, first slice set' holds no finite number"),
            ("every number NaN", "".join(line + "\n" for line in all_nan),
             "holds no finite number: there is nothing to draw"),
            # Read no further than the largest results file: memory stays bounded.
            ("a link to an endless file", "/dev/zero", "is larger than any results file"),
        ]
        for name, contents, message in cases:
            with self.subTest(name):
                directory = fresh(name.replace(" ", "_"))
                if contents == "/dev/zero":
                    os.symlink(contents, os.path.join(directory, "out1.csv"))
                elif contents is not None:
                    with open(os.path.join(directory, "out1.csv"), "w") as f:
                        f.write(contents)
                # A figure of an earlier run must not survive to be taken for this file's.
                with open(os.path.join(directory, "fig_accuracy.png"), "wb") as f:
                    f.write(b"earlier")
                run = run_tool(directory)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertIn(os.path.join(directory, "out1.csv") + ": ", run.stderr)
                self.assertIn(message, run.stderr)
                left = [n for n in os.listdir(directory) if n != "out1.csv"]
                self.assertEqual(left, [], "left behind")



class Gaps(unittest.TestCase):
    """A few cells that hold no number are drawn as gaps, said in one line; a
    figure that replaces an earlier one keeps its mode."""

    def test_cells_without_a_number(self):
        lines = read_lines()
        for n in (10, 20, 500):
            lines[n - 1] = with_cell(lines[n - 1], 4, "NaN")
        directory = fresh("gaps")
        write_lines(directory, lines)
        # A figure of an earlier run, shared with a group: the new one keeps its mode.
        earlier = os.path.join(directory, "fig_accuracy.png")
        with open(earlier, "wb") as f:
            f.write(b"earlier")
        os.chmod(earlier, 0o660)
        run = run_tool(directory)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual([line for line in run.stderr.splitlines() if "plot_run:" in line], [
            "plot_run: %s: 3 cells hold no finite number (the first: line 10, column C(ownK)1: "
            "NaN); they are drawn as gaps" % os.path.join(directory, "out1.csv")])
        self.assertEqual(sorted(n for n in os.listdir(directory) if n.endswith(".png")),
                         sorted(FIGURES))
        self.assertEqual(png_size(earlier), FIGURES["fig_accuracy.png"])
        self.assertEqual(os.stat(earlier).st_mode & 0o777, 0o660)


def name_line(names):
    return "".join("%-9s ," % name for name in names)


def decision_names(n):
    """The decision table's names for n countries, as docs/results.md gives them."""
    if n == 1:
        return ["K(ownK)1", "K(ownZ)1", "C(ownK)1", "C(ownZ)1", "L(ownK)1", "L(ownZ)1", "Knorm1",
                "Znorm"]
    names = []
    for country in ("1", "N" if n == 2 else "2"):
        names += [d + s + country for d in "KCL" for s in ("(ownK)", "(othK)", "(ownZ)", "(othZ)")]
        names += ["Knorm" + country] + (["Znorm"] if country == "1" else [])
    return names


def allocation_names(n):
    return ["%s_%d" % (q, c) for q in ("C", "L", "K'", "I", "K", "a") for c in range(1, n + 1)]


def country_lines(lines, n):
    """The results file of a two-country run rewritten in the layout for n
    countries.  Countries 1 and 2 keep their cells.  A country beyond them
    takes, in each allocation table, the cells of the slice country whose
    state stays at the steady state there, as an identical country would
    choose; a single country keeps its own slices.  Check 2's rows beyond the
    second repeat country 2's."""
    split = lambda line: line.split(",")[:-1]
    join = lambda cells: "".join(cell + "," for cell in cells)
    source = split(lines[3])
    names = [name.strip() for name in source]
    params = split(lines[1])
    params[[name.strip() for name in split(lines[0])].index("N")] = "%18.12f " % n
    # The two-country names of the cells each name of n countries takes.
    two = {name: name for name in names}
    two.update({name: name[:-1] + "N" for name in decision_names(n) if name.endswith("2")})
    decision = [names.index(two[name]) for name in decision_names(n)]
    out = [lines[0], join(params), ""]
    out += [name_line(decision_names(n))]
    out += [join([split(line)[k] for k in decision]) for line in lines[4:404]]
    out += lines[404:409]
    out += [lines[409]] + [lines[410]] * (n - 1) + [""]
    out += lines[412:414] + [name_line(allocation_names(n))]
    alloc = [name.strip() for name in split(lines[414])]
    for table, moving in enumerate((1, 2, 1, 2)):
        if moving > n:
            continue
        kept = 3 - moving  # the slice country whose states stay
        for line in lines[415 + 400 * table:815 + 400 * table]:
            cells = split(line)
            cell = lambda q, c: cells[alloc.index("%s_%d" % (q, c if c <= 2 else kept))]
            out.append(join([cell(q, int(c)) for q, c in (name.split("_") for name in allocation_names(n))]))
    return out


class CountryCounts(unittest.TestCase):
    """Results files of one, three and ten countries: the tool reads the layout
    from the parameters' N, draws every figure of it and refuses a broken one."""

    @classmethod
    def setUpClass(cls):
        cls.lines = read_lines()
        cls.files = {n: country_lines(cls.lines, n) for n in (1, 3, 10)}
        cls.dirs = {}
        for n, lines in cls.files.items():
            cls.dirs[n] = fresh("countries %d" % n)
            write_lines(cls.dirs[n], lines)
            # A figure of a slice a single country has not: an earlier run's.
            with open(os.path.join(cls.dirs[n], "fig_allocation_k2.png"), "wb") as f:
                f.write(b"earlier")
        cls.runs = {n: run_tool(d) for n, d in cls.dirs.items()}

    def test_every_figure_of_the_countries(self):
        one_row = (1500, 675)  # a single country's decisions: one row of two panels
        cases = [
            # countries, figures with their sizes
            (1, {**{name: one_row for name in FIGURES if "decision" in name},
                 "fig_allocation_k1.png": (1500, 1125), "fig_allocation_z1.png": (1500, 1125),
                 "fig_accuracy.png": (1800, 1425)}),
            (3, FIGURES),
            (10, FIGURES),
        ]
        for n, figures in cases:
            with self.subTest(countries=n):
                run = self.runs[n]
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertNotIn("plot_run:", run.stderr)
                pngs = sorted(name for name in os.listdir(self.dirs[n]) if name.endswith(".png"))
                self.assertEqual(pngs, sorted(figures))
                for name, size in figures.items():
                    self.assertEqual(png_size(os.path.join(self.dirs[n], name)), size, name)

    def test_each_name_reads_its_countrys_cells(self):
        tool = load_tool()
        two = tool.parse_results(os.path.join(RESULTS, "out1.csv"))
        for n in self.files:
            with self.subTest(countries=n):
                res = tool.parse_results(os.path.join(self.dirs[n], "out1.csv"))
                self.assertEqual(res.countries, n)
                self.assertEqual(sorted(res.varout), sorted(decision_names(n)))
                for name in decision_names(n):
                    self.assertEqual(res.varout[name], two.varout[name[:-1] + "N" if name.endswith("2")
                                                                else name], name)
                self.assertEqual(sorted(res.alloc), ["k1", "z1"] if n == 1 else ["k1", "k2", "z1", "z2"])
                for key, table in res.alloc.items():
                    moving = int(key[1])
                    for c in range(1, n + 1):
                        for q in ("C", "K'", "K", "a"):
                            source = c if c <= 2 else 3 - moving
                            self.assertEqual(table["%s_%d" % (q, c)], two.alloc[key]["%s_%d" % (q, source)])
                for name, rows in res.acc2.items():
                    self.assertEqual(rows, two.acc2[name][:n] + (two.acc2[name][1],) * (n - 2))
                # Every row of a table keeps the states that do not move at the steady state.
                self.assertEqual(set(res.alloc["z1"]["K_%d" % n]), {res.params["kss"]})

    def test_a_single_country_leaves_no_figure_of_another_slice(self):
        self.assertEqual(self.runs[1].returncode, 0, self.runs[1].stderr)
        self.assertFalse(os.path.exists(os.path.join(self.dirs[1], "fig_allocation_k2.png")))

    def test_texts_for_the_countries(self):
        tool = load_tool()
        cases = [
            # what, computed, expected
            ("moments of one country", tool.statistical_test_moments(1), 6),
            ("moments of two", tool.statistical_test_moments(2), 30),
            ("moments of three: second-order instruments", tool.statistical_test_moments(3), 84),
            ("moments of four: linear instruments", tool.statistical_test_moments(4), 36),
            ("moments of ten", tool.statistical_test_moments(10), 210),
            ("the title of two countries", tool.allocation_texts("k1", 2)[1],
             "capital of country 1 moves ($k_2=%(kss)s$, $z_1=z_2=0$)"),
            ("two countries, technology", tool.allocation_texts("z2", 2)[1],
             "technology of country 2 moves ($k_1=k_2=%(kss)s$, $z_1=0$)"),
            ("three", tool.allocation_texts("k2", 3)[1],
             "capital of country 2 moves ($k_1=k_3=%(kss)s$, $z_1=z_2=z_3=0$)"),
            ("one", tool.allocation_texts("z1", 1)[1], "technology of country 1 moves ($k_1=%(kss)s$)"),
            ("ten: the first and the last", tool.allocation_texts("z1", 10)[1],
             "technology of country 1 moves ($k_1=\\dots=k_{10}=%(kss)s$, $z_2=\\dots=z_{10}=0$)"),
        ]
        for what, computed, expected in cases:
            self.assertEqual(computed, expected, what)
        res = tool.parse_results(os.path.join(self.dirs[3], "out1.csv"))
        rows = tool._parameter_rows(res)
        self.assertIn(["$\\gamma_1$, $\\gamma_3$", "intertemporal elasticity of substitution",
                       "%s, %s" % (tool._fmt(res.params["gamma_m"]), tool._fmt(res.params["gamma_M"]))], rows)
        # Three countries' ranges do not fit the table: the widest of them.
        path = tool._path_rows(res)
        self.assertEqual(path[0][2], "widest of the 3 countries")
        self.assertEqual(path[1][1:], ["capital, [lowest, highest]", "[%.3f, %.3f]" % (
            min(res.acc2["mincap"]), max(res.acc2["maxcap"]))])

    def test_each_broken_file(self):
        def changed(n, edit):
            lines = list(self.files[n])
            edit(lines)
            return lines

        def n_cell(text):
            def edit(lines):
                cells = lines[1].split(",")
                cells[9] = "%18s " % text
                lines[1] = ",".join(cells)
            return edit

        cases = [
            # countries, the file's change, what the message says
            (3, lambda lines: lines.pop(410),
             "line 412: row 3 of 3 of block 'accuracy check 2' is an empty line; the block has "
             "only 2 of its 3 rows"),
            (3, lambda lines: lines.pop(1000),
             "line 1216: row 400 of 400 of the allocation table 'capital of country 2 moves'"),
            (3, lambda lines: lines.__delitem__(slice(1200, None)),
             "truncated: the file ends after line 1200 of 2016"),
            (3, n_cell("2.000000000000"),
             "line 4: expected the names of block 'decision rules, first slice set'"),
            (1, n_cell("2.500000000000"), "line 2, column N: 2.5 is not a number of countries"),
            (1, n_cell("11.000000000000"), "line 2, column N: 11 is not a number of countries"),
            (1, lambda lines: lines.pop(600), "line 814: row 400 of 400 of the allocation table "
             "'capital of country 1 moves' has a_1 = 0.801, where this slice keeps it at 1"),
            (1, lambda lines: lines.append(lines[-1]), "line 1215: unexpected content after the last "
             "allocation table, which ends the results file at line 1214"),
        ]
        for number, (n, edit, message) in enumerate(cases):
            with self.subTest(message):
                directory = fresh("countries broken %d" % number)
                write_lines(directory, changed(n, edit))
                with open(os.path.join(directory, "fig_accuracy.png"), "wb") as f:
                    f.write(b"earlier")
                run = run_tool(directory)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertIn(os.path.join(directory, "out1.csv") + ": " + message, run.stderr)
                self.assertEqual(os.listdir(directory), ["out1.csv"])


class CannotWrite(unittest.TestCase):
    """A figure that cannot be written: one message naming the path and why,
    status 1, and nothing removed that the tool did not create."""

    def setUp(self):
        self.directory = fresh("cannot write")
        write_lines(self.directory, read_lines())
        with open(os.path.join(self.directory, "fig_decision_capital.png"), "wb") as f:
            f.write(b"earlier")

    def check(self, run, message):
        self.assertEqual(run.returncode, 1, run.stderr)
        tool_lines = [line for line in run.stderr.splitlines() if "plot_run:" in line]
        self.assertEqual(len(tool_lines), 1, run.stderr)
        self.assertIn(message, tool_lines[0])
        with open(os.path.join(self.directory, "fig_decision_capital.png"), "rb") as f:
            self.assertEqual(f.read(), b"earlier")
        self.assertEqual(sorted(os.listdir(self.directory)),
                         sorted(["out1.csv", "fig_decision_capital.png"] + self.planted))

    def test_directory_at_a_figure_name(self):
        os.mkdir(os.path.join(self.directory, "fig_accuracy.png"))
        self.planted = ["fig_accuracy.png"]
        self.check(run_tool(self.directory), "%s: is in the way of the figure of that name" %
                   os.path.join(self.directory, "fig_accuracy.png"))

    def test_directory_not_writable(self):
        self.planted = []
        os.chmod(self.directory, 0o555)
        try:
            # Root passes permission bits by: the tool then runs as nobody.
            user = pwd.getpwnam("nobody").pw_uid if os.geteuid() == 0 else None
            env = dict(os.environ, MPLCONFIGDIR=fresh("matplotlib config"))
            os.chmod(env["MPLCONFIGDIR"], 0o777)
            run = subprocess.run([sys.executable, TOOL, self.directory], capture_output=True,
                                 text=True, timeout=TOOL_SECONDS, user=user, env=env)
            self.check(run, "%s: cannot write the figures there: Permission denied" %
                       self.directory)
        finally:
            os.chmod(self.directory, 0o755)


if __name__ == "__main__":
    unittest.main(verbosity=2)
