#!/usr/bin/python3
"""Figures of an analysis by twocountry-analyze: the simulated path, the
impulse responses, the accuracy along the path, two runs compared.

Usage: plot_analysis.py OUT
       plot_analysis.py --help    (or -h: this text)

OUT is the directory the analysis wrote its files into (its --out, by
default the run's directory).  A figure is drawn for every file of an
analysis found there, as PNG next to it:

  fig_simulation.png   from simulation.csv: capital, log technology,
                       consumption, labour, output and net exports of every
                       country over the first 300 periods of the path, with
                       the world's (its sum over the countries, per country)
  fig_irf_SHOCK.png    from irf_SHOCK.csv, SHOCK country1, ..., countryN or
                       common: one panel per variable, each country in its
                       colour, the mean response over the histories with its
                       5-95 % band and the response from the steady state
                       dashed, in the units of the file
  fig_ergodic_accuracy.png
                       from accuracy_path.csv: histograms of the log10
                       errors of every period per error and country, the
                       mean and the largest error marked; periods whose
                       error is exactly zero (written -inf) or not a number
                       (nan: said on standard error too) are counted in the
                       legend and not drawn
  fig_compare_irf.png  from compare_irf_SHOCK.csv (twocountry-analyze
                       --compare): one row per shock, one panel per
                       variable, the mean responses of the two runs overlaid

Files that are not there are not drawn; a directory that holds none of them
is an error.  Every file found is read whole (no more than the program ever
writes) and checked before anything is drawn: its header, the number of its
cells, its periods, every line of every variable and country of a response
file.  The figures are drawn into temporary files of their own, created
exclusively, and renamed only when all of them were drawn.  A file that is
truncated, too large or not in the program's layout gives one message on
standard error naming the file and what is wrong, exit status 1, and no
figures: the figures of the files found, left by an earlier analysis, are
removed, so that none is taken for a picture of the file that failed.  A
directory that cannot be written, or something other than a figure at a
figure's name, gives one message naming it, exit status 1, and nothing is
removed.

twocountry-analyze runs this tool on its output directory at its end
(unless --no-figures).  Runs with Debian's /usr/bin/python3 and its
python3-matplotlib.
"""

import array
import math
import os
import re
import sys

# The figures tool of a run, beside this one; the source tree gets no cache of it.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from plot_run import (WriteError, check_figure_names, open_input, pyplot,  # noqa: E402
                      remove_figures, write_figures)

TOOL = "plot_analysis"

SIMULATION = "simulation.csv"
ACCURACY_PATH = "accuracy_path.csv"
# A shock is a country's own (country1, country2, ...) or the common one.
SHOCK = r"(country[1-9][0-9]*|common)"
IRF_FILE = re.compile(r"irf_%s\.csv" % SHOCK)
COMPARE_FILE = re.compile(r"compare_irf_%s\.csv" % SHOCK)

# ---------------------------------------------------------------------------
# The layouts of the files (docs/analysis.md)
# ---------------------------------------------------------------------------

SIMULATION_SERIES = ["capital", "technology", "consumption", "labour", "output", "investment",
                     "net_exports", "trade_balance"]
# The world's sums: log technology and the trade balance have none.
WORLD_SERIES = ["capital", "consumption", "labour", "output", "investment", "net_exports"]

RESPONSE_VARIABLES = ["capital", "technology", "consumption", "labour", "output", "investment",
                      "net_exports", "trade_balance"]
IRF_COLUMNS = ["mean", "q05", "q95", "steady_state"]
COMPARE_COLUMNS = ["mean_1", "mean_2", "steady_state_1", "steady_state_2"]

# Bounds of the files the program writes: --horizon is at most 1000 periods,
# a path at most 1,000,000; no line of any of its files comes near 64 KiB
# (a header names 8 series per country), and the sparse grid in two
# dimensions per country is out of reach long before 64 countries.
LONGEST_HORIZON = 1000
LONGEST_PATH = 1000000
LONGEST_LINE = 1 << 16
LARGEST_COUNTRIES = 64

