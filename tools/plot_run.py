#!/usr/bin/python3
"""Figures of a twocountry run: decision rules, allocations and accuracy.

Usage: plot_run.py RUNDIR
       plot_run.py --help    (or -h: this text)

Reads RUNDIR/out1.csv, the results file that twocountry and twocountry-dhm
write, for 1 to 10 countries (its parameter N), checks that every block of it
is complete and in the program's layout for that number, and writes PNG
figures next to it:

  fig_decision_capital.png      next-period capital of countries 1 and 2 along
                                the four slices of the first slice set (their
                                own and each other's capital and technology;
                                a single country: its own two)
  fig_decision_consumption.png  consumption, the same slices
  fig_decision_labour.png       labour, the same slices
  fig_allocation_k1.png         consumption, labour, next-period capital and
  fig_allocation_k2.png         investment of every country along one slice of
  fig_allocation_z1.png         the second slice set (capital of country 1,
  fig_allocation_z2.png         of country 2, technology of country 1, of 2;
                                a single country: k1 and z1 only)
  fig_accuracy.png              the two accuracy checks, the statistical test,
                                the parameters and the CPU times
  fig_convergence.png           the three changes of every step of the time
                                iteration (from convergence.csv, when the run
                                wrote one), extrapolating steps marked; for a
                                precise run also the certified distance to the
                                fixed point of every step and its tolerance

Where the run wrote its record run.json, the parameters and the times shown
are taken from it (every parameter, CPU and wall seconds per stage), and so
are the mode of the time iteration (default or precise) and whether it
converged.  The quantities of the model that the figures state (steady-state
capital and labour, the share of capital kept in the investment column, the
extrapolation factor, the tolerance) are read from the run's files.

The whole file is read (no more than the program ever writes) and checked
before anything is drawn; the figures are drawn into temporary files of their
own, created exclusively, and renamed only when all of them were drawn.  A
file that is missing, truncated, too large or not in the layout, or whose
curves have nothing finite to draw (or a run.json or convergence.csv that is
there but not the program's), gives one message on standard error naming the
file and what is wrong, exit status 1, and no figures: figures of an
earlier run in the directory are removed, so that none is taken for a picture
of the file that failed.  A directory that cannot be written, or something
other than a figure at a figure's name, gives one message naming it, exit
status 1, and nothing is removed.

Runs with Debian's /usr/bin/python3 and its python3-matplotlib.
"""

import errno
import math
import os
import re
import select
import stat
import sys
import tempfile

RESULTS = "out1.csv"
RECORD = "run.json"
CONVERGENCE = "convergence.csv"
CONVERGENCE_HEADER = "step,consumption,capital,labour,extrapolated"
# The default mode's time iteration stops once all three changes are below
# 1e-6 in single precision (the precise mode stops on its certified distance).
# Only for a directory without run.json does the figure judge convergence by it.
STOP_THRESHOLD = 9.999999974752427e-07

# ---------------------------------------------------------------------------
# The layout of the results file: blocks of a line of names followed by lines
# of numbers, every cell followed by a comma.
# ---------------------------------------------------------------------------

PARAMNAMES = ["rho", "sigma", "phi", "gamma_m", "gamma_M", "mu_m", "mu_M",
              "chi_m", "chi_M", "N", "kss", "kmin1", "kmax1", "kminN",
              "kmaxN", "lss", "Sol Time", "Acc1 Time", "Acc2 Time",
              "Acc3 Time", "Accel"]
ACC1NAMES = ["r=.01", "r=.02", "r=.05", "r=.10", "r=.15", "r=.20", "r=.30"]
ACC2NAMES = ["MaxEEerr", "MaxCerr", "MaxBCerr", "MaxLerr", "AvgEEerr",
             "AvgCerr", "AvgBCerr", "AvgLerr", "mincap", "maxcap", "mincons",
             "minlab", "maxlab", "minz", "maxz"]
ACC3NAMES = ["P_05", "P_50", "P_95"]

SLICE_POINTS = 400
# The program solves for 1 to 10 countries.
MOST_COUNTRIES = 10


def slice_countries(n):
    """The countries whose states the slices move: countries 1 and 2, or the
    one country alone."""
    return min(n, 2)


def country_mark(c, n):
    """Country c as the decision table's names end: its number, the last of two
    or more countries N."""
    return "N" if 1 < c == n else str(c)


def decision_names(n):
    """The decision table: for each slice country its K, C and L along its own
    capital, the other's capital, its own technology and the other's (only its
    own with one country), then the line of its capital slices; Znorm, the
    technology line, after country 1's."""
    slices = ["ownK", "othK", "ownZ", "othZ"] if n >= 2 else ["ownK", "ownZ"]
    names = []
    for c in range(1, slice_countries(n) + 1):
        mark = country_mark(c, n)
        for letter in "KCL":
            names += ["%s(%s)%s" % (letter, s, mark) for s in slices]
        names.append("Knorm" + mark)
        if c == 1:
            names.append("Znorm")
    return names


def allocation_names(n):
    """Each quantity of the allocation tables for countries 1 .. n."""
    return ["%s_%d" % (q, c) for q in ("C", "L", "K'", "I", "K", "a") for c in range(1, n + 1)]


def allocation_tables(n):
    """The allocation tables in their order: (key, what moves, the column that
    moves); those of country 2's states only with two countries or more."""
    movers = [(1, "capital", "K"), (2, "capital", "K"), (1, "technology", "a"), (2, "technology", "a")]
    return [("%s%d" % ("k" if letter == "K" else "z", c), "%s of country %d moves" % (what, c),
             "%s_%d" % (letter, c)) for c, what, letter in movers if c <= n]


PARAMS_BLOCK = ("params", "parameters and CPU times", PARAMNAMES, 1, True)


def country_blocks(n):
    """The blocks after the parameters for n countries: (key, what the block
    holds, names, data lines, empty line after it)."""
    return [
        ("varout", "decision rules, first slice set", decision_names(n), SLICE_POINTS, True),
        ("acc1", "accuracy check 1", ACC1NAMES, 1, True),
        ("acc2", "accuracy check 2", ACC2NAMES, n, True),
        ("acc3", "statistical test", ACC3NAMES, 1, False),
        # The allocation tables follow each other under one line of names.
        ("alloc", "allocation tables", allocation_names(n), len(allocation_tables(n)) * SLICE_POINTS,
         False),
    ]


def total_lines(blocks):
    return sum(1 + rows + (1 if blank else 0) for _, _, _, rows, blank in blocks)


# Every cell has a fixed width (a name 9 characters, a number 18, each with a
# blank and a comma), so the program's file for n countries has exactly
# total_bytes of its blocks; a file saved again with a carriage return on
# every line has total_lines more.  Nothing longer than the largest, of the
# most countries, is read: memory stays bounded whatever the path leads to.
NAME_CELL, NUMBER_CELL = 11, 20


def total_bytes(blocks):
    return sum(NAME_CELL * len(names) + 1 + rows * (NUMBER_CELL * len(names) + 1)
               + (1 if blank else 0) for _, _, names, rows, blank in blocks)


LARGEST_BLOCKS = [PARAMS_BLOCK] + country_blocks(MOST_COUNTRIES)
LARGEST_FILE = total_bytes(LARGEST_BLOCKS) + total_lines(LARGEST_BLOCKS)

# A number cell: fixed-point text, or the texts for values that were not
# finite or did not fit their field.
NUMBER = re.compile(r"-?[0-9]+\.[0-9]+")
NONFINITE = {"NaN": math.nan, "Infinity": math.inf, "-Infinity": -math.inf}
OVERFLOW = re.compile(r"\*+")

# ---------------------------------------------------------------------------
# Reading and checking
# ---------------------------------------------------------------------------


