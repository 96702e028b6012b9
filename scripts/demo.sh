#!/usr/bin/env bash
# Builds the Linux host program with the simulated vendor library and the sample firmware
# folder beside it, and shows the firmware inventory of the simulated adapters.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --host
cmake --preset linux -DFLINTMERE_SIM=ON >/dev/null
cmake --build --preset linux --target sim_demo >/dev/null

cd build/linux/sim-demo
# The log goes to velsystem/log under SystemDrive; keep the demo's log in the demo folder.
export SystemDrive="$PWD"
echo "+ ./flintmere -c      (in $PWD)"
./flintmere -c
