#!/usr/bin/env bash
# Installs, builds and runs the program in a work directory (default: work/)
# seeded with the project's initial guess.  The result files are written there.
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
workdir="${1:-$top/work}"
"$top/scripts/setup.sh"
"$top/scripts/build.sh" -DTWOCOUNTRY_TESTS=OFF
mkdir -p "$workdir"
cp "$top/data/initguess2.csv" "$workdir/initguess2.csv"
cd "$workdir"
echo "Running twocountry in $workdir"
"$top/build/twocountry"
