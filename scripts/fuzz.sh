#!/usr/bin/env bash
# Fuzzes the initial-guess reader for SECONDS (default 60): builds the libFuzzer
# target with clang, AddressSanitizer and UndefinedBehaviorSanitizer into
# build-fuzz/ and runs it from the committed seed corpus (tests/fuzz/corpus,
# never written to).  New inputs go to build-fuzz/corpus/, anything found to
# build-fuzz/artifacts/.  Fails when the fuzzer finds a crash, a failed check,
# a leak, an input that takes longer than 10 s, or overruns its time.
#   scripts/fuzz.sh [SECONDS] [extra libFuzzer flags...]
# JOBS sets how many compile jobs run at once (default 2); the fuzzer itself
# is one process.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
source "$top/scripts/jobs.sh"
jobs="$(jobs_setting 2)"
seconds="${1:-60}"
shift || true
build="$top/build-fuzz"

"$top/scripts/setup.sh"
# Debug keeps the index checks of Array; -O1 keeps the fuzzer fast.
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTWOCOUNTRY_FUZZ=ON -DTWOCOUNTRY_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_guess -j"$jobs"

mkdir -p "$build/corpus" "$build/artifacts"
echo "Fuzzing the initial-guess reader for $seconds s"
# The outer limit leaves room for loading the corpus and the final report; the
# fuzzer itself stops after -max_total_time.
timeout -s KILL $((seconds + 120)) "$build/tests/fuzz/fuzz_guess" \
  -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
  -dict="$top/tests/fuzz/guess.dict" -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
  "$@" "$build/corpus" "$top/tests/fuzz/corpus" </dev/null
