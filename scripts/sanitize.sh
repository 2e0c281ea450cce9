#!/usr/bin/env bash
# The tests and one complete run of twocountry under AddressSanitizer (with
# LeakSanitizer) and UndefinedBehaviorSanitizer, every remembered result
# checked against its computation.  Builds with g++, the normal compiler, into
# build-asan/ (Debug, so the index checks of Array are on, at -O1, and
# TWOCOUNTRY_VERIFY_MEMOS), runs CTest there, then twocountry in a fresh work
# directory on the committed guess: it must exit 0 without a pause, a
# sanitizer report or a memo that differs.
# JOBS sets how many compile jobs and how many tests run at once (default 2);
# OMP_NUM_THREADS, when set, is the number of threads of the complete run (and
# of the tests that do not choose their own), as the program reads it.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-asan"
source "$top/scripts/jobs.sh"
jobs="$(jobs_setting 2)"

"$top/scripts/setup.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++ -DTWOCOUNTRY_SANITIZE=ON -DTWOCOUNTRY_VERIFY_MEMOS=ON \
  -DTWOCOUNTRY_TESTS=ON >/dev/null
cmake --build "$build" -j"$jobs"

# Every finding ends the process with a report on standard error (UBSan's
# -fno-sanitize-recover is in the build) and status 1, which the program never
# uses, so a finding cannot pass for an expected exit status.
export ASAN_OPTIONS="detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "Tests under the sanitizers"
ctest --test-dir "$build" --output-on-failure -j"$jobs" </dev/null

echo "A complete run of twocountry under the sanitizers, every memo verified"
work="$(mktemp -d "${TMPDIR:-/tmp}/twocountry-asan.XXXXXX")"
trap 'rm -rf "$work"' EXIT
cp "$top/data/initguess2.csv" "$work/initguess2.csv"
status=0
# Standard input from /dev/null: a diagnostic would wait for signal 15, so the
# time limit ends it (a Release run takes about 5 s, this build a few times that).
(cd "$work" && timeout -s KILL 600 "$build/twocountry" </dev/null >"$work/stdout.txt" 2>"$work/stderr.txt") || status=$?
fail=""
[ "$status" -eq 0 ] || fail="exit status $status"
grep -q "PAUSE\|To continue from background" "$work/stdout.txt" && fail="${fail:+$fail, }a pause"
grep -q "Sanitizer\|runtime error" "$work/stderr.txt" && fail="${fail:+$fail, }a sanitizer report"
grep -q '^twocountry: memo "' "$work/stderr.txt" && fail="${fail:+$fail, }a remembered result that differs"
[ -s "$work/coeff2.csv" ] && [ -s "$work/out1.csv" ] || fail="${fail:+$fail, }a result file missing"
if [ -n "$fail" ]; then
  echo "twocountry under the sanitizers failed: $fail" >&2
  tail -n 20 "$work/stdout.txt" >&2
  cat "$work/stderr.txt" >&2
  exit 1
fi
echo "twocountry under the sanitizers: complete run, exit 0, no pause, no report, every memo hit verified"
