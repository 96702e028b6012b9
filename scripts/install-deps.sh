#!/usr/bin/env bash
# Installs what the two targets need on a Debian machine, once: the host toolchain, the 32-bit
# mingw-w64 cross compiler, Wine with its 32-bit half, GoogleTest's sources, Google Benchmark
# (for scripts/bench.sh) and Python, clang with lld and llvm-dlltool for a test vendor library
# built the way vendors build theirs (clang's runtime libraries bring libFuzzer for the fuzz
# preset, scripts/fuzz.sh), and Ansible with ansible-lint for the roll-out role's tests.
# strace records the writes that bench/inventory.sh replays. nlohmann-json3-dev (header-only)
# writes the run record on both targets; python3-jsonschema checks the records of the black-box
# runs. python3-hypothesis drives the property tests of the collection's filters, chromium
# (headless) renders the fleet report's page in its test, and python3-openpyxl writes the fleet
# report's workbook.
# With --host, only what the Linux host build needs.
set -euo pipefail

packages=(cmake ninja-build g++ googletest libbenchmark-dev python3 strace nlohmann-json3-dev
          python3-jsonschema)
if [ "${1:-}" != "--host" ]; then
  packages+=(g++-mingw-w64-i686 wine wine32 clang lld llvm libclang-rt-dev ansible ansible-lint
            python3-hypothesis chromium python3-openpyxl)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  sudo_cmd=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [[ " ${missing[*]} " == *" wine32 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
