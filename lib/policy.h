// SPDX-License-Identifier: MIT
//
// policy.h - the modes as policies: how each mode loads and stores a node's
// slots, the record's levels and its size, what a node carries in front of
// its address, and the node routines that take a node's block and give it
// back.  Every layer above (search.h, splice.h, reclaim.h and the operations)
// asks the policy of the list's mode, chosen once per call by with_mode(),
// rather than testing the mode by hand.
#ifndef SKIPLIST_POLICY_H
#define SKIPLIST_POLICY_H

#include "alloc.h"
#include "epochs.h"
#include "layout.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace skiplist_engine {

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

// What the policies of lists without a key prefix share (the prefixed ones,
// under Key prefixes below, replace it).
struct unprefixed {
    // Whether the list keeps a key prefix for each element and decides a
    // step by it where it can (see Key prefixes below): then a walk asks the
    // policy's order() for each answer, and the comparator only where the
    // prefixes tie.
    static constexpr bool kPrefixed = false;
    // Pointer-sized slots per forward link: more where a link carries the
    // prefix of the node it names beside it.
    static constexpr size_t kLinkSlots = 1;
    // What a walk holds of its key, made once per key: the key itself, or on
    // a prefixed list the key and its prefix.
    using Probe = const void *;
    static Probe probe(const skiplist_list * /*list*/, const void *key) { return key; }
    static const void *key_of(Probe probe) { return probe; }
    static uint64_t key_prefix(Probe /*probe*/) { return 0; }
};

// The plain mode: every slot is ordinary memory, read and written by the one
// thread that uses the list.  A removed node's block goes back at once.  The
// ranked policy extends this one, so the accessors the two share are written
// here once.
struct plain : unprefixed {
    static constexpr bool kRanked = false;
    // Whether readers may walk the list while its writer changes it: then a
    // removed node waits for them before its block goes back (reclaim.h),
    // and the list keeps its Epochs.
    static constexpr bool kConcurrentReaders = false;
    // Whether any number of writers may change the list at once: then
    // every change is made under node locks (locks.h), each modifying call
    // holds a writer slot (reclaim.h, Scope), and the levels in use only
    // ever grow (layout.h, invariant 4).
    static constexpr bool kManyWriters = false;

    // Bytes in front of a node of the given level, and in front of a node.
    static constexpr size_t prefix(int32_t /*level*/) { return 0; }
    static size_t prefix_of(const skiplist_node * /*node*/) { return 0; }

    static skiplist_node *link(skiplist_node *node, int32_t level) { return next_at(node, level); }
    static void set_link(skiplist_node *node, int32_t level, skiplist_node *to)
    {
        links(node)[level] = to;
    }
    // The slot of a link, for prefetches only.
    static const void *link_slot(const skiplist_node *node, int32_t level)
    {
        return links(const_cast<skiplist_node *>(node)) + level;
    }
    static void *value(const skiplist_node *node) { return node->val; }
    static void set_value(skiplist_node *node, void *val) { node->val = val; }
    static skiplist_node *back(const skiplist_node *node) { return node->backward; }
    static void set_back(skiplist_node *node, skiplist_node *to) { node->backward = to; }
    static int32_t levels(const skiplist_list *list) { return list->levels; }
    static void set_levels(skiplist_list *list, int32_t levels) { list->levels = levels; }
    static uint32_t size(const skiplist_list *list) { return list->size; }
    static void set_size(skiplist_list *list, uint32_t size) { list->size = size; }
};

// Readers may walk while the writer changes the list.  Publication: a node's
// slots are all written before the release store that links it at level 0,
// its link at each higher level before the store that links it there, and a
// reader's acquire load of a link sees everything written before that link
// was stored.  Levels and size are single atomic words that readers load on
// their own, so relaxed order is enough for them: a walk that reads a level
// not linked yet finds the sentinel there and steps down.  The size lives in
// the list's Epochs, off the record's line.
struct concurrent : unprefixed {
    static constexpr bool kRanked = false;
    // A removed node is retired: readers may still be reading any of its
    // slots, so its block goes back only once none can reach it.
    static constexpr bool kConcurrentReaders = true;
    static constexpr bool kManyWriters = false;

