// SPDX-License-Identifier: MIT
//
// layout.h - what a list is in memory: the list record, the node layout and
// the invariants every operation keeps, the modes a list can be made in, and
// the raw link slots.  The bottom layer: it includes nothing of the engine but
// skiplist_internal.h, and only the policies (policy.h) and the checker read
// a node's bytes through what is declared here.
#ifndef SKIPLIST_LAYOUT_H
#define SKIPLIST_LAYOUT_H

#include "skiplist_internal.h"

#include <array>
#include <cstddef>
#include <cstdint>

// ---- Layout -------------------------------------------------------------------
//
// A node of level L is one block of L + 2 pointer-sized slots: the value, the
// level-0 backward link, then L forward links.  The level is not stored; it is
// the number of chains the node is linked into.  The sentinel is a node of
// level SKIPLIST_MAX_LEVEL made with the list; its value slot holds null, so
// the end position reads as null.  A mode may keep more per node in front of
// the node's address (its policy's prefix() says how much), so that the slots
// every walk reads sit at the same offsets in every mode.
//
// A ranked node (mode::ranked) has the same slots, and in addition:
//  - the low three bits of its backward slot hold a level code: 1 for a node
//    of level 1, 0 for a taller one, whose level is stored in front of it;
//    on a prefixed ranked list, whose links are pairs (policy.h), 4 is added
//    to every node's code, the sentinel's included.
//    Node addresses are 8-aligned (blocks are, and every prefix is a
//    multiple of 8), so the bits are free; every reader of a ranked node's
//    backward masks them.
//  - a node of level L >= 2 keeps, in front of its address, uint32 cells:
//    the first below the address holds L, and the (i+1)-th holds span(i),
//    for each level i in 1..L-1: the number of level-0 steps that forward
//    link i covers.  The span of level 0 is always 1 and is not stored.  The
//    prefix (4 * L bytes) is padded up to a multiple of 8.  A level-1 node has
//    no span to keep and carries no prefix at all: its block starts at its
//    address.
//  So the span of a link at level i >= 1 is at the same place in every node
//  that has one, and a walk reads it without looking at the code first.
//  The sentinel is a ranked node of level SKIPLIST_MAX_LEVEL.
//
// Invariants, true after every operation:
//  1. At each level i, following forward[i] from the sentinel visits, in
//     strictly ascending comparator order, every element whose level is
//     greater than i, and comes back to the sentinel.  Each level is thus a
//     sub-chain of level 0, and no two elements compare equal.
//  2. Level 0 holds every element and is linked backward as well: each
//     element's backward names its predecessor (the sentinel for the first),
//     and the sentinel's backward names the last element (itself when empty).
//  3. size is the number of element nodes.
//  4. levels is the highest level of any element, or 1 if that is lower; the
//     sentinel's forward links at levels and above point to the sentinel.
//     On a list of many writers (mode::writers) levels is instead at least
//     that, and never goes down: a writer that found a level empty could
//     otherwise lower it under another that is linking a node there.
//  5. Nodes never move: a node keeps its address from insertion to removal,
//     which is what keeps iterators valid across other operations.
//  6. The list owns its record, its sentinel and its nodes, all taken from
//     its allocator; the caller owns every key and value, which the list
//     never dereferences.
//  7. In a ranked list, at every level i in use, span(x, i) of each node x on
//     the chain of level i (the sentinel included) is the number of level-0
//     steps from x to its successor there, so the spans along the chain from
//     the sentinel back to it add up to size + 1; and each node's level (the
//     code 1, or the stored level under code 0) is the number of chains it is
//     linked into.  So the
//     position of a node, counted from the sentinel at 0, is the sum of the
//     spans of the links a walk from the sentinel takes to reach it.

struct skiplist_reader;

struct skiplist_node {
    void *val;
    skiplist_node *backward;
    // followed, in the same block, by the node's forward links
};

