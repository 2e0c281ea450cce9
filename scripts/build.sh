#!/usr/bin/env bash
# Configures and builds the project into build/ (Release).  Arguments go to
# the configuration (cmake -D...).  JOBS sets how many compile jobs run at
# once (default: the machine's cores).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/jobs.sh
jobs="$(jobs_setting "$(nproc)")"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build build -j"$jobs"