    // A concurrent node keeps its retire link in front of it (retire_link()),
    // in a prefix padded to 8 like the ranked ones, so that the node stays
    // 8-aligned where a pointer takes 4 bytes.
    static constexpr size_t kPrefix = (sizeof(skiplist_node *) + 7) & ~size_t{7};
    static constexpr size_t prefix(int32_t /*level*/) { return kPrefix; }
    static size_t prefix_of(const skiplist_node * /*node*/) { return kPrefix; }

    static skiplist_node *link(skiplist_node *node, int32_t level)
    {
        return slot::load_acquire(&links(node)[level]);
    }
    static void set_link(skiplist_node *node, int32_t level, skiplist_node *to)
    {
        slot::store_release(&links(node)[level], to);
    }
    static const void *link_slot(const skiplist_node *node, int32_t level)
    {
        return plain::link_slot(node, level);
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
};

// A ranked list's accessors: plain's links, values, levels and size, a
// backward slot that carries the level code in its low bits, and the spans
// in front of the node (see Layout).  set_back keeps the code; the code
// itself is written once, by init_node, when the node is made.
struct ranked : plain {
    static constexpr bool kRanked = true;
    static constexpr uintptr_t kCodeMask = 7;
    static constexpr uintptr_t kLevelOne = 1;  // the code of a level-1 node
    // A bit of the code every node of a ranked list with the prefix beside
    // its links carries (the sentinel too), and the bits of this layout: a
    // position of another ranked list of the other layout is told by it,
    // before any of its links is read.
    static constexpr uintptr_t kPairsCode = 4;
    static constexpr uintptr_t kLinkCode = 0;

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
        return (code(node) & kLevelOne) != 0 ? 1 : static_cast<int32_t>(below(node)[-1]);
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
    // Bytes in front of a ranked node of the given level: the level itself
    // is kept there, so a node's prefix is read from the node.
    static constexpr size_t prefix(int32_t level)
    {
        return level == 1 ? 0 : (static_cast<size_t>(level) * sizeof(uint32_t) + 7) & ~size_t{7};
    }
    static size_t prefix_of(const skiplist_node *node) { return prefix(level_of(node)); }
};

// Any number of writers at once, beside readers (SKIPLIST_CONCURRENT_WRITERS):
// the concurrent policy's loads and stores, and in front of each node, below
// the retire link, a 32-bit word that holds the node's lock, its state and
// its level (locks.h), in a prefix of 16 bytes.  Writers raise the levels in
// use with an atomic maximum and never lower them, and the element count is
// spread over the writer slots: size() adds it up, and no common code may
// set it (the locked splices of locks.h keep it).
struct writers : concurrent {
    static constexpr bool kManyWriters = true;
    static constexpr size_t kPrefix = 16;
    static_assert(kPrefix >= concurrent::kPrefix + sizeof(uint32_t), "state word below the link");
    static constexpr size_t prefix(int32_t /*level*/) { return kPrefix; }
    static size_t prefix_of(const skiplist_node * /*node*/) { return kPrefix; }

    static uint32_t size(const skiplist_list *list)
    {
        const Epochs *const ep = list->epochs;
        int64_t total = ep->approx.load(std::memory_order_relaxed);
        each_writer_slot(ep, [&total](const WriterSlot &w, unsigned) {
            total += w.count.load(std::memory_order_relaxed);
        });
        return total <= 0 ? 0U : total >= int64_t{UINT32_MAX} ? UINT32_MAX : static_cast<uint32_t>(total);
    }
    static void set_size(skiplist_list *, uint32_t) = delete;
    static void set_levels(skiplist_list *, int32_t) = delete;

