/* SPDX-License-Identifier: MIT */
/*
 * alloc_count.c - replaces malloc, calloc, realloc and free in the benchmark
 * executable with thin wrappers over glibc's own entry points that, while
 * counting is on, add up the allocation calls and the heap bytes held.  glibc
 * supports this replacement and binds the shared library's and libstdc++'s
 * calls to the executable's definitions.  A block's footprint is its usable
 * size plus the chunk header, which is what the heap really gives up for it;
 * being read back from the block, it is exact for frees as well.  The bytes
 * asked for are added up too; a block freed while counting takes back its
 * usable size, the most it can have asked for, since what it did ask for is
 * not kept anywhere.  So they are exact for a build that frees nothing (a
 * list's or a tree's) and a little low for one that frees a few blocks (a
 * B-tree whose root grows in place of a smaller one).
 *
 * The benchmarks are single-threaded; the counters are atomics anyway so that
 * a stray allocation on another thread cannot tear them.
 */
#define _GNU_SOURCE
#include <stdlib.h>

#include "alloc_count.h"

#if defined(__GLIBC__)
#include <malloc.h>
#include <stdatomic.h>

extern void *__libc_malloc(size_t size);
extern void *__libc_calloc(size_t count, size_t size);
extern void *__libc_realloc(void *ptr, size_t size);
extern void __libc_free(void *ptr);

static const long long chunk_header = (long long)sizeof(size_t);

static atomic_int counting;
static atomic_ullong allocs;
static atomic_llong footprint;
static atomic_llong requested;

static long long footprint_of(void *ptr)
{
    return (long long)malloc_usable_size(ptr) + chunk_header;
}

static int is_counting(void) { return atomic_load_explicit(&counting, memory_order_relaxed); }

static void note_alloc(void *ptr, size_t size)
{
    if (ptr != NULL) {
        atomic_fetch_add_explicit(&allocs, 1, memory_order_relaxed);
        atomic_fetch_add_explicit(&footprint, footprint_of(ptr), memory_order_relaxed);
        atomic_fetch_add_explicit(&requested, (long long)size, memory_order_relaxed);
    }
}

static void note_free(void *ptr)
{
    if (ptr != NULL) {
        atomic_fetch_sub_explicit(&footprint, footprint_of(ptr), memory_order_relaxed);
        atomic_fetch_sub_explicit(&requested, (long long)malloc_usable_size(ptr),
                                  memory_order_relaxed);
    }
}

void *malloc(size_t size)
{
    void *ptr = __libc_malloc(size);
    if (is_counting()) {
        note_alloc(ptr, size);
    }
    return ptr;
}

void *calloc(size_t count, size_t size)
{
    void *ptr = __libc_calloc(count, size);
    if (is_counting()) {
        note_alloc(ptr, count * size);
    }
    return ptr;
}

/* Counted as a free of the old block and an allocation of the new one. */
void *realloc(void *ptr, size_t size)
{
    const int on = is_counting();
    const long long before = (on && ptr != NULL) ? footprint_of(ptr) : 0;
    void *moved = __libc_realloc(ptr, size);
    if (on && (moved != NULL || size == 0)) {
        atomic_fetch_sub_explicit(&footprint, before, memory_order_relaxed);
        atomic_fetch_sub_explicit(&requested, before > 0 ? before - chunk_header : 0,
                                  memory_order_relaxed);
        note_alloc(moved, size);
    }
    return moved;
}

void free(void *ptr)
{
    if (is_counting()) {
        note_free(ptr);
    }
    __libc_free(ptr);
}

int alloc_count_available(void) { return 1; }

void alloc_count_start(void)
{
    atomic_store(&allocs, 0);
    atomic_store(&footprint, 0);
    atomic_store(&requested, 0);
    atomic_store(&counting, 1);
}

struct alloc_count alloc_count_stop(void)
{
    atomic_store(&counting, 0);
    struct alloc_count out;
    out.allocs = (uint64_t)atomic_load(&allocs);
    out.footprint = (int64_t)atomic_load(&footprint);
    out.requested = (int64_t)atomic_load(&requested);
    return out;
}

#else

int alloc_count_available(void) { return 0; }

void alloc_count_start(void) {}

struct alloc_count alloc_count_stop(void)
{
    struct alloc_count out = {0, 0, 0};
    return out;
}

#endif
