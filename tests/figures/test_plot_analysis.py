#!/usr/bin/python3
"""The analysis figures tool on files in the layout of twocountry-analyze,
written here, and on the files of a real analysis; broken copies refused;
twocountry-analyze running it at its end.

Environment: PLOT_ANALYSIS_TOOL (tools/plot_analysis.py), ANALYZE_PROGRAM
(twocountry-analyze), PLOT_RUN_RESULTS (the directory of a complete run),
PLOT_ANALYSIS_SCRATCH (a directory the test may empty and fill).
"""

import importlib.util
import json
import math
import os
import random
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True  # no cache of the tools in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from figure_png import png_size  # noqa: E402

TOOL = os.environ["PLOT_ANALYSIS_TOOL"]
ANALYZE = os.environ["ANALYZE_PROGRAM"]
RUN = os.environ["PLOT_RUN_RESULTS"]
SCRATCH = os.environ["PLOT_ANALYSIS_SCRATCH"]

# Drawing every figure takes a few seconds; a tool that hangs fails the test.
TOOL_SECONDS = 120
# twocountry-analyze exits with this status when the figures were not drawn.
FIGURES_NOT_DRAWN = 8

VARIABLES = ["capital", "technology", "consumption", "labour", "output", "investment",
             "net_exports", "trade_balance"]
# Every figure with its size in pixels at 120 dpi; the comparison's grows
# with its shocks, 3 of them here.
SIZES = {"fig_simulation.png": (1560, 1320), "fig_irf_country1.png": (1560, 1680),
         "fig_irf_country2.png": (1560, 1680), "fig_irf_common.png": (1560, 1680),
         "fig_ergodic_accuracy.png": (1560, 1200), "fig_compare_irf.png": (2976, 1104)}


def load_tool():
    spec = importlib.util.spec_from_file_location("plot_analysis", TOOL)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_tool(directory):
    return subprocess.run([sys.executable, TOOL, directory], capture_output=True, text=True,
                          timeout=TOOL_SECONDS, stdin=subprocess.DEVNULL)


def fresh(name):
    directory = os.path.join(SCRATCH, name)
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    return directory


def listed(directory, suffix):
    return sorted(n for n in os.listdir(directory) if n.endswith(suffix))


def put(directory, name, lines):
    with open(os.path.join(directory, name), "w") as f:
        f.write("".join(line + "\n" for line in lines))


def text(values):
    """Numbers as the program writes them: the shortest text that reads back
    as the same double (Python's repr is that text too)."""
    return ",".join(repr(float(v)) for v in values)


# ---- files in the layout of the analysis ------------------------------------

def irf_lines(countries, horizon, shock):
    """An irf_SHOCK.csv: a technology response that decays by 0.95, the others
    proportional to it, capital predetermined (0 on impact); the band around the
    mean, the steady-state response near it."""
    lines = ["variable,country,period,mean,q05,q95,steady_state"]
    for v, variable in enumerate(VARIABLES):
        for c in range(1, countries + 1):
            hit = 1.0 if shock in ("common", "country%d" % c) else 0.3
            for t in range(1, horizon + 1):
                mean = (0.0 if variable == "capital" and t == 1
                        else hit * (1.0 - 0.15 * v) * 0.95 ** (t - 1))
                width = 0.0 if variable == "capital" and t == 1 else 0.1 + 0.01 * t
                lines.append("%s,%d,%d,%s" % (variable, c, t, text(
                    [mean, mean - width, mean + width, 0.9 * mean])))
    return lines


def compare_lines(countries, horizon):
    lines = ["variable,country,period,mean_1,mean_2,steady_state_1,steady_state_2"]
    for v, variable in enumerate(VARIABLES):
        for c in range(1, countries + 1):
            for t in range(1, horizon + 1):
                mean = (1.0 - 0.15 * v) * 0.95 ** (t - 1) / c
                lines.append("%s,%d,%d,%s" % (variable, c, t, text(
                    [mean, 1.1 * mean, 0.9 * mean, mean])))
    return lines


def accuracy_columns(countries):
    return (["euler_%d" % c for c in range(1, countries + 1)]
            + ["risk_sharing_%d" % c for c in range(2, countries + 1)]
            + ["labour_%d" % c for c in range(1, countries + 1)] + ["resources"])


def accuracy_lines(countries, periods, zeros):
    """An accuracy_path.csv of log10 errors about -5; the column `zeros` names
    holds an exact zero (-inf) in every tenth period."""
    rng = random.Random(7)
    columns = accuracy_columns(countries)
    lines = ["period," + ",".join(columns)]
    for t in range(1, periods + 1):
        cells = ["-inf" if column == zeros and t % 10 == 0 else repr(rng.gauss(-5.0, 0.6))
                 for column in columns]
        lines.append("%d,%s" % (t, ",".join(cells)))
    return lines


