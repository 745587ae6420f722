// SPDX-License-Identifier: MIT
//
// The C++ layer's lists with allocator hooks: every block comes from the
// hooks and goes back through them, an arena's list is destroyed without a
// block given back, and the hooks travel with the list across moves and
// swaps, so that a list made again after a move still takes its blocks from
// them (the source of a move assignment its own, a list emptied after a swap
// the other's), and the concurrent flag alike; a list on hooks is not ranked;
// a ranked_list made with hooks is ranked and takes its blocks from them
// alike; and a dealloc hook without an alloc hook is refused by name.
#include "list_fixtures.h"
#include "skiplist.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Counting : fixtures::CountingHooks {
    skiplist::allocator_hooks hooks() { return {alloc, dealloc, this}; }
};

// An order of ints that gives no key prefix.
struct IntLess {
    bool operator()(int a, int b) const { return a < b; }
};

TEST(AllocatorHooks, EveryBlockComesFromAndGoesBackToTheHooks)
{
    Counting counting;
    std::vector<int> items(100);
    {
        skiplist::list<int> list(counting.hooks());
        for (int i = 0; i < 100; ++i) {
            items[static_cast<size_t>(i)] = i;
            ASSERT_TRUE(list.insert(items[static_cast<size_t>(i)]));
        }
        EXPECT_EQ(counting.allocs, 102U);
        EXPECT_NE(list.erase(50), nullptr);
        EXPECT_EQ(counting.live.size(), 101U);
    }
    EXPECT_TRUE(counting.live.empty());
}

TEST(AllocatorHooks, AnArenaListIsDestroyedWithoutGivingBlocksBack)
{
    Counting arena;
    std::vector<int> items(50);
    {
        skiplist::list<int, std::greater<>> list({Counting::alloc, nullptr, &arena},
                                                  std::greater<>{});
        for (int i = 0; i < 50; ++i) {
            items[static_cast<size_t>(i)] = i;
            ASSERT_TRUE(list.insert(items[static_cast<size_t>(i)]));
        }
        EXPECT_EQ(*list.begin(), 49);
        EXPECT_NE(list.erase(7), nullptr);
    }
    EXPECT_EQ(arena.live.size(), 52U);
    arena.free_all();  // the owner frees the arena
}

TEST(AllocatorHooks, TravelWithTheListAcrossMovesAndSwaps)
{
    Counting a_hooks, b_hooks;
    int x = 1, y = 2, z = 3;
    {
        skiplist::list<int> a(a_hooks.hooks());
        ASSERT_TRUE(a.insert(x));
        skiplist::list<int> b(std::move(a));
        ASSERT_TRUE(b.insert(y));
        EXPECT_EQ(a_hooks.allocs, 4U);
        // The emptied source makes its next list through its hooks too.
        ASSERT_TRUE(a.insert(z));
        EXPECT_EQ(a_hooks.allocs, 7U);

        skiplist::list<int> c(b_hooks.hooks());
        c.swap(b);
        ASSERT_TRUE(b.insert(x));
        EXPECT_EQ(b_hooks.allocs, 3U);
        EXPECT_EQ(c.size(), 2U);
    }
    EXPECT_TRUE(a_hooks.live.empty());
    EXPECT_TRUE(b_hooks.live.empty());
}

// What a list emptied by a move makes next comes from what it keeps: the
// source of a move assignment keeps its own hooks and flags, and a list that
// a swap emptied of nothing carries the other's to the list it makes after a
// move.  A list on hooks is not ranked, and not concurrent unless made so.
TEST(AllocatorHooks, AnEmptiedListMakesItsNextListWithItsHooksAndFlags)
{
    Counting a_hooks, b_hooks;
    int x = 1, y = 2;
    {
        skiplist::list<int> a(a_hooks.hooks());
        skiplist::list<int> b(b_hooks.hooks());
        ASSERT_TRUE(a.insert(x));
        b = std::move(a);  // b's own list goes back to b_hooks
        EXPECT_TRUE(b_hooks.live.empty());
        ASSERT_TRUE(a.insert(y));  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(a_hooks.allocs, 6U) << "the source's next list through its own hooks";

        skiplist::list<int> plain;
        plain.swap(b);  // plain now holds a_hooks' first list, and a_hooks
        skiplist::list<int> taken(std::move(plain));
        ASSERT_TRUE(plain.insert(x));  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(a_hooks.allocs, 9U) << "the hooks came over in the swap";
        EXPECT_EQ(b.size(), 0U);
        ASSERT_TRUE(b.insert(y));  // b now has the default list: malloc
        EXPECT_EQ(a_hooks.allocs + b_hooks.allocs, 11U);
    }
    EXPECT_TRUE(a_hooks.live.empty());
    EXPECT_TRUE(b_hooks.live.empty());

    // skiplist_rank refuses a list not made ranked (and on an empty ranked
    // one would answer 0 without reading the key).  The lists take no key
    // prefix, whose function would read the bare key as a probe of the layer.
    const skiplist::list<int, IntLess> on_hooks(a_hooks.hooks());
    const skiplist::ranked_list<int, IntLess> ranked(a_hooks.hooks());
    const int key = 0;
    uint32_t r = 7;
    EXPECT_EQ(skiplist_rank(on_hooks.native_handle(), &key, &r), SKIPLIST_ERR_PARAM);
    EXPECT_EQ(skiplist_rank(ranked.native_handle(), &key, &r), SKIPLIST_OK);

    // The concurrent flag goes the same ways.
    skiplist::list<int> concurrent(skiplist::concurrent_readers);
    skiplist::list<int> plain;
    concurrent.swap(plain);
    skiplist::list<int> holder(std::move(plain));
    ASSERT_TRUE(plain.insert(x));  // NOLINT(bugprone-use-after-move)
    EXPECT_NO_THROW(skiplist::reader{plain});
    ASSERT_TRUE(concurrent.insert(y));
    EXPECT_THROW(skiplist::reader{concurrent}, std::invalid_argument);
    skiplist::list<int> target;
    target = std::move(holder);
    ASSERT_TRUE(holder.insert(y));  // NOLINT(bugprone-use-after-move)
    EXPECT_NO_THROW(skiplist::reader{holder});
    EXPECT_NO_THROW(skiplist::reader{target});
}

