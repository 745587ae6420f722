#!/bin/sh
# SPDX-License-Identifier: MIT
#
# leaderboard_test.sh - checks the leaderboard example from the outside.
#
#   leaderboard_test.sh MODE PROGRAM
#
#   compare   the rankings (whole, --top, score ranges through seek, pages
#             through positions) and the places of random events drawn from
#             SKIPLIST_TEST_SEED, against the sums awk makes of the same
#             events, ranked by sort; files and standard input; lines of any
#             length
#   errors    bad events, bad command lines, unreadable input and unwritable
#             output: the exit status, a message on standard error, and
#             nothing on standard output
#   nomem     PROGRAM is the failing-malloc build: each allocation in turn is
#             made to fail (the suite's failing allocator reads
#             WORDFREQ_FAIL_MALLOC), and each run must report it, list
#             nothing and release everything
#
# Exits 0 when every check passed, 1 otherwise, after listing the failures.
#
# "A && B || fail" below means "fail unless both hold", as intended.
# shellcheck disable=SC2015
set -u
set -f
LC_ALL=C
export LC_ALL

if [ $# -ne 2 ]; then
    echo "usage: $0 compare|errors|nomem PROGRAM" >&2
    exit 2
fi
mode=$1
prog=$2

# shellcheck source=harness.sh
. "$(dirname "$0")/harness.sh"
harness_start leaderboard_test

# events N SEED: N random events over a few names (case matters, so "ann"
# and "Ann" are two players), with points from -60 to 60 (0 included: an
# update in place), signs, blank lines and stray blanks.
events() {
    awk -v n="$1" -v seed="$2" 'BEGIN {
        srand(seed)
        split("ann Ann bob cy dee eve Eve fay gus hal ivy jo", names, " ")
        for (i = 0; i < n; i++) {
            name = names[1 + int(rand() * 12)]
            points = int(rand() * 121) - 60
            r = rand()
            if (r < 0.05) print ""
            else if (r < 0.10) printf "\t%s   %s \n", name, points
            else if (r < 0.15 && points >= 0) printf "%s +%d\n", name, points
            else printf "%s %d\n", name, points
        }
    }'
}

# ranking FILE...: what the program should print for the events in FILEs.
ranking() {
    cat "$@" | awk 'NF { s[$1] += $2 } END { for (n in s) print s[n], n }' | sort -k1,1nr -k2,2
}

# places RANKING-FILE: every player's place, by name, from a ranking: one
# more than the number of higher scores, with its English ordinal suffix.
places() {
    awk '{ score[NR] = $1; name[NR] = $2 }
        END {
            for (i = 1; i <= NR; i++) {
                higher = 0
                for (j = 1; j <= NR; j++) if (score[j] > score[i]) higher++
                p = higher + 1
                suffix = "th"
                if (p % 100 < 11 || p % 100 > 13) {
                    if (p % 10 == 1) suffix = "st"
                    else if (p % 10 == 2) suffix = "nd"
                    else if (p % 10 == 3) suffix = "rd"
                }
                printf "%s: %d%s of %d\n", name[i], p, suffix, NR
            }
        }' "$1" | sort -t: -k1,1
}

# check WHAT EXPECTED-FILE ARG...: runs the program and compares.
check() {
    what=$1
    want=$2
    shift 2
    "$prog" "$@" >"$tmp/out" 2>"$tmp/err"
    status=$?
    if [ "$status" -ne 0 ] || [ -s "$tmp/err" ] || ! cmp -s "$want" "$tmp/out"; then
        fail "$what: exit $status"
        show "stderr" "$tmp/err"
        diff -u "$want" "$tmp/out" | sed -n '1,30s/^/    /p' | cut -c 1-200
    fi
}

# ---- Rankings -------------------------------------------------------------------

