#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Packages already present are not asked for again, so a prepared machine
# needs no network.
set -euo pipefail

# python3-matplotlib draws the figures (tools/plot_run.py, with Debian's
# /usr/bin/python3); clang with its run-time libraries builds the fuzzer and
# the sanitizer build; valgrind checks a complete run.  The program reads its
# command line with CLI11, its parameter file with toml++, writes its run
# record with nlohmann-json and hashes its guess with OpenSSL's libcrypto;
# the sweep tool runs its rows with GNU parallel; the Python module
# (python/) is built with pybind11 for Debian's python3 and hands out NumPy
# arrays.
packages=(cmake g++ make pkg-config git libcminpack-dev liblapack-dev libblas-dev
          googletest libgtest-dev libbenchmark-dev
          libcli11-dev libtomlplusplus-dev nlohmann-json3-dev libssl-dev parallel
          python3 python3-matplotlib clang libclang-rt-14-dev valgrind
          python3-dev python3-numpy pybind11-dev python3-pybind11)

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
