// SPDX-License-Identifier: MIT
//
// rank.cpp - positions in a ranked list: the rank of a key, the element at a
// position and the position of an iterator, with their entry points.  All
// three read the spans of invariant 7 (layout.h); the rank of a key is the one
// search of search.h counting as it goes, the other two call no comparator
// at all.  A list not made ranked has no spans, and these refuse it.
#include "search.h"

using namespace skiplist_engine;

namespace {

// The node at position target (1..size) of a ranked list: down from the
// sentinel's top level, along each level while the next link does not pass
// the target, until the position is reached.  The sentinel's links cover
// size + 1 steps, so the walk never goes round to it.  A move only reads the
// span of the node it is at; the cells of the node reached are located once
// (ranked::span_cells), and only read at the levels it is linked at.  R is
// the list's policy, ranked or its prefixed form, whose links differ.
template <class R>
skiplist_node *node_at(const skiplist_t *list, uint32_t target)
{
    skiplist_node *x = list->head;
    const uint32_t *cells = ranked::span_cells(x);
    uint32_t at = 0;
    int32_t i = list->levels - 1;
    for (;;) {
        const uint32_t hop = i == 0 ? 1U : cells[-i];
        if (at + hop <= target) {
            at += hop;
            x = R::link(x, i);
            if (at == target) {
                return x;
            }
            cells = ranked::span_cells(x);
        } else {
            --i;
        }
    }
}

// Steps from node to the sentinel going forward: along the top level of each
// node met, summing spans, so that each link taken is the longest one there.
// Expected O(log n): the climb meets ever taller nodes.  A node of another
// ranked list climbs the same way, in as many steps, to that list's sentinel,
// never to this one's.  A sentinel is the one node whose value slot holds
// null (every element's value is non-null), so meeting one that is not this
// list's ends the walk with false.  The value is read before the node's
// level, so the end of another list is refused without reading in front of
// it.
template <class R>
bool steps_to_end(const skiplist_t *list, skiplist_node *node, uint32_t *steps_out)
{
    skiplist_node *const head = list->head;
    uint32_t steps = 0;
    while (node != head) {
        // A node of the other layout is another list's: none of its links
        // is read.
        if (ranked::value(node) == nullptr ||
            (ranked::code(node) & ranked::kPairsCode) != R::kLinkCode) {
            return false;
        }
        const int32_t top = ranked::level_of(node) - 1;
        steps += ranked::span(node, top);
        node = R::link(node, top);
    }
    *steps_out = steps;
    return true;
}

template <class R>
int32_t rank_of(const skiplist_t *list, const void *key, uint32_t *rank)
{
    Ranks ranks;
    search<R, false>(list, R::probe(list, key), nullptr, nullptr, nullptr, ranks.data());
    *rank = ranks[0];
    return SKIPLIST_OK;
}

template <class R>
int32_t node_at_index(const skiplist_t *list, uint32_t index, skiplist_iterator_t *it)
{
    if (index >= list->size) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    it->node = node_at<R>(list, index + 1);
    return SKIPLIST_OK;
}

template <class R>
int32_t rank_at(const skiplist_t *list, const skiplist_iterator_t *it, uint32_t *rank)
{
    // The node's position is size + 1 less its steps to the end; as an
    // index, one less again.
    uint32_t steps = 0;
    if (!steps_to_end<R>(list, it->node, &steps)) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    *rank = list->size - steps;
    return SKIPLIST_OK;
}

// Calls f with the policy of a ranked list (the caller has checked that it
// is one).
template <class F>
int32_t with_ranked(const skiplist_t *list, F &&f)
{
    return with_mode(list, [&](auto p) -> int32_t {
        if constexpr (decltype(p)::kRanked) {
            return f(p);
        } else {
            return SKIPLIST_ERR_PARAM;
        }
    });
}

}  // namespace

// ---- Entry points -------------------------------------------------------------

int32_t skiplist_rank(const skiplist_t *list, const void *key, uint32_t *rank)
{
    if (list == nullptr || key == nullptr || rank == nullptr || !ranked_list(list)) {
        return SKIPLIST_ERR_PARAM;
    }
    return with_ranked(list, [&](auto p) { return rank_of<decltype(p)>(list, key, rank); });
}

int32_t skiplist_at(const skiplist_t *list, uint32_t index, skiplist_iterator_t *it)
{
    if (list == nullptr || it == nullptr || !ranked_list(list)) {
        return SKIPLIST_ERR_PARAM;
    }
    return with_ranked(list,
                       [&](auto p) { return node_at_index<decltype(p)>(list, index, it); });
}

int32_t skiplist_iterator_rank(const skiplist_t *list, const skiplist_iterator_t *it,
                               uint32_t *rank)
{
    if (list == nullptr || it == nullptr || rank == nullptr || !ranked_list(list)) {
        return SKIPLIST_ERR_PARAM;
    }
    return with_ranked(list, [&](auto p) { return rank_at<decltype(p)>(list, it, rank); });
}
