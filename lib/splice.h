// SPDX-License-Identifier: MIT
//
// splice.h - linking a prepared node into the chains after the predecessors
// a search recorded, and unlinking an element, keeping the invariants of
// policy.h (the levels in use, the size, the backward links).  Neither calls the
// comparator nor allocates, so neither can fail: every operation decides
// everything first and splices last.
#ifndef SKIPLIST_SPLICE_H
#define SKIPLIST_SPLICE_H

#include "policy.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace skiplist_engine {

// The predecessors of one splice, as a search records them: at each level
// the last node the walk reached there, and on a ranked list (only) the
// position of each, the sentinel at 0.  Invariant, while the frame is used:
// at each level i in use, nodes[i] orders before the splice point and its
// link at i does not, and ranks[i] is the position of nodes[i] in the list
// as it is then.  ranks_or_null() is what the search and link_node() take.
template <class P>
struct Splice {
    Frame nodes;
    std::conditional_t<P::kRanked, Ranks, std::array<uint32_t, 0>> ranks;

    uint32_t *ranks_or_null()
    {
        if constexpr (P::kRanked) {
            return ranks.data();
        } else {
            return nullptr;
        }
    }

    // Keeps the ranks true when the element at position at leaves the list
    // before the frame is used: the nodes after it move one step closer.
    // The frame must not name that element.
    void drop_position(uint32_t at, int32_t levels)
    {
        if constexpr (P::kRanked) {
            for (int32_t i = 0; i < levels; ++i) {
                if (ranks[static_cast<size_t>(i)] > at) {
                    --ranks[static_cast<size_t>(i)];
                }
            }
        }
    }
};

// Links a prepared node of the given level after the recorded predecessors.
// The order is what a reader that walks at the same time relies on: the
// node's backward link and its forward link at each level are set before the
// store that makes it reachable there, levels are linked bottom-up (so a
// node reached at level i is linked at every level below), and the
// successor's backward link is set last.
//
// In a ranked list ranks is required: the positions the search recorded with
// preds (search.h).  The node goes to position ranks[0] + 1, so at each of its
// levels the predecessor's link now covers the steps up to it and the node's
// covers the rest of what the predecessor's did; above its levels each
// predecessor's link covers one step more.  A level the node opens starts as
// the sentinel's link to itself, covering size + 1 steps.  The node's
// backward is set through P::set_back, which in a ranked list keeps the level
// code init_node wrote there.  Ranked lists have no concurrent readers, so
// their spans may be written after the links.
//
// On a prefixed list prefix is the node's (its key's): a policy that keeps it
// beside the links gives it to each link that now names the node, and the
// node's own links are copied whole from its predecessors'.
template <class P>
inline void link_node(skiplist_list *list, Frame &preds, skiplist_node *node, int32_t level,
                      const uint32_t *ranks = nullptr, [[maybe_unused]] uint64_t prefix = 0)
{
    [[maybe_unused]] const int32_t used = list->levels;
    if (level > list->levels) {
        for (int32_t i = list->levels; i < level; ++i) {
            preds[static_cast<size_t>(i)] = list->head;
            if constexpr (P::kRanked) {
                P::set_span(list->head, i, P::size(list) + 1);
            }
        }
        P::set_levels(list, level);
    }
    skiplist_node *const successor = P::link(preds[0], 0);
    P::set_back(node, preds[0]);
    for (int32_t i = 0; i < level; ++i) {
        skiplist_node *const pred = preds[static_cast<size_t>(i)];
        copy_link<P>(node, i, pred);
        link_to<P>(pred, i, node, prefix);
    }
    if constexpr (P::kRanked) {
        for (int32_t i = 1; i < level; ++i) {
            skiplist_node *const pred = preds[static_cast<size_t>(i)];
            // Steps from pred to the node's predecessor at level 0.
            const uint32_t before = ranks[0] - (i < used ? ranks[i] : 0U);
            P::set_span(node, i, P::span(pred, i) - before);
            P::set_span(pred, i, before + 1);
        }
        for (int32_t i = level > 1 ? level : 1; i < list->levels; ++i) {
            skiplist_node *const pred = preds[static_cast<size_t>(i)];
            P::set_span(pred, i, P::span(pred, i) + 1);
        }
    }
    P::set_back(successor, node);
    P::set_size(list, P::size(list) + 1);
}

