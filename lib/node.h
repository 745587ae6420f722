// SPDX-License-Identifier: MIT
//
// node.h - what a list is in memory: the list record, the node layout, the
// modes a list can be made in and the accessors through which every other
// layer reads and writes links, and the node routines that take blocks from
// the list's allocator and give them back.  The search (search.h), the
// splicing of nodes into and out of the chains (splice.h), the workers and
// the entry points are built on what is declared here and nowhere else look
// at a node's bytes.
#ifndef SKIPLIST_NODE_H
#define SKIPLIST_NODE_H

#include "skiplist_internal.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

// ---- Layout -------------------------------------------------------------------
//
// A node of level L is one block of L + 2 pointer-sized slots: the value, the
// level-0 backward link, then L forward links.  The level is not stored; it is
// the number of chains the node is linked into.  The sentinel is a node of
// level SKIPLIST_MAX_LEVEL made with the list; its value slot holds null, so
// the end position reads as null.  A mode may keep more per node in front of
// the node's address (node_prefix() says how much), so that the slots every
// walk reads sit at the same offsets in every mode.
//
// A ranked node (mode::ranked) has the same slots, and in addition:
//  - the low three bits of its backward slot hold a level code: 1 for a node
//    of level 1, 0 for a taller one, whose level is stored in front of it.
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
    // reader can reach it (concurrent.cpp).  One pointer-sized slot in front
    // of each node links it into the writer's list of retired nodes.
    concurrent,
};

// What a concurrent list keeps for its readers and its retired nodes
// (concurrent.cpp says how they are used).  Each group sits on lines of its
// own, two lines apart, since some processors fetch lines in adjacent pairs.
constexpr size_t kEpochsLine = 128;

struct alignas(kEpochsLine) Epochs {
    // Read by every read_begin, written by the writer at each advance.
    std::atomic<uint64_t> global;
    // The registry of reader slots, pushed onto by reader_create on any
    // thread, and how many there are.
    alignas(kEpochsLine) std::atomic<skiplist_reader *> readers;
    std::atomic<uint32_t> slots;
    // The writer's: the retired nodes in batches, oldest first, in a ring
    // of kBatches; the epoch of the oldest batch, published for
    // skiplist_reader_lagging on any thread (0: none kept); and the element
    // count, kept here rather than in the record, whose line every search
    // reads, so that the writer's every change does not take that line from
    // the readers.
    struct Batch {
        skiplist_node *nodes;  // linked through their retire links
        size_t count;
        uint64_t epoch;  // the epoch of the batch's latest retirement
    };
    static constexpr unsigned kBatches = 4;
    alignas(kEpochsLine) Batch batches[kBatches];
    unsigned oldest;  // index of the oldest batch
    unsigned used;    // batches in use, from oldest on
    size_t pending;   // nodes in all batches
    size_t since_try;  // retirements since the last attempt
    std::atomic<uint64_t> oldest_epoch;
    uint32_t size;  // loaded and stored atomically
    void *block;    // where the block that holds this starts
};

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
    uint32_t flags;              // as given at creation
    skiplist_engine::mode kind;
    skiplist_engine::Epochs *epochs;  // concurrent lists only, else null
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

// ---- Accessors by mode ----------------------------------------------------------
//
// The search and the splicing routines are templates over one of these
// policies, chosen once per call from the list's mode (with_mode()), so that
// each mode's walk is the same code with its own loads and stores.

// A policy also says how the record's levels and size are read and written:
// a walk reads levels on entry and readers read size, so a concurrent list
// makes each of those an atomic access.  The writer's own reads of what only
// it writes may stay plain.

// Atomic loads and stores of plain slots.  The slots stay plain memory (the
// layout and white-box tests rely on it), and every access that may overlap
// another thread's goes through these.  GCC and Clang have builtins for
// atomic access to ordinary objects; elsewhere a volatile access with a
// fence on the right side gives the same ordering on the compilers this
// builds with (MSVC keeps volatile accesses in order and whole for aligned
// pointer-sized objects).
namespace slot {
#if defined(__GNUC__) || defined(__clang__)
template <class T>
inline T load_acquire(const T *p)
{
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}
template <class T>
inline T load_relaxed(const T *p)
{
    return __atomic_load_n(p, __ATOMIC_RELAXED);
}
template <class T>
inline void store_release(T *p, T v)
{
    __atomic_store_n(p, v, __ATOMIC_RELEASE);
}
template <class T>
inline void store_relaxed(T *p, T v)
{
    __atomic_store_n(p, v, __ATOMIC_RELAXED);
}
#else
template <class T>
inline T load_acquire(const T *p)
{
    const T v = *static_cast<const volatile T *>(p);
    std::atomic_thread_fence(std::memory_order_acquire);
    return v;
}
template <class T>
inline T load_relaxed(const T *p)
{
    return *static_cast<const volatile T *>(p);
}
template <class T>
inline void store_release(T *p, T v)
{
    std::atomic_thread_fence(std::memory_order_release);
    *static_cast<volatile T *>(p) = v;
}
template <class T>
inline void store_relaxed(T *p, T v)
{
    *static_cast<volatile T *>(p) = v;
}
#endif
}  // namespace slot

