#!/usr/bin/env bash
# The Windows build's cross-compiling emulator: runs one Windows program under Wine.
#   wine-exec.sh [--build BUILD] PROGRAM ARGS...
# All runs share one prefix, FLINTMERE_WINEPREFIX or BUILD/wine-prefix, copied once from the
# build's template (FLINTMERE_WINE_TEMPLATE or BUILD/wine-template). Its server outlives a run
# by ten minutes; scripts/test.sh stops it at the end.
set -euo pipefail
build=""
if [ "${1:-}" = --build ]; then
  build=$2
  shift 2
fi
here=$(cd "$(dirname "$0")" && pwd)
base=${build:-${TMPDIR:-/tmp}/flintmere-wine-$(id -u)}
prefix=$(realpath -m "${FLINTMERE_WINEPREFIX:-$base/wine-prefix}")
template=${FLINTMERE_WINE_TEMPLATE:-$base/wine-template}
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$(dirname "$prefix")"
# The template is needed only to make the prefix.
[ -d "$prefix" ] || "$here/wine-prefix.sh" template "$template"
# Under the lock, so that concurrent runs copy the prefix and start its server once.
{
  flock 9
  "$here/wine-prefix.sh" start --persist 600 "$template" "$prefix" 9>&-
} 9>"$prefix.lock"
# Should Wine's own services start with this run after all, they outlive it; through a file,
# they never hold the caller's pipe open.
output=$(mktemp "${TMPDIR:-/tmp}/flintmere-wine-output.XXXXXX")
# Under load Wine's own loader now and then dies of a signal as the program exits, after the
# program has finished. A program's own crash ends in an exception code, never a signal, so
# such a run is run once more.
for attempt in 1 2; do
  set +e
  wine "$@" </dev/null >"$output" 2>&1
  status=$?
  set -e
  if [ $status -le 128 ] || [ $attempt -eq 2 ]; then
    break
  fi
  echo "wine-exec.sh: Wine died of signal $((status - 128)); running it once more" >&2
done
cat "$output"
rm -f "$output"
exit $status