class LayoutError(Exception):
    """The results file is missing, truncated or not in the program's layout."""

    def __init__(self, message, path=None):
        super().__init__(message)
        self.path = path  # the file it is about, when not the results file


class Results:
    """The numbers of one results file, by block and by column name."""

    def __init__(self):
        self.countries = 0  # N of the parameters
        self.tables = []    # allocation_tables(N)
        self.params = {}    # name -> value
        self.varout = {}    # column name -> list of 400 values
        self.acc1 = {}      # radius name -> largest error
        self.acc2 = {}      # name -> (country 1, ..., country N)
        self.acc3 = {}      # name -> fraction
        self.alloc = {}     # slice key -> column name -> list of 400 values
        self.notes = []    # cells that hold no finite number
        self.record = None       # run.json of the run, when it wrote one
        self.convergence = None  # rows (step, consumption, capital, labour, extrapolated)

    @property
    def statistical_test_run(self):
        """True for a twocountry-dhm run; twocountry leaves the block zero."""
        return any(v != 0.0 for v in self.acc3.values()) or self.params["Acc3 Time"] != 0.0


def _where(block, row, tables):
    """What a data line is, for messages: the row and the block or table it is in."""
    key, title, _, rows, _ = block
    if key == "alloc":
        table = (row - 1) // SLICE_POINTS
        return "row %d of %d of the allocation table '%s'" % (
            (row - 1) % SLICE_POINTS + 1, SLICE_POINTS, tables[table][1])
    if rows == 1:
        return "the line of numbers of block '%s'" % title
    return "row %d of %d of block '%s'" % (row, rows, title)


def _shown(text, width=60):
    text = text.strip()
    return repr(text if len(text) <= width else text[:width] + "...")


def _cells(line, number):
    """The cells of a line; every cell, the last included, ends with a comma."""
    parts = line.split(",")
    if parts[-1].strip() != "":
        raise LayoutError("line %d does not end with a comma: it was cut, or it is not "
                          "a line of the results file (%s)" % (number, _shown(line)))
    return [p.strip() for p in parts[:-1]]


def _number(cell, number, column, notes):
    if NUMBER.fullmatch(cell):
        return float(cell)
    if cell in NONFINITE:
        notes.append("line %d, column %s: %s" % (number, column, cell))
        return NONFINITE[cell]
    if OVERFLOW.fullmatch(cell):
        notes.append("line %d, column %s: too large for its field" % (number, column))
        return math.nan
    raise LayoutError("line %d, column %s: %s is not a number" % (number, column, _shown(cell)))


def _state_column(name):
    """Capital K_c and technology level a_c: the state columns of the allocation tables."""
    return name.startswith("K_") or name.startswith("a_")


def _check_allocation_row(values, row, number, kss, names, tables):
    """A line missing from or added to one of the tables shifts the rows of the
    tables after it; the state columns show where: in each table all but the
    moving one stay at the steady state, capital at the run's steady-state
    capital (kss of the parameters, written in the same field), the technology
    level at 1 (log technology 0)."""
    _, title, moving = tables[(row - 1) // SLICE_POINTS]
    for name, value in zip(names, values):
        if not _state_column(name) or name == moving:
            continue
        kept = kss if name.startswith("K") else 1.0
        # Not finite: said of the whole column; kss not finite: nothing to compare.
        if math.isfinite(value) and math.isfinite(kept) and value != kept:
            raise LayoutError(
                "line %d: row %d of %d of the allocation table '%s' has %s = %s, where this "
                "slice keeps it at %s: a line is missing from or added to the allocation "
                "tables before it" % (number, (row - 1) % SLICE_POINTS + 1, SLICE_POINTS,
                                      title, name, _fmt(value), _fmt(kept)))


def open_input(path):
    """A descriptor, open for reading, of the file at path, without waiting for
    a writer that may never come: a regular file, or a stream that has data to
    read now (a FIFO with no writer has none).  OSError otherwise, with the
    reason as its strerror.  The sweep tool and the analysis figures read their
    inputs through it too."""
    fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC)
    try:
        mode = os.fstat(fd).st_mode
        if stat.S_ISDIR(mode):
            raise IsADirectoryError(errno.EISDIR, os.strerror(errno.EISDIR), path)
        if not stat.S_ISREG(mode):
            ready = select.poll()
            ready.register(fd, select.POLLIN)
            if not any(events & select.POLLIN for _, events in ready.poll(0)):
                raise OSError(errno.EAGAIN, "it is not a regular file and has nothing to read", path)
        os.set_blocking(fd, True)  # from here on a read waits for data as usual
        return fd
    except BaseException:
        os.close(fd)
        raise


def read_input(path, largest):
    """At most largest + 1 bytes of the file at path (more than largest: a
    file larger than its kind), opened by open_input."""
    fd = open_input(path)
    try:
        chunks, size = [], 0
        while size <= largest:
            chunk = os.read(fd, min(1 << 16, largest + 1 - size))
            if not chunk:
                break
            chunks.append(chunk)
            size += len(chunk)
        return b"".join(chunks)
    finally:
        os.close(fd)


def iter_blocks(blocks):
    """The blocks of a list that grows while it is gone through."""
    i = 0
    while i < len(blocks):
        yield blocks[i]
        i += 1


def _countries(value, count):
    """The number of countries of the parameter row's N cell.  Where the cell
    holds no finite number the count of the file's lines tells it, which
    differs between any two numbers of countries, so that the rest of the file
    is still checked and its faults named."""
    if not math.isfinite(value):
        fitting = [n for n in range(1, MOST_COUNTRIES + 1)
                   if total_lines([PARAMS_BLOCK] + country_blocks(n)) == count]
        if not fitting:
            raise LayoutError("line 2, column N: %s, and the file's %d lines are those of no "
                              "number of countries" % (_fmt(value), count))
        return fitting[0]
    if not (value == int(value) and 1 <= value <= MOST_COUNTRIES):
        raise LayoutError("line 2, column N: %s is not a number of countries the program solves "
                          "for (1 to %d)" % (_fmt(value), MOST_COUNTRIES))
    return int(value)


