/* SPDX-License-Identifier: MIT */
/*
 * compare.h - the one comparator every container in the benchmarks orders
 * by.  It lives in its own translation unit and is handed out as a function
 * pointer, so that no container gets an inlined comparison that the skip
 * list, which only ever holds a pointer, cannot have.
 */
#ifndef SKIPLIST_BENCH_COMPARE_H
#define SKIPLIST_BENCH_COMPARE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*bench_cmp_fn)(const void *probe, const void *value);

/* The comparator over uint64_t keys, probe first. */
bench_cmp_fn bench_comparator(void);

#ifdef __cplusplus
}
#endif

#endif /* SKIPLIST_BENCH_COMPARE_H */
