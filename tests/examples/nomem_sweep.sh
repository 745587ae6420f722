# SPDX-License-Identifier: MIT
#
# nomem_sweep.sh - the allocation-failure sweep shared by the example tests,
# sourced by them.  It uses the caller's $prog (the failing-malloc build),
# $tmp, fail and show.
#
#   nomem_sweep LABEL NAME LEAST REFERENCE ARGS...
#
# Runs "$prog" ARGS with its 1st, 2nd, 3rd, ... allocation failing (the
# suite's failing allocator reads WORDFREQ_FAIL_MALLOC) until a run gets past
# the last allocation.  Each failing run must exit 1 with "NAME: out of
# memory" and print nothing (exit 98 means a block was still held at exit);
# the run with no failure left must print REFERENCE exactly.  Fewer than
# LEAST allocations mean the program was not linked through the wrapper.
#
# "A && B || fail" below means "fail unless both hold", as intended.
# shellcheck disable=SC2015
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
