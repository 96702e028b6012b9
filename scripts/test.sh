#!/usr/bin/env bash
# Builds both targets and runs every test of both: the Linux host build natively (under the
# sanitizers) and the 32-bit Windows build under Wine; then a short campaign of every fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# The Windows unit tests share one Wine prefix in the build folder (each black-box suite has
# a copy of its own and stops its server itself); its server is stopped when the tests are
# done, so that nothing of the run lingers.
export FLINTMERE_WINEPREFIX="$PWD/build/windows/wine-prefix"
stop_wine() { tests/wine-prefix.sh stop "$FLINTMERE_WINEPREFIX" || true; }
trap stop_wine EXIT

status=0
for target in linux windows; do
  cmake --preset "$target" -DFLINTMERE_SIM=ON >/dev/null
  cmake --build --preset "$target"
  ctest --preset "$target" || status=1
done
# A few seconds of every fuzz target, from its corpus: any finding fails the run.
scripts/fuzz.sh --smoke || status=1
exit $status
