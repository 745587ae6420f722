/* SPDX-License-Identifier: MIT */
/*
 * seek_user.c - a program that needs skiplist 1.1: it seeks with
 * skiplist_lower_bound and skiplist_upper_bound, so it binds to symbols of
 * version SKIPLIST_1.1.  The loader test runs it against 1.1, where it must
 * work, and against a 1.0 library, where the loader must refuse it.
 */
#include <skiplist.h>

#include <stdio.h>

static int32_t cmp_int(const void *probe, const void *value)
{
    const int a = *(const int *)probe;
    const int b = *(const int *)value;
    return (a > b) - (a < b);
}

static int at(const skiplist_iterator_t *it)
{
    const int *v = skiplist_iterator_value(it);
    return v != NULL ? *v : -1;
}

int main(void)
{
    static int values[] = {10, 20, 30};
    skiplist_t *list = NULL;
    if (skiplist_create(&list, 0.5, cmp_int) != SKIPLIST_OK) {
        return 1;
    }
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        if (skiplist_insert(list, &values[i], &values[i]) != SKIPLIST_OK) {
            return 2;
        }
    }
    const int key = 20;
    skiplist_iterator_t lower, upper;
    if (skiplist_lower_bound(list, &key, &lower) != SKIPLIST_OK ||
        skiplist_upper_bound(list, &key, &upper) != SKIPLIST_OK) {
        return 3;
    }
    if (at(&lower) != 20 || at(&upper) != 30) {
        return 4;
    }
    skiplist_destroy(&list);
    puts("seek_user: ok");
    return 0;
}
