#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Packages already present are not asked for again, so a prepared machine
# needs no network.
set -euo pipefail

packages=(cmake g++ make pkg-config libcminpack-dev liblapack-dev libblas-dev
          googletest libgtest-dev libbenchmark-dev)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  $sudo apt-get update
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "${missing[@]}"
fi
