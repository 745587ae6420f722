/* SPDX-License-Identifier: MIT */
/*
 * compare.c - the shared comparators and key prefixes of the benchmarks.
 * Kept out of line on purpose (see compare.h); the build must not use LTO
 * for the benchmarks.
 */
#include "compare.h"

#include <string.h>

static int32_t compare_u64(const void *probe, const void *value)
{
    const uint64_t a = *(const uint64_t *)probe;
    const uint64_t b = *(const uint64_t *)value;
    return (a > b) - (a < b);
}

/* The unsigned order of compare_u64, so the number is its own prefix. */
static uint64_t prefix_u64(const void *key) { return *(const uint64_t *)key; }

/* strcmp compares as unsigned char; only its sign is kept. */
static int32_t compare_words(const void *probe, const void *value)
{
    const int c = strcmp((const char *)probe, (const char *)value);
    return (c > 0) - (c < 0);
}

/* A word's first 8 bytes, the first the most significant.  The padding
 * makes 8 bytes readable and zero past the end of a shorter word, which
 * orders it before any longer word it begins, as strcmp does. */
static uint64_t prefix_words(const void *key)
{
    const unsigned char *s = (const unsigned char *)key;
    uint64_t p = 0;
    for (int i = 0; i < 8; ++i) {
        p = (p << 8) | s[i];
    }
    return p;
}

static enum bench_key_kind kind = BENCH_KEYS_U64;

void bench_set_key_kind(enum bench_key_kind k) { kind = k; }

enum bench_key_kind bench_key_kind(void) { return kind; }

bench_cmp_fn bench_comparator(void) { return kind == BENCH_KEYS_WORDS ? compare_words : compare_u64; }

bench_prefix_fn bench_prefix(void) { return kind == BENCH_KEYS_WORDS ? prefix_words : prefix_u64; }
