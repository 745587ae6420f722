// SPDX-License-Identifier: MIT
//
// ops.cpp - the level draw and the element functions: lookup, insertion,
// erase (by key and by position), update and the seeks.  Each entry point
// checks its arguments, refusing a null required pointer with
// SKIPLIST_ERR_PARAM before anything is read, and runs its operation with
// the policy of the list's mode: the search of search.h first, every
// comparison it needs, and only then the change, through splice.h and
// reclaim.h.  Nothing here throws; a comparator that does unwinds through an
// operation before anything has changed.
#include "reclaim.h"
#include "search.h"
#include "splice.h"

#include <cstdlib>
#include <cstring>

using namespace skiplist_engine;

// ---- Level draw ---------------------------------------------------------------

// Each draw at or above 2147483647.0 * factor adds a level, so factor is the
// chance that growth stops at each step.  The threshold is the literal 2^31 - 1
// rather than RAND_MAX: the draw rule is part of the interface, fixed on that
// number, so a node's level follows from the rand() values alone.  It assumes
// a 31-bit rand(); where RAND_MAX is 32767 every draw falls below it and every
// node is level 1.  The loop has no bound of its own; only the result is
// capped.  A factor above 1, or NaN, never reaches the threshold; a factor of
// exactly 1 only when rand() returns 2147483647.
int32_t skiplist_engine::random_level(const skiplist_t *list)
{
    const double threshold = 2147483647.0 * list->factor;
    int32_t level = 1;
    while (static_cast<double>(std::rand()) >= threshold) {
        if (level < kMaxLevel) {
            ++level;
        }
    }
    return level;
}

namespace {

template <class P> int32_t exist_as(const skiplist_list *list, const void *key, void **val_out)
{
    skiplist_node *cand = search<P>(list, key, nullptr);
    if (!holds<P>(list, cand, key)) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    if (val_out != nullptr) {
        *val_out = P::value(cand);
    }
    return SKIPLIST_OK;
}

template <class P> int32_t insert_as(skiplist_list *list, const void *key, void *val)
{
    if (full<P>(list)) {
        return SKIPLIST_ERR_NOMEM;
    }
    Splice<P> preds;
    skiplist_node *cand =
        search<P>(list, key, preds.nodes.data(), nullptr, nullptr, preds.ranks_or_null());
    if (holds<P>(list, cand, key)) {
        return SKIPLIST_ERR_EXIST;
    }
    int32_t level = 0;
    skiplist_node *node = prepare_node<P>(list, val, &level);
    if (node == nullptr) {
        return SKIPLIST_ERR_NOMEM;
    }
    link_node<P>(list, preds.nodes, node, level, preds.ranks_or_null());
    return SKIPLIST_OK;
}

// Unlinks t, hands its value out and gives its node back (on a concurrent
// list: retires it, see reclaim.cpp).
template <class P>
void remove_node(skiplist_list *list, const Frame &preds, skiplist_node *t, void **val_out)
{
    unlink_node<P>(list, preds, t);
    if (val_out != nullptr) {
        *val_out = P::value(t);
    }
    discard<P>(list, t);
}

template <class P> int32_t erase_as(skiplist_list *list, const void *key, void **val_out)
{
    Frame preds;
    skiplist_node *cand = search<P>(list, key, preds.data());
    if (!holds<P>(list, cand, key)) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    remove_node<P>(list, preds, cand, val_out);
    return SKIPLIST_OK;
}

// The element is taken by identity, never by the comparator's answers: the
// search with key is only the fast way to its predecessors, and when it does
// not end in front of that very node, the walk of frame_of() finds them.  The
// search's calls are made in full first, so a comparator that throws leaves
// the list whole.
template <class P>
int32_t erase_at_as(skiplist_list *list, const void *key, skiplist_iterator_t *it, void **val_out)
{
    skiplist_node *const t = it->node;
    Frame preds;
    if (search<P>(list, key, preds.data()) != t && !frame_of<P>(list, t, preds)) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    skiplist_node *const after = P::link(t, 0);
    remove_node<P>(list, preds, t, val_out);
    it->node = after;
    return SKIPLIST_OK;
}

// A move is decided in full before the list is touched: the search for
// new_key (stepping over t), the duplicate test, the level draw and the
// allocation all come first, so a failure of any of them, or a comparator
// that throws, leaves the element where it was under its old value.
template <class P>
int32_t update_as(skiplist_list *list, const void *old_key, const void *new_key, void *new_val,
                  void **old_val_out)
{
    Splice<P> old_preds;
    skiplist_node *t = search<P>(list, old_key, old_preds.nodes.data(), nullptr, nullptr,
                                 old_preds.ranks_or_null());
    if (!holds<P>(list, t, old_key)) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    // The neighbours are the only elements that a value kept at t's place can
    // equal without being out of order.  Testing them first refuses such a
    // new key even when it also equals t (a comparator whose equality is not
    // transitive, such as a tolerance), so an in-place replacement never
    // leaves two equal neighbours.
    if (holds<P>(list, P::back(t), new_key) || holds<P>(list, P::link(t, 0), new_key)) {
        return SKIPLIST_ERR_EXIST;
    }
    if (holds<P>(list, t, new_key)) {
        if (old_val_out != nullptr) {
            *old_val_out = P::value(t);
        }
        P::set_value(t, new_val);
        return SKIPLIST_OK;
    }

    Splice<P> new_preds;
    skiplist_node *cand = search<P>(list, new_key, new_preds.nodes.data(), t, nullptr,
                                    new_preds.ranks_or_null());
    if (holds<P>(list, cand, new_key)) {
        return SKIPLIST_ERR_EXIST;
    }
    int32_t level = 0;
    skiplist_node *node = prepare_node<P>(list, new_val, &level);
    if (node == nullptr) {
        return SKIPLIST_ERR_NOMEM;
    }

    // From here on nothing can fail.  new_preds never names t, and at any
    // level that unlinking t empties they hold the sentinel, so they stay
    // right for the list without t.  Their positions were counted with t in
    // the list, at old_preds.ranks[0] + 1.
    if constexpr (P::kRanked) {
        new_preds.drop_position(old_preds.ranks[0] + 1, list->levels);
    }
    remove_node<P>(list, old_preds.nodes, t, old_val_out);
    link_node<P>(list, new_preds.nodes, node, level, new_preds.ranks_or_null());
    return SKIPLIST_OK;
}

}  // namespace

