# The parallelism of the scripts' builds and test runs, read by the scripts
# that source this file: JOBS when it is set (a positive whole number), else
# the script's own default.
#   jobs="$(jobs_setting DEFAULT)"
jobs_setting() {
  local jobs="${JOBS:-$1}"
  if ! [[ "$jobs" =~ ^[1-9][0-9]*$ ]]; then
    echo "$(basename "$0"): JOBS must be a positive whole number, not '$JOBS'" >&2
    return 2
  fi
  echo "$jobs"
}