mode_compare() {
    events 4000 "$seed" >"$tmp/events"
    ranking "$tmp/events" >"$tmp/ranking"
    [ "$(wc -l <"$tmp/ranking")" -eq 12 ] || fail "the events do not reach every name"

    check "whole ranking" "$tmp/ranking" "$tmp/events"
    for n in 0 1 5 12 100; do
        awk -v n="$n" 'NR <= n' "$tmp/ranking" >"$tmp/want"
        check "--top $n" "$tmp/want" --top "$n" "$tmp/events"
    done

    # FROM:TO, "-" leaving a side open.  Bounds at, between and beyond the
    # scores: those of the first, middle and last players are taken from the
    # ranking itself, so that some ranges start or end exactly on a score.
    high=$(awk 'NR == 1 { print $1 }' "$tmp/ranking")
    mid=$(awk 'NR == 6 { print $1 }' "$tmp/ranking")
    low=$(awk 'END { print $1 }' "$tmp/ranking")
    for r in -:- 0:- -:0 "$mid:$mid" "$low:$mid" "$mid:$high" "$((low - 1)):$((high + 1))" \
             "$((high + 1)):-" "-:$((low - 1))" "$high:$low" -9223372036854775808:9223372036854775807; do
        from=${r%%:*}
        to=${r#*:}
        set --
        [ "$from" = - ] || set -- "$@" --from "$from"
        [ "$to" = - ] || set -- "$@" --to "$to"
        awk -v a="$from" -v b="$to" '(a == "-" || $1 >= a + 0) && (b == "-" || $1 <= b + 0)' \
            "$tmp/ranking" >"$tmp/want"
        check "range $from..$to" "$tmp/want" "$@" "$tmp/events"
        awk 'NR <= 2' "$tmp/want" >"$tmp/want2"
        check "range $from..$to, --top 2" "$tmp/want2" "$@" --top 2 "$tmp/events"
    done

    # Pages of K: every page, the last one short or full, and one past it.
    for k in 1 5 12 13; do
        for p in 1 2 3 12 13; do
            awk -v p="$p" -v k="$k" 'NR > (p - 1) * k && NR <= p * k' "$tmp/ranking" >"$tmp/want"
            check "--page $p --per-page $k" "$tmp/want" --page "$p" --per-page "$k" "$tmp/events"
        done
    done
    awk 'NR <= 10' "$tmp/ranking" >"$tmp/want"
    check "--page 1, ten a page" "$tmp/want" --page 1 "$tmp/events"
    : >"$tmp/want"
    check "a page far past the end" "$tmp/want" --page 9223372036854775807 \
        --per-page 9223372036854775807 "$tmp/events"

    # Places: every player's, and one at a time.
    places "$tmp/ranking" >"$tmp/want"
    check "--places" "$tmp/want" --places "$tmp/events"
    for name in ann Eve jo; do
        grep "^$name:" "$tmp/want" >"$tmp/want1"
        check "--place $name" "$tmp/want1" --place "$name" "$tmp/events"
    done
    # Shared places, and the suffixes from 1st to 13th and on to 21st-23rd.
    awk 'BEGIN { for (i = 1; i <= 24; i++) printf "p%02d %d\n", i, 100 - i; print "q01 99" }' \
        >"$tmp/tied"
    ranking "$tmp/tied" >"$tmp/tied_ranking"
    places "$tmp/tied_ranking" >"$tmp/want"
    check "places with a tie" "$tmp/want" --places "$tmp/tied"
    grep -q '^q01: 1st of 25$' "$tmp/want" && grep -q '^p01: 1st of 25$' "$tmp/want" &&
        grep -q '^p02: 3rd of 25$' "$tmp/want" && grep -q '^p12: 13th of 25$' "$tmp/want" &&
        grep -q '^p21: 22nd of 25$' "$tmp/want" || fail "the expected places are not as worked out"

    # The same events split over files and standard input, in order.
    events 300 "$((seed + 1))" >"$tmp/a"
    events 300 "$((seed + 2))" >"$tmp/b"
    events 300 "$((seed + 3))" >"$tmp/c"
    ranking "$tmp/a" "$tmp/b" "$tmp/c" >"$tmp/want"
    check "files with standard input between them" "$tmp/want" "$tmp/a" - "$tmp/c" <"$tmp/b"
    cat "$tmp/a" "$tmp/b" "$tmp/c" | "$prog" >"$tmp/out" 2>"$tmp/err"
    cmp -s "$tmp/want" "$tmp/out" || fail "standard input when no file is named"

    # A player who falls from first to last and climbs back, past players
    # of equal score on the way (ties go by name); the last line has no
    # newline.
    printf 'bob 5\nann 10\ncy 5\nann -10\nann 5\nann 1\ncy 1' >"$tmp/moves"
    printf '6 ann\n6 cy\n5 bob\n' >"$tmp/want"
    check "moves past equal scores" "$tmp/want" "$tmp/moves"
    : >"$tmp/empty"
    check "no events" "$tmp/empty" "$tmp/empty"

    # Lines of any length: names of 1 to 128 KiB (the line buffer doubles
    # past each power of two on the way) and a line of blanks as long, read
    # from a file and from standard input.
    awk 'BEGIN { s = "n"; while (length(s) < 131072) s = s s
                 print s, 1; print substr(s, 1, 1023), 2; print "bob 3"
                 printf "%131072s\n", ""; print s "x", 4; printf "%s -1", s }' >"$tmp/long"
    ranking "$tmp/long" >"$tmp/want"
    [ "$(wc -l <"$tmp/want")" -eq 4 ] || fail "the long events do not make four players"
    check "lines of any length" "$tmp/want" "$tmp/long"
    check "lines of any length, standard input" "$tmp/want" - <"$tmp/long"
}

# ---- Errors -------------------------------------------------------------------