    // The state word: the lock, then what has become of the node, then its
    // level.  Each bit but the lock's is set once, under the lock: kLinked
    // once the node is linked at every level, kMarked when a writer has
    // claimed it for removal (from then on its links never change),
    // kGone once it is unlinked from level 0.
    static constexpr uint32_t kLock = 1U;
    static constexpr uint32_t kLinked = 2U;
    static constexpr uint32_t kMarked = 4U;
    static constexpr uint32_t kGone = 8U;
    static constexpr unsigned kLevelShift = 8;
    static uint32_t *state_word(const skiplist_node *node)
    {
        return reinterpret_cast<uint32_t *>(
            const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(node)) - kPrefix);
    }
    static uint32_t state(const skiplist_node *node)
    {
        return slot::load_acquire(state_word(node));
    }
    static int32_t level_of(const skiplist_node *node)
    {
        return static_cast<int32_t>(state(node) >> kLevelShift);
    }
    // Before the node is published: its level, unlocked, nothing else.
    static void init_node(skiplist_node *node, int32_t level, uint32_t bits = 0)
    {
        slot::store_relaxed(state_word(node), (static_cast<uint32_t>(level) << kLevelShift) | bits);
    }
};

// The loads of a function that is given a position and not its list (the
// iterator functions), good in every mode: acquire loads, which a concurrent
// list's readers need (on x86 and other strongly ordered processors they are
// plain loads), and a backward link with a ranked node's level code masked
// off (every other node's low bits are zero, so the mask leaves them be).
struct any_mode {
    static skiplist_node *link(skiplist_node *node, int32_t level)
    {
        return concurrent::link(node, level);
    }
    static void *value(const skiplist_node *node) { return concurrent::value(node); }
    static skiplist_node *back(const skiplist_node *node)
    {
        const auto bits = reinterpret_cast<uintptr_t>(concurrent::back(node));
        return reinterpret_cast<skiplist_node *>(bits & ~ranked::kCodeMask);
    }
};

// ---- Key prefixes --------------------------------------------------------------
//
// A prefixed list (options.prefix) keeps, for each element, the 64-bit prefix
// of the key it was inserted with, and a walk decides a step by the prefixes
// where they differ, the comparator only where they tie.  The prefix
// function's contract (skiplist.h): prefix(a) < prefix(b) implies that the
// comparator orders a before b; so equal keys have equal prefixes, and an
// update in place keeps the prefix it finds.  Each mode has a prefixed policy:
// its own, and where the prefix is kept.
//  - On a plain or ranked list, beside each forward link: a link is a pair
//    {next, next's prefix}.  A step decides from the node it stands on,
//    which is in cache, and loads the next node only when it moves onto it;
//    level 0's pair starts where level 0's link does, so what reads level 0
//    alone (iterators, destroy) reads it as on any list.
//  - On a list with concurrent readers or many writers, in one 8-byte slot
//    at the bottom of the node's front area, below what the mode keeps
//    there.  A reader must see a link and its prefix change together, which
//    two stores cannot give; a node's own slot is written before the node
//    is published and never changes.
// Invariant, beside layout.h's:
//  8. On a prefixed list every pair that names a node (layout one), or the
//     node's own slot (layout two), holds the prefix of the key the node was
//     inserted with.  The sentinel is never compared: the prefixes its
//     pairs and slot hold are 0 and mean nothing.

// What a prefixed walk holds of its key.
struct PrefixProbe {
    const void *key;
    uint64_t prefix;
};

// What the prefixed policies share: the probe, and the answer for an element
// whose prefix is q and whose value is value.
template <class Base>
struct prefixed_common : Base {
    static constexpr bool kPrefixed = true;
    using Probe = PrefixProbe;
    static Probe probe(const skiplist_list *list, const void *key)
    {
        return {key, list->prefix(key)};
    }
    static const void *key_of(const Probe &probe) { return probe.key; }
    static uint64_t key_prefix(const Probe &probe) { return probe.prefix; }
    // The prefixes' answer, 0 where they tie; its sign taken without a
    // branch: it is as likely either way, and the walk branches on it once
    // already.
    static int32_t by_prefix(const Probe &probe, uint64_t q)
    {
        return static_cast<int32_t>(probe.prefix > q) - static_cast<int32_t>(probe.prefix < q);
    }
    static int32_t answer(const skiplist_list *list, const Probe &probe, uint64_t q,
                          const void *value)
    {
        const int32_t r = by_prefix(probe, q);
        return r != 0 ? r : list->cmp(probe.key, value);
    }
};