# Numbers are the shortest texts that read back as the same doubles; a log10
# of an error of exactly 0 is -inf.
NUMBER = r"-?[0-9]+(?:\.[0-9]+)?(?:e[-+][0-9]+)?"
NUMBER_CELL = re.compile(NUMBER)
# An error that is not a number (the solution failed there) is written nan.
LOG10_CELL = re.compile(r"%s|-inf|-?nan" % NUMBER)
COUNT_CELL = re.compile(r"[1-9][0-9]*")


class InputError(Exception):
    """A file of the analysis is truncated, too large or not in its layout."""

    def __init__(self, message, path):
        super().__init__(message)
        self.path = path


def _shown(text, width=60):
    return repr(text if len(text) <= width else text[:width] + "...")


def input_lines(path):
    """The lines of the file at path as (number, text without its line feed),
    each checked to be ASCII, complete and of a length the program writes.
    The file is read as it goes: the longest path's simulation is some
    500 MB, of which only the first periods are kept."""
    try:
        fd = open_input(path)
    except OSError as e:
        raise InputError("cannot be read: %s" % (e.strerror or e), path)
    number = 0
    with os.fdopen(fd, "rb") as f:
        while True:
            try:
                line = f.readline(LONGEST_LINE + 1)
            except OSError as e:
                raise InputError("cannot be read: %s" % (e.strerror or e), path)
            if not line:
                break
            number += 1
            if not line.endswith(b"\n"):
                if len(line) > LONGEST_LINE:
                    raise InputError("line %d is longer than any line the program writes (%d "
                                     "bytes): it is not a file of the analysis" % (
                                         number, LONGEST_LINE), path)
                raise InputError("truncated: the file ends inside line %d, without a line "
                                 "break" % number, path)
            try:
                text = line[:-1].decode("ascii")
            except UnicodeDecodeError as e:
                raise InputError("line %d is not text of the program (byte %d is not ASCII)" % (
                    number, e.start + 1), path)
            yield number, text
    if number == 0:
        raise InputError("is empty (truncated: not even its header)", path)


def _check_header(path, text, expected, what):
    if text != expected:
        raise InputError("line 1 is not the header of %s: expected %s, found %s" % (
            what, _shown(expected), _shown(text)), path)


def _countries_of_header(path, header, prefix):
    """The number of countries of a header by its columns prefix_1, ...,
    prefix_N; the whole header is compared with its layout afterwards."""
    countries = sum(1 for name in header.split(",")
                    if re.fullmatch(r"%s_[0-9]+" % re.escape(prefix), name))
    if not 1 <= countries <= LARGEST_COUNTRIES:
        raise InputError("line 1 is not the header of a file of the analysis: %s" % _shown(header),
                         path)
    return countries


def _cells(path, number, text, columns):
    cells = text.split(",")
    if len(cells) != len(columns):
        raise InputError("line %d has %d cells, the header %d: the line is cut or not of this "
                         "file (%s)" % (number, len(cells), len(columns), _shown(text)), path)
    return cells


def _value(path, number, column, cell, pattern=NUMBER_CELL):
    if not pattern.fullmatch(cell):
        raise InputError("line %d, column %s: %s is not a number" % (number, column, _shown(cell)),
                         path)
    value = float(cell)  # -inf only from its own text; a longer exponent overflows
    if value == math.inf or (value == -math.inf and cell != "-inf"):
        raise InputError("line %d, column %s: %s is out of range" % (number, column, cell), path)
    return value


def _count(path, number, column, cell, largest):
    if not COUNT_CELL.fullmatch(cell) or int(cell) > largest:
        raise InputError("line %d, column %s: %s is not a %s from 1 to %d" % (
            number, column, _shown(cell), column, largest), path)
    return int(cell)


# ---- simulation.csv ---------------------------------------------------------

DRAWN_PERIODS = 300


def simulation_header(countries):
    names = ["period"]
    for series in SIMULATION_SERIES:
        names += ["%s_%d" % (series, c) for c in range(1, countries + 1)]
    return ",".join(names + ["world_" + series for series in WORLD_SERIES])


class Simulation:
    """The first DRAWN_PERIODS periods of the path, by column; and how many it has."""

    def __init__(self, countries):
        self.countries = countries
        self.columns = {}  # column name -> values of the periods drawn
        self.periods = 0


