#!/usr/bin/env bash
# The long whole-run campaign: scripts/property.sh [examples] [seconds] [target...]
#
# Runs the property campaign of tests/property on each target (linux and windows by default, at
# once, one process each) until it has run that many examples or for that many seconds, whichever
# comes first (defaults: no count, 3600 s). Every distinct fault it finds is shrunk and kept as a
# reproducer in build/fuzz/campaign/whole_runs_<target>/, beside the fuzz targets' campaigns, and
# is passed over from then on, so the campaign goes on to find others; reproducers of earlier
# campaigns in that folder are passed over too (delete the folder to start afresh). The open
# faults that tests/property/known_faults.py lists are passed over unless PROPERTY_STRICT=1.
# PROPERTY_SEED=<n> repeats a campaign's draws (default: from the clock).
#
# Prints each target's runs, runs per second, the known faults met and the faults found, and
# fails when any target found one. Replay a reproducer with
#   FLINTMERE_TARGET=linux FLINTMERE_BUILD_DIR=build/linux python3 -m tests.property.campaign \
#     --replay build/fuzz/campaign/whole_runs_linux/<file>.txt
set -euo pipefail
cd "$(dirname "$0")/.."

examples="${1:-1000000000}"
seconds="${2:-3600}"
targets=("${@:3}")
if [ ${#targets[@]} -eq 0 ]; then
  targets=(linux windows)
fi

scripts/install-deps.sh >/dev/null
# Debian's python3-hypothesis belongs to the system's interpreter.
python=python3
if /usr/bin/python3 -c "import hypothesis, jsonschema" 2>/dev/null; then
  python=/usr/bin/python3
fi

for target in "${targets[@]}"; do
  cmake --preset "$target" -DFLINTMERE_SIM=ON >/dev/null
  cmake --build --preset "$target"
  if [ "$target" = windows ]; then
    tests/wine-prefix.sh template build/windows/wine-template
  fi
done

options=(--examples "$examples" --seconds "$seconds" --seed "${PROPERTY_SEED:-$(date +%s)}")
if [ "${PROPERTY_STRICT:-0}" = 1 ]; then
  options+=(--strict)
fi
pids=()
for target in "${targets[@]}"; do
  out="build/fuzz/campaign/whole_runs_$target"
  mkdir -p "$out"
  echo "campaign on $target (log: $out/log)"
  FLINTMERE_TARGET="$target" FLINTMERE_BUILD_DIR="$PWD/build/$target" \
    FLINTMERE_WINE_TEMPLATE="$PWD/build/windows/wine-template" PYTHONDONTWRITEBYTECODE=1 \
    HYPOTHESIS_STORAGE_DIRECTORY="$PWD/$out/hypothesis" \
    "$python" -m tests.property.campaign "${options[@]}" --out "$out" >"$out/log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do
  wait "$pid" || status=1
done
for target in "${targets[@]}"; do
  grep -E '^(linux|windows): |^  ' "build/fuzz/campaign/whole_runs_$target/log" ||
    tail -20 "build/fuzz/campaign/whole_runs_$target/log"
done
if [ $status -ne 0 ]; then
  echo "a campaign found a fault, or could not run: see build/fuzz/campaign/whole_runs_<target>/"
fi
exit $status