// The prefix beside each link (plain and ranked lists).
template <class Base>
struct prefixed_links : prefixed_common<Base> {
    static_assert(!Base::kConcurrentReaders, "readers cannot read a pair as one");
    struct Pair {
        skiplist_node *next;
        uint64_t prefix;
    };
    static_assert(offsetof(Pair, next) == 0 && sizeof(Pair) % sizeof(void *) == 0,
                  "a pair is whole link slots, its link first");
    static constexpr size_t kLinkSlots = sizeof(Pair) / sizeof(void *);

    static Pair *pairs(const skiplist_node *node)
    {
        return reinterpret_cast<Pair *>(links(const_cast<skiplist_node *>(node)));
    }
    static skiplist_node *link(skiplist_node *node, int32_t level)
    {
        return pairs(node)[level].next;
    }
    // A link is never stored without its prefix (link_to(), copy_link()):
    // plain's set_link would write the wrong slot.
    static void set_link(skiplist_node *node, int32_t level, skiplist_node *to) = delete;
    static const void *link_slot(const skiplist_node *node, int32_t level)
    {
        return pairs(node) + level;
    }
    static void copy_pair(skiplist_node *dst, int32_t level, const skiplist_node *src)
    {
        pairs(dst)[level] = pairs(src)[level];
    }
    static void set_pair(skiplist_node *pred, int32_t level, skiplist_node *node, uint64_t prefix)
    {
        pairs(pred)[level] = Pair{node, prefix};
    }
    static void set_own_prefix(skiplist_node * /*node*/, uint64_t /*prefix*/) {}
    // A ranked node says in its level code that its links are pairs.
    static constexpr uintptr_t kLinkCode = Base::kRanked ? ranked::kPairsCode : 0;
    static void init_node(skiplist_node *node, int32_t level)
    {
        Base::init_node(node, level);
        node->backward = reinterpret_cast<skiplist_node *>(
            reinterpret_cast<uintptr_t>(node->backward) | kLinkCode);
    }
    // The prefix kept for an element: the pair of its predecessor at level 0
    // names it.
    static uint64_t prefix_at(const skiplist_node *node)
    {
        return pairs(Base::back(node))[0].prefix;
    }
    // The prefix of next, which holder's link at level names, and the
    // answer there.
    static uint64_t next_prefix(const skiplist_node *holder, int32_t level,
                                const skiplist_node * /*next*/)
    {
        return pairs(holder)[level].prefix;
    }
    static int32_t order(const skiplist_list *list, const PrefixProbe &probe,
                         const skiplist_node *holder, int32_t level, const skiplist_node *next)
    {
        return prefixed_links::answer(list, probe, next_prefix(holder, level, next),
                                      Base::value(next));
    }
};

// The prefix in the node (lists with concurrent readers or many writers).
template <class Base>
struct prefixed_front : prefixed_common<Base> {
    static constexpr size_t kPrefix = Base::kPrefix + sizeof(uint64_t);
    static constexpr size_t prefix(int32_t /*level*/) { return kPrefix; }
    static size_t prefix_of(const skiplist_node * /*node*/) { return kPrefix; }

    static uint64_t *own_prefix(const skiplist_node *node)
    {
        return reinterpret_cast<uint64_t *>(
            const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(node)) - kPrefix);
    }
    // Before the node is published; a reader that reaches it through the
    // link's release store sees it.
    static void set_own_prefix(skiplist_node *node, uint64_t prefix) { *own_prefix(node) = prefix; }
    static uint64_t prefix_at(const skiplist_node *node) { return *own_prefix(node); }
    static uint64_t next_prefix(const skiplist_node * /*holder*/, int32_t /*level*/,
                                const skiplist_node *next)
    {
        return *own_prefix(next);
    }
    static int32_t order(const skiplist_list *list, const PrefixProbe &probe,
                         const skiplist_node * /*holder*/, int32_t /*level*/,
                         const skiplist_node *next)
    {
        return prefixed_front::answer(list, probe, *own_prefix(next), Base::value(next));
    }
};