def parse_simulation(path):
    lines = input_lines(path)
    _, header = next(lines)
    countries = _countries_of_header(path, header, "capital")
    _check_header(path, header, simulation_header(countries), SIMULATION)
    columns = header.split(",")
    sim = Simulation(countries)
    rows = []
    # Checked line by line with one pattern; the cells of a line that fails it
    # are checked one by one for the message.
    whole = re.compile(r"[1-9][0-9]*(?:,%s){%d}" % (NUMBER, len(columns) - 1))
    for number, text in lines:
        period = number - 1
        if period > LONGEST_PATH:
            raise InputError("has more than the %d periods of the longest path" % LONGEST_PATH, path)
        cells = None
        if not whole.fullmatch(text):
            cells = _cells(path, number, text, columns)
            for column, cell in zip(columns[1:], cells[1:]):
                _value(path, number, column, cell)
        if text[:text.index(",")] != str(period):
            raise InputError("line %d is not the line of period %d (%s): a line is missing or "
                             "added before it" % (number, period, _shown(text)), path)
        if period <= DRAWN_PERIODS:
            cells = cells or text.split(",")
            rows.append([_value(path, number, column, cell)
                         for column, cell in zip(columns[1:], cells[1:])])
        sim.periods = period
    if sim.periods == 0:
        raise InputError("has a header and no period (truncated)", path)
    for k, column in enumerate(columns[1:]):
        sim.columns[column] = [row[k] for row in rows]
    return sim


# ---- irf_SHOCK.csv and compare_irf_SHOCK.csv --------------------------------

class Responses:
    """The responses of one file: values[column][(variable, country)] is the
    list over the periods 1..horizon."""

    def __init__(self, countries, horizon, values):
        self.countries = countries
        self.horizon = horizon
        self.values = values


def parse_responses(path, value_columns, check_line=None):
    """A file of one line per variable, country and period, with the columns
    value_columns after those three; every variable of RESPONSE_VARIABLES for
    every country 1..N and every period 1..H exactly once, N and H the
    largest found.  check_line(number, values) may refuse a line."""
    columns = ["variable", "country", "period"] + value_columns
    lines = input_lines(path)
    _check_header(path, next(lines)[1], ",".join(columns), os.path.basename(path))
    found = {}  # (variable, country, period) -> values
    for number, text in lines:
        cells = _cells(path, number, text, columns)
        if cells[0] not in RESPONSE_VARIABLES:
            raise InputError("line %d: %s is not a variable of the responses (%s)" % (
                number, _shown(cells[0]), ", ".join(RESPONSE_VARIABLES)), path)
        key = (cells[0], _count(path, number, "country", cells[1], LARGEST_COUNTRIES),
               _count(path, number, "period", cells[2], LONGEST_HORIZON))
        if key in found:
            raise InputError("line %d: a second line for %s of country %d, period %d" % (
                number, *key), path)
        values = [_value(path, number, column, cell)
                  for column, cell in zip(value_columns, cells[3:])]
        if check_line:
            check_line(number, values)
        found[key] = values
    if not found:
        raise InputError("has a header and no response (truncated)", path)
    countries = max(country for _, country, _ in found)
    horizon = max(period for _, _, period in found)
    for variable in RESPONSE_VARIABLES:
        for country in range(1, countries + 1):
            for period in range(1, horizon + 1):
                if (variable, country, period) not in found:
                    raise InputError(
                        "incomplete (truncated?): no line for %s of country %d, period %d; the "
                        "file has %d of the %d lines of %d variables, %d countries and %d "
                        "periods" % (variable, country, period, len(found),
                                     len(RESPONSE_VARIABLES) * countries * horizon,
                                     len(RESPONSE_VARIABLES), countries, horizon), path)
    values = {column: {(v, c): [found[(v, c, t)][k] for t in range(1, horizon + 1)]
                       for v in RESPONSE_VARIABLES for c in range(1, countries + 1)}
              for k, column in enumerate(value_columns)}
    return Responses(countries, horizon, values)


def parse_irf(path):
    def quantiles_in_order(number, values):
        if values[1] > values[2]:
            raise InputError("line %d: its 5 %% quantile %r is above its 95 %% quantile %r" % (
                number, values[1], values[2]), path)
    return parse_responses(path, IRF_COLUMNS, quantiles_in_order)


