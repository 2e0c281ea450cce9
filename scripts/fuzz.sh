#!/usr/bin/env bash
# Fuzzes the program's readers for SECONDS (default 60), half of it each: the
# initial-guess reader (fuzz_guess) and the warm start's readers of an
# earlier run's coefficient file and record (fuzz_warm_start).  Builds the
# libFuzzer targets with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# into build-fuzz/ and runs each from its committed seed corpus
# (tests/fuzz/corpus and tests/fuzz/corpus-warm-start, never written to).
# New inputs go to build-fuzz/corpus/ and build-fuzz/corpus-warm-start/,
# anything found to build-fuzz/artifacts/.  Fails when a fuzzer finds a crash,
# a failed check, a leak, an input that takes longer than 10 s, or overruns
# its time.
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
cmake --build "$build" --target fuzz_guess fuzz_warm_start -j"$jobs"

mkdir -p "$build/corpus" "$build/corpus-warm-start" "$build/artifacts"

# fuzz TARGET SECONDS CORPUS DICTIONARY LENGTH [flags...]: one target for its
# share of the time, on inputs of up to LENGTH bytes (a coefficient file has
# 9 KB).  The outer limit leaves room for loading the corpus and the final
# report; the fuzzer itself stops after -max_total_time.
fuzz() {
  local target="$1" share="$2" corpus="$3" dict="$4" length="$5"
  shift 5
  timeout -s KILL $((share + 60)) "$build/tests/fuzz/$target" \
    -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 -max_len="$length" \
    -dict="$dict" -artifact_prefix="$build/artifacts/" -print_final_stats=1 \
    "$@" "$build/$corpus" "$top/tests/fuzz/$corpus" </dev/null
}

second=$(( seconds / 2 > 0 ? seconds / 2 : 1 ))
first=$(( seconds - second > 0 ? seconds - second : 1 ))
echo "Fuzzing the initial-guess reader for $first s"
fuzz fuzz_guess "$first" corpus "$top/tests/fuzz/guess.dict" 8192 "$@"
echo "Fuzzing the warm start's readers for $second s"
fuzz fuzz_warm_start "$second" corpus-warm-start "$top/tests/fuzz/warm_start.dict" 16384 "$@"
