// SPDX-License-Identifier: MIT
//
// skiplist_internal.h - the engine's routines that white-box tests call (they
// link the internal object library): the batch workers with a chosen width,
// introspection and the structural checker.  Nothing declared here is
// exported from the shared library; the routines the layers share with one
// another are declared in the layer's own header.
#ifndef SKIPLIST_INTERNAL_H
#define SKIPLIST_INTERNAL_H

#include "skiplist.h"

#include <cstddef>
#include <cstdint>

namespace skiplist_engine {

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
//
// On a prefixed list it checks as well that every link that names a node
// keeps the same prefix for it (the prefix is copied, never recomputed, so
// this holds whatever the prefix function answers) and, with the order
// checked, that the kept prefixes never go down along the list and, when
// value_prefix is given, that each is value_prefix of the node's value (the
// list's own prefix function is never called here: it may take keys only).
int32_t check(const skiplist_t *list, skiplist_cmp_t value_cmp, char *why, size_t why_len,
              order order_check = order::checked, skiplist_prefix_t value_prefix = nullptr);

}  // namespace skiplist_engine

#endif  // SKIPLIST_INTERNAL_H