// Unlinks element t, given the predecessors its search recorded (nested, with
// t after preds[0] at level 0).  Every level in use is visited: t's level is
// not stored, and the test against t is what tells where it is linked.  The
// levels are visited from the top down, so that t is never reachable at a
// level while already gone from a level below it.  Then the empty top levels
// are given up.  t's own links are left as they were: a reader standing on t
// steps on from it to its successor as of its unlinking.
//
// In a ranked list each predecessor's link covers one step less: where it
// linked to t it takes over t's link and its span, less the step to t; where
// it passed over t (the frame is nested, so t lies inside its span) it just
// loses the one step.
template <class P>
inline void unlink_node(skiplist_list *list, const Frame &preds, skiplist_node *t)
{
    for (int32_t i = list->levels - 1; i >= 0; --i) {
        skiplist_node *const pred = preds[static_cast<size_t>(i)];
        if (P::link(pred, i) == t) {
            if constexpr (P::kRanked) {
                if (i > 0) {
                    P::set_span(pred, i, P::span(pred, i) + P::span(t, i) - 1);
                }
            }
            copy_link<P>(pred, i, t);
        } else if constexpr (P::kRanked) {
            if (i > 0) {
                P::set_span(pred, i, P::span(pred, i) - 1);
            }
        }
    }
    P::set_back(P::link(t, 0), P::back(t));
    skiplist_node *const head = list->head;
    while (list->levels > 1 && P::link(head, list->levels - 1) == head) {
        P::set_levels(list, list->levels - 1);
    }
    P::set_size(list, P::size(list) - 1);
}

// Walks level 0 from a[0]'s successor up to last (an element or the
// sentinel), by identity and with no comparator call, and fills b with the
// predecessors of last, starting from the frame a: a node z is at level i
// exactly when the last node reached at level i before it links to it there,
// and a node at level i is at every level below.  count receives the number
// of nodes passed.  O(count).  Returns false when the sentinel comes first
// (last is not at or after the start, or not an element of this list); then
// b and count mean nothing and last is never read.
template <class P>
inline bool walk_frame(const skiplist_list *list, const Frame &a, const skiplist_node *last,
                       Frame &b, uint32_t &count)
{
    skiplist_node *const head = list->head;
    b = a;
    count = 0;
    for (skiplist_node *z = P::link(a[0], 0); z != last; z = P::link(z, 0)) {
        if (z == head) {
            return false;
        }
        ++count;
        int32_t i = 0;
        for (; i < P::levels(list) && P::link(b[static_cast<size_t>(i)], i) == z; ++i) {
            b[static_cast<size_t>(i)] = z;
        }
#if defined(__GNUC__) || defined(__clang__)
        // z's link at its top level is a node the walk reaches later, about
        // 2^(i - 1) steps on: fetching it now overlaps the misses along level
        // 0, which follow one another.  A hint only; it cannot fault.
        if (i > 1) {
            __builtin_prefetch(P::link(z, i - 1));
        }
#endif
    }
    return true;
}

// Finds the predecessors of node by identity, with no comparator call: the
// walk of walk_frame() from the sentinel.  O(n).  Returns false, with preds
// undefined, when node is not an element of the list; node itself is never
// read.
template <class P>
inline bool frame_of(const skiplist_list *list, const skiplist_node *node, Frame &preds)
{
    Frame start;
    start.fill(list->head);
    uint32_t count = 0;
    return node != list->head && walk_frame<P>(list, start, node, preds, count);
}

}  // namespace skiplist_engine

#endif  // SKIPLIST_SPLICE_H
