#!/usr/bin/env bash
# Times an inventory (-c) of 1,000 adapters with 20 firmware types each, through the test vendor
# library, against write_replay writing the same bytes with the same flushes, A B A B ...; prints
# each one's median wall time and the median of the pair-by-pair ratios.
#   bench/inventory.sh linux BUILD_DIR [RUNS]     a host build (Release, no sanitizers, is fair)
#   bench/inventory.sh windows BUILD_DIR [RUNS]   the Windows build, under Wine
# The recording that write_replay replays is taken once, with strace, from the tool's own run;
# on the host build, valgrind (when installed) counts the heap calls of one run.
# KEEP=1 keeps the sandbox (console, log, recording) for a look.
set -euo pipefail

target=${1:?linux or windows}
build=$(realpath "${2:?build folder}")
runs=${3:-21}
here=$(dirname "$(realpath "$0")")
box=$(mktemp -d "${TMPDIR:-/tmp}/flintmere-bench-XXXXXX")
app=$box/app
mkdir -p "$app"
python3 "$here/inventory_scenario.py" 1000 20 >"$box/scenario.txt"

native() {  # a host path as the program sees it
  if [ "$target" = windows ]; then
    echo "Z:$(echo "$1" | tr / '\\')"
  else
    echo "$1"
  fi
}

if [ "$target" = windows ]; then
  cp "$build/flintmere.exe" "$build/testlib/oemtest.dll" "$build/bench/write_replay.exe" "$app/"
  export WINEPREFIX=$box/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  wineboot -i >/dev/null 2>&1
  # One server for the whole benchmark, not holding our descriptors.
  wineserver -p </dev/null >/dev/null 2>&1 || true
  trap 'wineserver -k >/dev/null 2>&1 || true; [ -n "${KEEP:-}" ] || rm -rf "$box"' EXIT
  log=$WINEPREFIX/drive_c/velsystem/log/flintmere.log
  tool=(wine "$app/flintmere.exe" -c)
  replay=(wine "$app/write_replay.exe" "$(native "$box/recording.bin")" 'C:\velsystem\log\flintmere.log')
else
  cp "$build/flintmere" "$build/testlib/oemtest.so" "$build/bench/write_replay" "$app/"
  trap '[ -n "${KEEP:-}" ] || rm -rf "$box"' EXIT
  export SystemDrive=$box/sysdrive
  mkdir -p "$SystemDrive"
  log=$SystemDrive/velsystem/log/flintmere.log
  tool=("$app/flintmere" -c)
  replay=("$app/write_replay" "$box/recording.bin" "$log")
fi
export FLINTMERE_TEST_SCENARIO
FLINTMERE_TEST_SCENARIO=$(native "$box/scenario.txt")

# The tool once, traced: its bytes and the grouping of its writes.
"${tool[@]}" >/dev/null  # creates the log folder, and warms Wine
: >"$log"
strace -f -y -xx -s 1048576 -e trace=write,writev -e signal=none -o "$box/trace.txt" \
  "${tool[@]}" >"$box/tool.console"
cp "$log" "$box/tool.log"
python3 "$here/record_writes.py" "$box/trace.txt" "$box/tool.console" "$log" >"$box/recording.bin"
: >"$log"
"${replay[@]}" >"$box/replay.console"
cmp "$box/tool.console" "$box/replay.console"
cmp "$box/tool.log" "$log"

elapsed() {  # runs the command with output to files, prints its wall time in seconds
  local start end
  : >"$log"
  start=$(date +%s%N)
  "$@" >"$box/out.console"
  end=$(date +%s%N)
  echo "$(((end - start) / 1000))"
}

# The heap calls of one run, where valgrind can count them (the host build).
if [ "$target" = linux ] && command -v valgrind >/dev/null; then
  : >"$log"
  valgrind "${tool[@]}" 2>&1 >/dev/null | sed -n 's/.*total heap usage: /tool heap usage: /p'
fi

echo "$target: $runs runs each of: ${tool[*]}  vs  write_replay"
for ((i = 0; i < runs; ++i)); do
  echo "$(elapsed "${tool[@]}") $(elapsed "${replay[@]}")"
done | python3 -c '
import statistics, sys
pairs = [tuple(int(x) for x in line.split()) for line in sys.stdin]
tool = statistics.median(a for a, _ in pairs) / 1e6
replay = statistics.median(b for _, b in pairs) / 1e6
ratio = statistics.median(a / b for a, b in pairs)
print("median wall: tool %.3f s, write_replay %.3f s; median ratio tool/write_replay %.3f"
      % (tool, replay, ratio))'
