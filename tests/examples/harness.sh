# SPDX-License-Identifier: MIT
#
# harness.sh - what the example tests share, sourced by each after it has set
# $prog (the program under test) and $mode:
#
#   harness_start NAME   a scratch directory $tmp, removed on exit; $seed from
#                        SKIPLIST_TEST_SEED; the failure count
#   fail MESSAGE...      records one failed check
#   show LABEL FILE      the start of FILE, when it has anything
#   nomem_sweep ...      the allocation-failure sweep (below)
#   harness_finish       exits 1 with the seed when a check failed
#
# "A && B || fail" below means "fail unless both hold", as intended.
# shellcheck disable=SC2015

harness_start() {
    seed=${SKIPLIST_TEST_SEED:-1}
    tmp=$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX") || exit 1
    trap 'rm -rf "$tmp"' EXIT
    trap 'exit 1' HUP INT TERM
    failures=0
}

fail() {
    printf 'FAIL: %s\n' "$*"
    failures=$((failures + 1))
}

show() {
    if [ -s "$2" ]; then
        printf '  %s:\n' "$1"
        sed -n '1,20s/^/    | /p' "$2"
    fi
}

harness_finish() {
    if [ "$failures" -ne 0 ]; then
        echo "$failures check(s) failed (seed $seed; rerun with SKIPLIST_TEST_SEED=$seed)"
        exit 1
    fi
    echo "all $mode checks passed"
}

# nomem_sweep LABEL NAME LEAST REFERENCE ARGS...
#
# Runs "$prog" ARGS with its 1st, 2nd, 3rd, ... allocation failing (the
# suite's failing allocator reads WORDFREQ_FAIL_MALLOC) until a run gets past
# the last allocation.  Each failing run must exit 1 with "NAME: out of
# memory" and print nothing (exit 98 means a block was still held at exit);
# the run with no failure left must print REFERENCE exactly.  Fewer than
# LEAST allocations mean the program was not linked through the wrapper.
nomem_sweep() {
    sweep_label=$1
    sweep_name=$2
    sweep_least=$3
    sweep_ref=$4
    shift 4
    k=1
    while :; do
        WORDFREQ_FAIL_MALLOC=$k "$prog" "$@" >"$tmp/out" 2>"$tmp/err"
        status=$?
        if grep -q '^alloc_hook: not reached' "$tmp/err"; then
            [ "$status" -eq 0 ] && cmp -s "$sweep_ref" "$tmp/out" ||
                fail "$sweep_label: run with no failure left differs (exit $status)"
            break
        fi
        what="$sweep_label: allocation $k failing"
        [ "$status" -eq 1 ] || fail "$what: exit $status (98: blocks not released)"
        grep -q "^$sweep_name: out of memory\$" "$tmp/err" ||
            { fail "$what: not reported"; show "stderr" "$tmp/err"; }
        [ ! -s "$tmp/out" ] || fail "$what: printed output anyway"
        k=$((k + 1))
        if [ "$k" -gt 100000 ]; then
            fail "$sweep_label: the failure point is never passed"
            break
        fi
    done
    [ "$k" -gt "$sweep_least" ] || fail "$sweep_label: only $((k - 1)) allocations seen"
}
