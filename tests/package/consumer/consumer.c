/* SPDX-License-Identifier: MIT */
/*
 * consumer.c - a minimal C11 program built against an installed (or embedded)
 * skiplist, the way a user's program would be: it orders a few integers,
 * walks them, and exits 0 only if everything came back as expected.
 */
#include <skiplist.h>

#include <stdio.h>

static int32_t cmp_int(const void *probe, const void *value)
{
    const int a = *(const int *)probe;
    const int b = *(const int *)value;
    return (a > b) - (a < b);
}

int main(void)
{
    static int values[] = {42, 7, 19, 3, 25};
    const int sorted[] = {3, 7, 19, 25, 42};
    skiplist_t *list = NULL;
    if (skiplist_create(&list, 0.5, cmp_int) != SKIPLIST_OK) {
        return 1;
    }
    for (size_t i = 0; i < sizeof values / sizeof values[0]; ++i) {
        if (skiplist_insert(list, &values[i], &values[i]) != SKIPLIST_OK) {
            return 2;
        }
    }
    skiplist_iterator_t it, end;
    skiplist_begin(list, &it);
    skiplist_end(list, &end);
    size_t n = 0;
    for (; !skiplist_iterator_equal(&it, &end); skiplist_iterator_next(&it), ++n) {
        if (n >= 5 || *(const int *)skiplist_iterator_value(&it) != sorted[n]) {
            return 3;
        }
    }
    uint32_t size = 0;
    if (n != 5 || skiplist_size(list, &size) != SKIPLIST_OK || size != 5) {
        return 4;
    }
    if (skiplist_destroy(&list) != SKIPLIST_OK || list != NULL) {
        return 5;
    }
    puts("consumer: ok");
    return 0;
}