def parse_results(path):
    """Reads and checks a results file; raises LayoutError naming what is wrong."""
    try:
        raw = read_input(path, LARGEST_FILE)
    except FileNotFoundError:
        raise LayoutError("not found (the program writes it at the end of a complete run)")
    except OSError as e:
        raise LayoutError("cannot be read: %s" % (e.strerror or e))
    if len(raw) > LARGEST_FILE:
        raise LayoutError("is larger than any results file of the program (%d bytes, for %d "
                          "countries); it is not one" % (total_bytes(LARGEST_BLOCKS),
                                                        MOST_COUNTRIES))
    try:
        text = raw.decode("ascii")
    except UnicodeDecodeError as e:
        raise LayoutError("is not a text file of the program (byte %d is not ASCII)" % e.start)
    if text == "":
        raise LayoutError("is empty (truncated: expected the lines of a results file)")
    lines = text.split("\n")
    complete = text.endswith("\n")
    if complete:
        lines.pop()
    count = len(lines)

    res = Results()
    at = 0  # index of the next line
    # The parameters say the number of countries, and with it the other blocks.
    blocks = [PARAMS_BLOCK]

    def of_total():
        """" of" the file's number of lines, once the parameters gave it."""
        return " of %d" % total_lines(blocks) if len(blocks) > 1 else ""

    def take(what):
        nonlocal at
        number = at + 1
        if at >= count:
            raise LayoutError("truncated: the file ends after line %d%s, where %s should "
                              "follow (a cut file, or a line missing)" % (count, of_total(), what))
        if at == count - 1 and not complete:
            raise LayoutError("truncated: the file ends inside line %d%s (%s), without a "
                              "line break" % (number, of_total(), what))
        at += 1
        return number, lines[number - 1]

    for block in iter_blocks(blocks):
        key, title, names, rows, blank = block
        number, line = take("the line of names of block '%s'" % title)
        found = _cells(line, number) if line.rstrip().endswith(",") else None
        if found != names:
            if found is not None and found and all(NUMBER.fullmatch(c) for c in found):
                seen = "a line of %d numbers" % len(found)
            elif line.strip() == "":
                seen = "an empty line"
            else:
                seen = _shown(line)
            raise LayoutError("line %d: expected the names of block '%s' (%s), found %s%s" % (
                number, title, ", ".join(names[:3]) + ", ...", seen,
                "; this is not the program's results file" if number == 1 else ""))
        table = []
        for row in range(1, rows + 1):
            where = _where(block, row, res.tables)
            number, line = take(where)
            if line.strip() == "":
                raise LayoutError("line %d: %s is an empty line; the block has only %d of its "
                                  "%d rows" % (number, where, row - 1, rows))
            cells = _cells(line, number)
            if len(cells) != len(names):
                if cells and not any(NUMBER.fullmatch(c) for c in cells):
                    raise LayoutError("line %d: %s is a line of names; the block has only %d "
                                      "of its %d rows" % (number, where, row - 1, rows))
                raise LayoutError("line %d: %s has %d cells, expected %d" % (
                    number, where, len(cells), len(names)))
            values = [_number(c, number, names[k], res.notes) for k, c in enumerate(cells)]
            if key == "alloc":
                _check_allocation_row(values, row, number, res.params["kss"], names, res.tables)
            table.append(values)
        if blank:
            number, line = take("the empty line after block '%s'" % title)
            if line.strip() != "":
                raise LayoutError("line %d: expected the empty line that ends block '%s' after "
                                  "its %d rows, found %s; the block has a row too many or the "
                                  "file is of another layout" % (number, title, rows,
                                                                 _shown(line)))
        columns = {name: [r[k] for r in table] for k, name in enumerate(names)}
        if key == "params":
            res.params = {n: v[0] for n, v in columns.items()}
            res.countries = _countries(res.params["N"], count)
            res.tables = allocation_tables(res.countries)
            blocks += country_blocks(res.countries)
        elif key == "varout":
            res.varout = columns
        elif key == "acc1":
            res.acc1 = {n: v[0] for n, v in columns.items()}
        elif key == "acc2":
            res.acc2 = {n: tuple(v) for n, v in columns.items()}
        elif key == "acc3":
            res.acc3 = {n: v[0] for n, v in columns.items()}
        else:
            for t, (slice_key, _, _) in enumerate(res.tables):
                part = slice(t * SLICE_POINTS, (t + 1) * SLICE_POINTS)
                res.alloc[slice_key] = {n: v[part] for n, v in columns.items()}
    if at < count:
        raise LayoutError("line %d: unexpected content after the last allocation table, which "
                          "ends the results file at line %d (%s)" % (at + 1, total_lines(blocks),
                                                                    _shown(lines[at])))
    _check_curves(res)
    return res


def _position_column(kind, name):
    """The columns that place the points of the curves: the slice positions."""
    if kind == "varout":
        return name.startswith("Knorm") or name == "Znorm"
    return _state_column(name)


def _check_curves(res):
    """Every curve needs all its positions and at least one value to draw; a value
    that is not finite elsewhere is drawn as a gap."""
    tables = [("varout", "block 'decision rules, first slice set'", res.varout)]
    tables += [("alloc", "the allocation table '%s'" % title, res.alloc[key])
               for key, title, _ in res.tables]
    for kind, title, columns in tables:
        for name, values in columns.items():
            finite = sum(1 for v in values if math.isfinite(v))
            if _position_column(kind, name) and finite < len(values):
                raise LayoutError("column %s of %s holds values that are not finite numbers "
                                  "(%d of %d); the column places the points of its figures" % (
                                      name, title, len(values) - finite, len(values)))
            if finite == 0:
                raise LayoutError("column %s of %s holds no finite number: there is nothing "
                                  "to draw" % (name, title))


# ---------------------------------------------------------------------------
# Drawing
# ---------------------------------------------------------------------------

# The decision figures and the allocation figures: 1500 x 1125 pixels; the
# summary figure of the accuracy checks: 1800 x 1425 pixels.
DPI = 150
PANEL_SIZE = (10.0, 7.5)
# A single country's decision figures have one row of two panels: 1500 x 675.
ONE_ROW_SIZE = (10.0, 4.5)
SUMMARY_SIZE = (12.0, 9.5)

# One colour per country and line styles in turn, so that curves that lie on
# each other (identical countries) still show each.
COUNTRY_COLORS = ["#1f4e9c", "#d9541e", "#2a7d2e", "#6a3d9a", "#b8860b", "#17becf", "#8c564b",
                  "#e377c2", "#555555", "#000000"]
COUNTRY_LINES = ["-", "--", "-.", (0, (1, 1.5))]


def country_style(c):
    """The colour, line and label of country c in every figure."""
    return dict(color=COUNTRY_COLORS[c - 1], linestyle=COUNTRY_LINES[(c - 1) % len(COUNTRY_LINES)],
                label="country %d" % c)


def countries_text(n):
    """The countries of a run, as titles name them."""
    return {1: "the country", 2: "both countries"}.get(n, "all %d countries" % n)

# The labels below hold %(kss)s and %(lss)s where they state steady-state
# capital and labour: the values of the run's results file (_steady_state).
CAPITAL_AXIS = "capital $k$ (steady state $k_{ss}=%(kss)s$)"
LOGTECH_AXIS = "log technology $z$ (steady state $z=0$)"
# Consumption, capital and investment are in units of the good; the figures
# say so in their titles, with the run's steady-state capital.
CONSUMPTION_AXIS = "consumption $c$"
LABOUR_AXIS = "labour $l$ (steady state $l_{ss}=%(lss)s$)"
UNITS = "in units of the good, $k_{ss}=%(kss)s$"

DECISIONS = [
    # figure name, column letter, title, quantity, its unit
    ("fig_decision_capital.png", "K", "Next-period capital $k'$",
     "next-period capital $k'$ ($k_{ss}=%(kss)s$)",
     "$k'$ in units of the good, in which steady-state capital is %(kss)s"),
    ("fig_decision_consumption.png", "C", "Consumption $c$", CONSUMPTION_AXIS,
     "$c$ in units of the good, in which steady-state capital is %(kss)s"),
    ("fig_decision_labour.png", "L", "Labour $l$", LABOUR_AXIS,
     "$l$, steady-state labour $l_{ss}=%(lss)s$"),
]

def _sub(letter, c):
    """A symbol with country c as its index, in mathtext."""
    return "%s_%d" % (letter, c) if c < 10 else "%s_{%d}" % (letter, c)


def _kept_at(letter, countries, value):
    """The states of the countries held at one value, "$k_1=k_3=1$"; more than
    three by the first and the last."""
    symbols = [_sub(letter, c) for c in countries]
    if len(symbols) > 3:
        symbols = [symbols[0], r"\dots", symbols[-1]]
    return "$%s=%s$" % ("=".join(symbols), value)


