#!/usr/bin/env bash
# The Windows build's cross-compiling emulator: runs one Windows program under Wine. All runs
# share one prefix, because making one takes seconds; the first run makes it, under a lock.
set -euo pipefail
prefix=${FLINTMERE_WINEPREFIX:-${TMPDIR:-/tmp}/flintmere-wine-$(id -u)}
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$prefix"
{
  flock 9
  if [ ! -f "$prefix/.flintmere-ready" ]; then
    wineboot -i </dev/null >/dev/null 2>&1 9>&-
    touch "$prefix/.flintmere-ready"
  fi
  # The server outlives this run, so it must hold neither the caller's pipes nor the lock;
  # while one is alive this does nothing. scripts/test.sh stops it at the end.
  wineserver -p600 </dev/null >/dev/null 2>&1 9>&- || true
} 9>"$prefix.lock"
# Wine's own services may start with this run and outlive it; through a file, they never hold
# the caller's pipe open.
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