namespace skiplist_engine {

// How a list keeps its nodes.  Every mode makes the same comparator calls and
// level draws for the same operations; they differ in what a node carries and
// in how links are published.
enum class mode : uint8_t {
    plain,   // the layout above, nothing more
    ranked,  // plus spans and a level code (invariant 7)
    // Readers run while one writer changes the list (SKIPLIST_CONCURRENT_READERS):
    // every slot a reader loads is loaded with acquire and stored with
    // release, and a removed node is retired, not given back, until no
    // reader can reach it (reclaim.cpp).  One pointer-sized slot in front
    // of each node links it into the writer's list of retired nodes.
    concurrent,
    // Any number of writers at once beside the readers
    // (SKIPLIST_CONCURRENT_WRITERS): the concurrent mode's loads, stores and
    // retirement, and every change made under the locks of the nodes it
    // changes (locks.h).  In front of each node, below the retire link, a
    // word with the node's lock, state and level.
    writers,
};

// What a concurrent list keeps for its readers (epochs.h).
struct Epochs;

}  // namespace skiplist_engine

// The record.  The first five fields keep the order and offsets they have
// always had (white-box tests read them through that layout); what the
// options record adds follows.
struct skiplist_list {
    skiplist_node *head;
    uint32_t size;  // a concurrent list keeps its count in its Epochs instead
    int32_t levels;
    double factor;
    skiplist_cmp_t cmp;
    skiplist_alloc_t alloc;      // null: malloc and free
    skiplist_dealloc_t dealloc;  // null while alloc is set: an arena, see give_back()
    void *ctx;                   // handed to both hooks
    skiplist_engine::mode kind;  // read only by with_mode(), which picks the policy
    skiplist_engine::Epochs *epochs;  // concurrent lists only, else null
    uint64_t draws;   // SKIPLIST_OWN_LEVELS: the generator's state
    bool own_levels;  // levels from draws rather than rand() (not on a list of many writers)
    // The key prefix (options.prefix), or null: with_mode() picks the
    // prefixed policy of the list's mode when it is set.
    skiplist_prefix_t prefix;
};

// links() finds the forward links right after the two header slots, and a
// node's block is sized as L + 2 pointer slots: both hold only if the header
// is exactly two pointer-sized slots with no padding.  White-box tests read
// and write nodes and the record through the same layout, so the field order
// is part of what they rely on too.
static_assert(sizeof(skiplist_node) == 2 * sizeof(void *), "node header is two slots");
static_assert(offsetof(skiplist_node, val) == 0, "value is slot 0");
static_assert(offsetof(skiplist_node, backward) == sizeof(void *), "backward link is slot 1");
static_assert(sizeof(skiplist_node *) == sizeof(void *), "links are pointer-sized slots");
static_assert(alignof(skiplist_node) == alignof(skiplist_node *), "links follow without padding");
static_assert(offsetof(skiplist_list, head) == 0, "record fields are in layout order");
static_assert(offsetof(skiplist_list, size) < offsetof(skiplist_list, levels) &&
                  offsetof(skiplist_list, levels) < offsetof(skiplist_list, factor) &&
                  offsetof(skiplist_list, factor) < offsetof(skiplist_list, cmp) &&
                  offsetof(skiplist_list, cmp) < offsetof(skiplist_list, alloc),
              "record fields are in layout order");

namespace skiplist_engine {

constexpr int32_t kMaxLevel = SKIPLIST_MAX_LEVEL;

// The nodes a search records, one per level: at level i the last node the
// walk reached there.
using Frame = std::array<skiplist_node *, kMaxLevel>;

// In a ranked list, alongside a Frame: at level i the position of the node
// recorded there (the sentinel is at 0, the first element at 1).
using Ranks = std::array<uint32_t, kMaxLevel>;

// The forward links start right after the two header slots.
inline skiplist_node **links(skiplist_node *node)
{
    return reinterpret_cast<skiplist_node **>(reinterpret_cast<unsigned char *>(node) +
                                              sizeof(skiplist_node));
}

inline skiplist_node *next_at(skiplist_node *node, int32_t level) { return links(node)[level]; }

}  // namespace skiplist_engine

#endif  // SKIPLIST_LAYOUT_H