def allocation_texts(key, n):
    """The axis label and the title of the allocation figure of a slice: what
    moves and where the other states stay."""
    technology, moving = key[0] == "z", int(key[1:])
    others = [c for c in range(1, n + 1) if c != moving]
    kept_capital = range(1, n + 1) if technology else others
    kept_technology = others if technology else range(1, n + 1)
    kept = [_kept_at("k", kept_capital, "%(kss)s")] if kept_capital else []
    kept += [_kept_at("z", kept_technology, "0")] if kept_technology else []
    if technology:
        xlabel = "technology level of country %d, $%s=e^{%s}$ (steady state $%s=1$)" % (
            moving, _sub("a", moving), _sub("z", moving), _sub("a", moving))
        title = "technology of country %d moves (%s)" % (moving, ", ".join(kept))
    else:
        xlabel = "capital of country %d, $%s$ (steady state $k_{ss}=%%(kss)s$)" % (moving, _sub("k", moving))
        title = "capital of country %d moves (%s)" % (moving, ", ".join(kept))
    return xlabel, title


def _steady_state(res):
    """Steady-state capital and labour of the run, as the labels show them."""
    return {"kss": _fmt(res.params["kss"]), "lss": _fmt(res.params["lss"])}


def kept_capital_share(res):
    """The share of capital kept in the investment column, i = k' - share * k,
    as the run's allocation tables hold it: the median over their rows of
    (k' - i) / k (the cells are rounded to 12 decimals, so it is shown to 6
    digits).  Not a number when no row has it."""
    shares = []
    for key, _, _ in res.tables:
        t = res.alloc[key]
        for c in range(1, res.countries + 1):
            for k, k_next, i in zip(t["K_%d" % c], t["K'_%d" % c], t["I_%d" % c]):
                share = (k_next - i) / k if k != 0 else math.nan
                if math.isfinite(share):
                    shares.append(share)
    if not shares:
        return math.nan
    shares.sort()
    middle = len(shares) // 2
    return shares[middle] if len(shares) % 2 else 0.5 * (shares[middle - 1] + shares[middle])

def param_table(n):
    """The parameters as a table: (symbols, meaning, cells of the results file,
    keys of the run record).  With a record the values come from its keys where
    a row has them; a row with no cells is shown only from a record.  The
    results file holds the first and the last country's values (one country:
    the same cell twice)."""
    ends = [1, n] if n > 1 else [1]

    def per_country(symbol, meaning, cell, key):
        return (", ".join("$\\%s$" % _sub(symbol, c) for c in ends), meaning,
                [cell + suffix for suffix in ("_m", "_M")[:len(ends)]],
                ["country%d.%s" % (c, key) for c in ends])

    last = (r"$k_{%d,\min}$, $k_{%d,\max}$" % (n, n), "capital box of the grid, country %d" % n,
            ["kminN", "kmaxN"], [])
    return [
        (r"$\beta$", "discount factor", [], ["discount_factor"]),
        (r"$\rho$", "persistence of log technology", ["rho"], ["technology_persistence"]),
        (r"$\sigma$", "std. dev. of each shock to log technology", ["sigma"], ["shock_standard_deviation"]),
        (r"$\kappa$", "capital adjustment-cost parameter", ["phi"], ["adjustment_cost"]),
        per_country("gamma", "intertemporal elasticity of substitution", "gamma",
                    "intertemporal_elasticity"),
        per_country("mu", r"production exponent; K-L elasticity $1/(1-\mu)$", "mu",
                    "production_exponent"),
        per_country("chi", "consumption-leisure elasticity of subst.", "chi",
                    "consumption_leisure_elasticity"),
        (r"$N$", "number of countries", ["N"], []),
        (r"$k_{ss}$, $l_{ss}$", "steady-state capital, labour", ["kss", "lss"], []),
        (r"$k_{1,\min}$, $k_{1,\max}$", "capital box of the grid, country 1", ["kmin1", "kmax1"], []),
    ] + ([last] if n > 1 else []) + [
        (r"$z_{\max}$", r"log technology box of the grid, $|z| \leq z_{\max}$", [], ["box.log_technology_bound"]),
    ]
TIME_TEXT = [("Sol Time", "solution (time iteration)"),
             ("Acc1 Time", "accuracy check 1"),
             ("Acc2 Time", "accuracy check 2"),
             ("Acc3 Time", "statistical test")]

ERROR_KINDS = [("EE", "Euler\nequation"), ("C", "risk sharing\n(consumption)"),
               ("BC", "resource\nconstraint"), ("L", "labour\n(intratemporal)")]

# An error written as 0.000000000000 is below half a unit of the 12th decimal.
ZERO_BOUND = 5e-13


def _log10(value):
    return math.log10(value) if value > 0 and math.isfinite(value) else math.nan


def _mark_steady_state(ax, x):
    ax.axvline(x, color="0.55", linewidth=0.8, linestyle=":", zorder=0)


def _decision_figure(plt, res, letter, title, quantity, unit):
    v = res.varout
    z = v["Znorm"]  # both technology slices run over the same line of z
    steady = _steady_state(res)
    kss = res.params["kss"]
    quantity, unit, capital_axis = quantity % steady, unit % steady, CAPITAL_AXIS % steady
    n = res.countries
    marks = {c: country_mark(c, n) for c in range(1, slice_countries(n) + 1)}
    capital = {c: v["Knorm" + mark] for c, mark in marks.items()}
    if n == 1:
        fig, axes = plt.subplots(1, 2, figsize=ONE_ROW_SIZE, dpi=DPI, constrained_layout=True)
        panels = [
            (axes[0], "ownK", "(a) capital moves", capital_axis, capital, kss),
            (axes[1], "ownZ", "(b) technology moves", LOGTECH_AXIS, {1: z}, 0.0),
        ]
    else:
        fig, axes = plt.subplots(2, 2, figsize=PANEL_SIZE, dpi=DPI, constrained_layout=True)
        panels = [
            (axes[0, 0], "ownK", "(a) own capital moves", "own " + capital_axis, capital, kss),
            (axes[0, 1], "othK", "(b) other country's capital moves",
             "other country's " + capital_axis, {1: capital[2], 2: capital[1]}, kss),
            (axes[1, 0], "ownZ", "(c) own technology moves", "own " + LOGTECH_AXIS,
             {1: z, 2: z}, 0.0),
            (axes[1, 1], "othZ", "(d) other country's technology moves",
             "other country's " + LOGTECH_AXIS, {1: z, 2: z}, 0.0),
        ]
    for ax, slice_name, panel_title, xlabel, xs, centre in panels:
        for c, mark in marks.items():
            column = "%s(%s)%s" % (letter, slice_name, mark)
            ax.plot(xs[c], v[column], linewidth=1.6, **country_style(c))
        if letter == "K" and slice_name == "ownK":
            lo, hi = min(v["Knorm1"]), max(v["Knorm1"])
            ax.plot([lo, hi], [lo, hi], color="0.4", linewidth=0.9, linestyle="-.",
                    label="$k'=k$")
        _mark_steady_state(ax, centre)
        ax.set_title(panel_title, fontsize=11)
        ax.set_xlabel(xlabel)
        ax.set_ylabel(quantity)
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=9, loc="best")
    slice_text = countries_text(n) if n <= 2 else "countries 1 and 2"
    fig.suptitle("%s of %s along slices through the steady state\n"
                 "(one state variable moves across the grid box, the others stay at the "
                 "steady state)\n%s; dotted: steady state" % (title, slice_text, unit), fontsize=12)
    return fig


