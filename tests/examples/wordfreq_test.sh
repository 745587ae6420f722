#!/bin/sh
# SPDX-License-Identifier: MIT
#
# wordfreq_test.sh - checks the wordfreq example from the outside.
#
#   wordfreq_test.sh MODE PROGRAM INPUT...
#
#   compare   every listing (top, bottom, ranges forward and backward, several
#             files and standard input, no file) against what tr, sort, uniq
#             and awk compute from the same words, on the INPUTs and generated
#             text: empty, separators only, NUL and high bytes, very long
#             words, and random words drawn from SKIPLIST_TEST_SEED
#   errors    bad command lines, unreadable input and unwritable output: the
#             exit status, a message on standard error, and no listing
#   nomem     PROGRAM is the failing-malloc build: each allocation in turn is
#             made to fail, and each run must report it, list nothing and
#             release everything
#   valgrind  memcheck runs (valgrind named by WORDFREQ_VALGRIND; empty skips
#             with status 77) that must be free of errors and leaks
#
# Exits 0 when every check passed, 1 otherwise, after listing the failures.
#
# "A && B || fail" below means "fail unless both hold", as intended.
# shellcheck disable=SC2015
set -u
set -f
LC_ALL=C
export LC_ALL

if [ $# -lt 3 ]; then
    echo "usage: $0 compare|errors|nomem|valgrind PROGRAM INPUT..." >&2
    exit 2
fi
mode=$1
prog=$2
shift 2
input1=$1
input2=${2:-$1}

# shellcheck source=harness.sh
. "$(dirname "$0")/harness.sh"
harness_start wordfreq_test

# run ARG...: runs the program; leaves status, out and err.
run() {
    "$prog" "$@" >"$tmp/out" 2>"$tmp/err"
    status=$?
}

# show LABEL FILE: the start of FILE, when it has anything.
# ---- What the standard tools make of the words -------------------------------

# The words of each file, one a line; no word runs from one file into the next.
words() {
    for f in "$@"; do
        tr -cs 'A-Za-z0-9' '\n' <"$f"
        echo
    done | sed '/^$/d'
}

# counts FILE...: "COUNT WORD" lines in byte order of the words, into $tmp/counts,
# and the first line of the program's output into $tmp/header.
counts() {
    words "$@" >"$tmp/words"
    sort "$tmp/words" | uniq -c | awk '{ print $1, $2 }' >"$tmp/counts"
    printf 'words: %d distinct: %d\n' "$(wc -l <"$tmp/words")" "$(wc -l <"$tmp/counts")" \
        >"$tmp/header"
}

reverse_lines() {
    awk '{ line[NR] = $0 } END { for (i = NR; i > 0; i--) print line[i] }'
}

first_lines() {
    awk -v n="$1" 'NR <= n'
}

expect_top() {
    sort -k1,1nr -k2,2 "$tmp/counts" | first_lines "$1"
}

expect_bottom() {
    sort -k1,1n -k2,2r "$tmp/counts" | first_lines "$1"
}

# expect_range A B: "-" leaves a side open, "@" is the empty word.
expect_range() {
    awk -v a="$1" -v b="$2" '
        BEGIN { if (a == "@") a = ""; if (b == "@") b = "" }
        { w = $2 "" }
        (a == "-" || w >= a "") && (b == "-" || w <= b "")' "$tmp/counts"
}

# Options for a bound given to the program.
bound_opts() {
    case $2 in
    -) ;;
    @) printf '%s\n' "--$1=" ;;
    *) printf '%s\n%s\n' "--$1" "$2" ;;
    esac
}

# check WHAT EXPECTED-FILE ARG...: runs the program and compares.
check() {
    what=$1
    want=$2
    shift 2
    run "$@"
    if [ "$status" -ne 0 ] || [ -s "$tmp/err" ] || ! cmp -s "$want" "$tmp/out"; then
        fail "$what: exit $status"
        show "stderr" "$tmp/err"
        diff -u "$want" "$tmp/out" | sed -n '1,30s/^/    /p'
    fi
}

