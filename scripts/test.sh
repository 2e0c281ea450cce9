#!/usr/bin/env bash
# Installs, builds and runs the tests.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/setup.sh"
# The benchmarks are built too (not run), so that they keep compiling.
"$top/scripts/build.sh" -DTWOCOUNTRY_TESTS=ON -DTWOCOUNTRY_BENCH=ON
cd "$top/build"
ctest --output-on-failure -j"$(nproc)" </dev/null