def _allocation_figure(plt, res, key):
    t = res.alloc[key]
    steady = _steady_state(res)
    n = res.countries
    moving = next(column for table, _, column in res.tables if table == key)
    xlabel, title = (text % steady for text in allocation_texts(key, n))
    x = t[moving]
    share = kept_capital_share(res)
    investment = ("(d) investment $i = k' - %.6g\\,k$" % share if math.isfinite(share)
                  else "(d) investment $i$")
    fig, axes = plt.subplots(2, 2, figsize=PANEL_SIZE, dpi=DPI, constrained_layout=True)
    panels = [
        (axes[0, 0], "C", "(a) consumption", CONSUMPTION_AXIS),
        (axes[0, 1], "L", "(b) labour", LABOUR_AXIS % steady),
        (axes[1, 0], "K'", "(c) next-period capital", "next-period capital $k'$ ($k_{ss}=%(kss)s$)" % steady),
        (axes[1, 1], "I", investment, "investment $i$"),
    ]
    if key.startswith("z"):
        # The technology levels of these slices run over the capital line, beyond
        # the box of log technology on which the rules were solved; outside it
        # the polynomials are extrapolated.  The box comes from the line of z of
        # the first slice set: from zmin in 400 equal steps to one step short
        # of zmax.
        z = res.varout["Znorm"]
        zmin = z[0]
        zmax = z[0] + (z[-1] - z[0]) * SLICE_POINTS / (SLICE_POINTS - 1)
        box = (math.exp(zmin), math.exp(zmax))
    else:
        box = None
    finite = [v for v in x if math.isfinite(v)]
    lo, hi = min(finite), max(finite)
    for ax, letter, panel_title, ylabel in panels:
        for c in range(1, n + 1):
            ax.plot(x, t["%s_%d" % (letter, c)], linewidth=1.6, **country_style(c))
        if box is not None:
            label = "extrapolated"
            for start, stop in ((lo, box[0]), (box[1], hi)):
                if start < stop:
                    ax.axvspan(start, stop, color="0.85", zorder=0, label=label)
                    label = None
            ax.set_xlim(lo, hi)
        _mark_steady_state(ax, 1.0 if box is not None else res.params["kss"])
        ax.set_title(panel_title, fontsize=11)
        ax.set_xlabel(xlabel)
        ax.set_ylabel(ylabel)
        ax.grid(True, alpha=0.3)
        ax.legend(fontsize=9, loc="best", ncol=1 if n <= 5 else 2)
    note = "$c$, $k'$ and $i$ %s; dotted: steady state" % (UNITS % steady)
    if box is not None:
        note += ("\ngrey: outside the solution box $|z|\\leq%.2f$, values extrapolated"
                 % (-math.log(box[0])))
    fig.suptitle("Allocation of %s when the %s\n%s" % (countries_text(n), title, note), fontsize=12)
    return fig


def _summary_figure(plt, res):
    fig = plt.figure(figsize=SUMMARY_SIZE, dpi=DPI, constrained_layout=True)
    grid = fig.add_gridspec(2, 2, height_ratios=[1.0, 1.2], width_ratios=[1.0, 1.15])
    ax1 = fig.add_subplot(grid[0, 0])
    ax2 = fig.add_subplot(grid[0, 1])
    ax3 = fig.add_subplot(grid[1, 0])
    ax4 = fig.add_subplot(grid[1, 1])
    n = res.countries
    countries = range(1, n + 1)

    # (a) Check 1: spheres around the steady state.
    radii = [float("0" + n[2:]) for n in ACC1NAMES]
    errs = [_log10(res.acc1[n]) for n in ACC1NAMES]
    curve, = ax1.plot(radii, errs, marker="o", color="black", linewidth=1.4)
    ax1.set_xlim(-0.02, radii[-1] + 0.02)
    ax1.set_xlabel("radius $r$ of the sphere around the steady state\n"
                   "(distance in capital and technology levels)")
    ax1.set_ylabel("$\\log_{10}$ largest error (relative)")
    ax1.set_title("(a) Check 1: largest error over 100 points per sphere\n"
                  "(all error kinds, %s)" % countries_text(n), fontsize=11)
    ax1.grid(True, alpha=0.3)
    _pad_limits(ax1, errs)

    # (b) Check 2: a simulated path of 1000 periods.
    centres = list(range(len(ERROR_KINDS)))
    # The countries side by side around each kind, 0.3 apart while they fit.
    spacing = min(0.3, 0.7 / (n - 1)) if n > 1 else 0.0
    offsets = {c: spacing * (c - (n + 1) / 2) for c in countries}
    shown = []
    for c in countries:
        style = country_style(c)
        for stat, marker, fill in (("Max", "o", True), ("Avg", "s", False)):
            xs, ys = [], []
            for i, (kind, _) in enumerate(ERROR_KINDS):
                value = res.acc2["%s%serr" % (stat, kind)][c - 1]
                if math.isfinite(value) and value < ZERO_BOUND:
                    continue  # written as zero: no logarithm, said below
                xs.append(centres[i] + offsets[c])
                ys.append(_log10(value))
            shown += ys
            ax2.plot(xs, ys, linestyle="none", marker=marker, markersize=8,
                     markerfacecolor=style["color"] if fill else "white",
                     markeredgecolor=style["color"], markeredgewidth=1.5,
                     label="%s, %s" % (style["label"], "maximum" if stat == "Max" else "mean"))
    # Errors written as zero, said at the foot of their kind: once for all
    # countries when they are the same, otherwise one above the other.
    levels = 1
    for i, (kind, _) in enumerate(ERROR_KINDS):
        zeros = {c: [stat for stat in ("Max", "Avg")
                     if 0 <= res.acc2["%s%serr" % (stat, kind)][c - 1] < ZERO_BOUND] for c in countries}
        said = lambda z: " and ".join("max" if stat == "Max" else "mean" for stat in z)
        if n > 1 and zeros[1] and all(zeros[c] == zeros[1] for c in countries):
            notes = [(countries_text(n), zeros[1], "black")]
        else:
            notes = [(country_style(c)["label"], zeros[c], country_style(c)["color"])
                     for c in countries if zeros[c]]
        for level, (who, z, color) in enumerate(notes):
            ax2.annotate("%s:\n%s 0\nin the file" % (who, said(z)), (centres[i], 0.03 + 0.11 * level),
                         xycoords=("data", "axes fraction"), ha="center", va="bottom",
                         fontsize=7.5, color=color)
        levels = max(levels, len(notes))
    ax2.set_xticks(centres)
    ax2.set_xticklabels([label for _, label in ERROR_KINDS], fontsize=9)
    ax2.set_xlim(-0.5, len(ERROR_KINDS) - 0.5)
    ax2.set_ylabel("$\\log_{10}$ error (relative)")
    ax2.set_title("(b) Check 2: errors along a simulated path of 1000 periods\n"
                  "(the resource constraint is one world value, shown for %s)"
                  % ("both" if n == 2 else "each country"), fontsize=11)
    ax2.grid(True, axis="y", alpha=0.3)
    ax2.legend(fontsize=8, loc="upper left", ncol=2 if n <= 3 else 4)
    _pad_limits(ax2, shown, below=1.0 * levels, above=1.0)

    # (c) The statistical test of the Euler-equation errors.
    if res.statistical_test_run:
        labels = ["below the 5% quantile", "below the median", "above the 95% quantile"]
        nominal = [0.05, 0.5, 0.05]
        values = [res.acc3[n] for n in ACC3NAMES]
        # Two standard errors of a share of 200 samples at the nominal rate.
        band = [2.0 * math.sqrt(p * (1.0 - p) / 200.0) for p in nominal]
        xs = range(3)
        ax3.bar([x - 0.18 for x in xs], values, width=0.36, color="#1f4e9c",
                label="share of the 200 samples")
        ax3.bar([x + 0.18 for x in xs], nominal, width=0.36, color="white",
                edgecolor="black", hatch="//", yerr=band, capsize=5,
                label="exact solution, $\\pm 2$ s.e. for 200 samples")
        for x, v in zip(xs, values):
            if not math.isfinite(v):
                continue
            ax3.annotate("%.3f" % v, (x - 0.18, v), textcoords="offset points",
                         xytext=(0, 3), ha="center", fontsize=9)
        ax3.set_xticks(list(xs))
        ax3.set_xticklabels(labels, fontsize=9)
        ax3.set_ylabel("share of samples")
        ax3.set_ylim(0, 1)
        ax3.legend(fontsize=9, loc="upper right")
        ax3.set_title("(c) Statistical test of the Euler errors: where the statistic of\n"
                      "each simulated sample lies in the $\\chi^2(%d)$ distribution"
                      % statistical_test_moments(n), fontsize=11)
        ax3.grid(True, axis="y", alpha=0.3)
    else:
        ax3.set_axis_off()
        ax3.set_title("(c) Statistical test of the Euler errors", fontsize=11)
        ax3.text(0.5, 0.55, "The statistical test was not run.\n\ntwocountry leaves its "
                 "block in the results file zero;\ntwocountry-dhm runs the test.",
                 ha="center", va="center", fontsize=11, transform=ax3.transAxes)

    # (d) Parameters, CPU times and the ranges of the simulated path.
    ax4.set_axis_off()
    ax4.set_title("(d) Parameters, CPU times and the path of check 2", fontsize=11)
    rows, headings = _parameter_rows(res), []
    headings.append(len(rows))
    rows += _time_rows(res)
    headings.append(len(rows))
    rows += _path_rows(res)
    table = ax4.table(cellText=rows, colLabels=["", "parameter", "value"], bbox=[0, 0, 1, 1],
                      cellLoc="left", colLoc="left", colWidths=[0.15, 0.47, 0.38],
                      edges="horizontal")
    table.auto_set_font_size(False)
    table.set_fontsize(8)
    for r in headings:
        for col in range(3):
            table[(r + 1, col)].get_text().set_fontweight("bold")

    fig.suptitle(accuracy_title(res), fontsize=13)
    # The values of check 1 last: their places depend on the whole layout.
    _label_points(fig, ax1, radii, errs, curve.get_markersize() / 2 * fig.dpi / 72)
    return fig


