#!/usr/bin/python3
"""The Python module twocountry on real runs: the default run and a run of
another calibration, solved here, and twocountry-analyze's files of the
default run, every item of them.

Environment: TWOCOUNTRY (the program), TWOCOUNTRY_ANALYZE (the analysis
program), GUESS (the initial guess), OTHER_PARAMS (the other calibration's
parameter file), SCRATCH (a directory the test may empty and fill); the
module on PYTHONPATH.
"""

import csv
import json
import os
import shutil
import subprocess
import threading
import unittest

import numpy as np

import twocountry

PROGRAM = os.environ["TWOCOUNTRY"]
ANALYZE = os.environ["TWOCOUNTRY_ANALYZE"]
GUESS = os.environ["GUESS"]
OTHER_PARAMS = os.environ["OTHER_PARAMS"]
SCRATCH = os.environ["SCRATCH"]

# A complete run takes a few seconds; a program that hangs fails the test.
PROGRAM_SECONDS = 120
# The analysis of the command and of the module alike.
PATH = {"periods": 2000, "burn": 100, "seed": 3}
HP = 1600.0
RESPONSES = {"shock_size": -2.0, "horizon": 12, "histories": 50}
SECOND_RULE = "hermite5"

# The coefficient file holds 12 decimals: the policies read back lie within
# 5e-13 times the sum of the basis' magnitudes (at most 1 each) over the
# terms of the fit solution.json holds in full; 1e-10 is far above that sum
# and far below the solution's own errors.
FIT_READ_BACK = 1e-10


def run_program(directory, *options):
    """A run of the program in a fresh directory; a diagnostic stops it."""
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    shutil.copy(GUESS, os.path.join(directory, "initguess2.csv"))
    done = subprocess.run([PROGRAM, "--on-diagnostic", "stop", *options], cwd=directory,
                          stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=PROGRAM_SECONDS)
    if done.returncode != 0:
        raise AssertionError(f"{PROGRAM} ended with {done.returncode}: {done.stderr}")


def analyze(directory, *options):
    return subprocess.run([ANALYZE, directory, "--on-diagnostic", "stop", *options], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=PROGRAM_SECONDS)


def read_csv(path):
    with open(path, newline="") as file:
        return list(csv.DictReader(file))


def assert_same_numbers(test, rows, columns):
    """Each number of the file's rows is the double of the module's column."""
    test.assertEqual(len(rows), len(next(iter(columns.values()))))
    test.assertEqual(list(rows[0]), list(columns))
    for name, values in columns.items():
        if values.dtype.kind == "U":
            test.assertEqual([row[name] for row in rows], list(values), name)
        else:
            # The shortest text reads back as the double it was written from.
            file_values = np.array([float(row[name]) for row in rows])
            test.assertTrue(np.array_equal(file_values, values), name)