# The top counts and ranges tried on every input; each is also run with
# --reverse.  Bounds need not be words, and may be open (-) or empty (@).
tops='0 1 3 10 1000000'
ranges='a:m A:Z 0:9 B:B the:the pre:prefixes Aa:aa z:a m:- -:M {:- -:0 @:b'

compare_input() {
    label=$1
    shift
    counts "$@"
    for n in $tops; do
        { cat "$tmp/header"; expect_top "$n"; } >"$tmp/want"
        if [ "$n" -eq 10 ]; then
            check "$label: default listing" "$tmp/want" "$@"
        fi
        check "$label: --top $n" "$tmp/want" --top "$n" "$@"
        { cat "$tmp/header"; expect_bottom "$n"; } >"$tmp/want"
        check "$label: --reverse --top=$n" "$tmp/want" "$@" --reverse --top="$n"
    done
    for r in $ranges; do
        a=${r%%:*}
        b=${r#*:}
        opts=$(bound_opts from "$a"; bound_opts to "$b")
        { cat "$tmp/header"; expect_range "$a" "$b"; } >"$tmp/want"
        # No bound holds a blank, so plain field splitting parts the options.
        # shellcheck disable=SC2086
        check "$label: range $a..$b" "$tmp/want" $opts "$@"
        { cat "$tmp/header"; expect_range "$a" "$b" | reverse_lines; } >"$tmp/want"
        # shellcheck disable=SC2086
        check "$label: --reverse range $a..$b" "$tmp/want" --reverse $opts "$@"
    done
}

mode_compare() {
    # Random words over a small alphabet, so that counts tie often, with
    # separators that include a high byte.
    awk -v seed="$seed" 'BEGIN {
        srand(seed)
        alpha = "aAbBz09"
        split(" |\n|.|--|\t|, |\200", sep, "|")
        for (i = 0; i < 20000; i++) {
            len = 1 + int(rand() * 3)
            w = ""
            for (j = 0; j < len; j++) w = w substr(alpha, 1 + int(rand() * 7), 1)
            printf "%s%s", w, sep[1 + int(rand() * 7)]
        }
    }' >"$tmp/random.txt"
    : >"$tmp/empty.txt"
    printf ' ,.;\n\t\r\n-- \200\377 \n' >"$tmp/separators.txt"
    printf 'ab\000cd\000ab\377ab\200cd\nab' >"$tmp/bytes.txt"
    awk 'BEGIN { s = "x"; while (length(s) < 70000) s = s s
                 print s; print s "y"; print "x " s; print s }' >"$tmp/long.txt"

    for f in "$@" "$tmp/random.txt" "$tmp/empty.txt" "$tmp/separators.txt" \
             "$tmp/bytes.txt" "$tmp/long.txt"; do
        compare_input "$(basename "$f")" "$f"
    done

    # Words of 6 to 10 bytes that share their first six, over two letters:
    # many share the first eight, or end within them, so the order must look
    # past them; the bounds sit on either side of the eighth byte.
    awk -v seed="$seed" 'BEGIN {
        srand(seed)
        for (i = 0; i < 3000; i++) {
            w = "aaaaaa"
            len = 6 + int(rand() * 5)
            while (length(w) < len) w = w substr("ab", 1 + int(rand() * 2), 1)
            print w
        }
    }' >"$tmp/prefixes.txt"
    saved_ranges=$ranges
    ranges='aaaaaaaa:aaaaaaaa aaaaaaa:aaaaaaaab aaaaaaab:aaaaaaaba aaaaaaaab:- -:aaaaaaaaa aaaaaaaba:aaaaaaab'
    compare_input prefixes.txt "$tmp/prefixes.txt"
    ranges=$saved_ranges

    # Several files, standard input among them: the first input ends in the
    # middle of a word, which must not join the next file's first word.
    counts "$input1" "$input2" "$input1"
    { cat "$tmp/header"; expect_top 1000000; } >"$tmp/want"
    "$prog" --top 1000000 "$input1" - "$input1" <"$input2" >"$tmp/out" 2>"$tmp/err"
    status=$?
    if [ "$status" -ne 0 ] || ! cmp -s "$tmp/want" "$tmp/out"; then
        fail "files with standard input between them: exit $status"
        diff -u "$tmp/want" "$tmp/out" | sed -n '1,30s/^/    /p'
    fi

    # No FILE: standard input, as for -.  A bound whose value was forgotten
    # ("--from notes.txt") stays a bound, and standard input is what is read.
    counts "$tmp/random.txt"
    { cat "$tmp/header"; expect_top 1000000; } >"$tmp/want"
    check "no FILE reads standard input" "$tmp/want" --top 1000000 <"$tmp/random.txt"
    { cat "$tmp/header"; expect_range notes.txt -; } >"$tmp/want"
    check "--from notes.txt and no FILE" "$tmp/want" --from notes.txt <"$tmp/random.txt"

    # Options after the operands, and an operand that looks like an option.
    cp "$input1" "$tmp/-x"
    counts "$input1"
    { cat "$tmp/header"; expect_top 3; } >"$tmp/want"
    check "options after the file" "$tmp/want" "$input1" --top 3
    (cd "$tmp" && "$prog" --top 3 -- -x >"$tmp/out" 2>"$tmp/err")
    if ! cmp -s "$tmp/want" "$tmp/out"; then
        fail "file named -x after --"
        show "stderr" "$tmp/err"
    fi
}