def statistical_test_moments(n):
    """The degrees of freedom of the statistical test: each country's Euler
    error times each instrument, the monomials of degree at most 2 in the 2n
    states for up to three countries, the constant and the states beyond."""
    states = 2 * n
    instruments = (states + 1) * (states + 2) // 2 if n <= 3 else states + 1
    return n * instruments


# Up to this many countries the ranges of check 2's path are shown for each;
# more do not fit the table's value column.
PATH_COUNTRIES_SHOWN = 2


def _path_rows(res):
    """A heading and the ranges of check 2's path: of each country, or for many
    countries the widest over them."""
    a2, n = res.acc2, res.countries
    each = n <= PATH_COUNTRIES_SHOWN
    rows = [["", "check 2 path, 1000 periods",
             "; ".join("country %d" % c for c in range(1, n + 1)) if each else
             "widest of the %d countries" % n]]
    for label, low, high in (("capital, [lowest, highest]", "mincap", "maxcap"),
                             ("labour, [lowest, highest]", "minlab", "maxlab"),
                             ("log technology, [lowest, highest]", "minz", "maxz")):
        ranges = list(zip(a2[low], a2[high])) if each else [(min(a2[low]), max(a2[high]))]
        rows.append(["", label, ";  ".join("[%.3f, %.3f]" % r for r in ranges)])
    lowest = a2["mincons"] if each else [min(a2["mincons"])]
    rows.append(["", "consumption, lowest", ";  ".join("%.4f" % v for v in lowest)])
    return rows


def accuracy_title(res):
    """The title of the accuracy figure: the program, and the mode of the time
    iteration with the record, which says it."""
    kind = "twocountry-dhm" if res.statistical_test_run else "twocountry"
    if res.record is not None:
        about = "%s run, %s mode; parameters and times from its run.json" % (kind, iteration_mode(res))
    else:
        about = "%s run; no run.json: mode not recorded" % kind
    return "Accuracy of the solution and the run's parameters\n(%s)" % about


def _parameter_rows(res):
    """Rows (symbols, meaning, values) of the parameters: from the run record
    where there is one, otherwise from the results file."""
    rows = []
    given = res.record["parameters"]["given"] if res.record is not None else {}
    for symbols, meaning, cells, keys in param_table(res.countries):
        # A record of another layout of the countries' keys: the results file's cells.
        if keys and all(k in given for k in keys):
            rows.append([symbols, meaning, ", ".join(_fmt(given[k]) for k in keys)])
        elif cells:
            rows.append([symbols, meaning, ", ".join(_fmt(res.params[n]) for n in cells)])
    if res.record is not None:
        rows.append([r"$A$", "technology level", _fmt(res.record["parameters"]["derived"]["technology_level"])])
    # The time iteration's own setting: the extrapolation factor the results
    # file holds belongs to the default mode; a precise run stops on its tolerance.
    if iteration_mode(res) == "precise":
        rows.append([r"$\varepsilon$", "fixed-point tolerance (precise mode)",
                     _fmt(res.record["iteration"]["fixed_point_tolerance"])])
    else:
        rows.append([r"$\omega$", "extrapolation factor of the time iteration", _fmt(res.params["Accel"])])
    return rows


def _time_rows(res):
    """A heading and one row per timed stage: CPU (and, from the record, wall) seconds."""
    if res.record is None:
        rows = [["", "CPU seconds", ""]]
        for name, what in TIME_TEXT:
            ran = name != "Acc3 Time" or res.statistical_test_run
            rows.append(["", what, "%.2f" % res.params[name] if ran else "not run"])
        return rows
    rows = [["", "seconds per stage", "CPU; wall"]]
    for stage in res.record["stages"]:
        if stage["stage"] in ("solution", "accuracy check 1", "accuracy check 2", "statistical test"):
            rows.append(["", stage["stage"], "%.2f; %.2f" % (stage["cpu_seconds"], stage["wall_seconds"])])
    rows.append(["", "whole run (%d thread%s)" % (res.record.get("threads", 1),
                                                   "" if res.record.get("threads", 1) == 1 else "s"),
                 "%.2f; %.2f" % (res.record["cpu_seconds"], res.record["wall_seconds"])])
    return rows


def _fmt(value):
    if not math.isfinite(value):
        return str(value)
    if value == round(value) and abs(value) < 1e6:
        return "%g" % value
    return "%.6g" % value


# Where the value of a point may stand: above, below, left or right of it.
LABEL_PLACES = [dict(xytext=(0, 7), ha="center", va="bottom"),
                dict(xytext=(0, -8), ha="center", va="top"),
                dict(xytext=(-7, 0), ha="right", va="center"),
                dict(xytext=(7, 0), ha="left", va="center")]


def _label_points(fig, ax, xs, ys, marker_pixels):
    """Writes each point's value beside it, in the first place where it crosses
    neither the curve through the points nor another point or value (the first
    place when none is free).  Needs the layout done, so draws the figure once."""
    from matplotlib.path import Path
    fig.canvas.draw()
    renderer = fig.canvas.get_renderer()
    shown = [(x, y) for x, y in zip(xs, ys) if math.isfinite(y)]
    pixels = ax.transData.transform(shown)
    curve = Path(pixels)
    taken = []
    for x, y in shown:
        for place in LABEL_PLACES:
            label = ax.annotate("%.2f" % y, (x, y), textcoords="offset points", fontsize=8, **place)
            box = label.get_window_extent(renderer)
            near = box.padded(marker_pixels)
            free = (not curve.intersects_bbox(box, filled=False)
                    and not any(near.contains(*p) for p in pixels)
                    and not any(box.overlaps(t) for t in taken))
            if free:
                break
            label.remove()
        else:
            label = ax.annotate("%.2f" % y, (x, y), textcoords="offset points", fontsize=8,
                                **LABEL_PLACES[0])
            box = label.get_window_extent(renderer)
        taken.append(box)


