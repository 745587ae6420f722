/* SPDX-License-Identifier: MIT */
/*
 * c_api_test.c - the public header and the shared library used from plain C
 * (built once as C11 and once as C99): create, insert, lookup, erase, update,
 * walks in both directions and destroy, on int keys.  Exits non-zero at the
 * first mismatch, naming the line.
 */
#include "skiplist.h"

#include <stdio.h>
#include <stdlib.h>

/* The do/while wrapper makes the macro a single statement that takes a semicolon, even under an
   unbraced if. The condition is evaluated exactly once and doesn't depend on NDEBUG as assert
   does, so list calls with side effects can sit inside it. */
#define CHECK(cond)                                                          \
    do {                                                                     \
        if (!(cond)) {                                                       \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, \
                    #cond);                                                  \
            exit(1);                                                         \
        }                                                                    \
    } while (0)

#define COUNT 64

/* Compares instead of subtracting, because a - b could overflow int for keys of opposite sign. */
static int32_t cmp_int(const void *probe, const void *value)
{
    const int a = *(const int *)probe;
    const int b = *(const int *)value;
    return a < b ? -1 : (a > b ? 1 : 0);
}

static int key_at(const skiplist_iterator_t *it)
{
    return *(const int *)skiplist_iterator_value(it);
}

/* Walks forward and backward and checks both against the keys expected. */
static void check_walks(const skiplist_t *list, const int *expected, uint32_t n)
{
    skiplist_iterator_t it, end;
    uint32_t size = 0;
    uint32_t i;
    CHECK(skiplist_size(list, &size) == SKIPLIST_OK);
    CHECK(size == n);
    CHECK(skiplist_begin(list, &it) == SKIPLIST_OK);
    CHECK(skiplist_end(list, &end) == SKIPLIST_OK);
    /* With n of 0 neither loop runs, so expected may be NULL; the checks left are that begin
       equals end and that stepping back from end stays there. */
    for (i = 0; i < n; ++i) {
        CHECK(!skiplist_iterator_equal(&it, &end));
        CHECK(key_at(&it) == expected[i]);
        skiplist_iterator_next(&it);
    }
    CHECK(skiplist_iterator_equal(&it, &end));
    /* i is unsigned, so it counts n down to 1 and indexes with i - 1; a test of i >= 0 would never
       fail. */
    for (i = n; i > 0; --i) {
        skiplist_iterator_prev(&it);
        CHECK(!skiplist_iterator_equal(&it, &end));
        CHECK(key_at(&it) == expected[i - 1]);
    }
    /* One step back from the first element must land on end again. */
    skiplist_iterator_prev(&it);
    CHECK(skiplist_iterator_equal(&it, &end));
    skiplist_iterator_destroy(&it);
    skiplist_iterator_destroy(&end);
}

