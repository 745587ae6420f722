#!/bin/sh
# SPDX-License-Identifier: MIT
#
# run.sh - builds the benchmarks, runs all of them with interleaved
# repetitions (pinned to one CPU when taskset is there), and regenerates
# docs/benchmarks.md and docs/bench.svg from the results.
#
#   bench/run.sh [--large] [more Google Benchmark flags...]
#
# --large adds N = 1e7.  Environment:
#   SKIPLIST_BENCH_BUILD_DIR   build directory (default: build/bench, made with
#                              the bench preset)
#   SKIPLIST_BENCH_CPU         the CPU to pin to (default 2; empty: no pinning)
#   SKIPLIST_BENCH_REPETITIONS repetitions of every benchmark (default 5)
#   SKIPLIST_BENCH_MIN_TIME    seconds per repetition (default 0.2)
#   SKIPLIST_BENCH_SEED        seed of the keys and probe sequences
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${SKIPLIST_BENCH_BUILD_DIR:-}
if [ -z "$build" ]; then
    build=build/bench
    cmake --preset bench
else
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSKIPLIST_BUILD_TESTS=OFF \
        -DSKIPLIST_BUILD_EXAMPLES=OFF -DSKIPLIST_BUILD_BENCH=ON
fi
cmake --build "$build" --target skiplist_bench -j "$(nproc 2>/dev/null || echo 4)"

cpu=${SKIPLIST_BENCH_CPU-2}
pin=""
pinned="no"
if [ -n "$cpu" ] && command -v taskset >/dev/null 2>&1; then
    pin="taskset -c $cpu"
    pinned="CPU $cpu (taskset)"
fi
# Commas separate the entries of --benchmark_context, so none may appear in a value.
model=$(sed -n 's/^model name[[:space:]]*:[[:space:]]*//p' /proc/cpuinfo 2>/dev/null | head -n 1 | tr ',' ' ')
out="$build/bench-results.json"

$pin "$build/bench/skiplist_bench" \
    --benchmark_repetitions="${SKIPLIST_BENCH_REPETITIONS:-5}" \
    --benchmark_min_time="${SKIPLIST_BENCH_MIN_TIME:-0.2}" \
    --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true \
    --benchmark_context="cpu_model=${model:-unknown},pinned=$pinned" \
    --benchmark_out="$out" --benchmark_out_format=json \
    "$@"

python3 scripts/bench_report.py "$out" --out-dir docs
