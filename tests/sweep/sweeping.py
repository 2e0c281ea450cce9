"""What the sweep tool's tests share: the tool run under a time bound and a
memory limit with standard input it controls, in a session of its own whose
processes are ended (each by its id) when it overruns; the processes left in
that session; the stand-in program's log; scratch directories."""

import json
import os
import resource
import shutil
import signal
import subprocess
import time

SWEEP = os.environ["SWEEP_TOOL"]
SCRATCH = os.environ["SWEEP_SCRATCH"]
FAKE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fake_program.py")
PLOT_RUN = os.path.join(os.path.dirname(SWEEP), "plot_run.py")

# Each sweep of the stand-in takes well under a second; the bound only
# catches one that waits for ever.
LIMIT = 60
# How long processes may take to end after a signal before the test fails.
ENDING = 30
# The address space of each process the sweep starts: a reader that grows
# without end fails at once instead of taking the machine's memory.
MEMORY = 2 << 30


class Ran:
    def __init__(self, returncode, stdout, stderr, session):
        self.returncode, self.stdout, self.stderr, self.session = returncode, stdout, stderr, session

    def __str__(self):
        return f"exit {self.returncode}\n--- stdout\n{self.stdout}--- stderr\n{self.stderr}"


def session_processes(session):
    """The live processes (zombies aside) of a session, as {pid: command}."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        if int(fields[3]) == session and fields[0] != "Z":
            found[int(entry)] = stat[stat.index("(") + 1:stat.rindex(")")]
    return found


def end_session(session):
    """Kills every process this test started in `session`, by its id."""
    for pid in session_processes(session):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def wait_until(condition, limit=ENDING):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def settled(session):
    """Waits for the session's processes to end; those left (then killed)."""
    wait_until(lambda: not session_processes(session))
    left = session_processes(session)
    end_session(session)
    return left


def environment(log, **extra):
    env = dict(os.environ)
    env["FAKE_LOG"] = log
    for key in ("FAKE_QUICK", "FAKE_RELEASE", "FAKE_ANALYSIS"):
        env.pop(key, None)
    env.update(extra)
    return env


def start(table, *options, log, program=FAKE, guess_tool=FAKE, analyze_program=FAKE, **extra):
    """The sweep of `table` with the stand-in programs, started in a session of its own."""
    argv = [SWEEP, table, "--program", program, "--guess-tool", guess_tool, "--analyze-program", analyze_program,
            *options]
    return subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            text=True, env=environment(log, **extra), start_new_session=True,
                            preexec_fn=limit_memory)


def limit_memory():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY, MEMORY))


def finish(process, limit=LIMIT):
    """Waits for a started sweep within `limit`; fails, ending its session, when it overruns."""
    try:
        out, err = process.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        end_session(process.pid)
        out, err = process.communicate()
        raise AssertionError(f"the sweep did not end within {limit} s\n{out}\n{err}")
    return Ran(process.returncode, out, err, process.pid)


def sweep(table, *options, log, **extra):
    """A whole sweep within LIMIT; every process it started has ended after it."""
    ran = finish(start(table, *options, log=log, **extra))
    left = settled(ran.session)
    assert not left, f"processes left by the sweep: {left}\n{ran}"
    return ran


def starts(log, role=None):
    """The rows' directories of the runs the stand-in logged, in order."""
    if not os.path.exists(log):
        return []
    with open(log) as f:
        entries = [json.loads(line) for line in f]
    return [e["row"] for e in entries if role is None or e["role"] == role]


def fresh(*parts):
    """An empty scratch directory."""
    path = os.path.join(SCRATCH, *parts)
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)
    return path


def put(path, text):
    with open(path, "w", newline="") as f:
        f.write(text)
    return path


def read(path):
    with open(path, newline="") as f:
        return f.read()
