/* SPDX-License-Identifier: MIT */
/*
 * failing_malloc.c - allocation faults and a leak count for the wordfreq test
 * build, which is linked with -Wl,--wrap=malloc,--wrap=realloc,--wrap=free so
 * that the program's calls and the library objects' calls come through here
 * (the C library's own internal allocations do not).
 *
 * WORDFREQ_FAIL_MALLOC=K makes the K-th allocation (malloc or realloc) fail,
 * once.  At exit, a block still held makes the process exit with 98, and an
 * armed failure that was never reached is reported on standard error with
 * the number of allocations made, so a driver knows it has tried them all.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>

void *__real_malloc(size_t size);
void *__real_realloc(void *ptr, size_t size);
void __real_free(void *ptr);

void *__wrap_malloc(size_t size);
void *__wrap_realloc(void *ptr, size_t size);
void __wrap_free(void *ptr);

static unsigned long calls;
static unsigned long fail_at; /* 0: never */
static int armed_read;
static long live;

/* Counts the call and tells whether this one is to fail. */
static int inject(void)
{
    if (!armed_read) {
        const char *env = getenv("WORDFREQ_FAIL_MALLOC");
        armed_read = 1;
        fail_at = env != NULL ? strtoul(env, NULL, 10) : 0;
    }
    calls += 1;
    return calls == fail_at;
}

void *__wrap_malloc(size_t size)
{
    void *p = inject() ? NULL : __real_malloc(size);
    if (p != NULL) {
        live += 1;
    }
    return p;
}

void *__wrap_realloc(void *ptr, size_t size)
{
    void *p = inject() ? NULL : __real_realloc(ptr, size);
    if (p != NULL && ptr == NULL) {
        live += 1;
    }
    return p;
}

void __wrap_free(void *ptr)
{
    if (ptr != NULL) {
        live -= 1;
    }
    __real_free(ptr);
}

/* Runs after main has returned (or exit was called), when the program
 * should have given back every block it took. */
__attribute__((destructor)) static void check_at_exit(void)
{
    if (fail_at != 0 && calls < fail_at) {
        fprintf(stderr, "failing_malloc: not reached; %lu allocations made\n", calls);
    }
    if (live != 0) {
        fprintf(stderr, "failing_malloc: %ld blocks still held at exit\n", live);
        fflush(stderr);
        _Exit(98);
    }
}