def simulation_lines(countries, periods):
    """A simulation.csv of a path about the steady state, the world's sums."""
    country = ["capital", "technology", "consumption", "labour", "output", "investment",
               "net_exports", "trade_balance"]
    world = ["capital", "consumption", "labour", "output", "investment", "net_exports"]
    names = ["period"] + ["%s_%d" % (s, c) for s in country for c in range(1, countries + 1)]
    lines = [",".join(names + ["world_" + s for s in world])]
    for t in range(1, periods + 1):
        row = {}
        for c in range(1, countries + 1):
            z = 0.05 * math.sin(0.05 * t + c)
            nx = 0.001 * math.sin(0.1 * t + 2 * math.pi * c / countries)
            values = [1.0 + z, z, 0.028 + 0.01 * z, 1.0 + 0.3 * z, 0.029 + 0.01 * z, 0.001, nx,
                      nx / 0.029]
            row.update({"%s_%d" % (s, c): v for s, v in zip(country, values)})
        cells = [row["%s_%d" % (s, c)] for s in country for c in range(1, countries + 1)]
        cells += [sum(row["%s_%d" % (s, c)] for c in range(1, countries + 1)) for s in world]
        lines.append("%d,%s" % (t, text(cells)))
    return lines


def analysis_files(directory, countries, horizon=40, periods=1000):
    """Every file of an analysis the tool draws, in directory."""
    put(directory, "simulation.csv", simulation_lines(countries, 500))
    shocks = ["country%d" % c for c in range(1, countries + 1)] + ["common"]
    for shock in shocks:
        put(directory, "irf_%s.csv" % shock, irf_lines(countries, horizon, shock))
        put(directory, "compare_irf_%s.csv" % shock, compare_lines(countries, horizon))
    put(directory, "accuracy_path.csv", accuracy_lines(countries, periods, "resources"))
    return shocks


# The figure of each file of one figure.
FIGURE_OF = {"simulation.csv": "fig_simulation.png", "accuracy_path.csv": "fig_ergodic_accuracy.png",
             **{"irf_%s.csv" % s: "fig_irf_%s.png" % s
                for s in ("country1", "country2", "country3", "common")}}


def figures_of(shocks):
    return sorted(["fig_simulation.png", "fig_ergodic_accuracy.png", "fig_compare_irf.png"]
                  + ["fig_irf_%s.png" % s for s in shocks])


class EveryFigure(unittest.TestCase):
    """Every file of an analysis of two and of three countries: every figure
    drawn, of its size, named on standard output, and no temporary file left."""

    @classmethod
    def setUpClass(cls):
        cls.runs = {}
        for countries in (2, 3):
            directory = fresh("every figure %d" % countries)
            shocks = analysis_files(directory, countries)
            cls.runs[countries] = (directory, shocks, run_tool(directory))

    def test_every_figure_is_drawn(self):
        for countries, (directory, shocks, run) in self.runs.items():
            with self.subTest(countries=countries):
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertNotIn("plot_analysis:", run.stderr)
                self.assertEqual(listed(directory, ".png"), figures_of(shocks))
                self.assertEqual([n for n in os.listdir(directory) if n.endswith(".partial")], [])
                for name in figures_of(shocks):
                    self.assertIn(name, run.stdout)
                    width, height = png_size(os.path.join(directory, name))
                    if countries == 2:
                        self.assertEqual((width, height), SIZES[name], name)
                self.assertIn("fig_compare_irf.png (from compare_irf_country1.csv, "
                              "compare_irf_country2.csv, ", run.stdout)

    def test_only_the_files_there_are_drawn(self):
        directory = fresh("only some")
        put(directory, "irf_common.csv", irf_lines(2, 5, "common"))
        put(directory, "moments.csv", ["variable,country"])  # not drawn: no figure of its own
        run = run_tool(directory)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(listed(directory, ".png"), ["fig_irf_common.png"])

    def test_the_files_read_are_the_files_numbers(self):
        tool = load_tool()
        directory, shocks, _ = self.runs[2]
        irf = tool.parse_irf(os.path.join(directory, "irf_country2.csv"))
        self.assertEqual((irf.countries, irf.horizon), (2, 40))
        lines = irf_lines(2, 40, "country2")
        output_2 = [line.split(",") for line in lines[1:] if line.startswith("output,2,")]
        self.assertEqual(irf.values["q95"][("output", 2)], [float(c[5]) for c in output_2])
        self.assertEqual(irf.values["mean"][("capital", 1)][0], 0.0)

        acc = tool.parse_accuracy_path(os.path.join(directory, "accuracy_path.csv"))
        self.assertEqual((acc.countries, acc.periods), (2, 1000))
        self.assertEqual(sorted(acc.log10), sorted([("euler", 1), ("euler", 2), ("risk_sharing", 2),
                                                    ("labour", 1), ("labour", 2), ("resources", 0)]))
        self.assertEqual(sum(1 for v in acc.log10[("resources", 0)] if v == -math.inf), 100)

        # The simulation keeps the periods it draws, and counts all of them.
        sim = tool.parse_simulation(os.path.join(directory, "simulation.csv"))
        self.assertEqual((sim.countries, sim.periods), (2, 500))
        self.assertEqual(len(sim.columns["world_output"]), tool.DRAWN_PERIODS)
        first = simulation_lines(2, 1)[1].split(",")
        self.assertEqual(sim.columns["net_exports_2"][0], float(first[14]))

    def test_the_accuracy_legend_counts_the_exact_zeros(self):
        tool = load_tool()
        plt = tool.pyplot()
        directory, _, _ = self.runs[2]
        figure = tool.accuracy_figure(plt, tool.parse_accuracy_path(
            os.path.join(directory, "accuracy_path.csv")))
        legends = [t.get_text() for ax in figure.axes for t in ax.get_legend().get_texts()]
        self.assertIn("world: mean", "\n".join(legends))
        self.assertIn("100 of 1000 periods exactly 0 (not drawn)", "\n".join(legends))
        self.assertEqual(sum("exactly 0" in t for t in legends), 1)
        plt.close(figure)


