#!/usr/bin/env bash
# compare_baseline.sh -- times bench_runs (the standard and the 125-name index
# run) built from a baseline commit and from the working tree, side by side,
# and prints the medians and their ratio.
#
#   bench/compare_baseline.sh [ROUNDS]       (default 5 rounds, alternating)
#   NURV_BENCH_TARGET=bench_engine_speed bench/compare_baseline.sh 3
#       (another bench/ program; it must build against the baseline's API)
#   NURV_BENCH_REPETITIONS=2 ...             (repetitions per round, default 5)
#   NURV_BENCH_CLOCK=real_time bench/compare_baseline.sh   (wall time instead)
#   NURV_BENCH_BUILD_TYPE=Release bench/compare_baseline.sh  (both sides; default RelWithDebInfo)
#
# NURV_BASELINE names the baseline commit (default 0bac48d, the tree the
# golden corpus was recorded from).  The baseline is built from `git archive`
# with this tree's bench_runs.cpp and euro_market.h, so both sides time the
# very same calls.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
base="${NURV_BASELINE:-0bac48d}"
rounds="${1:-5}"
target="${NURV_BENCH_TARGET:-bench_runs}"
repetitions="${NURV_BENCH_REPETITIONS:-5}"
# cpu_time by default: on a shared machine wall time also counts the waits.
clock="${NURV_BENCH_CLOCK:-cpu_time}"
jobs="${NURV_JOBS:-4}"
work="$root/build/bench-compare"
mkdir -p "$work"

if [ ! -d "$work/baseline-src" ] || [ "$(cat "$work/baseline-src/.commit" 2>/dev/null)" != "$base" ]; then
    # The build too: the archive's files carry their commit's times, older
    # than objects built from another baseline, which make would keep.
    rm -rf "$work/baseline-src" "$work/baseline"
    mkdir -p "$work/baseline-src"
    git -C "$root" archive "$base" | tar -x -C "$work/baseline-src"
    echo "$base" >"$work/baseline-src/.commit"
fi
cp "$root/bench/$target.cpp" "$root"/bench/*.h "$work/baseline-src/bench/"

build() {  # build SRC DIR
    cmake -S "$1" -B "$2" -DNURV_BUILD_BENCH=ON -DNURV_BUILD_PYTHON=OFF -DNURV_BUILD_TESTS=OFF \
        -DCMAKE_BUILD_TYPE="${NURV_BENCH_BUILD_TYPE:-RelWithDebInfo}" >/dev/null
    cmake --build "$2" -j "$jobs" --target "$target" >/dev/null
}
build "$work/baseline-src" "$work/baseline"
build "$root" "$work/current"

for ((r = 1; r <= rounds; r++)); do
    for side in baseline current; do
        "$work/$side/bench/$target" --benchmark_repetitions="$repetitions" \
            --benchmark_min_time=0.2 --benchmark_format=json >"$work/$side-$r.json" 2>/dev/null
    done
done

python3 - "$work" "$rounds" "$base" "$clock" "$repetitions" <<'PY'
import json, statistics, sys
work, rounds, base, clock, reps = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], int(sys.argv[5])
times = {}
for side in ("baseline", "current"):
    for r in range(1, rounds + 1):
        for b in json.load(open(f"{work}/{side}-{r}.json"))["benchmarks"]:
            if b.get("run_type") == "iteration":
                times.setdefault((side, b["run_name"]), []).append(b[clock])
unit = {b["run_name"]: b.get("time_unit", "ns")
        for b in json.load(open(f"{work}/current-1.json"))["benchmarks"]}
w = max([18] + [len(n) for n in unit])
print(f"medians of {clock} over {rounds} alternating rounds of {reps} repetitions")
print(f"{'benchmark':<{w}} {'baseline ' + base:>24} {'current':>14} {'ratio':>8}")
for name in sorted({n for _, n in times}):
    old = statistics.median(times[("baseline", name)])
    new = statistics.median(times[("current", name)])
    print(f"{name:<{w}} {old:>21.1f} {unit[name]:>2} {new:>11.1f} {unit[name]:>2} {old / new:>7.2f}x")
# The fastest repetition of each side is the one other tenants disturbed least.
print(f"fastest of {rounds * reps} repetitions")
for name in sorted({n for _, n in times}):
    old, new = min(times[("baseline", name)]), min(times[("current", name)])
    print(f"{name:<{w}} {old:>21.1f} {unit[name]:>2} {new:>11.1f} {unit[name]:>2} {old / new:>7.2f}x")
PY