# ---- Errors -------------------------------------------------------------------

mode_errors() {
    # STATUS|STDERR PATTERN|ARGUMENTS; in the arguments INPUT is an input file,
    # MISSING a file that does not exist, DIR a directory, @ the empty word.
    while IFS='|' read -r want pattern args; do
        [ -n "$want" ] || continue
        set --
        for a in $args; do
            case $a in
            INPUT) a=$input1 ;;
            MISSING) a=$tmp/missing.txt ;;
            DIR) a=$tmp ;;
            @) a= ;;
            esac
            set -- "$@" "$a"
        done
        run "$@"
        what="wordfreq $args"
        [ "$status" -eq "$want" ] || fail "$what: exit $status, expected $want"
        grep -q -e "^wordfreq: $pattern" "$tmp/err" ||
            { fail "$what: no message matching '$pattern'"; show "stderr" "$tmp/err"; }
        [ ! -s "$tmp/out" ] || { fail "$what: wrote to standard output"; show "stdout" "$tmp/out"; }
        if [ "$want" -eq 2 ]; then
            grep -q -e "--help" "$tmp/err" || fail "$what: no pointer to --help"
        fi
    done <<EOF
1|cannot open '.*missing.txt': |MISSING
1|cannot open '.*missing.txt': |INPUT MISSING INPUT
1|error reading '.*': |DIR
1|error reading '.*': |INPUT DIR
2|unknown option '--bogus'$|--bogus INPUT
2|unknown option '-x'$|-x
2|unknown option '--TOP'$|--TOP 3
2|unknown option '--topx'$|--topx 3
2|unknown option '---top'$|---top 3
2|option '--top' needs an argument$|INPUT --top
2|option '--from' needs an argument$|--from
2|option '--to' needs an argument$|--reverse --to
2|--top needs a whole number of 0 or more, got 'abc'$|--top abc
2|--top needs a whole number of 0 or more, got '-3'$|--top -3
2|--top needs a whole number of 0 or more, got '+3'$|--top +3
2|--top needs a whole number of 0 or more, got ''$|--top @
2|--top needs a whole number of 0 or more, got ''$|--top=
2|--top needs a whole number of 0 or more, got '3x'$|--top 3x
2|--top needs a whole number of 0 or more, got '1.5'$|--top 1.5
2|--top needs a whole number of 0 or more, got '0x10'$|--top=0x10
2|--top value '99999999999999999999999' is too large$|--top 99999999999999999999999
2|--top cannot be combined with --from/--to$|--top 3 --from a
2|--top cannot be combined with --from/--to$|--to b --top=1 INPUT
2|option '--reverse' takes no argument$|--reverse=yes
EOF

    run - <"$tmp"
    [ "$status" -eq 1 ] && grep -q '^wordfreq: error reading standard input: ' "$tmp/err" ||
        { fail "directory on standard input: exit $status"; show "stderr" "$tmp/err"; }

    if [ -w /dev/full ]; then
        "$prog" "$input1" >/dev/full 2>"$tmp/err"
        status=$?
        [ "$status" -eq 1 ] && grep -q '^wordfreq: error writing output: ' "$tmp/err" ||
            { fail "output to /dev/full: exit $status"; show "stderr" "$tmp/err"; }
        "$prog" --help >/dev/full 2>"$tmp/err"
        status=$?
        [ "$status" -eq 1 ] && grep -q '^wordfreq: error writing output: ' "$tmp/err" ||
            { fail "--help to /dev/full: exit $status"; show "stderr" "$tmp/err"; }
    fi

    for h in -h --help; do
        run "$input1" "$h" --bogus
        [ "$status" -eq 0 ] && grep -q '^usage: wordfreq ' "$tmp/out" && [ ! -s "$tmp/err" ] ||
            fail "$h: exit $status"
    done
}