class LoadedRuns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.default_dir = os.path.join(SCRATCH, "default run")
        cls.other_dir = os.path.join(SCRATCH, "other run")
        cls.analysis_dir = os.path.join(SCRATCH, "analysis")
        run_program(cls.default_dir)
        run_program(cls.other_dir, "--params", OTHER_PARAMS)
        options = {**PATH, "hp": HP, **RESPONSES, "accuracy-rule": SECOND_RULE}
        done = analyze(cls.default_dir, "--out", cls.analysis_dir,
                       *[f"--{k.replace('_', '-')}={v}" for k, v in options.items()])
        if done.returncode != 0:
            raise AssertionError(f"{ANALYZE} ended with {done.returncode}: {done.stderr}")
        cls.solution = twocountry.load(cls.default_dir)

    def test_policy_at_the_grid_points_is_the_fit_of_solution_json(self):
        with open(os.path.join(self.default_dir, "solution.json")) as file:
            points = json.load(file)["grid"]["points"]
        states = np.array([point["state"] for point in points])
        fitted = np.array([point["fitted_values"] for point in points])
        policies = self.solution.policy(states)
        self.assertEqual(policies.shape, (len(points), 3 * self.solution.countries))
        np.testing.assert_allclose(policies, fitted, rtol=0, atol=FIT_READ_BACK)
        # One state alone is the same as a row of many.
        self.assertTrue(np.array_equal(self.solution.policy(states[3]), policies[3]))

    def test_simulation_is_the_commands(self):
        assert_same_numbers(self, read_csv(os.path.join(self.analysis_dir, "simulation.csv")),
                            self.solution.simulate(**PATH))

    def test_moments_are_the_commands(self):
        assert_same_numbers(self, read_csv(os.path.join(self.analysis_dir, "moments.csv")),
                            self.solution.moments(**PATH, hp=HP))

    def test_allocation_is_the_simulations_at_its_states(self):
        n = self.solution.countries
        path = self.solution.simulate(**PATH)
        columns = lambda name: np.column_stack([path[f"{name}_{c}"] for c in range(1, n + 1)])
        states = np.hstack([columns("capital"), columns("technology")])
        allocation = self.solution.allocation(states)
        # Next-period capital is the capital of the period after.
        self.assertTrue(np.array_equal(allocation[:-1, :n], columns("capital")[1:]))
        self.assertTrue(np.array_equal(allocation[:, n:2 * n], columns("consumption")))
        self.assertTrue(np.array_equal(allocation[:, 2 * n:], columns("labour")))
        # Country 1's consumption and next-period capital are the policies'.
        policies = self.solution.policy(states)
        self.assertTrue(np.array_equal(allocation[:, :n + 1], policies[:, :n + 1]))

    def test_properties_are_the_runs(self):
        with open(os.path.join(self.default_dir, "run.json")) as file:
            record = json.load(file)
        self.assertEqual(self.solution.parameters, record["parameters"]["given"])
        self.assertEqual(self.solution.countries, 2)
        self.assertEqual(self.solution.level, 2)
        self.assertEqual(self.solution.mode, "default")
        self.assertEqual(self.solution.integration_rule, "monomial5")
        self.assertTrue(self.solution.converged)
        parameters = self.solution.parameters
        n = self.solution.countries
        expected_box = [[parameters["box.capital_min"], parameters["box.capital_max"]]] * n + \
                       [[-parameters["box.log_technology_bound"], parameters["box.log_technology_bound"]]] * n
        self.assertTrue(np.array_equal(self.solution.box, np.array(expected_box)))

    def test_a_directory_without_a_run_raises_the_commands_message(self):
        empty = os.path.join(SCRATCH, "no run")
        broken = os.path.join(SCRATCH, "broken run")
        shutil.rmtree(empty, ignore_errors=True)
        os.makedirs(empty)
        shutil.rmtree(broken, ignore_errors=True)
        shutil.copytree(self.default_dir, broken)
        with open(os.path.join(broken, "run.json"), "w") as file:
            file.write('{"program": "another"}')
        for directory in (empty, broken, os.path.join(SCRATCH, "missing")):
            with self.subTest(directory=directory):
                command = analyze(directory)
                with self.assertRaises(RuntimeError) as raised:
                    twocountry.load(directory)
                if os.path.isdir(directory):
                    self.assertEqual(str(raised.exception) + "\n", command.stderr)

    def test_two_solutions_keep_their_own_numbers(self):
        first = twocountry.load(self.default_dir)
        rng = np.random.default_rng(5)
        states = np.column_stack([rng.uniform(0.85, 1.15, (200, 2)), rng.uniform(-0.1, 0.1, (200, 2))])
        first_policy = first.policy(states)
        first_allocation = first.allocation(states)
        first_path = first.simulate(periods=300, burn=10)
        first_moments = first.moments(periods=300, burn=10)

        other = twocountry.load(self.other_dir)
        other_policy = other.policy(states)
        self.assertNotEqual(other.parameters, first.parameters)
        self.assertFalse(np.array_equal(other.box, first.box))
        self.assertGreater(np.abs(other_policy - first_policy).max(), 1e-4)

        # Taking turns, each gives the numbers it gave alone.
        for _ in range(2):
            self.assertTrue(np.array_equal(first.policy(states), first_policy))
            self.assertTrue(np.array_equal(other.policy(states), other_policy))
            self.assertTrue(np.array_equal(first.allocation(states), first_allocation))
            for name, values in first.simulate(periods=300, burn=10).items():
                self.assertTrue(np.array_equal(values, first_path[name]), name)
            for name, values in first.moments(periods=300, burn=10).items():
                self.assertTrue(np.array_equal(values, first_moments[name]), name)
        # And the other's are those of the other run loaded afresh.
        self.assertTrue(np.array_equal(twocountry.load(self.other_dir).policy(states), other_policy))

    def test_a_diagnostic_raises_and_the_next_call_is_whole(self):
        state = np.array([[1.0, 1.0, 0.0, 0.0]])
        before = self.solution.allocation(state)
        # Capital of 1e-8 is below the production function's domain: the
        # library reports it and would pause for an operator.
        with self.assertRaisesRegex(twocountry.DiagnosticError, "Capital Stock is negative"):
            self.solution.allocation(np.array([[1e-8, 1.0, 0.0, 0.0], [1.0, 1.0, 0.0, 0.0]]))
        self.assertTrue(np.array_equal(self.solution.allocation(state), before))

    def test_states_of_the_wrong_shape_are_refused(self):
        for states in (np.zeros(3), np.zeros((2, 5)), np.zeros((2, 2, 4))):
            with self.subTest(shape=states.shape), self.assertRaises(ValueError):
                self.solution.policy(states)
        for settings in ({"periods": 0}, {"burn": -1}, {"seed": 0}):
            with self.subTest(settings=settings), self.assertRaises(ValueError):
                self.solution.simulate(**settings)

    def test_calls_from_threads_take_turns(self):
        # Two solutions used at once from threads, the interpreter released in
        # their calls: each thread's numbers are those of its solution alone.
        solutions = [twocountry.load(self.default_dir), twocountry.load(self.other_dir)]
        expected = [s.simulate(periods=500, burn=10)["world_output"] for s in solutions]
        results = [[], []]

        def work(i):
            for _ in range(4):
                results[i].append(solutions[i].simulate(periods=500, burn=10)["world_output"])

        threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        for i in range(2):
            for values in results[i]:
                self.assertTrue(np.array_equal(values, expected[i]))

    def test_responses_of_technology_follow_its_law_of_motion(self):
        # Log technology takes no feedback from the economy: z' = rho z +
        # sigma (common + own shock), so a shock of S standard deviations
        # moves it by 100 S sigma rho^(t - 1) percent in period t, in every
        # history and from the steady state.
        responses = self.solution.irf(**PATH, **RESPONSES)
        rho = self.solution.parameters["technology_persistence"]
        sigma = self.solution.parameters["shock_standard_deviation"]
        n = self.solution.countries
        technology = twocountry.response_variables.index("technology")
        capital = twocountry.response_variables.index("capital")
        law = 100 * RESPONSES["shock_size"] * sigma * rho ** np.arange(RESPONSES["horizon"])
        for shock in [f"country{c}" for c in range(1, n + 1)] + ["common"]:
            for c in range(1, n + 1):
                moved = law if shock in ("common", f"country{c}") else np.zeros_like(law)
                for figure in ("mean", "q05", "q95", "steady_state"):
                    with self.subTest(shock=shock, country=c, figure=figure):
                        # The differences of z are of order 1e-2: a few units
                        # in the last place of the state.
                        np.testing.assert_allclose(responses[shock][figure][technology, c - 1], moved, rtol=0,
                                                   atol=1e-12)
                        # Capital is chosen the period before.
                        self.assertEqual(responses[shock][figure][capital, c - 1, 0], 0.0)

    def test_responses_are_the_commands(self):
        responses = self.solution.irf(**PATH, **RESPONSES)
        for shock, figures in responses.items():
            with self.subTest(shock=shock):
                rows = read_csv(os.path.join(self.analysis_dir, f"irf_{shock}.csv"))
                # The file's lines run through variable, country and period,
                # the axes of the arrays.
                lines = np.array([(twocountry.response_variables.index(row["variable"]), int(row["country"]) - 1,
                                   int(row["period"]) - 1) for row in rows])
                self.assertEqual(len(rows), figures["mean"].size)
                self.assertTrue(np.array_equal(lines, np.array(list(np.ndindex(figures["mean"].shape)))))
                for figure, values in figures.items():
                    file_values = np.array([float(row[figure]) for row in rows])
                    self.assertTrue(np.array_equal(file_values, values.ravel()), figure)

    def test_ergodic_accuracy_is_the_commands(self):
        accuracy = self.solution.euler_errors(**PATH, rule=SECOND_RULE)
        assert_same_numbers(self, read_csv(os.path.join(self.analysis_dir, "accuracy_path.csv")), accuracy["path"])
        assert_same_numbers(self, read_csv(os.path.join(self.analysis_dir, "accuracy.csv")), accuracy["summary"])

if __name__ == "__main__":
    unittest.main()