def _pad_limits(ax, values, below=0.5, above=0.5):
    finite = [v for v in values if math.isfinite(v)]
    if finite:
        ax.set_ylim(min(finite) - below, max(finite) + above)


def allocation_figure_names(n):
    return ["fig_allocation_%s.png" % key for key, _, _ in allocation_tables(n)]


def figure_names():
    """Every figure the tool draws for any number of countries."""
    return ([decision[0] for decision in DECISIONS] + allocation_figure_names(MOST_COUNTRIES)
            + ["fig_accuracy.png", "fig_convergence.png"])


# The run record and the convergence file are far smaller than this (3000
# steps of some 90 bytes at most); nothing longer is read.
LARGEST_BESIDE = 1 << 20


def _read_beside(path):
    """The text of run.json or convergence.csv; None when the run wrote none."""
    if not os.path.lexists(path):
        return None
    if not os.path.isfile(path):
        raise LayoutError("is not a regular file", path)
    try:
        raw = read_input(path, LARGEST_BESIDE)
    except OSError as e:
        raise LayoutError("cannot be read: %s" % (e.strerror or e), path)
    if len(raw) > LARGEST_BESIDE:
        raise LayoutError("is larger than the program writes it", path)
    try:
        return raw.decode("utf-8")
    except UnicodeDecodeError as e:
        raise LayoutError("is not a text file of the program (byte %d)" % e.start, path)


def _is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def parse_record(path):
    """run.json as a dictionary, None when the run wrote none.  The iteration's
    entries the figures use are checked: for a precise run the tolerance, one
    contraction estimate per step from step 2 on and the certified distance
    (null where the program's value was not finite)."""
    import json
    text = _read_beside(path)
    if text is None:
        return None
    try:
        record = json.loads(text)
        for key in ("parameters", "stages", "box", "iteration"):
            record[key]
        record["parameters"]["given"]["discount_factor"]
        iteration = record["iteration"]
        steps, converged = iteration["steps"], iteration["converged"]
        mode = iteration.get("mode", "default")  # records from before the precise mode
        if not isinstance(steps, int) or isinstance(steps, bool) or steps < 0 \
                or not isinstance(converged, bool) or mode not in ("default", "precise"):
            raise LayoutError("not a run record of this program: its iteration's steps, "
                              "convergence or mode are not the program's", path)
        if mode == "precise":
            tolerance = iteration["fixed_point_tolerance"]
            estimates = iteration["contraction_estimates"]
            distance = iteration["certified_distance"]
            noise = iteration.get("noise_level", 0.0)
            if not _is_number(tolerance) or not tolerance > 0 or not isinstance(estimates, list) \
                    or not _is_number(noise) or not noise >= 0 \
                    or len(estimates) != max(steps - 1, 0) \
                    or not all(e is None or _is_number(e) for e in estimates) \
                    or not (distance is None or _is_number(distance)):
                raise LayoutError("not a run record of this program: the precise run's tolerance, "
                                  "noise level, contraction estimates (one per step from step 2) or "
                                  "certified distance are not the program's", path)
    except ValueError as e:
        raise LayoutError("not a run record: %s" % e, path)
    except (KeyError, TypeError) as e:
        raise LayoutError("not a run record of this program: no %s" % e, path)
    return record


def iteration_mode(res):
    """The mode of the run's time iteration, "default" or "precise", from its
    record; None when the directory holds no run.json."""
    if res.record is None:
        return None
    return res.record["iteration"].get("mode", "default")


def _finite_or_infinite(value):
    """A number of the record; null stands for a value that was not finite."""
    return math.inf if value is None else float(value)


def parse_convergence(path):
    """The lines of convergence.csv as tuples, None when the run wrote none."""
    text = _read_beside(path)
    if text is None:
        return None
    lines = text.split("\n")
    if lines[-1] != "":
        raise LayoutError("truncated: the file ends inside line %d" % len(lines), path)
    lines.pop()
    if lines[0] != CONVERGENCE_HEADER:
        raise LayoutError("line 1: expected %r" % CONVERGENCE_HEADER, path)
    rows = []
    for number, line in enumerate(lines[1:], start=2):
        cells = line.split(",")
        try:
            step, extrapolated = int(cells[0]), int(cells[4])
            changes = [float(c) for c in cells[1:4]]
            if len(cells) != 5 or step != number - 1 or extrapolated not in (0, 1):
                raise ValueError
        except (ValueError, IndexError):
            raise LayoutError("line %d: not a step's line (%s)" % (number, _shown(line)), path)
        rows.append((step, *changes, extrapolated == 1))
    if not rows:
        raise LayoutError("no steps", path)
    return rows


def check_steps(res, path):
    """The record and the convergence file (at path) beside it must be of one run."""
    if res.record is not None and res.convergence is not None \
            and res.record["iteration"]["steps"] != len(res.convergence):
        raise LayoutError("has %d steps, the run.json beside it %d: they are not of one run" % (
            len(res.convergence), res.record["iteration"]["steps"]), path)


def certified_distances(res):
    """The certified distance to the fixed point of every step of a precise run
    from step 2 on, as (step, distance), computed as the program computes it:
    (rho change + noise) / (1 - rho), change the largest of the step's three
    changes, rho the step's contraction estimate and noise the record's noise
    level (0 in records from before it was kept); infinite when rho is not
    below 1 (or was not finite)."""
    iteration = res.record["iteration"]
    noise = iteration.get("noise_level", 0.0)
    distances = []
    for row, rho in zip(res.convergence[1:], iteration["contraction_estimates"]):
        change = max(row[1:4])  # the first of the largest, as the program takes it
        if rho is not None and rho < 1.0:
            distance = (rho * change + noise) / (1.0 - rho)
        else:
            distance = math.inf
        distances.append((row[0], distance))
    return distances


def convergence_title(res):
    """The title of the convergence figure: the mode, the steps and whether the
    iteration converged, by the record where there is one (a precise run stops
    on its certified distance, and a default run whose solves all failed is not
    converged however small its changes); without a record by the default
    mode's threshold."""
    steps = res.convergence[-1][0]
    mode = iteration_mode(res)
    if mode is None:
        converged = all(v < STOP_THRESHOLD for v in res.convergence[-1][1:4])
        return "Convergence of the time iteration: %d steps, %s" % (
            steps, "converged" if converged else "not converged")
    iteration = res.record["iteration"]
    title = "Convergence of the time iteration (%s mode): %d steps, %s" % (
        mode, steps, "converged" if iteration["converged"] else "not converged")
    if mode == "precise":
        distance = _finite_or_infinite(iteration["certified_distance"])
        tolerance = iteration["fixed_point_tolerance"]
        title += "\ncertified distance to the fixed point %s, %s the tolerance %s" % (
            "%.3g" % distance if distance < math.inf else "infinite",
            "below" if distance < tolerance else "not below", _fmt(tolerance))
    return title