def parse_compare(path):
    return parse_responses(path, COMPARE_COLUMNS)


def shock_of(name):
    """The shock of a response file's name; None for other files."""
    match = IRF_FILE.fullmatch(name) or COMPARE_FILE.fullmatch(name)
    return match.group(1) if match else None


def check_shock(path, shock, responses):
    if shock != "common" and int(shock[len("country"):]) > responses.countries:
        raise InputError("is the response to a shock to %s, but holds %d countries" % (
            shock, responses.countries), path)


# ---- accuracy_path.csv ------------------------------------------------------

ERRORS = [
    # name in the file, first country (0: the world's), title
    ("euler", 1, "Euler equation"),
    ("risk_sharing", 2, "risk sharing (country 1's is zero by construction)"),
    ("labour", 1, "labour (intratemporal condition)"),
    ("resources", 0, "resource constraint of the world"),
]


def accuracy_columns(countries):
    """(column, error, country) of accuracy_path.csv after its period."""
    columns = []
    for error, first, _ in ERRORS:
        if first == 0:
            columns.append((error, error, 0))
        else:
            columns += [("%s_%d" % (error, c), error, c) for c in range(first, countries + 1)]
    return columns


class AccuracyPath:
    """The log10 errors of every period, by (error, country)."""

    def __init__(self, countries):
        self.countries = countries
        self.log10 = {}
        self.periods = 0
        self.not_numbers = []  # (line, column) of the errors that are not a number


def parse_accuracy_path(path):
    lines = input_lines(path)
    _, header = next(lines)
    countries = _countries_of_header(path, header, "euler")
    columns = accuracy_columns(countries)
    names = ["period"] + [column for column, _, _ in columns]
    _check_header(path, header, ",".join(names), ACCURACY_PATH)
    acc = AccuracyPath(countries)
    series = [array.array("d") for _ in columns]
    last = 0
    for number, text in lines:
        cells = _cells(path, number, text, names)
        period = _count(path, number, "period", cells[0], LONGEST_PATH)
        if period <= last:
            raise InputError("line %d: period %d does not follow period %d" % (
                number, period, last), path)
        last = period
        for values, column, cell in zip(series, names[1:], cells[1:]):
            value = _value(path, number, column, cell, LOG10_CELL)
            if value != value:
                acc.not_numbers.append((number, column))
            values.append(value)
    if last == 0:
        raise InputError("has a header and no period (truncated)", path)
    acc.periods = len(series[0])
    for (_, error, country), values in zip(columns, series):
        acc.log10[(error, country)] = values
    return acc


# ---------------------------------------------------------------------------
# Drawing
# ---------------------------------------------------------------------------

DPI = 120
COUNTRY_COLORS = ["#1f4e9c", "#d9541e", "#2a7d2e", "#6a3d9a", "#b8860b", "#17a2b8",
                  "#c2185b", "#5d4037"]
WORLD_COLOR = "black"


def country_color(c):
    return COUNTRY_COLORS[(c - 1) % len(COUNTRY_COLORS)]


def shock_title(shock):
    if shock == "common":
        return "the common technology shock (it moves the technology of every country)"
    return "a shock to the technology of country %s" % shock[len("country"):]


def shock_order(shock):
    return (1, 0) if shock == "common" else (0, int(shock[len("country"):]))


SIMULATION_PANELS = [
    # series, title, axis label
    ("capital", "(a) capital $k$", "capital $k$ (units of the good)"),
    ("technology", "(b) log technology $z$", "log technology $z$"),
    ("consumption", "(c) consumption $c$", "consumption $c$ (units of the good)"),
    ("labour", r"(d) labour $\ell$", r"labour $\ell$"),
    ("output", "(e) output $y = F(k, \\ell, z)$", "output $y$ (units of the good)"),
    ("net_exports", "(f) net exports $y - c - i$", "net exports (units of the good)"),
]


