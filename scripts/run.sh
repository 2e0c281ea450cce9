#!/usr/bin/env bash
# Installs, builds and runs the program in a work directory (default: work/)
# seeded with the project's initial guess.  The result files are written there,
# and the figures of the run are drawn next to them.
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
# The figures (PNG) go next to the result files; the tool says which it wrote.
echo "Drawing the figures of the run"
/usr/bin/python3 "$top/tools/plot_run.py" "$PWD"
echo "Redraw them with: /usr/bin/python3 $top/tools/plot_run.py $PWD"