def _convergence_figure(plt, res):
    fig, ax = plt.subplots(figsize=PANEL_SIZE, dpi=DPI, constrained_layout=True)
    steps = [row[0] for row in res.convergence]
    for k, (label, color) in enumerate((("consumption", "#1f4e9c"), ("capital", "#b8390e"),
                                         ("labour", "#2a7d2e")), start=1):
        values = [row[k] if row[k] > 0 else math.nan for row in res.convergence]
        ax.semilogy(steps, values, color=color, linewidth=1.4, label="largest change of " + label)
    extrapolated = [row[0] for row in res.convergence if row[4]]
    for step in extrapolated:
        ax.axvspan(step - 0.5, step + 0.5, color="0.88", linewidth=0, zorder=0)
    if extrapolated:
        ax.axvspan(math.nan, math.nan, color="0.88",
                   label="extrapolating step (factor %s)" % _fmt(res.params["Accel"]))
    ylabel = "largest relative change over the 41 grid points"
    if iteration_mode(res) == "precise":
        distances = certified_distances(res)
        ax.semilogy([s for s, _ in distances],
                    [d if 0 < d < math.inf else math.nan for _, d in distances],
                    color="#6a3d9a", linewidth=1.8, marker=".", markersize=4,
                    label="certified distance to the fixed point,\n"
                          "largest change $\\times\\ \\rho/(1-\\rho)$, $\\rho$ the contraction estimate")
        infinite = [s for s, d in distances if d == math.inf]
        if infinite:
            # No place on the scale: marked along the top of the axes.
            ax.plot(infinite, [0.97] * len(infinite), linestyle="none", marker="^", markersize=5,
                    color="#6a3d9a", transform=ax.get_xaxis_transform(), clip_on=False,
                    label="certified distance infinite ($\\rho \\geq 1$)")
        tolerance = res.record["iteration"]["fixed_point_tolerance"]
        ax.axhline(tolerance, color="black", linestyle="--", linewidth=1.0,
                   label="fixed-point tolerance %s" % _fmt(tolerance))
        ylabel += ";\ncertified distance to the fixed point"
    else:
        ax.axhline(STOP_THRESHOLD, color="black", linestyle="--", linewidth=1.0,
                   label="stopping threshold $10^{-6}$")
    ax.set_xlabel("step of the time iteration")
    ax.set_ylabel(ylabel)
    ax.set_xlim(0.5, steps[-1] + 0.5)
    ax.grid(True, which="major", alpha=0.3)
    # Where the curves and the marks leave room: the changes fall from the upper
    # left, but marks of infinite distances run along the top.
    ax.legend(fontsize=9, loc="best")
    fig.suptitle(convergence_title(res), fontsize=13)
    return fig


class WriteError(Exception):
    """A figure cannot be written where it belongs."""


def check_figure_names(directory, names):
    """Anything but a regular file (or nothing) at a figure's name stays: it is not
    a figure of an earlier run."""
    for name in names:
        path = os.path.join(directory, name)
        try:
            mode = os.lstat(path).st_mode
        except FileNotFoundError:
            continue
        if not stat.S_ISREG(mode):
            kind = ("a directory" if stat.S_ISDIR(mode) else
                    "a symbolic link" if stat.S_ISLNK(mode) else "not a regular file")
            raise WriteError("%s: is in the way of the figure of that name and is not a "
                             "figure (%s); move it away" % (path, kind))


def _keep_properties(fd, final, umask):
    """The figure replacing an older one keeps its mode and, where this process may
    set it, its group; a new figure gets the mode of any new file."""
    try:
        older = os.stat(final)
    except FileNotFoundError:
        os.fchmod(fd, 0o666 & ~umask)
        return
    try:
        os.fchown(fd, -1, older.st_gid)
    except OSError:
        pass  # not a group of this process: the figure has the process's group
    os.fchmod(fd, stat.S_IMODE(older.st_mode))


def write_figures(plt, plans, directory):
    """Draws every figure of plans, (name, function of pyplot giving the figure),
    into a temporary file of its own (created exclusively, never through a
    link); renames them all at the end.  Only those temporary files are
    removed when something fails.  The analysis figures are written by it too."""
    # mkstemp makes its file private; a figure gets the mode of any new file.
    umask = os.umask(0)
    os.umask(umask)
    done = []
    try:
        for name, make in plans:
            try:
                fd, temporary = tempfile.mkstemp(prefix=".%s." % name, suffix=".partial",
                                                 dir=directory)
            except OSError as e:
                raise WriteError("%s: cannot write the figures there: %s" % (
                    directory, e.strerror or e))
            done.append((temporary, os.path.join(directory, name)))
            _keep_properties(fd, os.path.join(directory, name), umask)
            with os.fdopen(fd, "wb") as out:
                fig = make(plt)
                fig.savefig(out, dpi=fig.dpi, format="png")
                plt.close(fig)
        for temporary, final in done:
            try:
                os.replace(temporary, final)
            except OSError as e:
                raise WriteError("%s: cannot write the figure: %s" % (final, e.strerror or e))
    finally:
        for temporary, _ in done:
            if os.path.lexists(temporary):
                os.remove(temporary)
    return [final for _, final in done]


def pyplot():
    """matplotlib's pyplot, drawing into files only."""
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    return plt


def draw(res, directory):
    """Draws every figure of the run (write_figures)."""
    plt = pyplot()
    plans = [(name, lambda p, d=decision: _decision_figure(p, res, *d))
             for name, *decision in DECISIONS]
    plans += [("fig_allocation_%s.png" % key, lambda p, k=key: _allocation_figure(p, res, k))
              for key, _, _ in res.tables]
    plans += [("fig_accuracy.png", lambda p: _summary_figure(p, res))]
    if res.convergence is not None:
        plans += [("fig_convergence.png", lambda p: _convergence_figure(p, res))]
    check_figure_names(directory, figure_names())
    written = write_figures(plt, plans, directory)
    # A single country has no slices of country 2: such figures there are an
    # earlier run's.
    remove_figures(directory, [name for name in allocation_figure_names(MOST_COUNTRIES)
                               if name not in allocation_figure_names(res.countries)])
    return written


def remove_figures(directory, names):
    """Figures of an earlier run: regular files at the figures' names.  True when
    there was one."""
    removed = False
    for name in names:
        path = os.path.join(directory, name)
        try:
            if stat.S_ISREG(os.lstat(path).st_mode):
                os.remove(path)
                removed = True
        except OSError:
            pass  # nothing there, or a directory that cannot be written: kept
    return removed


def _report_gaps(path, notes):
    if notes:
        sys.stderr.write("plot_run: %s: %d cells hold no finite number (the first: %s); they "
                         "are drawn as gaps\n" % (path, len(notes), notes[0]))


def main(argv):
    if argv[1:] in (["--help"], ["-h"]):
        sys.stdout.write(__doc__)
        return 0
    if len(argv) != 2 or argv[1].startswith("-"):
        sys.stderr.write("usage: plot_run.py RUNDIR  (the directory that holds %s; --help for "
                         "more)\n" % RESULTS)
        return 2
    directory = argv[1]
    path = os.path.join(directory, RESULTS)
    if not os.path.isdir(directory):
        sys.stderr.write("plot_run: %s: no such directory\n" % directory)
        return 1
    try:
        res = parse_results(path)
        res.record = parse_record(os.path.join(directory, RECORD))
        res.convergence = parse_convergence(os.path.join(directory, CONVERGENCE))
        check_steps(res, os.path.join(directory, CONVERGENCE))
    except LayoutError as e:
        old = remove_figures(directory, figure_names())
        sys.stderr.write("plot_run: %s: %s%s\n" % (
            e.path or path, e, "; the figures of an earlier run there were removed" if old else ""))
        return 1
    try:
        written = draw(res, directory)
    except WriteError as e:
        sys.stderr.write("plot_run: %s\n" % e)
        return 1
    except Exception as e:  # a figure that cannot be drawn
        old = remove_figures(directory, figure_names())
        sys.stderr.write("plot_run: %s: drawing the figures failed: %s%s\n" % (
            path, e, "; the figures of an earlier run there were removed" if old else ""))
        return 1
    _report_gaps(path, res.notes)
    print("Figures of %s written to %s:" % (path, os.path.abspath(directory)))
    for final in written:
        print("  " + os.path.basename(final))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
