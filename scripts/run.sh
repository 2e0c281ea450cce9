#!/usr/bin/env bash
# Installs, builds and runs the program in a work directory (default: work/)
# seeded with the project's initial guess.  The result files are written there,
# and the figures of the run are drawn next to them.
#
#   scripts/run.sh [DIR] [-- PROGRAM OPTIONS...]
#
# Everything after -- goes to twocountry as it is, for example
#   bash scripts/run.sh -- --precise --threads 4
#   bash scripts/run.sh work-precise -- --precise --statistical-test
# The program runs in DIR, so relative paths in its options are taken from
# there, and its results go there: DIR is given as DIR, not as --dir.
# When the program ends with a status other than 0, the script says so and
# ends with that status, drawing no figures; nor does it draw any when the
# run wrote no results file (--help, --version, a run ended at a pause).
#
# JOBS sets how many compile jobs run at once (default: the machine's cores).
# OMP_NUM_THREADS, when set, is the program's number of threads (unless the
# options give --threads): the program reads it, and the script leaves it be.
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

usage() {
  echo "usage: scripts/run.sh [DIR] [-- PROGRAM OPTIONS...]  (DIR default: $top/work)"
}

# The command line split into the work directory (workdir) and the program's
# options (options); help=1 for --help.  Says what is wrong and returns 2 for
# a command line it cannot take.
split_arguments() {
  workdir=""
  options=()
  help=0
  while [ $# -gt 0 ]; do
    case "$1" in
      --)
        shift
        options=("$@")
        break
        ;;
      -h | --help)
        help=1
        ;;
      -*)
        echo "run.sh: unknown option '$1'; the program's options go after --" >&2
        usage >&2
        return 2
        ;;
      *)
        if [ -n "$workdir" ]; then
          echo "run.sh: one work directory only ('$workdir', then '$1'); the program's options go after --" >&2
          usage >&2
          return 2
        fi
        workdir="$1"
        ;;
    esac
    shift
  done
  local option
  for option in "${options[@]}"; do
    case "$option" in
      --dir | --dir=*)
        echo "run.sh: the results go to the work directory: give it as DIR, not as --dir" >&2
        return 2
        ;;
    esac
  done
  [ -n "$workdir" ] || workdir="$top/work"
}

# Which file a path is (inode and modification time), or "none".
file_identity() {
  stat -c '%i %y' "$1" 2>/dev/null || echo none
}

# Runs PROGRAM with the options in the work directory, seeded with the
# initial guess, then draws the figures of the run there.
run_and_draw() {
  local program="$1"
  mkdir -p "$workdir"
  cp "$top/data/initguess2.csv" "$workdir/initguess2.csv"
  cd "$workdir"
  local shown="" before status=0
  [ ${#options[@]} -eq 0 ] || shown=" with the options ${options[*]}"
  echo "Running twocountry in $workdir$shown"
  before="$(file_identity out1.csv)"
  "$program" "${options[@]}" || status=$?
  if [ "$status" -ne 0 ]; then
    echo "run.sh: twocountry ended with exit status $status; no figures drawn" >&2
    exit "$status"
  fi
  if [ "$(file_identity out1.csv)" = "$before" ]; then
    echo "twocountry wrote no results file in $PWD; no figures drawn"
    exit 0
  fi
  # The figures (PNG) go next to the result files; the tool says which it wrote.
  echo "Drawing the figures of the run"
  /usr/bin/python3 "$top/tools/plot_run.py" "$PWD"
  echo "Redraw them with: /usr/bin/python3 $top/tools/plot_run.py $PWD"
}

main() {
  local status=0
  split_arguments "$@" || status=$?
  [ "$status" -eq 0 ] || exit "$status"
  if [ "$help" -eq 1 ]; then
    usage
    exit 0
  fi
  "$top/scripts/setup.sh"
  "$top/scripts/build.sh" -DTWOCOUNTRY_TESTS=OFF
  run_and_draw "$top/build/twocountry"
}

# Sourced (by the tests), it only defines the functions: return succeeds only
# in a sourced file.
if ! (return 0 2>/dev/null); then
  main "$@"
fi