// Positions answer only on a list made ranked: a list made plain would give
// 0 for every rank.
TEST(AllocatorHooks, ARankedListIsRankedAndTakesItsBlocksFromTheHooks)
{
    Counting counting;
    std::vector<int> items(100);
    for (int i = 0; i < 100; ++i) {
        items[static_cast<size_t>(i)] = i;
    }
    {
        skiplist::ranked_list<int> list(counting.hooks());
        for (int &item : items) {
            ASSERT_TRUE(list.insert(item));
        }
        EXPECT_EQ(counting.allocs, 102U);
        EXPECT_EQ(list.lower_bound_rank(50), 50U);
        EXPECT_NE(list.erase(50), nullptr);
        EXPECT_EQ(counting.live.size(), 101U);
        EXPECT_EQ(*list.nth(50), 51);

        // The emptied source makes its next list ranked, through the hooks.
        skiplist::ranked_list<int> moved(std::move(list));
        ASSERT_TRUE(list.insert(items[7]));
        ASSERT_TRUE(list.insert(items[3]));
        EXPECT_EQ(counting.allocs, 106U);
        EXPECT_EQ(list.lower_bound_rank(7), 1U);
        EXPECT_EQ(moved.find_rank(99), 98U);

        skiplist::ranked_list<int, std::greater<>> down(counting.hooks(), std::greater<>{});
        ASSERT_TRUE(down.insert(items[1]));
        ASSERT_TRUE(down.insert(items[2]));
        EXPECT_EQ(counting.allocs, 110U);
        EXPECT_EQ(down.find_rank(1), 1U);
    }
    EXPECT_TRUE(counting.live.empty());
}

#if SKIPLIST_HPP_EXCEPTIONS
// The C library refuses both faults with one status; what() tells them apart.
TEST(AllocatorHooks, ADeallocatorWithoutAllocatorIsRefusedByName)
{
    Counting counting;
    const skiplist::allocator_hooks dealloc_only{nullptr, Counting::dealloc, &counting};
    const struct {
        skiplist::allocator_hooks hooks;
        double factor;
        const char *what;
    } cases[] = {
        {dealloc_only, 0.5, "skiplist::list: a dealloc hook without an alloc hook"},
        {dealloc_only, 1.5, "skiplist::list: a dealloc hook without an alloc hook"},
        {counting.hooks(), 1.5, "skiplist::list: level factor out of range"},
        {{Counting::alloc, nullptr, &counting}, 0.0, "skiplist::list: level factor out of range"},
        {{}, -1.0, "skiplist::list: level factor out of range"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.what << ", factor " << c.factor);
        const auto refusal = [&](auto make) {
            try {
                make();
            } catch (const std::invalid_argument &e) {
                return std::string(e.what());
            }
            return std::string("nothing thrown");
        };
        EXPECT_EQ(refusal([&] { skiplist::list<int> l(c.hooks, c.factor); }), c.what);
        EXPECT_EQ(refusal([&] { skiplist::list<int> l(c.hooks, std::less<>{}, c.factor); }),
                  c.what);
        EXPECT_EQ(refusal([&] { skiplist::ranked_list<int> l(c.hooks, c.factor); }), c.what);
    }
    EXPECT_EQ(counting.allocs, 0U) << "refused before any block";
}
#endif

}  // namespace