// A splice's two stores, in every mode: dst's link at level becomes src's,
// and pred's link at level names node, whose key prefix is given for a list
// that keeps it beside the link (a pair is copied, or given, whole).
template <class P>
inline void copy_link(skiplist_node *dst, int32_t level, skiplist_node *src)
{
    if constexpr (P::kLinkSlots > 1) {
        P::copy_pair(dst, level, src);
    } else {
        P::set_link(dst, level, P::link(src, level));
    }
}
template <class P>
inline void link_to(skiplist_node *pred, int32_t level, skiplist_node *node,
                    [[maybe_unused]] uint64_t prefix)
{
    if constexpr (P::kLinkSlots > 1) {
        P::set_pair(pred, level, node, prefix);
    } else {
        P::set_link(pred, level, node);
    }
}

using plain_prefixed = prefixed_links<plain>;
using ranked_prefixed = prefixed_links<ranked>;
using concurrent_prefixed = prefixed_front<concurrent>;
using writers_prefixed = prefixed_front<writers>;

static_assert(ranked::prefix(1) == 0, "a level-1 ranked node carries no prefix");
static_assert(ranked::prefix(2) == 8 && ranked::prefix(3) == 16 && ranked::prefix(32) == 128,
              "the level and the spans, padded to 8");
static_assert(alignof(skiplist_node) <= 8, "prefixes keep nodes 8-aligned");

// Calls f with the policy of the list's mode and returns what it returns.
template <class F>
inline decltype(auto) with_mode(const skiplist_list *list, F &&f)
{
    const bool prefixed = list->prefix != nullptr;
    switch (list->kind) {
    case mode::ranked:
        return prefixed ? f(ranked_prefixed{}) : f(ranked{});
    case mode::concurrent:
        return prefixed ? f(concurrent_prefixed{}) : f(concurrent{});
    case mode::writers:
        return prefixed ? f(writers_prefixed{}) : f(writers{});
    case mode::plain:
    default:
        return prefixed ? f(plain_prefixed{}) : f(plain{});
    }
}

// The list's element count, from wherever its mode keeps it (a concurrent
// list's is in its Epochs, not the record): what every reader of the count
// outside a policy's own code asks.
inline uint32_t element_count(const skiplist_list *list)
{
    return with_mode(list, [list](auto p) { return decltype(p)::size(list); });
}

// Whether the list keeps positions (SKIPLIST_RANKED), as its policy says.
inline bool ranked_list(const skiplist_list *list)
{
    return with_mode(list, [](auto p) { return decltype(p)::kRanked; });
}

// Whether readers may walk the list beside its writer, as its policy says.
inline bool takes_readers(const skiplist_list *list)
{
    return with_mode(list, [](auto p) { return decltype(p)::kConcurrentReaders; });
}

// ---- Node routines --------------------------------------------------------------
//
// A node's block starts P::prefix_of(node) bytes in front of its address.

// The slot in front of a concurrent node that links it into the writer's
// list of retired nodes.  Only the writer reads or writes it, so the slots
// readers load are never touched once a node is unlinked.
inline skiplist_node **retire_link(skiplist_node *node)
{
    return reinterpret_cast<skiplist_node **>(reinterpret_cast<unsigned char *>(node) -
                                              sizeof(skiplist_node *));
}

// A node of level L, its slots not yet set, or null when the allocation fails.
template <class P>
inline skiplist_node *node_create(const skiplist_list *list, int32_t level)
{
    const size_t prefix = P::prefix(level);
    const size_t bytes =
        prefix + (static_cast<size_t>(level) * P::kLinkSlots + 2) * sizeof(void *);
    auto *block =
        static_cast<unsigned char *>(take_node_block(list->alloc, list->dealloc, list->ctx, bytes));
    return block == nullptr ? nullptr : reinterpret_cast<skiplist_node *>(block + prefix);
}