def record_files(out):
    """The files the record of the analysis in out says it wrote, itself included."""
    with open(os.path.join(out, "analysis.json")) as f:
        return sorted(json.load(f)["files"])


class ErrorsThatAreNotANumber(unittest.TestCase):
    """An error that is not a number (nan in accuracy_path.csv) has no place on
    the axis: counted in the legend, said in one line, and not drawn."""

    def test_counted_and_said(self):
        directory = fresh("not a number")
        lines = accuracy_lines(2, 50, "euler_1")
        for n in (3, 9):
            cells = lines[n].split(",")
            cells[4] = "nan" if n == 3 else "-nan"
            lines[n] = ",".join(cells)
        put(directory, "accuracy_path.csv", lines)
        run = run_tool(directory)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual([line for line in run.stderr.splitlines() if "plot_analysis:" in line], [
            "plot_analysis: %s: 2 errors are not a number (the first: line 4, column labour_1); "
            "they are counted in the legend and not drawn" % os.path.join(directory,
                                                                       "accuracy_path.csv")])
        self.assertEqual(listed(directory, ".png"), ["fig_ergodic_accuracy.png"])
        tool = load_tool()
        plt = tool.pyplot()
        figure = tool.accuracy_figure(plt, tool.parse_accuracy_path(
            os.path.join(directory, "accuracy_path.csv")))
        legends = "\n".join(t.get_text() for ax in figure.axes
                            for t in ax.get_legend().get_texts())
        self.assertIn("2 of 50 periods not a number (not drawn)", legends)
        self.assertIn("5 of 50 periods exactly 0 (not drawn)", legends)
        plt.close(figure)


