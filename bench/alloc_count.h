/* SPDX-License-Identifier: MIT */
/*
 * alloc_count.h - a counting allocator for the benchmark binary.  malloc and
 * free are replaced in the executable, which (with glibc) catches the skip
 * list's own malloc calls inside the shared library as well as operator new
 * of the C++ containers, since libstdc++'s operator new allocates with
 * malloc.  Counting is off unless switched on, so timed regions pay only for
 * one flag test per call.
 */
#ifndef SKIPLIST_BENCH_ALLOC_COUNT_H
#define SKIPLIST_BENCH_ALLOC_COUNT_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct alloc_count {
    uint64_t allocs;   /* successful allocation calls while counting */
    int64_t footprint; /* heap bytes held: blocks' usable size plus chunk header,
                          less the same for the blocks freed */
    int64_t requested; /* bytes asked for, less what the blocks freed had asked for */
};

/* Nonzero when this build replaced malloc (glibc); otherwise the counters stay zero. */
int alloc_count_available(void);

/* Zeroes the counters and starts counting. */
void alloc_count_start(void);

/* Stops counting and returns what was counted since the start. */
struct alloc_count alloc_count_stop(void);

#ifdef __cplusplus
}
#endif

#endif /* SKIPLIST_BENCH_ALLOC_COUNT_H */
