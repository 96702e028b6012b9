#!/usr/bin/env bash
# Runs fuzz campaigns: scripts/fuzz.sh [target] [seconds]. With no target, every target at once,
# each in its own process. Each starts from its corpus in fuzz/corpus/<target> and its dictionary
# fuzz/<target>.dict when there is one; new inputs go to build/fuzz/campaign/<target>/corpus and
# any fault's reproducer to build/fuzz/campaign/<target>/, never into the tree. The time defaults
# to 60 s; FUZZ_RUNS=<n> stops a target after n executions, and then there is no time limit
# unless one is given. Prints each target's executions, executions per second, coverage and
# faults at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(command_line format answer records sim_description sim_image sim_state sim_report exports
         channel)
if [ $# -ge 1 ] && [ "$1" != all ]; then
  targets=("$1")
fi
if [ -n "${2:-}" ]; then
  seconds="$2"
elif [ -n "${FUZZ_RUNS:-}" ]; then
  seconds=0
else
  seconds=60
fi

scripts/install-deps.sh >/dev/null
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

campaign=build/fuzz/campaign
run_target() {
  local target="$1" dir="$campaign/$1"
  mkdir -p "$dir/corpus"
  local options=(-max_total_time="$seconds" -timeout=25 -print_final_stats=1
                 -artifact_prefix="$dir/")
  if [ -n "${FUZZ_RUNS:-}" ]; then
    options+=(-runs="$FUZZ_RUNS")
  fi
  if [ -f "fuzz/$target.dict" ]; then
    options+=(-dict="fuzz/$target.dict")
  fi
  "build/fuzz/fuzz/fuzz_$target" "${options[@]}" "$dir/corpus" "fuzz/corpus/$target" \
    >"$dir/log" 2>&1 || true
}

for target in "${targets[@]}"; do
  echo "fuzzing $target (log: $campaign/$target/log)"
  run_target "$target" &
done
wait

status=0
printf '\n%-16s %12s %9s %7s %7s  %s\n' target executions exec/s cov ft faults
for target in "${targets[@]}"; do
  dir="$campaign/$target"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$dir/log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  faults=$(find "$dir" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  [ "$faults" -eq 0 ] || status=1
  printf '%-16s %12s %9s %7s %7s  %s\n' "$target" "${execs:-?}" "${rate:-?}" "${cov:-?}" "${ft:-?}" "$faults"
done
exit $status