class RealAnalysis(unittest.TestCase):
    """twocountry-analyze on a solved run draws the figures of its files at
    its end, unless --no-figures; a tool that fails is one message and its
    own exit status, with the files in place."""

    def analyze(self, out, *options):
        return subprocess.run([ANALYZE, RUN, "--out", out, "--periods", "400", "--burn", "50",
                               "--histories", "50", "--on-diagnostic", "stop", *options], capture_output=True,
                              text=True, timeout=TOOL_SECONDS, stdin=subprocess.DEVNULL)

    def test_figures_drawn_at_the_end(self):
        out = fresh("real analysis")
        run = self.analyze(out)
        self.assertEqual(run.returncode, 0, run.stderr)
        # A figure of every file that has one, after the analysis's own lines.
        self.assertLess(run.stdout.index("files:"), run.stdout.index("Figures of the analysis"))
        drawn = {file: figure for file, figure in FIGURE_OF.items() if file in record_files(out)}
        self.assertEqual(sorted(drawn), ["accuracy_path.csv", "irf_common.csv", "irf_country1.csv",
                                         "irf_country2.csv", "simulation.csv"])
        self.assertEqual(listed(out, ".png"), sorted(drawn.values()))
        for file, figure in drawn.items():
            self.assertIn("%s (from %s)" % (figure, file), run.stdout)
            self.assertEqual(png_size(os.path.join(out, figure)), SIZES[figure])
        self.assertEqual(load_tool().parse_simulation(os.path.join(out, "simulation.csv")).periods,
                         400)

    def test_the_comparison_of_two_runs(self):
        out = fresh("real comparison")
        run = subprocess.run([ANALYZE, "--compare", RUN, RUN, "--out", out, "--histories", "50",
                              "--on-diagnostic", "stop"], capture_output=True, text=True,
                             timeout=TOOL_SECONDS, stdin=subprocess.DEVNULL)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn("fig_compare_irf.png (from compare_irf_country1.csv, compare_irf_country2.csv, "
                      "compare_irf_common.csv)", run.stdout)
        self.assertEqual(listed(out, ".png"), ["fig_compare_irf.png"])
        self.assertEqual(png_size(os.path.join(out, "fig_compare_irf.png")),
                         SIZES["fig_compare_irf.png"])

    def test_no_figures(self):
        out = fresh("real analysis without figures")
        run = self.analyze(out, "--no-figures")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("Figures", run.stdout)
        self.assertEqual(sorted(os.listdir(out)), record_files(out))

    def test_files_without_a_figure_draw_nothing(self):
        out = fresh("real analysis of the moments")
        run = self.analyze(out, "--moments")
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertNotIn("Figures", run.stdout)
        self.assertEqual(sorted(os.listdir(out)), ["analysis.json", "moments.csv"])

    def test_figures_that_cannot_be_drawn(self):
        out = fresh("real analysis in the way")
        os.mkdir(os.path.join(out, "fig_simulation.png"))
        run = self.analyze(out)
        self.assertEqual(run.returncode, FIGURES_NOT_DRAWN, run.stderr)
        messages = run.stderr.splitlines()
        self.assertEqual(len(messages), 2, run.stderr)  # the tool's, then the program's
        self.assertIn("is in the way of the figure of that name", messages[0])
        self.assertIn("Error: the figures were not drawn: %s ended with exit status 1 (its "
                      "message is above); the files of the analysis are in place in %s" % (
                          TOOL, out), messages[1])
        self.assertEqual(sorted(os.listdir(out)), sorted(record_files(out) + ["fig_simulation.png"]))


