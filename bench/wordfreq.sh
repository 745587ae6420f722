#!/bin/sh
# SPDX-License-Identifier: MIT
#
# wordfreq.sh - times the wordfreq example against the sort pipeline it
# imitates, on a corpus of this machine's own text.
#
#   bench/wordfreq.sh [RUNS]
#
# The corpus is the machine's man pages (decompressed), the copyright files
# and changelogs under /usr/share/doc and the common licences, concatenated
# until half the wanted size, followed by the same text with every line
# reversed: the reversed half brings a second vocabulary and different counts.
# It is built once and kept in the build directory.
#
# Then wordfreq (full ranking), the pipeline
#   tr -cs 'A-Za-z0-9' '\n' | grep -v '^$' | sort | uniq -c | sort -k1,1nr -k2,2
# and, for reference, a tr | awk hash count (which leaves the words unsorted)
# run interleaved RUNS times each (default 3), all in the C locale.  Every
# wordfreq ranking must equal the pipeline's line for line, and its first line
# must give the pipeline's total and distinct counts; the script fails
# otherwise.  It prints the medians, the ratio wordfreq / pipeline, and
# wordfreq's peak resident memory (the highest of its runs).
#
# Environment:
#   WORDFREQ_BENCH_BUILD_DIR  build directory (default build/wordfreq-bench,
#                             configured as a Release build)
#   WORDFREQ_BENCH_MB         corpus size in MiB (default 200, at least 100)
#   WORDFREQ_BENCH_PROGRAM    a wordfreq binary to time instead of building one
#   WORDFREQ_BENCH_CORPUS     a text file to time on instead of the corpus above
#                             (WORDFREQ_BENCH_MB then does not apply)
#
# Needs perl, and GNU time as /usr/bin/time (Debian package "time") for the
# peak memory.
set -eu
LC_ALL=C
export LC_ALL

root=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-3}
mb=${WORDFREQ_BENCH_MB:-200}
build=${WORDFREQ_BENCH_BUILD_DIR:-$root/build/wordfreq-bench}
gnu_time=/usr/bin/time

case $runs in '' | *[!0-9]* | 0) echo "usage: $0 [RUNS]" >&2; exit 2 ;; esac
case $mb in '' | *[!0-9]*) echo "$0: WORDFREQ_BENCH_MB must be a number" >&2; exit 2 ;; esac
if [ "$mb" -lt 100 ]; then
    echo "$0: the corpus must be at least 100 MiB" >&2
    exit 2
fi
if [ ! -x "$gnu_time" ]; then
    echo "$0: $gnu_time not found (apt-get install time)" >&2
    exit 1
fi

