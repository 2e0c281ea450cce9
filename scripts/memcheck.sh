#!/usr/bin/env bash
# One complete run of twocountry under valgrind's memcheck: the Release build
# (the same code as build/, with debug information) in build-memcheck/, run in
# a fresh work directory on the committed guess.  Fails on any memcheck error
# (invalid access, use of uninitialised values, bad free, a definite or
# possible leak), on a pause, or when the run does not end within the limit.
# JOBS sets how many compile jobs run at once (default 2); OMP_NUM_THREADS the
# threads of the run (default 2).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-memcheck"
source "$top/scripts/jobs.sh"
jobs="$(jobs_setting 2)"
threads="${OMP_NUM_THREADS:-2}"

"$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="-g" -DCMAKE_C_FLAGS="-g" \
  -DTWOCOUNTRY_TESTS=OFF >/dev/null
cmake --build "$build" --target twocountry -j"$jobs"

work="$(mktemp -d "${TMPDIR:-/tmp}/twocountry-memcheck.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$top/data/initguess2.csv" "$work/initguess2.csv"
echo "A complete run of twocountry under memcheck"
status=0
# Standard input from /dev/null: a diagnostic would wait for signal 15, so the
# time limit ends it.  The run takes about 5 s natively, some minutes here.
# valgrind runs one thread at a time: two threads (the default) check the
# threaded paths without the cost of many.  memcheck.supp names the one block
# that is not a leak: the thread-local storage of a worker thread, alive at
# the exit.
(cd "$work" && OMP_NUM_THREADS="$threads" timeout -s KILL 1800 valgrind --tool=memcheck --error-exitcode=1 --leak-check=full \
  --suppressions="$top/scripts/memcheck.supp" \
  --track-origins=yes --log-file="$work/memcheck.txt" "$build/twocountry" </dev/null >"$work/stdout.txt" 2>&1) ||
  status=$?
fail=""
[ "$status" -eq 0 ] || fail="exit status $status"
grep -q "PAUSE\|To continue from background" "$work/stdout.txt" && fail="${fail:+$fail, }a pause"
grep -q "ERROR SUMMARY: 0 errors" "$work/memcheck.txt" || fail="${fail:+$fail, }memcheck errors"
if [ -n "$fail" ]; then
  echo "twocountry under memcheck failed: $fail" >&2
  tail -n 20 "$work/stdout.txt" >&2
  cat "$work/memcheck.txt" >&2
  exit 1
fi
grep -E "ERROR SUMMARY|in use at exit|definitely|indirectly|possibly|still reachable" "$work/memcheck.txt" | sed 's/^==[0-9]*== //'
echo "twocountry under memcheck: complete run, exit 0, no pause, no error"