// ---- One-key searches ---------------------------------------------------------
//
// Also the batch workers' path when they run their keys one by one
// (search.h declares them).

int32_t skiplist_engine::exist(const skiplist_t *list, const void *key, void **val_out)
{
    return with_mode(list, [&](auto p) { return exist_as<decltype(p)>(list, key, val_out); });
}

// Seeking is the search and nothing else: no match test, no draw, no change.
int32_t skiplist_engine::lower_bound(const skiplist_t *list, const void *key,
                                     skiplist_iterator_t *it)
{
    it->node =
        with_mode(list, [&](auto p) { return search<decltype(p), false>(list, key, nullptr); });
    return SKIPLIST_OK;
}

int32_t skiplist_engine::upper_bound(const skiplist_t *list, const void *key,
                                     skiplist_iterator_t *it)
{
    it->node =
        with_mode(list, [&](auto p) { return search<decltype(p), true>(list, key, nullptr); });
    return SKIPLIST_OK;
}

// ---- Entry points -------------------------------------------------------------

int32_t skiplist_exist(const skiplist_t *list, const void *key, void **val)
{
    if (list == nullptr || key == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return skiplist_engine::exist(list, key, val);
}

int32_t skiplist_insert(skiplist_t *list, const void *key, void *val)
{
    if (list == nullptr || key == nullptr || val == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return with_mode(list, [&](auto p) { return insert_as<decltype(p)>(list, key, val); });
}

int32_t skiplist_erase(skiplist_t *list, const void *key, void **val)
{
    if (list == nullptr || key == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return with_mode(list, [&](auto p) { return erase_as<decltype(p)>(list, key, val); });
}

int32_t skiplist_erase_at(skiplist_t *list, const void *key, skiplist_iterator_t *it, void **val)
{
    if (list == nullptr || key == nullptr || it == nullptr || it->node == list->head) {
        return SKIPLIST_ERR_PARAM;
    }
    return with_mode(list, [&](auto p) { return erase_at_as<decltype(p)>(list, key, it, val); });
}

int32_t skiplist_update(skiplist_t *list, const void *old_key, const void *new_key, void *new_val,
                        void **old_val)
{
    if (list == nullptr || old_key == nullptr || new_key == nullptr || new_val == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return with_mode(list, [&](auto p) {
        return update_as<decltype(p)>(list, old_key, new_key, new_val, old_val);
    });
}

int32_t skiplist_lower_bound(const skiplist_t *list, const void *key, skiplist_iterator_t *it)
{
    if (list == nullptr || key == nullptr || it == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return skiplist_engine::lower_bound(list, key, it);
}

int32_t skiplist_upper_bound(const skiplist_t *list, const void *key, skiplist_iterator_t *it)
{
    if (list == nullptr || key == nullptr || it == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return skiplist_engine::upper_bound(list, key, it);
}