int main(void)
{
    skiplist_t *list = NULL;
    skiplist_cmp_t got_cmp = NULL;
    int values[COUNT];
    int spare[COUNT];
    int expected[COUNT];
    int key;
    int i;
    void *out = NULL;
    skiplist_iterator_t it, copy;

    CHECK(skiplist_create(&list, 0.0, cmp_int) == SKIPLIST_ERR_PARAM);
    CHECK(list == NULL);
    CHECK(skiplist_create(&list, 0.5, cmp_int) == SKIPLIST_OK);
    CHECK(list != NULL);
    CHECK(skiplist_getcmp(list, &got_cmp) == SKIPLIST_OK);
    CHECK(got_cmp == cmp_int);
    check_walks(list, NULL, 0);

    /* Even keys 0..126, inserted in a scrambled order; one key variable for
     * all calls, since keys are not kept. */
    for (i = 0; i < COUNT; ++i) {
        values[i] = 2 * i;
        spare[i] = 2 * i;
        expected[i] = 2 * i;
    }
    for (i = 0; i < COUNT; ++i) {
        /* 37 and 64 share no factor, so j takes each index exactly once (0, 37, 10, 47, ...) and
           no insert here meets a duplicate. */
        const int j = (i * 37) % COUNT;
        key = values[j];
        CHECK(skiplist_insert(list, &key, &values[j]) == SKIPLIST_OK);
    }
    key = 10;
    /* spare[5] also holds 10 but at another address, so the lookups below would show if this
       refused insert had replaced values[5]. */
    CHECK(skiplist_insert(list, &key, &spare[5]) == SKIPLIST_ERR_EXIST);
    CHECK(skiplist_insert(list, NULL, &spare[5]) == SKIPLIST_ERR_PARAM);
    check_walks(list, expected, COUNT);

    for (i = 0; i < COUNT; ++i) {
        key = 2 * i;
        out = NULL;
        CHECK(skiplist_exist(list, &key, &out) == SKIPLIST_OK);
        /* Compares addresses, since spare[i] holds the same number and only the pointer tells the
           two apart. */
        CHECK(out == &values[i]);
        /* The odd keys 1 to 127 probe every gap between elements and, with 127, the place past the
           last one. */
        key = 2 * i + 1;
        CHECK(skiplist_exist(list, &key, NULL) == SKIPLIST_ERR_NOT_EXIST);
    }

    /* Erase 0 and 126 (both ends) and 64. */
    key = 0;
    CHECK(skiplist_erase(list, &key, &out) == SKIPLIST_OK);
    CHECK(out == &values[0]);
    key = 126;
    CHECK(skiplist_erase(list, &key, NULL) == SKIPLIST_OK);
    key = 64;
    CHECK(skiplist_erase(list, &key, &out) == SKIPLIST_OK);
    CHECK(out == &values[32]);
    CHECK(skiplist_erase(list, &key, &out) == SKIPLIST_ERR_NOT_EXIST);
    {
        int n = 0;
        /* Leaves 61 keys: 2 to 124 without 64. */
        for (i = 1; i < COUNT - 1; ++i) {
            if (i != 32) {
                expected[n++] = 2 * i;
            }
        }
        check_walks(list, expected, (uint32_t)n);
    }

    /* In place: the iterator at 10 reads the new value. */
    key = 10;
    CHECK(skiplist_begin(list, &it) == SKIPLIST_OK);
    /* There is no test for end here: the loop relies on 10 still being in the list, four steps
       after 2. */
    while (key_at(&it) != 10) {
        skiplist_iterator_next(&it);
    }
    skiplist_iterator_assign(&copy, &it);
    /* Old and new key are both 10, so only the stored pointer changes, from &values[5] to
       &spare[5]. */
    CHECK(skiplist_update(list, &key, &spare[5], &spare[5], &out) == SKIPLIST_OK);
    CHECK(out == &values[5]);
    CHECK(skiplist_iterator_value(&it) == &spare[5]);
    CHECK(skiplist_iterator_equal(&it, &copy));

    /* Moves: 20 -> 64 (the gap left above), and refusals. */
    {
        int new_key = 64;
        key = 20;
        CHECK(skiplist_update(list, &key, &new_key, &spare[32], &out) == SKIPLIST_OK);
        CHECK(out == &values[10]);
        CHECK(skiplist_exist(list, &key, NULL) == SKIPLIST_ERR_NOT_EXIST);
        CHECK(skiplist_exist(list, &new_key, &out) == SKIPLIST_OK);
        CHECK(out == &spare[32]);
        key = 22;
        new_key = 24;
        /* 22 and 24 are both present, so the move would make a duplicate. */
        CHECK(skiplist_update(list, &key, &new_key, &spare[12], NULL) == SKIPLIST_ERR_EXIST);
        key = 23;
        /* 23 was never inserted while 24 is taken: the missing old key is what gets reported. */
        CHECK(skiplist_update(list, &key, &new_key, &spare[12], NULL) ==
              SKIPLIST_ERR_NOT_EXIST);
        CHECK(skiplist_update(list, &key, &new_key, NULL, NULL) == SKIPLIST_ERR_PARAM);
    }
    {
        int n = 0;
        /* 64 is back and 20 is gone, again 61 keys; the refused updates must have changed nothing. */
        for (i = 1; i < COUNT - 1; ++i) {
            if (i != 10) {
                expected[n++] = 2 * i;
            }
        }
        check_walks(list, expected, (uint32_t)n);
    }

    CHECK(skiplist_destroy(&list) == SKIPLIST_OK);
    CHECK(list == NULL);
    CHECK(skiplist_destroy(&list) == SKIPLIST_ERR_PARAM);
    for (i = 0; i < COUNT; ++i) {
        /* The list was given pointers into these arrays, so the integers must outlive it and come
           through unchanged. */
        CHECK(values[i] == 2 * i && spare[i] == 2 * i);
    }
    puts("c_api_test: ok");
    return 0;
}
