#!/usr/bin/env bash
# Wine prefixes for the Windows tests. Booting a prefix takes seconds and hundreds of MB, so a
# build boots one template and every user of a prefix gets a copy with a server of its own:
# prefixes that shared one would share its drive C: and its machine-wide names.
#
#   wine-prefix.sh template TEMPLATE          boots TEMPLATE once; later calls return at once
#   wine-prefix.sh start TEMPLATE PREFIX      copies TEMPLATE to PREFIX unless PREFIX is there
#                                             (and not empty), and makes sure its server runs
#   wine-prefix.sh stop PREFIX                stops the server of PREFIX and waits for its end
#
# Options for start: --fresh (PREFIX must have no server yet), --persist SECONDS (how long the
# server outlives its last program; for ever without it).
set -euo pipefail

fail() {
  echo "wine-prefix.sh: $*" >&2
  exit 1
}

# Wine takes only an absolute prefix.
wine_env() {
  WINEPREFIX=$(realpath -m "$1")
  export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
}

# Runs a server command. Every server outlives this script, so it must hold none of the
# caller's descriptors: a test that reads a pipe would wait for it for ever.
server() {
  wineserver "$@" </dev/null >/dev/null 2>&1 9>&-
}

make_template() {
  local template=$1
  mkdir -p "$(dirname "$template")"
  exec 9>"$template.lock"
  flock 9
  if [ ! -f "$template/.flintmere-template" ]; then
    rm -rf "$template"
    wine_env "$template"
    wineboot -i </dev/null >/dev/null 2>&1 9>&- || fail "wineboot could not make $template"
    # The boot leaves its server and services running for seconds after it returns. Waiting for
    # their end leaves the files complete, and no server behind that would outlast the copies.
    timeout 120 wineserver -w 9>&- || fail "the server of $template did not end"
    touch "$template/.flintmere-template"
  fi
  exec 9>&-
}

start_prefix() {
  local fresh=0 persist=""
  while [ $# -gt 2 ]; do
    case $1 in
      --fresh) fresh=1 ;;
      --persist) persist=$2; shift ;;
      *) fail "unknown option $1" ;;
    esac
    shift
  done
  local template=$1 prefix=$2
  # A prefix that is there already is used as it is; an empty folder is filled. Through a
  # temporary name, so that a copy cut short is never taken for a prefix.
  if [ ! -e "$prefix" ] || rmdir "$prefix" 2>/dev/null; then
    [ -f "$template/.flintmere-template" ] || fail "$template is no booted template"
    rm -rf "$prefix.copy"
    cp -a "$template" "$prefix.copy"
    mv "$prefix.copy" "$prefix"
  fi
  wine_env "$prefix"
  # Debian's wrapper puts -p0 before our options: the last one counts. A server exits 2 when
  # another one holds the prefix already.
  local status=0
  server -p"$persist" || status=$?
  case $status in
    0)
      # Wine's services start with the first program of a server and live as long as it; they
      # inherit that program's descriptors. Started here, they hold only the null device.
      wineboot -i </dev/null >/dev/null 2>&1 9>&- || fail "Wine could not start in $prefix"
      ;;
    2) [ $fresh -eq 0 ] || fail "another server holds $prefix already" ;;
    *) fail "the server of $prefix did not start (wineserver exited $status)" ;;
  esac
  # A second start finds the first one holding the prefix, or there is none.
  status=0
  server -p"$persist" || status=$?
  if [ $status -ne 2 ]; then
    [ $status -ne 0 ] || server -k || true
    fail "no server holds $prefix after its start (a second wineserver exited $status)"
  fi
}

stop_prefix() {
  wine_env "$1"
  # -k fails when no server runs, which is what it is for.
  server -k || true
  timeout 60 wineserver -w 9>&- || fail "the server of $1 did not end"
}

command=${1:-}
[ $# -gt 0 ] && shift
case $command in
  template) [ $# -eq 1 ] || fail "usage: template TEMPLATE"; make_template "$1" ;;
  start) [ $# -ge 2 ] || fail "usage: start [--fresh] [--persist SECONDS] TEMPLATE PREFIX"
         start_prefix "$@" ;;
  stop) [ $# -eq 1 ] || fail "usage: stop PREFIX"; stop_prefix "$1" ;;
  *) fail "usage: wine-prefix.sh template|start|stop ..." ;;
esac