class BrokenFiles(unittest.TestCase):
    """One message naming the file and what is wrong, status 1, no figure and
    no temporary file; the figures an earlier analysis left of the files
    there are removed."""

    def test_each_broken_file(self):
        irf = irf_lines(2, 10, "country1")
        accuracy = accuracy_lines(2, 50, "euler_1")
        simulation = simulation_lines(2, 20)
        whole = "".join(line + "\n" for line in irf)
        duplicate = irf[:5] + [irf[4]] + irf[5:]
        crossed = list(irf)
        crossed[3] = "capital,1,3,0.5,0.7,0.4,0.5"
        infinite = list(accuracy)
        cells = infinite[7].split(",")
        cells[2] = "inf"  # only an exact zero has an infinite log10
        infinite[7] = ",".join(cells)
        gap = simulation[:5] + simulation[6:]
        backwards = accuracy[:4] + [accuracy[5], accuracy[4]] + accuracy[6:]
        with open(os.path.join(RUN, "out1.csv")) as f:
            results = f.read()
        irf_out = "irf_country1.csv"
        cases = [
            # name, the file, its contents (a list of lines or a text), what the message says
            ("cut inside a line", irf_out, whole[:len(whole) - 7],
             "truncated: the file ends inside line %d, without a line break" % len(irf)),
            ("cut after a line", irf_out, irf[:-3],
             "incomplete (truncated?): no line for trade_balance of country 2, period 8; the "
             "file has 157 of the 160 lines of 8 variables, 2 countries and 10 periods"),
            ("the results file of the run", irf_out, results,
             "line 1 is not the header of irf_country1.csv: expected 'variable,country,period,"
             "mean,q05,q95,steady_state'"),
            ("a line twice", irf_out, duplicate, "line 6: a second line for capital of country 1, "
             "period 4"),
            ("quantiles crossed", irf_out, crossed,
             "line 4: its 5 % quantile 0.7 is above its 95 % quantile 0.4"),
            ("a variable of another file", irf_out, irf[:1] + ["output_gap,1,1,0,0,0,0"],
             "line 2: 'output_gap' is not a variable of the responses"),
            ("a country beyond the shocked", "irf_country3.csv", irf,
             "is the response to a shock to country3, but holds 2 countries"),
            ("empty", irf_out, "", "is empty (truncated: not even its header)"),
            ("a link to an endless file", irf_out, "/dev/zero",
             "line 1 is longer than any line the program writes"),
            ("an infinite error", "accuracy_path.csv", infinite,
             "line 8, column euler_2: 'inf' is not a number"),
            ("periods out of order", "accuracy_path.csv", backwards,
             "line 6: period 4 does not follow period 5"),
            ("a period missing", "simulation.csv", gap,
             "line 6 is not the line of period 5"),
            ("a cell missing", "simulation.csv", simulation[:3] + [simulation[3].rsplit(",", 1)[0]],
             "line 4 has 22 cells, the header 23"),
            ("the moments as the simulation", "simulation.csv",
             ["variable,country,transform", "output,1,hp_log"],
             "line 1 is not the header of a file of the analysis"),
        ]
        for name, file, contents, message in cases:
            with self.subTest(name):
                directory = fresh("broken " + name)
                # A good file beside it is not drawn either.
                put(directory, "irf_common.csv", irf_lines(2, 10, "common"))
                path = os.path.join(directory, file)
                if contents == "/dev/zero":
                    os.symlink(contents, path)
                else:
                    with open(path, "w") as f:
                        f.write(contents if isinstance(contents, str)
                                else "".join(line + "\n" for line in contents))
                # Figures of an earlier analysis must not survive to be taken for
                # these files'; a figure of no file there is no business of the tool.
                earlier = ["fig_irf_common.png", "fig_ergodic_accuracy.png", "fig_simulation.png",
                           "fig_irf_country1.png", "fig_irf_country3.png", "fig_compare_irf.png"]
                for figure in earlier:
                    with open(os.path.join(directory, figure), "wb") as f:
                        f.write(b"earlier")
                run = run_tool(directory)
                self.assertEqual(run.returncode, 1)
                self.assertEqual(run.stdout, "")
                self.assertEqual(run.stderr.count("\n"), 1, run.stderr)
                self.assertIn("plot_analysis: %s: " % path, run.stderr)
                self.assertIn(message, run.stderr)
                self.assertIn("the figures of an earlier analysis there were removed", run.stderr)
                removed = ["fig_irf_common.png", FIGURE_OF[file]]
                self.assertEqual(listed(directory, ".png"), sorted(set(earlier) - set(removed)))
                self.assertEqual([n for n in os.listdir(directory) if n.endswith(".partial")], [])

    def test_no_file_of_an_analysis(self):
        directory = fresh("nothing to draw")
        put(directory, "out1.csv", ["not an analysis"])
        run = run_tool(directory)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr, "plot_analysis: %s: holds no file of an analysis "
                         "(simulation.csv, irf_SHOCK.csv, accuracy_path.csv, "
                         "compare_irf_SHOCK.csv): nothing to draw\n" % directory)

    def test_in_the_way(self):
        directory = fresh("in the way")
        put(directory, "irf_common.csv", irf_lines(2, 5, "common"))
        os.mkdir(os.path.join(directory, "fig_irf_common.png"))
        run = run_tool(directory)
        self.assertEqual(run.returncode, 1)
        self.assertEqual(run.stderr.count("plot_analysis:"), 1, run.stderr)
        self.assertIn("%s: is in the way of the figure of that name and is not a figure (a "
                      "directory)" % os.path.join(directory, "fig_irf_common.png"), run.stderr)
        self.assertEqual(sorted(os.listdir(directory)), ["fig_irf_common.png", "irf_common.csv"])


class CommandLine(unittest.TestCase):
    def test_help_and_wrong_command_lines(self):
        cases = [
            # arguments, exit status, where the text goes, what it says
            (["--help"], 0, "stdout", "Usage: plot_analysis.py OUT"),
            (["-h"], 0, "stdout", "fig_compare_irf.png"),
            ([], 2, "stderr", "usage: plot_analysis.py OUT"),
            (["--out"], 2, "stderr", "usage: plot_analysis.py OUT"),
            ([SCRATCH, SCRATCH], 2, "stderr", "usage: plot_analysis.py OUT"),
            ([os.path.join(SCRATCH, "no such")], 1, "stderr", "no such directory"),
        ]
        for arguments, status, stream, message in cases:
            with self.subTest(arguments):
                run = subprocess.run([sys.executable, TOOL, *arguments], capture_output=True,
                                     text=True, timeout=TOOL_SECONDS, stdin=subprocess.DEVNULL)
                self.assertEqual(run.returncode, status, run.stderr)
                self.assertIn(message, getattr(run, stream))
                self.assertEqual(getattr(run, "stderr" if stream == "stdout" else "stdout"), "")


if __name__ == "__main__":
    unittest.main(verbosity=2)