# ---- Allocation failures ------------------------------------------------------

mode_nomem() {
    printf 'short words then a long one: ' >"$tmp/long.txt"
    awk 'BEGIN { s = "w"; while (length(s) < 3000) s = s s; print s, "short", s }' \
        >>"$tmp/long.txt"
    for f in "$input1" "$tmp/long.txt"; do
        label=$(basename "$f")
        run --from a --to z "$f"
        [ "$status" -eq 0 ] || { fail "$label: reference run exit $status"; show "stderr" "$tmp/err"; }
        mv "$tmp/out" "$tmp/ref"
        # The lists, the entries and the word buffer all allocate.
        nomem_sweep "$label" wordfreq 10 "$tmp/ref" --from a --to z "$f"
    done
}

# ---- Memcheck ----------------------------------------------------------------

mode_valgrind() {
    vg=${WORDFREQ_VALGRIND:-}
    if [ -z "$vg" ]; then
        echo "skipped: valgrind not found, or the build is sanitized"
        exit 77
    fi
    # STATUS|ARGUMENTS, as in the error table; < FILE feeds standard input.
    while IFS='|' read -r want args; do
        [ -n "$want" ] || continue
        set --
        stdin=/dev/null
        for a in $args; do
            case $a in
            INPUT) a=$input1 ;;
            INPUT2) a=$input2 ;;
            MISSING) a=$tmp/missing.txt ;;
            '<INPUT') stdin=$input1; continue ;;
            esac
            set -- "$@" "$a"
        done
        "$vg" --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
            --show-leak-kinds=definite,indirect -q --log-file="$tmp/vg" \
            "$prog" "$@" <"$stdin" >"$tmp/out" 2>"$tmp/err"
        status=$?
        # Valgrind 3.19 cannot read all of clang's DWARF 5.  Where it gives
        # up on the program, memcheck has not run, so there is nothing to
        # judge: the test is skipped, saying why.  Where it only complains,
        # it still checks the program (with poorer stack traces), and the
        # complaints are not memcheck findings.
        if grep -q "debuginfo reader: Possibly corrupted debuginfo file" "$tmp/vg"; then
            echo "skipped: $vg cannot read the debug information of $prog" \
                "(clang's DWARF 5 needs a newer valgrind; -gdwarf-4 avoids it)"
            exit 77
        fi
        grep -Ev -e '^### unhandled dwarf2 abbrev form code' -e '^get_Form_szB: unhandled' \
            -e '^--[0-9]+-- (WARNING: Serious error when reading debug info|When reading debug info from |get_Form_contents: unhandled DW_FORM)' \
            "$tmp/vg" >"$tmp/vg.findings"
        mv "$tmp/vg.findings" "$tmp/vg"
        if [ "$status" -ne "$want" ] || [ -s "$tmp/vg" ]; then
            fail "valgrind wordfreq $args: exit $status, expected $want"
            show "valgrind" "$tmp/vg"
            show "stderr" "$tmp/err"
        fi
    done <<EOF
0|
0|--top 1000000 INPUT - INPUT2 <INPUT
0|--reverse --from a --to t INPUT INPUT2
1|INPUT MISSING
2|--top abc
EOF
}

case $mode in
compare) mode_compare "$@" ;;
errors) mode_errors ;;
nomem) mode_nomem ;;
valgrind) mode_valgrind ;;
*)
    echo "$0: unknown mode '$mode'" >&2
    exit 2
    ;;
esac

harness_finish
