// SPDX-License-Identifier: MIT
//
// list_fixtures.h - helpers for the tests of the element operations, the
// iterators and the robustness runs: stable int64_t cells to use as keys and
// values, a list that is destroyed at scope exit, in-order reads through the
// public iterators.  White-box tests also get a list built with chosen node
// levels (through a scripted rand()), a snapshot of everything an operation
// could change, and the layouts of the record and of a node.
#ifndef SKIPLIST_TEST_LIST_FIXTURES_H
#define SKIPLIST_TEST_LIST_FIXTURES_H

#include "test_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

namespace fixtures {

// Cells that keep their address for the life of the pool, so that pointers to
// them can be stored in a list as values and passed as keys.
class Cells {
public:
    int64_t *operator()(int64_t v)
    {
        cells_.push_back(v);
        return &cells_.back();
    }

private:
    std::deque<int64_t> cells_;
};

inline int64_t key_of(const void *value) { return *static_cast<const int64_t *>(value); }

// Allocator hooks (skiplist_options_t's alloc and dealloc, with the record as
// ctx) that count what passes through them; each block is a malloc block of
// its own, so ASan and valgrind see every one.  An arena's list gives nothing
// back: free_all() then plays the arena's owner.
struct CountingHooks {
    std::set<void *> live;
    uint64_t allocs = 0;
    uint64_t deallocs = 0;
    uint64_t bytes = 0;  // asked for, in all

    static void *alloc(void *ctx, size_t size)
    {
        auto *h = static_cast<CountingHooks *>(ctx);
        void *block = std::malloc(size);
        h->live.insert(block);
        ++h->allocs;
        h->bytes += size;
        return block;
    }
    static void dealloc(void *ctx, void *block)
    {
        auto *h = static_cast<CountingHooks *>(ctx);
        EXPECT_EQ(h->live.erase(block), 1U) << "a block the hook did not hand out";
        ++h->deallocs;
        std::free(block);
    }
    void free_all()
    {
        for (void *block : live) {
            std::free(block);
        }
        live.clear();
    }
};

// A list owned by the test; created in the constructor, destroyed on exit.
// With non-zero flags (SKIPLIST_RANKED, the concurrent modes) or a key prefix
// it is made by skiplist_create_with.
class List {
public:
    explicit List(double factor = 0.5, skiplist_cmp_t cmp = test_support::cmp_i64)
    {
        if (skiplist_create(&list_, factor, cmp) != SKIPLIST_OK) {
            ADD_FAILURE() << "skiplist_create failed";
        }
    }
    List(double factor, skiplist_cmp_t cmp, uint32_t flags, uint64_t seed = 0,
         skiplist_prefix_t prefix = nullptr)
    {
        if (flags == 0 && prefix == nullptr) {
            if (skiplist_create(&list_, factor, cmp) != SKIPLIST_OK) {
                ADD_FAILURE() << "skiplist_create failed";
            }
            return;
        }
        skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
        options.factor = factor;
        options.cmp = cmp;
        options.flags = flags;
        options.seed = seed;
        options.prefix = prefix;
        if (skiplist_create_with(&list_, &options) != SKIPLIST_OK) {
            ADD_FAILURE() << "skiplist_create_with failed";
        }
    }
    ~List() { reset(); }
    List(const List &) = delete;
    List &operator=(const List &) = delete;

    // Destroys the list ahead of the scope's end (before the cells its
    // values point to go, or to check what destroy releases).
    void reset()
    {
        if (list_ != nullptr) {
            skiplist_destroy(&list_);
        }
    }

