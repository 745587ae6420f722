#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
#
# run.sh [runs] - builds the libFuzzer target with the fuzz preset (clang,
# ASan, UBSan) and fuzzes for a bounded number of runs (default 200000),
# starting from a copy of the committed seed corpus so that the corpus in
# the tree never changes.  Exits non-zero when the fuzzer finds a failure;
# the input that caused it is left in build/fuzz/ as crash-* (replay it with
# build/fuzz/tests/fuzz/skiplist_fuzz <file>).
#
#   runs                 -runs for libFuzzer; -1 means until stopped
#   SKIPLIST_FUZZ_WORKDIR  corpus directory to grow and keep across runs
#                        (default: a temporary copy, removed afterwards)
#   SKIPLIST_FUZZ_ARGS   more libFuzzer flags, e.g. -max_total_time=3600 -jobs=4
#   SKIPLIST_FUZZ_BUILD  a build directory of your own, already configured
#                        with clang and -DSKIPLIST_BUILD_FUZZ=ON, to build and
#                        run in (and leave crash-* in) instead of build/fuzz
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
cd "$root"
runs=${1:-200000}

if [[ -n ${SKIPLIST_FUZZ_BUILD:-} ]]; then
    build=$(cd "$SKIPLIST_FUZZ_BUILD" && pwd)
    cmake --build "$build" --target skiplist_fuzz
else
    build=$root/build/fuzz
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz --target skiplist_fuzz
fi
fuzzer=$build/tests/fuzz/skiplist_fuzz

if [[ -n ${SKIPLIST_FUZZ_WORKDIR:-} ]]; then
    mkdir -p "$SKIPLIST_FUZZ_WORKDIR"
    work=$(cd "$SKIPLIST_FUZZ_WORKDIR" && pwd)
else
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
cp -n tests/fuzz/corpus/* "$work"/
log=$build/fuzz.log

# From the build directory, where -jobs leaves its fuzz-N.log files.
# shellcheck disable=SC2086  # SKIPLIST_FUZZ_ARGS is a list of flags
(cd "$build" && "$fuzzer" -runs="$runs" -max_len=256 -timeout=20 -print_final_stats=1 \
    -artifact_prefix="$build/" ${SKIPLIST_FUZZ_ARGS:-} "$work") >"$log" 2>&1 || {
    status=$?
    tail -n 60 "$log"
    echo "fuzz: FAILED (exit $status); full log in $log" >&2
    exit "$status"
}
grep -E '^(Done|stat::)' "$log" || true
# With -jobs the log holds one Done line per job; the total is their sum.
total=$(awk '/^Done [0-9]+ runs/ { runs += $2; jobs++ }
             END { print runs + 0 " runs in " jobs + 0 " job(s)" }' "$log")
echo "fuzz: $total with no failure"
