#!/usr/bin/env bash
# What writing the run record costs: a silent update of 1,000 adapters with 20 firmware types
# each (the test vendor library's scenario, every image newer), by this tree's program and by a
# program without the record, both as release builds without sanitizers. BASE is a commit to
# build as it is, or "no-record" (the default): this tree's committed state with the record's
# path never set, so that nothing of the record is built or written and every other change is
# the same on both sides. Prints the median wall time and peak memory of each over RUNS runs
# (default 11), taken in turn, and the ratios.
#   scripts/bench-record.sh [BASE] [RUNS]
# The prepared folders stay in build/bench-record/ (run-head, run-base) for other timers.
set -euo pipefail
cd "$(dirname "$0")/.."

base=${1:-no-record}
runs=${2:-11}
out=build/bench-record

scripts/install-deps.sh --host
mkdir -p "$out"
rm -rf "$out/base-src"
mkdir -p "$out/base-src"
if [ "$base" = no-record ]; then
  git archive HEAD | tar -x -C "$out/base-src"
  python3 - "$out/base-src/app/run_record.cc" <<'PY'
import sys
path = sys.argv[1]
text = open(path).read()
kept = "  path_ = RunRecordPath(log_path);\n"
if kept not in text:
    sys.exit("bench-record.sh: RunRecord::SetLogPath has changed; update the no-record build")
open(path, "w").write(text.replace(kept, "  (void)log_path;\n", 1))
PY
else
  git archive "$base" | tar -x -C "$out/base-src"
fi

build() {  # source folder, build folder
  cmake -S "$1" -B "$2" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFLINTMERE_SANITIZE=OFF \
    -DFLINTMERE_SIM=OFF -DFLINTMERE_TESTS=ON >/dev/null
  cmake --build "$2" --target flintmere oemtest >/dev/null
}
build . "$out/head"
# git archive stamps every file with the commit's time, which can be older than the last build's
# outputs: ninja would then keep the old program. The base is built from nothing each time.
rm -rf "$out/base"
build "$out/base-src" "$out/base"

python3 - "$out/scenario.txt" <<'PY'
import sys
with open(sys.argv[1], "w") as f:
    for i in range(1000):
        f.write("adapter Bench Adapter %d\nlocation PCI bus %d\nmac 0011223344%02x\n"
                "address 0 %d 0 0\n" % (i, i, i % 256, i % 256))
        for j in range(20):
            f.write("fw 1.0.%d 1.1.%d image%02d.bin Firmware type %d\n" % (j, j, j, j))
PY

for which in head base; do
  folder="$out/run-$which"
  rm -rf "$folder"
  mkdir -p "$folder/app" "$folder/sysdrive"
  cp "$out/$which/flintmere" "$folder/app/"
  cp "$out/head/testlib/oemtest.so" "$folder/app/"
  cat >"$folder/run.sh" <<SH
#!/bin/sh
# One silent update, its log and record removed first so that every run writes the same.
rm -rf "$PWD/$folder/sysdrive/velsystem"
SystemDrive="$PWD/$folder/sysdrive" FLINTMERE_TEST_SCENARIO="$PWD/$out/scenario.txt" \\
  FLINTMERE_TEST_JOURNAL=/dev/null exec "$PWD/$folder/app/flintmere" -s
SH
  chmod +x "$folder/run.sh"
done

measure() {  # folder -> "seconds kilobytes"
  /usr/bin/time -f "%e %M" -o "$out/time.txt" "$1/run.sh" >/dev/null
  cat "$out/time.txt"
}
: >"$out/head.txt"
: >"$out/base.txt"
"$out/run-head/run.sh" >/dev/null  # warm-up
"$out/run-base/run.sh" >/dev/null
for _ in $(seq "$runs"); do
  measure "$out/run-head" >>"$out/head.txt"
  measure "$out/run-base" >>"$out/base.txt"
done
python3 - "$out/head.txt" "$out/base.txt" <<'PY'
import statistics, sys
def load(path):
    rows = [tuple(map(float, line.split())) for line in open(path) if line.strip()]
    return statistics.median(r[0] for r in rows), statistics.median(r[1] for r in rows)
(ht, hm), (bt, bm) = load(sys.argv[1]), load(sys.argv[2])
print("with the record:    %.3f s  %d KB" % (ht, hm))
print("without the record: %.3f s  %d KB" % (bt, bm))
print("ratio:              %.3f time  %.3f memory" % (ht / bt, hm / bm))
PY