struct plain {
    static constexpr mode kind = mode::plain;
    static constexpr bool kRanked = false;

    static skiplist_node *link(skiplist_node *node, int32_t level) { return next_at(node, level); }
    static void set_link(skiplist_node *node, int32_t level, skiplist_node *to)
    {
        links(node)[level] = to;
    }
    static void *value(const skiplist_node *node) { return node->val; }
    static void set_value(skiplist_node *node, void *val) { node->val = val; }
    static skiplist_node *back(const skiplist_node *node) { return node->backward; }
    static void set_back(skiplist_node *node, skiplist_node *to) { node->backward = to; }
    static int32_t levels(const skiplist_list *list) { return list->levels; }
    static void set_levels(skiplist_list *list, int32_t levels) { list->levels = levels; }
    static uint32_t size(const skiplist_list *list) { return list->size; }
    static void set_size(skiplist_list *list, uint32_t size) { list->size = size; }
    // A removed node's block goes back at once.
    static void discard(skiplist_list *list, skiplist_node *node);
};

// Readers may walk while the writer changes the list.  Publication: a node's
// slots are all written before the release store that links it at level 0,
// its link at each higher level before the store that links it there, and a
// reader's acquire load of a link sees everything written before that link
// was stored.  Levels and size are single atomic words that readers load on
// their own, so relaxed order is enough for them: a walk that reads a level
// not linked yet finds the sentinel there and steps down.  The size lives in
// the list's Epochs, off the record's line.
struct concurrent {
    static constexpr mode kind = mode::concurrent;
    static constexpr bool kRanked = false;

    static skiplist_node *link(skiplist_node *node, int32_t level)
    {
        return slot::load_acquire(&links(node)[level]);
    }
    static void set_link(skiplist_node *node, int32_t level, skiplist_node *to)
    {
        slot::store_release(&links(node)[level], to);
    }
    static void *value(const skiplist_node *node) { return slot::load_acquire(&node->val); }
    static void set_value(skiplist_node *node, void *val) { slot::store_release(&node->val, val); }
    static skiplist_node *back(const skiplist_node *node)
    {
        return slot::load_acquire(&node->backward);
    }
    static void set_back(skiplist_node *node, skiplist_node *to)
    {
        slot::store_release(&node->backward, to);
    }
    static int32_t levels(const skiplist_list *list) { return slot::load_relaxed(&list->levels); }
    static void set_levels(skiplist_list *list, int32_t levels)
    {
        slot::store_relaxed(&list->levels, levels);
    }
    static uint32_t size(const skiplist_list *list)
    {
        return slot::load_relaxed(&list->epochs->size);
    }
    static void set_size(skiplist_list *list, uint32_t size)
    {
        slot::store_relaxed(&list->epochs->size, size);
    }
    // A removed node is retired: readers may still be reading any of its
    // slots, so its block goes back only once none can reach it.
    static void discard(skiplist_list *list, skiplist_node *node);
};

// A ranked list's accessors: the links and values of plain, a backward slot
// that carries the level code in its low bits, and the spans in front of the
// node (see Layout).  set_back keeps the code; the code itself is written
// once, by init_node, when the node is made.
struct ranked {
    static constexpr mode kind = mode::ranked;
    static constexpr bool kRanked = true;
    static constexpr uintptr_t kCodeMask = 7;
    static constexpr uintptr_t kLevelOne = 1;  // the code of a level-1 node

    static skiplist_node *link(skiplist_node *node, int32_t level) { return next_at(node, level); }
    static void set_link(skiplist_node *node, int32_t level, skiplist_node *to)
    {
        links(node)[level] = to;
    }
    static void *value(const skiplist_node *node) { return node->val; }
    static void set_value(skiplist_node *node, void *val) { node->val = val; }
    static skiplist_node *back(const skiplist_node *node)
    {
        return reinterpret_cast<skiplist_node *>(reinterpret_cast<uintptr_t>(node->backward) &
                                                 ~kCodeMask);
    }
    static void set_back(skiplist_node *node, skiplist_node *to)
    {
        node->backward = reinterpret_cast<skiplist_node *>(
            reinterpret_cast<uintptr_t>(to) | code(node));
    }
    static int32_t levels(const skiplist_list *list) { return list->levels; }
    static void set_levels(skiplist_list *list, int32_t levels) { list->levels = levels; }
    static uint32_t size(const skiplist_list *list) { return list->size; }
    static void set_size(skiplist_list *list, uint32_t size) { list->size = size; }
    // A removed node's block goes back at once, as in plain.
    static void discard(skiplist_list *list, skiplist_node *node);