mode_errors() {
    printf 'ann 5\n' >"$tmp/good"
    printf 'ann 5\nann\n' >"$tmp/bad"
    # STATUS|STDERR PATTERN|ARGUMENTS|STANDARD INPUT (a printf format); in the
    # arguments GOOD is a file of good events, BAD one whose second line is
    # bad, MISSING a file that does not
    # exist, DIR a directory, @ the empty word.
    while IFS='|' read -r want pattern args input; do
        [ -n "$want" ] || continue
        set --
        for a in $args; do
            case $a in
            GOOD) a=$tmp/good ;;
            BAD) a=$tmp/bad ;;
            MISSING) a=$tmp/missing ;;
            DIR) a=$tmp ;;
            @) a= ;;
            esac
            set -- "$@" "$a"
        done
        # The formats hold no '%'; they are printf formats only for '\n'.
        # shellcheck disable=SC2059
        printf "$input" | "$prog" "$@" >"$tmp/out" 2>"$tmp/err"
        status=$?
        what="leaderboard $args <<< '$input'"
        [ "$status" -eq "$want" ] || fail "$what: exit $status, expected $want"
        grep -q -e "^leaderboard: $pattern" "$tmp/err" ||
            { fail "$what: no message matching '$pattern'"; show "stderr" "$tmp/err"; }
        [ ! -s "$tmp/out" ] || { fail "$what: wrote to standard output"; show "stdout" "$tmp/out"; }
        if [ "$want" -eq 2 ]; then
            grep -q -e "--help" "$tmp/err" || fail "$what: no pointer to --help"
        fi
    done <<'EOF'
1|standard input:2: expected NAME POINTS$||ann 5\nbob\n
1|standard input:1: expected NAME POINTS$||ann 5 6\n
1|standard input:1: expected NAME POINTS$||ann five\n
1|standard input:1: expected NAME POINTS$||ann 5x\n
1|standard input:1: expected NAME POINTS$||ann --5\n
1|standard input:1: expected NAME POINTS$||ann +\n
1|standard input:1: points out of range$||ann 9223372036854775808\n
1|standard input:2: ann's score leaves the range of scores$||ann 9223372036854775807\nann 1\n
1|standard input:3: ann's score leaves the range of scores$||ann -9223372036854775807\nann -1\nann -1\n
1|.*/bad:2: expected NAME POINTS$|- BAD|ann 5\n
1|standard input:2: the line holds a NUL byte$||ann 5\nbob 1\000\n
1|standard input:1: the line holds a NUL byte$||\000\n
1|cannot open '.*missing': |GOOD MISSING|
1|error reading .*: |DIR|
2|unknown option '--bogus'$|--bogus|
2|unknown option '-x'$|GOOD -x|
2|option '--top' needs an argument$|--top|
2|--top needs a whole number, got 'x'$|--top x|
2|--top needs a whole number, got ''$|--top @|
2|--top needs a whole number of 0 or more$|--top -1|
2|--from needs a whole number, got '1.5'$|--from 1.5|
2|--to needs a whole number, got '99999999999999999999'$|--to 99999999999999999999|
2|--page needs a whole number of 1 or more$|--page 0|
2|--per-page needs a whole number of 1 or more$|--page 1 --per-page -3|
2|option '--page' needs an argument$|--page|
2|--per-page needs --page$|--per-page 4|
2|option '--place' needs an argument$|--place|
2|--page, --place/--places and --top/--from/--to do not combine$|--page 2 --top 3|
2|--page, --place/--places and --top/--from/--to do not combine$|--places --from 0|
2|--page, --place/--places and --top/--from/--to do not combine$|--place ann --places|
1|no player 'zed'$|--place zed GOOD|
EOF

    # --help serves the help and stops: the events after it are not read.
    printf 'ann 5\n' | "$prog" --help >"$tmp/out" 2>"$tmp/err"
    status=$?
    [ "$status" -eq 0 ] && grep -q '^usage: leaderboard ' "$tmp/out" && [ ! -s "$tmp/err" ] &&
        ! grep -q 'ann' "$tmp/out" || { fail "--help: exit $status"; show "stdout" "$tmp/out"; }

    if [ -w /dev/full ]; then
        for args in "$tmp/good" --help; do
            "$prog" "$args" >/dev/full 2>"$tmp/err"
            status=$?
            [ "$status" -eq 1 ] && grep -q '^leaderboard: error writing output: ' "$tmp/err" ||
                { fail "$args to /dev/full: exit $status"; show "stderr" "$tmp/err"; }
        done
    fi
}

# ---- Allocation failures ------------------------------------------------------

mode_nomem() {
    events 200 "$seed" >"$tmp/events"
    # A name of 4 KiB, so that the line buffer must grow.
    awk 'BEGIN { s = "w"; while (length(s) < 4096) s = s s; print s, 7 }' >>"$tmp/events"
    ranking "$tmp/events" >"$tmp/ref"
    # Two lists, thirteen players, a new node for every move and the line
    # buffer.
    nomem_sweep events leaderboard 50 "$tmp/ref" "$tmp/events"
}

case $mode in
compare) mode_compare ;;
errors) mode_errors ;;
nomem) mode_nomem ;;
*)
    echo "$0: unknown mode '$mode'" >&2
    exit 2
    ;;
esac

harness_finish
