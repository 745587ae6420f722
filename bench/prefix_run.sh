#!/bin/sh
# SPDX-License-Identifier: MIT
#
# prefix_run.sh - the paired runs of the key prefix section of
# docs/benchmarks.md: lists with and without the prefix beside std::set and
# absl::btree_set, on random 64-bit numbers and on words, at N = 1e3 .. 1e7,
# lookups, misses, seeks, mixed work, batches, builds and memory; then the
# tables of paired ratios (bench/pair_table.py).
#
#   bench/prefix_run.sh WORDS-TEXT-FILE
#
# WORDS-TEXT-FILE gives the vocabulary of the word keys: bench/wordfreq.sh's
# corpus (build/wordfreq-bench/wordfreq-corpus-200M.txt once that has run).
# Each key kind runs twice, 1e3 .. 1e6 and then 1e7 with fewer repetitions
# and rounds, since building every container of 1e7 takes minutes.  The JSON
# of each run, the load before each and the tables go to the results
# directory.
#
# Environment:
#   SKIPLIST_BENCH_BUILD_DIR   a Release build with -DSKIPLIST_BUILD_BENCH=ON
#                              (default build/bench-prefix, configured here)
#   SKIPLIST_BENCH_CPU         the CPU to pin to (default 11; empty: none)
#   SKIPLIST_BENCH_STRUCTURES  the contenders up to 1e6 (default below)
#   SKIPLIST_BENCH_STRUCTURES_1E7  the contenders at 1e7 (default: without
#                              the lists with concurrent readers)
#   SKIPLIST_BENCH_KEYS        the key kinds (default "u64 words")
#   SKIPLIST_BENCH_COMMIT      the commit the results name (default: HEAD)
#   SKIPLIST_BENCH_OUT         the results directory (default: prefix-results in
#                              the build directory); a run replaces the files
#                              of an earlier run there
#   SKIPLIST_BENCH_PLAN        "REPS ROUNDS REPS_1E7 ROUNDS_1E7" (default "3 20 1 8")
set -eu

if [ $# -ne 1 ] || [ ! -r "$1" ]; then
    echo "usage: $0 WORDS-TEXT-FILE" >&2
    exit 2
fi
words=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${SKIPLIST_BENCH_BUILD_DIR:-build/bench-prefix}
structures=${SKIPLIST_BENCH_STRUCTURES:-skiplist,skiplist_prefix,skiplist_own,skiplist_concurrent,skiplist_concurrent_prefix,std_set,absl_btree_set}
structures7=${SKIPLIST_BENCH_STRUCTURES_1E7:-skiplist,skiplist_prefix,skiplist_own,std_set,absl_btree_set}
kinds=${SKIPLIST_BENCH_KEYS:-u64 words}
# shellcheck disable=SC2086 # four numbers
set -- ${SKIPLIST_BENCH_PLAN:-3 20 1 8}
reps=$1 rounds=$2 reps7=$3 rounds7=$4
# The sorted builds' aims are at 1e6: at 1e7 they are left out, for time.
workloads=lookup_hit,lookup_miss,seek_hit,seek_miss,mixed,batch_hit_256,batch_hit_4096,batch_miss_4096,batch_seek_4096,build

if [ -z "${SKIPLIST_BENCH_BUILD_DIR:-}" ]; then
    cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSKIPLIST_BUILD_TESTS=OFF \
        -DSKIPLIST_BUILD_EXAMPLES=OFF -DSKIPLIST_BUILD_BENCH=ON >/dev/null
    cmake --build "$build" --target skiplist_bench >/dev/null
fi
cpu=${SKIPLIST_BENCH_CPU-11}
pin=""
if [ -n "$cpu" ] && command -v taskset >/dev/null 2>&1; then
    pin="taskset -c $cpu"
fi
commit=${SKIPLIST_BENCH_COMMIT:-$(git rev-parse --short=12 HEAD 2>/dev/null || echo unknown)}
bench=$build/bench/skiplist_bench
out=${SKIPLIST_BENCH_OUT:-$build/prefix-results}
mkdir -p "$out"

for kind in $kinds; do
    keys="--keys u64"
    if [ "$kind" = words ]; then
        keys="--keys words --words $words"
    fi
    for part in small big; do
        if [ "$part" = small ]; then
            plan="--sizes 1e3,1e4,1e5,1e6 --reps $reps --rounds $rounds --structures $structures"
            plan="$plan --workloads $workloads,build_sorted"
        else
            plan="--sizes 1e7 --reps $reps7 --rounds $rounds7 --structures $structures7"
            plan="$plan --workloads $workloads"
        fi
        echo "$kind $part: $(uptime)" | tee -a "$out/load.txt"
        # shellcheck disable=SC2086 # word lists
        $pin "$bench" $keys $plan --context "commit=$commit" --out "$out/$kind-$part.json"
    done
    python3 bench/pair_table.py "$out/$kind-small.json" "$out/$kind-big.json" \
        --pairs skiplist_prefix/skiplist,skiplist_prefix/std_set,skiplist/std_set,skiplist_prefix/absl_btree_set,skiplist/absl_btree_set,skiplist_concurrent_prefix/skiplist_concurrent,skiplist_own/std_set \
        --cross batch_hit_4096:skiplist/lookup_hit:skiplist,batch_hit_4096:skiplist_prefix/lookup_hit:skiplist_prefix,batch_hit_4096:skiplist/lookup_hit:absl_btree_set,batch_hit_4096:skiplist_prefix/lookup_hit:absl_btree_set,batch_hit_256:skiplist/lookup_hit:skiplist,batch_hit_256:skiplist_prefix/lookup_hit:skiplist_prefix,batch_hit_256:skiplist/lookup_hit:absl_btree_set,batch_hit_256:skiplist_prefix/lookup_hit:absl_btree_set,build:skiplist_own/build_sorted:skiplist_own,build:skiplist/build_sorted:skiplist \
        --times skiplist,skiplist_prefix,skiplist_own,std_set,absl_btree_set --memory >"$out/$kind-tables.md"
    echo "$out/$kind-tables.md"
done
