#!/usr/bin/env bash
# Runs fuzz campaigns: scripts/fuzz.sh [target] [seconds]. With no target (or "all"), every
# target that the fuzz preset builds, at once, each in its own process. Each starts from its
# corpus in fuzz/corpus/<target> and its dictionary fuzz/<target>.dict when there is one; new
# inputs go to build/fuzz/campaign/<target>/corpus and any fault's reproducer to
# build/fuzz/campaign/<target>/, never into the tree. The time defaults to 60 s; FUZZ_RUNS=<n>
# stops a target after n executions, and then there is no time limit unless one is given.
#
# scripts/fuzz.sh --smoke [seconds] is the test run's campaign: every target for a few seconds
# (10 by default) from the tree's corpus alone, in build/fuzz/smoke, which it empties first.
#
# Prints each target's executions, executions per second, coverage and faults at the end, and
# fails when any target found one: a crash, a leak, a timeout or running out of memory, each a
# reproducer or a sanitizer's report and an exit status other than 0 (a leak at the end of a
# campaign leaves no reproducer). Set CMAKE_BUILD_PARALLEL_LEVEL to bound the build's jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

campaign=build/fuzz/campaign
seconds=60
target=all
if [ "${1:-}" = --smoke ]; then
  campaign=build/fuzz/smoke
  seconds="${2:-10}"
  rm -rf "$campaign"
else
  target="${1:-all}"
  if [ -n "${2:-}" ]; then
    seconds="$2"
  elif [ -n "${FUZZ_RUNS:-}" ]; then
    seconds=0
  fi
fi

scripts/install-deps.sh >/dev/null
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_targets

if [ "$target" = all ]; then
  mapfile -t targets <build/fuzz/fuzz/targets.txt
else
  targets=("$target")
fi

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
  # Reproducers of earlier campaigns stay; only those newer than the stamp are this run's.
  touch "$dir/started"
  local code=0
  "build/fuzz/fuzz/fuzz_$target" "${options[@]}" "$dir/corpus" "fuzz/corpus/$target" \
    >"$dir/log" 2>&1 || code=$?
  echo "$code" >"$dir/exit"
}

for target in "${targets[@]}"; do
  echo "fuzzing $target (log: $campaign/$target/log)"
  run_target "$target" &
done
wait

status=0
printf '\n%-16s %12s %9s %7s %7s %6s  %s\n' target executions exec/s cov ft exit faults
for target in "${targets[@]}"; do
  dir="$campaign/$target"
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$dir/log" | tail -1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$dir/log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$dir/log" | tail -1 || true)
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last")
  code=$(cat "$dir/exit")
  faults=$(find "$dir" -maxdepth 1 -type f -newer "$dir/started" \
             \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) | wc -l)
  if grep -qE '^==[0-9]+==ERROR: |^SUMMARY: ' "$dir/log"; then
    reports=1
  else
    reports=0
  fi
  if [ "$faults" -eq 0 ] && { [ "$code" -ne 0 ] || [ "$reports" -ne 0 ]; }; then
    faults=1  # a report without a reproducer: a leak at the end, say
  fi
  [ "$faults" -eq 0 ] || status=1
  printf '%-16s %12s %9s %7s %7s %6s  %s\n' "$target" "${execs:-?}" "${rate:-?}" "${cov:-?}" \
    "${ft:-?}" "$code" "$faults"
done
if [ $status -ne 0 ]; then
  echo "a target found a fault: see its log in $campaign/<target>/log"
fi
exit $status
