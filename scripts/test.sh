#!/usr/bin/env bash
# Installs, builds and runs the tests.  JOBS sets how many compile jobs and
# how many tests run at once (default: the machine's cores); OMP_NUM_THREADS,
# when set, is the number of threads of the program in the tests that do not
# choose their own.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
source "$top/scripts/jobs.sh"
jobs="$(jobs_setting "$(nproc)")"
"$top/scripts/setup.sh"
# The benchmarks are built too (not run), so that they keep compiling.
"$top/scripts/build.sh" -DTWOCOUNTRY_TESTS=ON -DTWOCOUNTRY_BENCH=ON
cd "$top/build"
ctest --output-on-failure -j"$jobs" </dev/null