    skiplist_t *get() const { return list_; }
    operator skiplist_t *() const { return list_; }

private:
    skiplist_t *list_ = nullptr;
};

// The blocks a list made with these flags holds whatever its elements: its
// record and sentinel, the epochs of a list with concurrent readers, and the
// writers' slots of one with many writers (which includes readers).
inline uint64_t own_blocks(uint32_t flags)
{
    if ((flags & SKIPLIST_CONCURRENT_WRITERS) != 0) {
        return 4;
    }
    return (flags & SKIPLIST_CONCURRENT_READERS) != 0 ? 3 : 2;
}

// Whether removed nodes of such a list may wait for a reclaim.
inline bool keeps_removed(uint32_t flags)
{
    return (flags & (SKIPLIST_CONCURRENT_READERS | SKIPLIST_CONCURRENT_WRITERS)) != 0;
}

// The kind of list the flags make, for traces.
inline const char *kind_name(uint32_t flags)
{
    if ((flags & SKIPLIST_CONCURRENT_WRITERS) != 0) {
        return "many writers";
    }
    if ((flags & SKIPLIST_CONCURRENT_READERS) != 0) {
        return "concurrent readers";
    }
    return (flags & SKIPLIST_RANKED) != 0 ? "ranked" : "plain";
}

inline uint32_t size_of(const skiplist_t *list)
{
    uint32_t size = 0;
    EXPECT_EQ(skiplist_size(list, &size), SKIPLIST_OK);
    return size;
}

// The values met by a forward walk from begin to end.  The walk is bounded by
// the size, so a broken chain shows up as a wrong result, not a hang.
inline std::vector<void *> forward_values(const skiplist_t *list)
{
    std::vector<void *> out;
    const uint32_t size = size_of(list);
    skiplist_iterator_t it{}, end{};
    EXPECT_EQ(skiplist_begin(list, &it), SKIPLIST_OK);
    EXPECT_EQ(skiplist_end(list, &end), SKIPLIST_OK);
    while (skiplist_iterator_equal(&it, &end) == 0 && out.size() <= size) {
        out.push_back(skiplist_iterator_value(&it));
        skiplist_iterator_next(&it);
    }
    return out;
}

// The values met by a backward walk: one step back from the end, then on
// until the end comes round again.
inline std::vector<void *> backward_values(const skiplist_t *list)
{
    std::vector<void *> out;
    const uint32_t size = size_of(list);
    skiplist_iterator_t it{}, end{};
    EXPECT_EQ(skiplist_end(list, &it), SKIPLIST_OK);
    EXPECT_EQ(skiplist_end(list, &end), SKIPLIST_OK);
    skiplist_iterator_prev(&it);
    while (skiplist_iterator_equal(&it, &end) == 0 && out.size() <= size) {
        out.push_back(skiplist_iterator_value(&it));
        skiplist_iterator_prev(&it);
    }
    return out;
}

inline std::vector<int64_t> forward_keys(const skiplist_t *list)
{
    std::vector<int64_t> keys;
    for (void *v : forward_values(list)) {
        keys.push_back(key_of(v));
    }
    return keys;
}

}  // namespace fixtures

#ifdef SKIPLIST_WHITEBOX

#include "rand_script.h"

namespace fixtures {

// The element node at key, or null.
inline const skiplist_node_t *node_of(const skiplist_t *list, int64_t key)
{
    skiplist_iterator_t it{}, end{};
    skiplist_begin(list, &it);
    skiplist_end(list, &end);
    for (uint32_t n = size_of(list); n > 0 && skiplist_iterator_equal(&it, &end) == 0; --n) {
        if (key_of(skiplist_iterator_value(&it)) == key) {
            return it.node;
        }
        skiplist_iterator_next(&it);
    }
    return nullptr;
}

inline int32_t level_of(const skiplist_t *list, int64_t key)
{
    const skiplist_node_t *node = node_of(list, key);
    return node == nullptr ? 0 : skiplist_engine::node_level(list, node);
}

// (probe, stored value) pairs as a comparator received them.
using Pairs = std::vector<std::pair<int64_t, int64_t>>;

// Everything an element operation could change: which nodes are linked, in
// what order, with what values and levels, and the list's size and levels.
struct Snapshot {
    std::vector<const skiplist_node_t *> nodes;
    std::vector<void *> values;
    std::vector<int32_t> node_levels;
    uint32_t size = 0;
    int32_t levels = 0;

