#!/usr/bin/env bash
# Runs one Windows program under Wine in a prefix of its own, removed afterwards.
set -euo pipefail
prefix=$(mktemp -d "${TMPDIR:-/tmp}/flintmere-wine.XXXXXX")
export WINEPREFIX="$prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k >/dev/null 2>&1 || true; rm -rf "$prefix"; }
trap cleanup EXIT
wineboot -i >/dev/null 2>&1
set +e
wine "$@"
rc=$?
set -e
exit $rc