def simulation_figure(plt, sim):
    fig, axes = plt.subplots(3, 2, figsize=(13.0, 11.0), dpi=DPI, constrained_layout=True)
    drawn = len(sim.columns["capital_1"])
    periods = list(range(1, drawn + 1))
    for ax, (series, title, label) in zip(axes.flat, SIMULATION_PANELS):
        for c in range(1, sim.countries + 1):
            ax.plot(periods, sim.columns["%s_%d" % (series, c)], color=country_color(c),
                    linewidth=1.2, label="country %d" % c)
        if series in WORLD_SERIES:
            world = [v / sim.countries for v in sim.columns["world_" + series]]
            ax.plot(periods, world, color=WORLD_COLOR, linewidth=1.0, linestyle="--",
                    label="world, per country (sum / %d)" % sim.countries)
        if series == "net_exports":
            ax.axhline(0.0, color="0.6", linewidth=0.8, zorder=0)
        ax.set_title(title, fontsize=11)
        ax.set_xlabel("period")
        ax.set_ylabel(label)
        ax.set_xlim(1, max(drawn, 2))
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=8, loc="best")
    fig.suptitle("The simulated path under the run's policies: periods 1 to %d of the %d "
                 "measured (after the burn-in)" % (drawn, sim.periods), fontsize=13)
    return fig


RESPONSE_PANELS = {
    # variable: title, unit of the file
    "capital": ("capital $k$ (predetermined: 0 on impact)", r"% (100 $\times$ diff. of logs)"),
    "technology": ("log technology $z$", r"100 $\times$ diff. of $z$"),
    "consumption": ("consumption $c$", r"% (100 $\times$ diff. of logs)"),
    "labour": (r"labour $\ell$", r"% (100 $\times$ diff. of logs)"),
    "output": ("output $y$", r"% (100 $\times$ diff. of logs)"),
    "investment": ("investment $i$", "% of steady-state output"),
    "net_exports": ("net exports", "% of steady-state output"),
    "trade_balance": ("trade balance (net exports / output)", "percentage points"),
}


def _response_axes(ax, variable, horizon):
    title, unit = RESPONSE_PANELS[variable]
    ax.axhline(0.0, color="0.6", linewidth=0.8, zorder=0)
    ax.set_title(title, fontsize=11)
    ax.set_ylabel(unit)
    ax.set_xlim(1, max(horizon, 2))
    ax.grid(True, alpha=0.3)


def irf_figure(plt, shock, res):
    fig, axes = plt.subplots(4, 2, figsize=(13.0, 14.0), dpi=DPI, constrained_layout=True)
    periods = list(range(1, res.horizon + 1))
    for ax, variable in zip(axes.flat, RESPONSE_VARIABLES):
        for c in range(1, res.countries + 1):
            key, color = (variable, c), country_color(c)
            ax.fill_between(periods, res.values["q05"][key], res.values["q95"][key], color=color,
                            alpha=0.18, linewidth=0)
            ax.plot(periods, res.values["mean"][key], color=color, linewidth=1.6,
                    label="country %d" % c)
            ax.plot(periods, res.values["steady_state"][key], color=color, linewidth=1.2,
                    linestyle="--")
        _response_axes(ax, variable, res.horizon)
    for ax in axes[-1]:
        ax.set_xlabel("period (1: the shock's impact)")
    # The countries and the line styles, once, in the first panel.
    ax = axes[0, 0]
    ax.plot([], [], color="0.3", linewidth=1.6, label="mean over the histories")
    ax.fill_between([], [], [], color="0.3", alpha=0.18, linewidth=0,
                    label="5-95 % of the histories")
    ax.plot([], [], color="0.3", linewidth=1.2, linestyle="--", label="from the steady state")
    ax.legend(fontsize=8, loc="best")
    fig.suptitle("Responses to %s\n(shocked minus unshocked path, %d periods)" % (
        shock_title(shock), res.horizon), fontsize=13)
    return fig


ACCURACY_BINS = 50


