// SPDX-License-Identifier: MIT
//
// skiplist_internal.h - the engine's internal routines, for the library itself
// and for white-box tests that link the internal object library.  Nothing
// declared here is exported from the shared library.
#ifndef SKIPLIST_INTERNAL_H
#define SKIPLIST_INTERNAL_H

#include "skiplist.h"

#include <cstddef>
#include <cstdint>

namespace skiplist_engine
{

// Level draw: the level for a new node of the list, from rand().
int32_t random_level(const skiplist_t *list);

// Workers behind the entry points; they trust their arguments.
int32_t create(skiplist_t **list_out, double factor, skiplist_cmp_t cmp);
int32_t create_with(skiplist_t **list_out, const skiplist_options_t *options);
void destroy(skiplist_t *list);
int32_t exist(const skiplist_t *list, const void *key, void **val_out);
int32_t insert(skiplist_t *list, const void *key, void *val);
int32_t erase(skiplist_t *list, const void *key, void **val_out);
int32_t erase_at(skiplist_t *list, const void *key, skiplist_iterator_t *it, void **val_out);
int32_t update(skiplist_t *list, const void *old_key, const void *new_key, void *new_val,
               void **old_val_out);
int32_t erase_range(skiplist_t *list, const void *from_key, const void *to_key,
                    skiplist_release_t release, void *ctx, uint32_t *erased);
int32_t erase_range_at(skiplist_t *list, const void *first_key, const skiplist_iterator_t *first,
                       const skiplist_iterator_t *last, skiplist_release_t release, void *ctx,
                       uint32_t *erased);
int32_t insert_sorted(skiplist_t *list, const void *const *keys, void *const *vals, size_t n,
                      size_t *inserted);
int32_t lower_bound(const skiplist_t *list, const void *key, skiplist_iterator_t *it);
int32_t upper_bound(const skiplist_t *list, const void *key, skiplist_iterator_t *it);

// Positions; for ranked lists only.
int32_t rank(const skiplist_t *list, const void *key, uint32_t *rank);
int32_t at(const skiplist_t *list, uint32_t index, skiplist_iterator_t *it);
int32_t iterator_rank(const skiplist_t *list, const skiplist_iterator_t *it, uint32_t *rank);

// Concurrent lists (concurrent.cpp): the readers' epochs and the retired
// nodes, made with the list (false when the allocation fails, nothing held)
// and given back with it, every retired node and reader slot included.
bool epochs_create(skiplist_t *list);
void epochs_destroy(skiplist_t *list);
// Batch workers (batch.cpp): every key of a batch, with the one-key
// function's calls for each, at most width searches in flight (0: as many as
// the library picks for this list and n, as the entry points do; 1: one by
// one; more than batch_max_width(): that many).  exist_batch
// writes statuses[i] = 2 for a null keys[i]; the bound workers must not be
// given one.
void exist_batch(const skiplist_t *list, const void *const *keys, size_t n, void **vals,
                 int32_t *statuses, size_t width = 0);
void lower_bound_batch(const skiplist_t *list, const void *const *keys, size_t n,
                       skiplist_iterator_t *its, size_t width = 0);
void upper_bound_batch(const skiplist_t *list, const void *const *keys, size_t n,
                       skiplist_iterator_t *its, size_t width = 0);

// The number of searches a batch of n keys keeps in flight on this list (1:
// it runs them one by one), and the most it ever does.
size_t batch_width(const skiplist_t *list, size_t n);
size_t batch_max_width();

// ---- Introspection for tests -------------------------------------------------

// The number of levels in use (1..SKIPLIST_MAX_LEVEL).
int32_t level_count(const skiplist_t *list);

// The sentinel, which is also the end position.
const skiplist_node_t *sentinel(const skiplist_t *list);

// The level of the node at an iterator position: the number of chains it is
// linked into (SKIPLIST_MAX_LEVEL for the sentinel).
int32_t node_level(const skiplist_t *list, const skiplist_node_t *node);

// Whether check tests the order of the stored values.  It is
// ignored for lists whose comparator was allowed to break its contract: their
// order may be wrong, while every other invariant must still hold.
enum class order { checked, ignored };

// Walks the whole structure and checks every invariant of the list.  Stored
// values are ordered with value_cmp(a, b), which receives two stored values;
// when value_cmp is null the list's own comparator is used, which is right
// whenever a stored value can stand as a probe.  With the order ignored,
// neither comparator is called.  Returns 1 when the list is sound; otherwise
// 0, with the first broken invariant described in why (when non-null,
// truncated to why_len).
int32_t check(const skiplist_t *list, skiplist_cmp_t value_cmp, char *why, size_t why_len,
              order order_check = order::checked);

}  // namespace skiplist_engine

#endif  // SKIPLIST_INTERNAL_H