    bool operator==(const Snapshot &o) const
    {
        return nodes == o.nodes && values == o.values && node_levels == o.node_levels &&
               size == o.size && levels == o.levels;
    }
    bool operator!=(const Snapshot &o) const { return !(*this == o); }
};

inline std::ostream &operator<<(std::ostream &os, const Snapshot &s)
{
    os << "size " << s.size << ", levels " << s.levels << ", key:level";
    for (size_t i = 0; i < s.values.size(); ++i) {
        os << ' ' << key_of(s.values[i]) << ':' << s.node_levels[i];
    }
    return os;
}

inline Snapshot snapshot(const skiplist_t *list)
{
    Snapshot s;
    s.size = size_of(list);
    s.levels = skiplist_engine::level_count(list);
    skiplist_iterator_t it{}, end{};
    skiplist_begin(list, &it);
    skiplist_end(list, &end);
    for (uint32_t n = s.size; n > 0 && skiplist_iterator_equal(&it, &end) == 0; --n) {
        s.nodes.push_back(it.node);
        s.values.push_back(skiplist_iterator_value(&it));
        s.node_levels.push_back(skiplist_engine::node_level(list, it.node));
        skiplist_iterator_next(&it);
    }
    return s;
}

// The snapshot a list should have after the elements at indexes [from, to)
// of before are removed: their nodes gone, the size down, levels the highest
// level left (1 at the least).
inline Snapshot without(const Snapshot &before, size_t from, size_t to)
{
    Snapshot s = before;
    const auto f = static_cast<std::ptrdiff_t>(from);
    const auto t = static_cast<std::ptrdiff_t>(to);
    s.nodes.erase(s.nodes.begin() + f, s.nodes.begin() + t);
    s.values.erase(s.values.begin() + f, s.values.begin() + t);
    s.node_levels.erase(s.node_levels.begin() + f, s.node_levels.begin() + t);
    s.size -= static_cast<uint32_t>(to - from);
    s.levels = 1;
    for (int32_t l : s.node_levels) {
        s.levels = l > s.levels ? l : s.levels;
    }
    return s;
}

// The list record as the library lays it out: these fields, in this order,
// each at its natural offset.  White-box tests write a field through it (by
// bytes, so no aliasing rule is bent) to set up states that would take
// billions of operations, or to break the list on purpose.
struct RecordLayout {
    skiplist_node_t *head;
    uint32_t size;
    int32_t levels;
    double factor;
    skiplist_cmp_t cmp;
};

inline void set_size(skiplist_t *list, uint32_t size)
{
    std::memcpy(reinterpret_cast<unsigned char *>(list) + offsetof(RecordLayout, size), &size,
                sizeof size);
}

// A node as the library lays it out: one block of pointer-sized slots, the
// value in slot 0, the level-0 backward link in slot 1 and the forward link of
// level i in slot 2 + i.  Slots are read and written by bytes, like the
// record's fields.
namespace node_slot {
constexpr size_t kValue = 0;
constexpr size_t kBackward = 1;
constexpr size_t forward(int32_t level) { return 2 + static_cast<size_t>(level); }
}  // namespace node_slot

inline unsigned char *slot_address(const skiplist_node_t *node, size_t slot)
{
    return reinterpret_cast<unsigned char *>(const_cast<skiplist_node_t *>(node)) +
           slot * sizeof(void *);
}

// What a ranked node keeps besides (lib/layout.h): a level code in the low
// three bits of its backward slot (1: level 1; 0: taller), and, for a node of
// level 2 or more, uint32 cells below its address: its level first, then the
// span of each forward link i from 1.
namespace ranked_layout {
inline uintptr_t backward_bits(const skiplist_node_t *node)
{
    uintptr_t bits = 0;
    std::memcpy(&bits, slot_address(node, node_slot::kBackward), sizeof bits);
    return bits;
}
inline uintptr_t code(const skiplist_node_t *node) { return backward_bits(node) & 7U; }
inline unsigned char *level_address(const skiplist_node_t *node)
{
    return slot_address(node, 0) - sizeof(uint32_t);
}
inline unsigned char *span_address(const skiplist_node_t *node, int32_t level)
{
    return slot_address(node, 0) - (static_cast<size_t>(level) + 1) * sizeof(uint32_t);
}
inline uint32_t span(const skiplist_node_t *node, int32_t level)
{
    uint32_t steps = 0;
    std::memcpy(&steps, span_address(node, level), sizeof steps);
    return steps;
}
}  // namespace ranked_layout

// What a node of a list of many writers keeps besides (lib/policy.h): a
// 32-bit state word 16 bytes below its address, with the lock in bit 0, the
// node's state in bits 1-3 (linked, claimed for removal, unlinked from level
// 0) and its level from bit 8.
namespace writers_layout {
constexpr uint32_t kLock = 1U;
constexpr uint32_t kLinked = 2U;
constexpr uint32_t kMarked = 4U;
constexpr uint32_t kGone = 8U;
constexpr unsigned kLevelShift = 8;
inline unsigned char *state_address(const skiplist_node_t *node)
{
    return slot_address(node, 0) - 16;
}
inline uint32_t state(const skiplist_node_t *node)
{
    uint32_t word = 0;
    std::memcpy(&word, state_address(node), sizeof word);
    return word;
}
}  // namespace writers_layout

// (key, level) pairs.
using Shape = std::vector<std::pair<int64_t, int32_t>>;

// Inserts (key, level) pairs in the given order into an empty list, with
// rand() scripted so that each node gets the chosen level.  Values are cells
// of the pool.  Use inside ASSERT_NO_FATAL_FAILURE.
inline void build_known(skiplist_t *list, Cells &cells, const Shape &shape)
{
    rand_script::Scope script;
    for (const auto &kl : shape) {
        int64_t *v = cells(kl.first);
        rand_script::play(rand_script::for_level(kl.second));
        ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
        ASSERT_EQ(rand_script::remaining(), 0U) << "key " << kl.first;
    }
    for (const auto &kl : shape) {
        ASSERT_EQ(level_of(list, kl.first), kl.second) << "key " << kl.first;
    }
    ASSERT_TRUE(list_sound(list));
}

// Five elements over three levels, for tests that work out comparator calls
// and level changes by hand:
//   level 2:  H -> 20 -> H
//   level 1:  H -> 20 -> 40 -> H
//   level 0:  H -> 10 -> 20 -> 30 -> 40 -> 50 -> H
inline const Shape &five_over_three()
{
    static const Shape shape = {
        {10, 1}, {20, 3}, {30, 1}, {40, 2}, {50, 1}};
    return shape;
}

}  // namespace fixtures

#endif  // SKIPLIST_WHITEBOX

#endif  // SKIPLIST_TEST_LIST_FIXTURES_H
