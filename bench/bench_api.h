/* SPDX-License-Identifier: MIT */
/*
 * bench_api.h - the skip list's entry points as a table of function pointers,
 * so that the benchmarks can drive several builds of the library in one
 * process: this tree's, and any other revision built beside it (see
 * variant_api.cpp).  Every build is called through its table alike, so no
 * build gets a cheaper call than another.
 */
#ifndef SKIPLIST_BENCH_API_H
#define SKIPLIST_BENCH_API_H

#include "skiplist.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct bench_skiplist_api {
    int32_t (*create)(skiplist_t **list, double factor, skiplist_cmp_t cmp);
    int32_t (*destroy)(skiplist_t **list);
    int32_t (*insert)(skiplist_t *list, const void *key, void *val);
    int32_t (*exist)(const skiplist_t *list, const void *key, void **val);
    int32_t (*erase)(skiplist_t *list, const void *key, void **val);
    /* Null for a build that has no seek: its seek, range and walk runs are left out. */
    int32_t (*lower_bound)(const skiplist_t *list, const void *key, skiplist_iterator_t *it);
    int32_t (*begin)(const skiplist_t *list, skiplist_iterator_t *it);
    int32_t (*end)(const skiplist_t *list, skiplist_iterator_t *it);
    int32_t (*iterator_equal)(const skiplist_iterator_t *a, const skiplist_iterator_t *b);
    void *(*iterator_value)(const skiplist_iterator_t *it);
    void (*iterator_next)(skiplist_iterator_t *it);
    /* Null for a build older than 1.2: its range erases and sorted builds are
     * left out.  Spelled without 1.2's typedefs, which older headers lack. */
    int32_t (*erase_range)(skiplist_t *list, const void *from_key, const void *to_key,
                           void (*release)(void *ctx, void *value), void *ctx, uint32_t *erased);
    int32_t (*insert_sorted)(skiplist_t *list, const void *const *keys, void *const *vals,
                             size_t n, size_t *inserted);
} bench_skiplist_api;

#ifdef __cplusplus
}
#endif

#endif /* SKIPLIST_BENCH_API_H */
