#!/bin/sh
# SPDX-License-Identifier: MIT
#
# run.sh - builds the benchmarks with a baseline build of the library beside
# this tree's, runs the paired harness pinned to one CPU at N = 1e3 .. 1e7,
# then two short runs without and with huge pages for malloc, and rewrites
# docs/benchmarks.md, docs/bench.svg and the README's benchmark table from the
# results.
#
#   bench/run.sh [more skiplist_bench arguments for the main run...]
#
# Environment:
#   SKIPLIST_BENCH_BUILD_DIR  build directory (default: build/bench)
#   SKIPLIST_BENCH_BASELINE   git revision measured beside this tree as
#                             skiplist_baseline (default: main; empty: none)
#   SKIPLIST_BENCH_CPU        the CPU to pin to (default 2; empty: no pinning)
#   SKIPLIST_BENCH_JOBS       parallel build jobs (default 4)
#   SKIPLIST_BENCH_PAGES      0 leaves out the huge-page runs
#   SKIPLIST_BENCH_SEED       seed of the keys, level draws and orders
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${SKIPLIST_BENCH_BUILD_DIR:-build/bench}
baseline=${SKIPLIST_BENCH_BASELINE-main}
compare=""
if [ -n "$baseline" ]; then
    compare="baseline=$baseline"
fi
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSKIPLIST_BUILD_TESTS=OFF \
    -DSKIPLIST_BUILD_EXAMPLES=OFF -DSKIPLIST_BUILD_BENCH=ON \
    "-DSKIPLIST_BENCH_COMPARE=$compare"
cmake --build "$build" --target skiplist_bench -j "${SKIPLIST_BENCH_JOBS:-4}"

cpu=${SKIPLIST_BENCH_CPU-2}
pin=""
if [ -n "$cpu" ] && command -v taskset >/dev/null 2>&1; then
    pin="taskset -c $cpu"
fi
commit=$(git rev-parse --short=12 HEAD 2>/dev/null || echo unknown)
if [ -n "$(git status --porcelain --untracked-files=no 2>/dev/null)" ]; then
    commit="$commit with uncommitted changes"
fi
bench="$build/bench/skiplist_bench"

$pin "$bench" --out "$build/bench-results.json" --context "commit=$commit" "$@"

pages=""
if [ "${SKIPLIST_BENCH_PAGES:-1}" != 0 ]; then
    # The same short plan twice, one process after the other; the tunable is
    # read when the process starts.
    set -- --sizes 1e6,1e7 --reps 1 --rounds 30 --structures skiplist,std_set,absl_btree_set \
        --workloads lookup_hit,insert,erase,mixed,walk --context "commit=$commit"
    $pin "$bench" --out "$build/bench-pages-default.json" "$@"
    GLIBC_TUNABLES=glibc.malloc.hugetlb=1 $pin "$bench" --out "$build/bench-pages-hugetlb.json" "$@"
    pages="--pages $build/bench-pages-default.json $build/bench-pages-hugetlb.json"
fi

# shellcheck disable=SC2086 # $pages is two paths or nothing
python3 scripts/bench_report.py "$build/bench-results.json" --out-dir docs --readme README.md $pages
