// SPDX-License-Identifier: MIT
//
// iterator.cpp - the iterator functions.  Those that return no status make
// no checks.  Those given only a position do not know the list's mode and
// read through any_mode (policy.h); begin reads through the list's own
// policy.
#include "policy.h"

using namespace skiplist_engine;

// ---- Iterators --------------------------------------------------------------------

int32_t skiplist_iterator_create(skiplist_iterator_t *it)
{
    (void)it;
    return SKIPLIST_OK;
}

int32_t skiplist_begin(const skiplist_t *list, skiplist_iterator_t *it)
{
    if (list == nullptr || it == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    const int32_t status = skiplist_iterator_create(it);
    if (status == SKIPLIST_OK) {
        it->node = with_mode(list, [list](auto p) { return decltype(p)::link(list->head, 0); });
    }
    return status;
}

int32_t skiplist_end(const skiplist_t *list, skiplist_iterator_t *it)
{
    if (list == nullptr || it == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    const int32_t status = skiplist_iterator_create(it);
    if (status == SKIPLIST_OK) {
        it->node = list->head;
    }
    return status;
}

int32_t skiplist_iterator_equal(const skiplist_iterator_t *a, const skiplist_iterator_t *b)
{
    return a->node == b->node ? 1 : 0;
}

void skiplist_iterator_assign(skiplist_iterator_t *dst, const skiplist_iterator_t *src)
{
    dst->node = src->node;
}

void *skiplist_iterator_value(const skiplist_iterator_t *it)
{
    return any_mode::value(it->node);
}

void skiplist_iterator_next(skiplist_iterator_t *it)
{
    it->node = any_mode::link(it->node, 0);
}

void skiplist_iterator_prev(skiplist_iterator_t *it) { it->node = any_mode::back(it->node); }

void skiplist_iterator_destroy(skiplist_iterator_t *it) { (void)it; }