prog=${WORDFREQ_BENCH_PROGRAM:-}
if [ -z "$prog" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSKIPLIST_BUILD_TESTS=OFF \
        -DSKIPLIST_BUILD_EXAMPLES=ON >/dev/null
    cmake --build "$build" --target wordfreq -j 4 >/dev/null
    prog=$build/examples/wordfreq
fi
mkdir -p "$build"

# ---- The corpus ---------------------------------------------------------------

corpus=${WORDFREQ_BENCH_CORPUS:-$build/wordfreq-corpus-${mb}M.txt}
if [ -n "${WORDFREQ_BENCH_CORPUS:-}" ]; then
    if [ ! -r "$corpus" ] || [ ! -s "$corpus" ]; then
        echo "$0: $corpus is unreadable or empty" >&2
        exit 1
    fi
elif [ ! -s "$corpus" ]; then
    half=$((mb * 1024 * 1024 / 2))
    echo "building the corpus ($mb MiB) in $corpus" >&2
    # Sorted file lists, so that the same machine always makes the same corpus.
    {
        find /usr/share/man -type f -name '*.gz' 2>/dev/null | sort
        find /usr/share/doc -type f -name copyright 2>/dev/null | sort
        find /usr/share/common-licenses -type f 2>/dev/null | sort
        find /usr/share/doc -type f -name '*.gz' 2>/dev/null | sort
    } | while IFS= read -r f; do
        gzip -dcf -- "$f" 2>/dev/null || :
    done | head -c "$half" >"$corpus.half" || :
    size=$(wc -c <"$corpus.half")
    if [ "$size" -lt "$half" ]; then
        echo "$0: this machine has only $size bytes of text; $half needed" >&2
        rm -f "$corpus.half"
        exit 1
    fi
    # rev(1) would refuse bytes that are not characters of the locale.
    { cat "$corpus.half"; perl -lpe '$_ = reverse $_' "$corpus.half"; } >"$corpus.tmp"
    rm -f "$corpus.half"
    mv "$corpus.tmp" "$corpus"
fi
bytes=$(wc -c <"$corpus")

# ---- The runs -----------------------------------------------------------------

tmp=$(mktemp -d "${TMPDIR:-/tmp}/wordfreq_bench.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
trap 'exit 1' HUP INT TERM

# timed NAME COMMAND...: runs COMMAND, appends "SECONDS PEAK-KiB" to $tmp/NAME.
timed() {
    name=$1
    shift
    "$gnu_time" -f '%e %M' -o "$tmp/time" "$@"
    cat "$tmp/time" >>"$tmp/$name"
}

# Each runs under sh -c, which expands $1 (the corpus) itself.
# shellcheck disable=SC2016
pipeline='tr -cs "A-Za-z0-9" "\n" <"$1" | grep -v "^\$" | sort | uniq -c | sort -k1,1nr -k2,2'
# shellcheck disable=SC2016
hashcount='tr -cs "A-Za-z0-9" "\n" <"$1" | awk "NF { n[\$0]++ } END { for (w in n) print n[w], w }"'

: >"$tmp/wordfreq"
: >"$tmp/pipeline"
: >"$tmp/hashcount"
i=1
while [ "$i" -le "$runs" ]; do
    echo "run $i of $runs" >&2
    timed wordfreq "$prog" --top 4294967295 "$corpus" >"$tmp/wf.out"
    timed pipeline sh -c "$pipeline" sh "$corpus" >"$tmp/pipe.out"
    timed hashcount sh -c "$hashcount" sh "$corpus" >/dev/null

    # uniq -c pads its counts; wordfreq writes "COUNT WORD".
    awk '{ print $1, $2 }' "$tmp/pipe.out" >"$tmp/pipe.ranking"
    awk '{ total += $1 } END { printf "words: %d distinct: %d\n", total, NR }' \
        "$tmp/pipe.ranking" >"$tmp/pipe.header"
    sed 1d "$tmp/wf.out" >"$tmp/wf.ranking"
    if ! cmp -s "$tmp/pipe.ranking" "$tmp/wf.ranking"; then
        echo "$0: run $i: wordfreq's ranking differs from the pipeline's:" >&2
        diff "$tmp/pipe.ranking" "$tmp/wf.ranking" | head -n 20 >&2
        exit 1
    fi
    if ! head -n 1 "$tmp/wf.out" | cmp -s "$tmp/pipe.header" -; then
        echo "$0: run $i: wordfreq says '$(head -n 1 "$tmp/wf.out")'," \
            "the pipeline '$(cat "$tmp/pipe.header")'" >&2
        exit 1
    fi
    i=$((i + 1))
done

# ---- The report ---------------------------------------------------------------

median() {
    sort -n "$1" | awk '{ t[NR] = $1 } END { print (NR % 2) ? t[(NR + 1) / 2] : (t[NR / 2] + t[NR / 2 + 1]) / 2 }'
}

wf=$(median "$tmp/wordfreq")
pipe=$(median "$tmp/pipeline")
hash=$(median "$tmp/hashcount")
peak=$(awk '$2 > m { m = $2 } END { print m }' "$tmp/wordfreq")
runs_of() {
    cut -d' ' -f1 "$1" | paste -sd' ' -
}
awk -v bytes="$bytes" -v header="$(head -n 1 "$tmp/wf.out")" -v runs="$runs" \
    -v wf="$wf" -v pipe="$pipe" -v hash="$hash" -v peak="$peak" \
    -v wf_runs="$(runs_of "$tmp/wordfreq")" -v pipe_runs="$(runs_of "$tmp/pipeline")" \
    -v hash_runs="$(runs_of "$tmp/hashcount")" 'BEGIN {
    printf "corpus:            %.1f MiB, %s\n", bytes / 1048576, header
    printf "rankings:          identical in all %d runs\n", runs
    printf "wordfreq:          median %.2f s (runs: %s)\n", wf, wf_runs
    printf "sort pipeline:     median %.2f s (runs: %s)\n", pipe, pipe_runs
    printf "tr | awk count:    median %.2f s (runs: %s; no ranking, for reference)\n", hash, hash_runs
    printf "ratio:             %.2f (wordfreq / sort pipeline)\n", wf / pipe
    printf "wordfreq peak RSS: %.1f MiB\n", peak / 1024
}'