    static uintptr_t code(const skiplist_node *node)
    {
        return reinterpret_cast<uintptr_t>(node->backward) & kCodeMask;
    }
    // The uint32 cells just below the node's address.
    static uint32_t *below(const skiplist_node *node)
    {
        return reinterpret_cast<uint32_t *>(const_cast<skiplist_node *>(node));
    }
    static int32_t level_of(const skiplist_node *node)
    {
        return code(node) == kLevelOne ? 1 : static_cast<int32_t>(below(node)[-1]);
    }
    // span(i), for i >= 1 in a node of level above i, is span_cells(node)[-i].
    // The address is only formed for such a node, whose block it is inside.
    static uint32_t *span_cells(const skiplist_node *node) { return below(node) - 1; }
    static uint32_t *span_cell(const skiplist_node *node, int32_t level)
    {
        return span_cells(node) - level;
    }
    static uint32_t span(const skiplist_node *node, int32_t level)
    {
        return level == 0 ? 1U : *span_cell(node, level);
    }
    static void set_span(skiplist_node *node, int32_t level, uint32_t steps)
    {
        *span_cell(node, level) = steps;
    }
    // Writes the level code of a new node (its backward link null) and, for a
    // node of level 2 or more, the stored level.  Spans are left to the
    // linking.
    static void init_node(skiplist_node *node, int32_t level)
    {
        node->backward = reinterpret_cast<skiplist_node *>(level == 1 ? kLevelOne : 0U);
        if (level > 1) {
            below(node)[-1] = static_cast<uint32_t>(level);
        }
    }
    // Bytes in front of a ranked node of the given level.
    static constexpr size_t prefix(int32_t level)
    {
        return level == 1 ? 0 : (static_cast<size_t>(level) * sizeof(uint32_t) + 7) & ~size_t{7};
    }
};

static_assert(ranked::prefix(1) == 0, "a level-1 ranked node carries no prefix");
static_assert(ranked::prefix(2) == 8 && ranked::prefix(3) == 16 && ranked::prefix(32) == 128,
              "the level and the spans, padded to 8");
static_assert(alignof(skiplist_node) <= 8, "prefixes keep nodes 8-aligned");

// Calls f with the policy of the list's mode and returns what it returns.
template <class F>
inline decltype(auto) with_mode(const skiplist_list *list, F &&f)
{
    switch (list->kind) {
    case mode::ranked:
        return f(ranked{});
    case mode::concurrent:
        return f(concurrent{});
    case mode::plain:
    default:
        return f(plain{});
    }
}

// The list's element count, from wherever its mode keeps it (a concurrent
// list's is in its Epochs, not the record): what every reader of the count
// outside a policy's own code asks.
inline uint32_t element_count(const skiplist_list *list)
{
    return with_mode(list, [list](auto p) { return decltype(p)::size(list); });
}

// ---- Node routines --------------------------------------------------------------

// Bytes a mode keeps in front of a node of the given level, and so where a
// node's block starts.  A mode whose prefix depends on the level keeps the
// level in it.
// A concurrent node keeps its retire link there (see retire_link()), in a
// prefix padded to 8 like the ranked ones, so that the node stays 8-aligned
// where a pointer takes 4 bytes.
inline size_t node_prefix(mode kind, int32_t level)
{
    switch (kind) {
    case mode::ranked:
        return ranked::prefix(level);
    case mode::concurrent:
        return (sizeof(skiplist_node *) + 7) & ~size_t{7};
    case mode::plain:
    default:
        return 0;
    }
}

// The start of a node's block, as the allocator returned it.
inline void *node_block(const skiplist_list *list, skiplist_node *node)
{
    if (list->kind == mode::ranked) {
        return reinterpret_cast<unsigned char *>(node) - ranked::prefix(ranked::level_of(node));
    }
    return reinterpret_cast<unsigned char *>(node) - node_prefix(list->kind, 0);
}