// Gives a node's block back (not its value).  A ranked node's level code and
// stored level must be written (its prefix is read from them).
template <class P>
inline void node_destroy(const skiplist_list *list, skiplist_node *node)
{
    give_back(list->alloc, list->dealloc, list->ctx,
              reinterpret_cast<unsigned char *>(node) - P::prefix_of(node));
}

// Sets up a new sentinel: no value, every link and the backward link to
// itself, and on a ranked list the level code of a tall node, its level and a
// span of one step at each level.
template <class P>
inline void init_sentinel(skiplist_node *head)
{
    head->val = nullptr;
    head->backward = head;
    for (int32_t i = 0; i < kMaxLevel; ++i) {
        link_to<P>(head, i, head, 0);
    }
    if constexpr (P::kPrefixed) {
        P::set_own_prefix(head, 0);
    }
    if constexpr (P::kRanked) {
        P::init_node(head, kMaxLevel);
        P::set_back(head, head);
        for (int32_t i = 1; i < kMaxLevel; ++i) {
            P::set_span(head, i, 1);
        }
    }
    if constexpr (P::kManyWriters) {
        P::init_node(head, kMaxLevel, P::kLinked);
    }
}

// Whether the list can take no more elements.  The count is 32 bits wide; a
// list that holds UINT32_MAX elements takes no more rather than wrap it to 0.
// A ranked list's sentinel spans size + 1 steps, which must fit 32 bits too,
// so it holds one element less.  A list of many writers tests the count its
// slots have handed over, which each slot keeps within kCountFlush of its
// own share: with a margin of 2^24 (more than kCountFlush for every slot)
// no race past the test can take the true count beyond 32 bits.
constexpr int64_t kCountFlush = 256;
constexpr int64_t kWritersLimit = int64_t{UINT32_MAX} - (int64_t{1} << 24);
static_assert(kCountFlush * kWriterSlots < (int64_t{1} << 24), "the margin covers every slot");

template <class P>
inline bool full(const skiplist_list *list)
{
    if constexpr (P::kManyWriters) {
        return list->epochs->approx.load(std::memory_order_relaxed) >= kWritersLimit;
    } else {
        return P::size(list) == (P::kRanked ? UINT32_MAX - 1 : UINT32_MAX);
    }
}

// The level for a new node of the list, from rand() (ops.cpp says the rule).
int32_t random_level(const skiplist_list *list);

// The same rule over a generator of 31-bit draws of the caller's (the list's
// own, or a writer slot's), whose state it moves on: no lock, no state shared
// with rand().
int32_t own_level(const skiplist_list *list, uint64_t *state);

// The generator's state for a seed: the step-th (from 1) value of SplitMix64
// from seed, never 0 (xorshift stays at 0 once there).  skiplist.h states it
// (SKIPLIST_OWN_LEVELS).
inline uint64_t seed_state(uint64_t seed, uint64_t step)
{
    uint64_t x = seed + step * 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return x != 0 ? x : 1;
}

// Allocates a node of the given level (just drawn) for val, its level code
// written on a ranked list.  Returns null when the allocation fails; the list
// is not touched either way.
//
// On a prefixed list prefix is the prefix of the node's key, which the node
// keeps where its policy keeps it (in the node itself, or in the links that
// will name it, which link_node() writes).
template <class P>
inline skiplist_node *prepare_node(const skiplist_list *list, void *val, int32_t level,
                                   int32_t *level_out, [[maybe_unused]] uint64_t prefix = 0)
{
    skiplist_node *node = node_create<P>(list, level);
    if (node != nullptr) {
        if constexpr (P::kRanked || P::kManyWriters) {
            P::init_node(node, level);
        }
        if constexpr (P::kPrefixed) {
            P::set_own_prefix(node, prefix);
        }
        P::set_value(node, val);
        *level_out = level;
    }
    return node;
}

}  // namespace skiplist_engine

#endif  // SKIPLIST_POLICY_H