def accuracy_figure(plt, acc):
    import numpy as np
    fig, axes = plt.subplots(2, 2, figsize=(13.0, 10.0), dpi=DPI, constrained_layout=True)
    for ax, (error, first, title) in zip(axes.flat, ERRORS):
        countries = [0] if first == 0 else list(range(first, acc.countries + 1))
        logs = {c: np.asarray(acc.log10[(error, c)]) for c in countries}
        finite = np.concatenate([v[np.isfinite(v)] for v in logs.values()])
        edges = np.histogram_bin_edges(finite, bins=ACCURACY_BINS) if finite.size else None
        for c in countries:
            values = logs[c]
            shown = values[np.isfinite(values)]
            zeros = int(np.sum(values == -np.inf))
            not_numbers = int(np.sum(np.isnan(values)))
            color = WORLD_COLOR if c == 0 else country_color(c)
            who = "world" if c == 0 else "country %d" % c
            if shown.size:
                # The mean error over the periods that have one, exact zeros
                # included (the second check's kind of mean), and the largest.
                mean = math.log10(float(np.nanmean(np.power(10.0, values))))
                largest = float(np.max(shown))
                ax.hist(shown, bins=edges, histtype="stepfilled", color=color, alpha=0.25)
                ax.hist(shown, bins=edges, histtype="step", color=color, linewidth=1.3)
                ax.axvline(mean, color=color, linestyle="--", linewidth=1.3)
                ax.axvline(largest, color=color, linestyle=":", linewidth=1.6)
                label = "%s: mean %.2f, max %.2f" % (who, mean, largest)
            else:
                label = "%s: no error to draw" % who
            if zeros:
                label += "\n  %d of %d periods exactly 0 (not drawn)" % (zeros, values.size)
            if not_numbers:
                label += "\n  %d of %d periods not a number (not drawn)" % (not_numbers,
                                                                           values.size)
            ax.plot([], [], color=color, linewidth=6, alpha=0.4, label=label)
        ax.plot([], [], color="0.3", linestyle="--", label="log10 of the mean error")
        ax.plot([], [], color="0.3", linestyle=":", linewidth=1.6, label="log10 of the largest error")
        ax.set_ylim(0, ax.get_ylim()[1] * 1.35)  # room for the legend above the bars
        ax.set_title(title, fontsize=11)
        ax.set_xlabel("log10 of the error (relative, unit-free)")
        ax.set_ylabel("periods")
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=8, loc="upper left")
    fig.suptitle("Errors of the solution along the simulated path: %d periods, the run's own "
                 "integration rule" % acc.periods, fontsize=13)
    return fig


def compare_figure(plt, compared):
    shocks = sorted(compared, key=shock_order)
    rows, cols = len(shocks), len(RESPONSE_VARIABLES)
    fig, axes = plt.subplots(rows, cols, figsize=(3.1 * cols, 2.6 * rows + 1.4), dpi=DPI,
                             constrained_layout=True, squeeze=False)
    for r, shock in enumerate(shocks):
        res = compared[shock]
        periods = list(range(1, res.horizon + 1))
        for ax, variable in zip(axes[r], RESPONSE_VARIABLES):
            for c in range(1, res.countries + 1):
                key, color = (variable, c), country_color(c)
                ax.plot(periods, res.values["mean_1"][key], color=color, linewidth=1.5,
                        label="country %d" % c)
                ax.plot(periods, res.values["mean_2"][key], color=color, linewidth=1.5,
                        linestyle="--")
            _response_axes(ax, variable, res.horizon)
            ax.title.set_fontsize(9)
            ax.yaxis.label.set_fontsize(8)
            ax.tick_params(labelsize=7)
        axes[r, 0].set_ylabel("%s\n%s" % ("common shock" if shock == "common" else
                                          "shock to " + shock.replace("country", "country "),
                                          RESPONSE_PANELS[RESPONSE_VARIABLES[0]][1]), fontsize=9)
    for ax in axes[-1]:
        ax.set_xlabel("period", fontsize=8)
    ax = axes[0, 0]
    ax.plot([], [], color="0.3", linewidth=1.5, label="run 1 (DIR1)")
    ax.plot([], [], color="0.3", linewidth=1.5, linestyle="--", label="run 2 (DIR2)")
    ax.legend(fontsize=7, loc="best")
    fig.suptitle("Mean responses of the two runs compared, one row per shock "
                 "(units as in the response figures)", fontsize=13)
    return fig


# ---------------------------------------------------------------------------
# The files found, read, and drawn
# ---------------------------------------------------------------------------

