/* SPDX-License-Identifier: MIT */
/*
 * compare.c - the shared comparator of the benchmarks: orders two pointers to
 * uint64_t by the values they point to.  Kept out of line on purpose (see
 * compare.h); the build must not use LTO for the benchmarks.
 */
#include "compare.h"

static int32_t compare_u64(const void *probe, const void *value)
{
    const uint64_t a = *(const uint64_t *)probe;
    const uint64_t b = *(const uint64_t *)value;
    return (a > b) - (a < b);
}

bench_cmp_fn bench_comparator(void) { return compare_u64; }
