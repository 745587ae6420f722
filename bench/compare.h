/* SPDX-License-Identifier: MIT */
/*
 * compare.h - the one comparator every container in the benchmarks orders
 * by, and the key prefix the prefixed skip lists take beside it.  Both live
 * in their own translation unit and are handed out as function pointers, so
 * that no container gets an inlined comparison that the skip list, which
 * only ever holds a pointer, cannot have.
 *
 * Two kinds of key, chosen once per process before any container is made:
 *   BENCH_KEYS_U64    a pointer to a uint64_t, ordered as an unsigned
 *                     number (the default, and the only kind the
 *                     multi-threaded benchmarks use);
 *   BENCH_KEYS_WORDS  a pointer to a NUL-terminated text, 8-aligned and
 *                     padded with zero bytes to a multiple of 8, ordered
 *                     as strcmp orders it (unsigned bytes).
 */
#ifndef SKIPLIST_BENCH_COMPARE_H
#define SKIPLIST_BENCH_COMPARE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*bench_cmp_fn)(const void *probe, const void *value);
typedef uint64_t (*bench_prefix_fn)(const void *key);

enum bench_key_kind { BENCH_KEYS_U64 = 0, BENCH_KEYS_WORDS = 1 };

/* Chooses the kind of key bench_comparator() and bench_prefix() serve from
 * then on.  Call it before making any container, never while one lives. */
void bench_set_key_kind(enum bench_key_kind kind);
enum bench_key_kind bench_key_kind(void);

/* The comparator over the current kind of key, probe first. */
bench_cmp_fn bench_comparator(void);

/* The prefix of the current kind of key: the number itself for BENCH_KEYS_U64,
 * the first 8 bytes read big-endian for BENCH_KEYS_WORDS (the zero padding
 * fills a shorter word).  Either way prefix(a) < prefix(b) implies that the
 * comparator orders a before b. */
bench_prefix_fn bench_prefix(void);

#ifdef __cplusplus
}
#endif

#endif /* SKIPLIST_BENCH_COMPARE_H */
