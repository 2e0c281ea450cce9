"""The tools' bounded reader (plot_run.read_input, which the sweep tool reads
its inputs with too): what a path leads to that is no input is refused at
once, naming the file and why; nothing waits for a writer that never comes
and nothing grows without end.  Each tool runs under a time bound with
standard input it controls."""

import os
import subprocess
import sys
import unittest

from sweeping import LIMIT, PLOT_RUN, fresh, limit_memory, put, sweep



def fifo(path):
    os.mkfifo(path)
    return path


class Reader(unittest.TestCase):
    def test_what_a_path_leads_to_is_read_within_its_bound_or_refused_with_the_reason(self):
        sys.path.insert(0, os.path.dirname(PLOT_RUN))
        from plot_run import read_input
        d = fresh("reader")
        put(os.path.join(d, "file"), "12345\n")
        os.symlink("loop", os.path.join(d, "loop"))
        cases = [
            # (name, path, bound, the bytes read or the reason of the refusal)
            ("a regular file", os.path.join(d, "file"), 100, b"12345\n"),
            ("a regular file larger than its bound: one byte more", os.path.join(d, "file"), 3, b"1234"),
            ("an endless device: its bound and one byte", "/dev/zero", 10, b"\0" * 11),
            ("a FIFO with no writer", fifo(os.path.join(d, "fifo")), 100,
             "it is not a regular file and has nothing to read"),
            ("a directory", d, 100, "Is a directory"),
            ("a loop of links", os.path.join(d, "loop"), 100, "Too many levels of symbolic links"),
        ]
        for name, path, bound, expected in cases:
            with self.subTest(name):
                try:
                    got = read_input(path, bound)
                except OSError as e:
                    got = e.strerror
                self.assertEqual(got, expected)


class ToolsInputs(unittest.TestCase):
    def test_an_input_that_is_no_file_is_refused_at_once_naming_it(self):
        d = fresh("inputs")
        table = os.path.join(d, "table.csv")
        results = os.path.join(d, "run")
        os.makedirs(results)
        cases = [
            # (name, prepare, the tool's command, exit status, the message)
            ("the sweep's table a FIFO with no writer", lambda: fifo(table), [table], 2,
             "cannot read the table \"%s\": it is not a regular file and has nothing to read" % table),
            ("the sweep's table a directory", lambda: os.makedirs(table), [table], 2,
             "cannot read the table \"%s\": Is a directory" % table),
            ("the sweep's table endless", lambda: os.symlink("/dev/zero", table), [table], 2,
             "the table \"%s\" is larger than 16777216 bytes" % table),
            ("a row's run record a FIFO with no writer", lambda: put(table, "adjustment_cost\n8\n"), [table], 0,
             "row 1: cannot read the run record \"%s\": it is not a regular file and has nothing to read"
             % os.path.join(d, "table.sweep", "row-001", "run.json")),
            # The figures tool waited for ever at its results file.
            ("the figures tool's results file a FIFO with no writer",
             lambda: fifo(os.path.join(results, "out1.csv")), None, 1,
             "plot_run: %s: cannot be read: it is not a regular file and has nothing to read"
             % os.path.join(results, "out1.csv")),
        ]
        for name, prepare, command, status, message in cases:
            with self.subTest(name):
                for path in (table, os.path.join(results, "out1.csv")):
                    if os.path.islink(path) or os.path.exists(path):
                        os.rmdir(path) if os.path.isdir(path) and not os.path.islink(path) else os.unlink(path)
                prepare()
                if command is not None:
                    ran = sweep(*command, log=os.path.join(d, "log"))
                    returncode, stderr = ran.returncode, ran.stderr
                else:
                    ran = subprocess.run([sys.executable, PLOT_RUN, results], stdin=subprocess.DEVNULL,
                                         capture_output=True, text=True, timeout=LIMIT, preexec_fn=limit_memory)
                    returncode, stderr = ran.returncode, ran.stderr
                self.assertEqual(returncode, status, stderr)
                self.assertEqual(len(stderr.splitlines()), 1, stderr)
                self.assertIn(message, stderr)


if __name__ == "__main__":
    unittest.main(verbosity=2)