def found_files(directory):
    """(figure, file, how to read it, how to draw it) for every file of an
    analysis in directory; the responses of all shocks make one comparison."""
    names = set(os.listdir(directory))
    plans = []
    if SIMULATION in names:
        plans.append(("fig_simulation.png", [SIMULATION], parse_simulation,
                      lambda plt, sims: simulation_figure(plt, sims[SIMULATION])))
    responses = sorted((n for n in names if IRF_FILE.fullmatch(n)),
                       key=lambda n: shock_order(shock_of(n)))
    for name in responses:
        shock = shock_of(name)
        plans.append(("fig_irf_%s.png" % shock, [name], parse_irf,
                      lambda plt, r, s=shock, n=name: irf_figure(plt, s, r[n])))
    if ACCURACY_PATH in names:
        plans.append(("fig_ergodic_accuracy.png", [ACCURACY_PATH], parse_accuracy_path,
                      lambda plt, a: accuracy_figure(plt, a[ACCURACY_PATH])))
    compared = sorted((n for n in names if COMPARE_FILE.fullmatch(n)),
                      key=lambda n: shock_order(shock_of(n)))
    if compared:
        plans.append(("fig_compare_irf.png", compared, parse_compare,
                      lambda plt, r: compare_figure(plt, {shock_of(n): r[n] for n in compared})))
    return plans


def read_all(directory, plans):
    """Every file of the plans, read and checked: name -> what it holds."""
    read = {}
    for _, files, parse, _ in plans:
        for name in files:
            path = os.path.join(directory, name)
            read[name] = parse(path)
            shock = shock_of(name)
            if shock:
                check_shock(path, shock, read[name])
    return read


def report_not_numbers(directory, read):
    """Errors that are not a number: one line, beside their counts in the legend."""
    acc = read.get(ACCURACY_PATH)
    if acc is not None and acc.not_numbers:
        sys.stderr.write("%s: %s: %d errors are not a number (the first: line %d, column %s); "
                         "they are counted in the legend and not drawn\n" % (
                             TOOL, os.path.join(directory, ACCURACY_PATH), len(acc.not_numbers),
                             *acc.not_numbers[0]))


def main(argv):
    if argv[1:] in (["--help"], ["-h"]):
        sys.stdout.write(__doc__)
        return 0
    if len(argv) != 2 or argv[1].startswith("-"):
        sys.stderr.write("usage: plot_analysis.py OUT  (the directory of the files of an "
                         "analysis; --help for more)\n")
        return 2
    directory = argv[1]
    if not os.path.isdir(directory):
        sys.stderr.write("%s: %s: no such directory\n" % (TOOL, directory))
        return 1
    try:
        plans = found_files(directory)
    except OSError as e:
        sys.stderr.write("%s: %s: cannot be read: %s\n" % (TOOL, directory, e.strerror or e))
        return 1
    if not plans:
        sys.stderr.write("%s: %s: holds no file of an analysis (%s, irf_SHOCK.csv, %s, "
                         "compare_irf_SHOCK.csv): nothing to draw\n" % (
                             TOOL, directory, SIMULATION, ACCURACY_PATH))
        return 1
    figures = [figure for figure, _, _, _ in plans]
    try:
        read = read_all(directory, plans)
    except InputError as e:
        old = remove_figures(directory, figures)
        sys.stderr.write("%s: %s: %s%s\n" % (TOOL, e.path, e, "; the figures of an earlier "
                                             "analysis there were removed" if old else ""))
        return 1
    try:
        check_figure_names(directory, figures)
        plt = pyplot()
        written = write_figures(plt, [(figure, lambda p, d=draw: d(p, read))
                                      for figure, _, _, draw in plans], directory)
    except WriteError as e:
        sys.stderr.write("%s: %s\n" % (TOOL, e))
        return 1
    except Exception as e:  # a figure that cannot be drawn
        old = remove_figures(directory, figures)
        sys.stderr.write("%s: %s: drawing the figures failed: %s%s\n" % (
            TOOL, directory, e, "; the figures of an earlier analysis there were removed"
            if old else ""))
        return 1
    report_not_numbers(directory, read)
    print("Figures of the analysis in %s:" % os.path.abspath(directory))
    for (figure, files, _, _), final in zip(plans, written):
        print("  %s (from %s)" % (os.path.basename(final), ", ".join(files)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