// The slot in front of a concurrent node that links it into the writer's
// list of retired nodes.  Only the writer reads or writes it, so the slots
// readers load are never touched once a node is unlinked.
inline skiplist_node **retire_link(skiplist_node *node)
{
    return reinterpret_cast<skiplist_node **>(reinterpret_cast<unsigned char *>(node) -
                                              sizeof(skiplist_node *));
}

// One block from an allocator hook, or from malloc when there is none.  The
// record is allocated this way before it exists, by the creation worker.
inline void *take_block(skiplist_alloc_t alloc, void *ctx, size_t bytes)
{
    return alloc != nullptr ? alloc(ctx, bytes) : std::malloc(bytes);
}

// Gives a block back.  A list with an allocator and no deallocator lives in an
// arena that its owner frees as a whole: its blocks are never given back one
// by one.
inline void give_back(skiplist_alloc_t alloc, skiplist_dealloc_t dealloc, void *ctx, void *block)
{
    if (alloc == nullptr) {
        std::free(block);
    } else if (dealloc != nullptr) {
        dealloc(ctx, block);
    }
}

// The alignment the record's and every node's block must have: a ranked
// node's level code takes the low three bits of its backward link, and every
// reader of a backward link masks them.  skiplist.h asks the hooks for it.
constexpr uintptr_t kBlockAlign = 8;
static_assert(alignof(skiplist_list) <= kBlockAlign && alignof(skiplist_node) <= kBlockAlign,
              "the record and the nodes need no more than kBlockAlign");

// A block for the record, a node, the epochs or a reader slot (every block a
// list takes), as take_block() gives it, or null when
// none comes or the hook's block is less aligned than kBlockAlign; such a
// block goes straight back through give_back(), so a misaligned hook fails
// the call as a failed allocation does, rather than breaking the list later.
// malloc's blocks are aligned for every type, so only a hook's are tested,
// and a list on malloc pays nothing on its insertions.
inline void *take_node_block(skiplist_alloc_t alloc, skiplist_dealloc_t dealloc, void *ctx,
                             size_t bytes)
{
    if (alloc == nullptr) {
        return std::malloc(bytes);
    }
    void *const block = alloc(ctx, bytes);
    if (block != nullptr && (reinterpret_cast<uintptr_t>(block) & (kBlockAlign - 1)) != 0) {
        give_back(alloc, dealloc, ctx, block);
        return nullptr;
    }
    return block;
}

// Whether destroying the list must give its blocks back one by one.
inline bool frees_blocks(const skiplist_list *list)
{
    return list->alloc == nullptr || list->dealloc != nullptr;
}

// A node of level L, its slots not yet set, or null when the allocation fails.
inline skiplist_node *node_create(const skiplist_list *list, int32_t level)
{
    const size_t prefix = node_prefix(list->kind, level);
    const size_t bytes = prefix + (static_cast<size_t>(level) + 2) * sizeof(void *);
    auto *block =
        static_cast<unsigned char *>(take_node_block(list->alloc, list->dealloc, list->ctx, bytes));
    return block == nullptr ? nullptr : reinterpret_cast<skiplist_node *>(block + prefix);
}

// Gives a node's block back (not its value).
inline void node_destroy(const skiplist_list *list, skiplist_node *node)
{
    give_back(list->alloc, list->dealloc, list->ctx, node_block(list, node));
}

inline void plain::discard(skiplist_list *list, skiplist_node *node) { node_destroy(list, node); }

inline void ranked::discard(skiplist_list *list, skiplist_node *node) { node_destroy(list, node); }

// Whether the list can take no more elements.  The count is 32 bits wide; a
// list that holds UINT32_MAX elements takes no more rather than wrap it to 0.
// A ranked list's sentinel spans size + 1 steps, which must fit 32 bits too,
// so it holds one element less.
template <class P>
inline bool full(const skiplist_list *list)
{
    return P::size(list) == (P::kRanked ? UINT32_MAX - 1 : UINT32_MAX);
}

// Draws a level and allocates a node for val, its level code written on a
// ranked list.  Returns null (and draws no more) when the allocation fails;
// the list is not touched either way.
template <class P>
inline skiplist_node *prepare_node(const skiplist_list *list, void *val, int32_t *level_out)
{
    const int32_t level = random_level(list);
    skiplist_node *node = node_create(list, level);
    if (node != nullptr) {
        if constexpr (P::kRanked) {
            P::init_node(node, level);
        }
        P::set_value(node, val);
        *level_out = level;
    }
    return node;
}

// Defined in concurrent.cpp.
void retire(skiplist_list *list, skiplist_node *node);

inline void concurrent::discard(skiplist_list *list, skiplist_node *node) { retire(list, node); }

}  // namespace skiplist_engine

#endif  // SKIPLIST_NODE_H
