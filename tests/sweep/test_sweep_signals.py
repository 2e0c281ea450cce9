"""Signals to the sweep tool, with a stand-in program whose runs wait for a
signal (fake_program.py, adjustment_cost 100): four rows, two at a time.
The sweep runs in a session of its own, so that every process it started can
be found; each wait has a bound, and a test fails, not hangs, when something
does not end."""

import os
import signal
import unittest

from sweeping import fresh, finish, put, settled, start, starts, sweep, wait_until

ROWS = ["row-001", "row-002", "row-003", "row-004"]

# (signal, whether the running rows finish): at SIGTERM, SIGINT and SIGKILL
# the running rows are ended; at SIGHUP they finish.  No new row starts.
CASES = [
    (signal.SIGTERM, False),
    (signal.SIGINT, False),
    (signal.SIGKILL, False),
    (signal.SIGHUP, True),
]


class SignalsToTheSweep(unittest.TestCase):
    def running(self, name, **extra):
        """A sweep of four waiting rows, two of them running."""
        d = fresh(name)
        self.log = os.path.join(d, "log")
        self.table = put(os.path.join(d, "table.csv"), "adjustment_cost\n100\n100\n100\n100\n")
        self.sweep_dir = os.path.join(d, "table.sweep")
        process = start(self.table, "--jobs", "2", log=self.log, **extra)
        self.addCleanup(settled, process.pid)
        if not wait_until(lambda: len(starts(self.log, "program")) == 2):
            os.kill(process.pid, signal.SIGKILL)
            self.fail(f"two rows did not start\n{finish(process)}")
        return d, process

    def test_a_signal_ends_or_lets_finish_the_running_rows_and_starts_none(self):
        for number, rows_finish in CASES:
            with self.subTest(signal.Signals(number).name):
                release = os.path.join(fresh("releases"), "release")
                d, process = self.running(signal.Signals(number).name, FAKE_RELEASE=release)
                os.kill(process.pid, number)
                if rows_finish:
                    put(release, "")
                ran = finish(process)
                self.assertEqual(ran.returncode, -number, ran)
                left = settled(ran.session)
                self.assertEqual(left, {}, "every process of the sweep has ended")
                self.assertEqual(sorted(starts(self.log, "program")), ROWS[:2], "no row started after the signal")
                # The rows ended are not done, the rows that finished are.
                again = sweep(self.table, log=self.log, FAKE_QUICK="1")
                self.assertEqual(again.returncode, 0, again)
                self.assertEqual(sorted(starts(self.log, "program")[2:]), ROWS[2:] if rows_finish else ROWS)

    def test_a_second_sweep_of_the_directory_is_refused_while_the_first_runs(self):
        d, process = self.running("second-sweep")
        second = sweep(self.table, log=self.log)
        self.assertEqual(second.returncode, 2, second)
        self.assertEqual(len(second.stderr.splitlines()), 1, second)
        self.assertIn("another sweep is running in", second.stderr)
        self.assertEqual(len(starts(self.log, "program")), 2, "the second sweep ran no row")
        os.kill(process.pid, signal.SIGTERM)
        self.assertEqual(finish(process).returncode, -signal.SIGTERM)
        self.assertEqual(settled(process.pid), {})


if __name__ == "__main__":
    unittest.main(verbosity=2)
