#!/bin/sh
# SPDX-License-Identifier: MIT
#
# writers_run.sh - builds writers_bench (Release), runs it over both sizes,
# then its memory run, then the Java harness with the same plan when `java`
# and `javac` are there (skipped with a message otherwise), and prints the
# aims from all three JSON files and draws docs/writers.svg from the first
# two.  Arguments go to both throughput runs (writers_bench and Java).
#
#   bench/writers_run.sh [--seconds 1] [--rounds 5] [--sizes 1e6,1e7] [--threads ...]
#
# Environment:
#   SKIPLIST_BENCH_BUILD_DIR  build directory (default: build/bench)
#   SKIPLIST_BENCH_JOBS       parallel build jobs (default 4)
#   SKIPLIST_BENCH_CPUS       a cpu list to pin the threads to (default: none)
#   SKIPLIST_BENCH_RSS        0 leaves out the memory run
#   SKIPLIST_BENCH_JAVA_HEAP  the Java heap (default 8g)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
build=${SKIPLIST_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DSKIPLIST_BUILD_TESTS=OFF \
    -DSKIPLIST_BUILD_EXAMPLES=OFF -DSKIPLIST_BUILD_BENCH=ON
cmake --build "$build" --target writers_bench -j "${SKIPLIST_BENCH_JOBS:-4}"

pin=""
if [ -n "${SKIPLIST_BENCH_CPUS:-}" ]; then
    pin="--cpus $SKIPLIST_BENCH_CPUS"
fi
bench="$build/bench/writers_bench"
out="$build/writers"
mkdir -p "$out"

# shellcheck disable=SC2086 # $pin is an option and its value, or nothing
"$bench" $pin --out "$out/writers-results.json" "$@"

rss=""
if [ "${SKIPLIST_BENCH_RSS:-1}" != 0 ]; then
    # shellcheck disable=SC2086
    "$bench" $pin --rss --sizes 1e6 --out "$out/writers-rss.json"
    rss="$out/writers-rss.json"
fi

java=""
if command -v java >/dev/null 2>&1 && command -v javac >/dev/null 2>&1; then
    javac -d "$out/java" bench/java/WritersBench.java
    java -Xms"${SKIPLIST_BENCH_JAVA_HEAP:-8g}" -Xmx"${SKIPLIST_BENCH_JAVA_HEAP:-8g}" -cp "$out/java" \
        WritersBench --out "$out/writers-java.json" "$@"
    java="$out/writers-java.json"
else
    echo "writers_run.sh: no java and javac, Java's ConcurrentSkipListSet left out"
fi

# shellcheck disable=SC2086 # $java and $rss are a path or nothing
"$bench" --compare "$out/writers-results.json" $java $rss
# shellcheck disable=SC2086
python3 bench/writers_chart.py "$out/writers-results.json" $java --svg docs/writers.svg --tables
