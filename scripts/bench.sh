#!/usr/bin/env bash
# Builds the parser benchmark of the simulated vendor library in a release build of its own
# (build/bench, no sanitizers) and runs it. Extra arguments go to the benchmark program, e.g.
#   scripts/bench.sh --benchmark_filter=Report
# The tool's own output path has its benchmark in bench/inventory.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --host
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLINTMERE_SIM_ONLY=ON \
  -DFLINTMERE_TESTS=OFF -DFLINTMERE_SANITIZE=OFF >/dev/null
cmake --build build/bench --target sim_parsers_bench >/dev/null
build/bench/sim/sim_parsers_bench "$@"
