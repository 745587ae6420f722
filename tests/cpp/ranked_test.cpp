// SPDX-License-Identifier: MIT
//
// skiplist::ranked_list: its position members against a std::set model over
// random insertions and erasures, with both comparator forms (a `<` predicate
// makes the extra comparison of upper_bound_rank and find_rank through the
// swapped call), equal_range_rank and range_rank (predicates on either side
// or unbounded) among them; range_rank's calls, of its predicates along a
// search and never of the comparator, or on a list with a key prefix by
// halving the positions; a moved-from list answering as an empty one; a list re-made after a move or clear() is ranked again; the
// const members, beside list's own; and no way to make one with concurrent
// readers, which the C library refuses for ranked lists.
#include "items.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <utility>
#include <random>
#include <set>
#include <stdexcept>
#include <type_traits>
#include <vector>

using items::ByKey;
using items::ByKeyLess;
using items::Item;

namespace {

size_t model_rank(const std::set<int64_t> &model, std::set<int64_t>::const_iterator it)
{
    return static_cast<size_t>(std::distance(model.begin(), it));
}

// range_rank over [a, b], [a, b), (a, b] and (a, b) and with open sides,
// against the model's bounds; b may be below a (an empty range at first).
template <class List>
void expect_range_ranks(const List &list, const std::set<int64_t> &model, int64_t a, int64_t b)
{
    SCOPED_TRACE(testing::Message() << "a " << a << ", b " << b);
    const auto at_least = [a](const Item &x) { return x.key >= a; };
    const auto above = [a](const Item &x) { return x.key > a; };
    const auto at_most = [b](const Item &x) { return x.key <= b; };
    const auto below = [b](const Item &x) { return x.key < b; };
    const size_t from_a = model_rank(model, model.lower_bound(a));
    const size_t past_a = model_rank(model, model.upper_bound(a));
    const size_t to_b = model_rank(model, model.upper_bound(b));
    const size_t before_b = model_rank(model, model.lower_bound(b));
    using Ranks = std::pair<size_t, size_t>;
    EXPECT_EQ(list.range_rank(at_least, at_most), Ranks(from_a, std::max(from_a, to_b)));
    EXPECT_EQ(list.range_rank(at_least, below), Ranks(from_a, std::max(from_a, before_b)));
    EXPECT_EQ(list.range_rank(above, at_most), Ranks(past_a, std::max(past_a, to_b)));
    EXPECT_EQ(list.range_rank(above, below), Ranks(past_a, std::max(past_a, before_b)));
    EXPECT_EQ(list.range_rank(skiplist::unbounded, below), Ranks(0, before_b));
    EXPECT_EQ(list.range_rank(above, skiplist::unbounded), Ranks(past_a, model.size()));
    EXPECT_EQ(list.range_rank(skiplist::unbounded, skiplist::unbounded), Ranks(0, model.size()));
}

template <class List>
void expect_matches(const List &list, const std::set<int64_t> &model, std::mt19937_64 &rng)
{
    ASSERT_EQ(list.size(), model.size());
    size_t i = 0;
    for (auto it = list.begin(); it != list.end(); ++it, ++i) {
        ASSERT_EQ(list.rank(it), i);
        ASSERT_EQ(list.nth(i), it);
    }
    EXPECT_EQ(list.rank(list.end()), model.size());
    EXPECT_EQ(list.distance(list.begin(), list.end()),
              static_cast<std::ptrdiff_t>(model.size()));
    EXPECT_EQ(list.distance(list.end(), list.begin()),
              -static_cast<std::ptrdiff_t>(model.size()));
    if (!model.empty()) {
        const auto mid = list.nth(model.size() / 2);
        EXPECT_EQ(list.distance(list.begin(), mid), std::distance(list.begin(), mid));
    }
    EXPECT_EQ(list.nth(model.size()), list.end());
    EXPECT_EQ(list.nth(model.size() + 1000), list.end());
    for (int n = 0; n < 64; ++n) {
        const auto key = static_cast<int64_t>(rng() % 400) - 5;
        const auto lower = static_cast<size_t>(
            std::distance(model.begin(), model.lower_bound(key)));
        const auto upper = static_cast<size_t>(
            std::distance(model.begin(), model.upper_bound(key)));
        EXPECT_EQ(list.lower_bound_rank(key), lower) << key;
        EXPECT_EQ(list.upper_bound_rank(key), upper) << key;
        EXPECT_EQ(list.find_rank(key), model.count(key) != 0 ? lower : model.size()) << key;
        EXPECT_EQ(list.rank(list.lower_bound(key)), lower) << key;
        EXPECT_EQ(list.equal_range_rank(key), std::make_pair(lower, upper)) << key;
        ASSERT_NO_FATAL_FAILURE(expect_range_ranks(list, model, key, key + (rng() % 60) - 20));
    }
}

template <class Compare>
void model_run()
{
    std::mt19937_64 rng(42);
    std::vector<Item> pool(400);
    for (size_t i = 0; i < pool.size(); ++i) {
        pool[i] = Item{static_cast<int64_t>(i), static_cast<int>(i)};
    }
    skiplist::ranked_list<Item, Compare> list;
    std::set<int64_t> model;
    for (int round = 0; round < 6; ++round) {
        for (int n = 0; n < 150; ++n) {
            Item &item = pool[rng() % pool.size()];
            if (rng() % 3 != 0) {
                EXPECT_EQ(list.insert(item), model.insert(item.key).second);
            } else {
                EXPECT_EQ(list.erase(item.key) != nullptr, model.erase(item.key) == 1);
            }
        }
        ASSERT_NO_FATAL_FAILURE(expect_matches(list, model, rng));
    }
}

TEST(RankedList, PositionsMatchASortedSetThreeWay) { model_run<ByKey>(); }
TEST(RankedList, PositionsMatchASortedSetWithAPredicate) { model_run<ByKeyLess>(); }

// The flag travels with the handle: the moved-to list is ranked, and so is
// the source when its next insertion makes it a new list, and a list after
// clear(); a swap exchanges them whole.
TEST(RankedList, StaysRankedAcrossMovesClearAndSwap)
{
    std::vector<Item> pool = {{10, 0}, {20, 1}, {30, 2}, {40, 3}};
    skiplist::ranked_list<Item, ByKey> a;
    a.insert(pool[0]);
    a.insert(pool[1]);
    skiplist::ranked_list<Item, ByKey> b = std::move(a);
    EXPECT_EQ(b.lower_bound_rank(25), 2U);
    EXPECT_EQ(a.lower_bound_rank(25), 0U);
    EXPECT_EQ(a.nth(0), a.end());
    a.insert(pool[3]);
    a.insert(pool[2]);
    EXPECT_EQ(a.nth(1)->key, 40);
    EXPECT_EQ(a.rank(a.begin()), 0U);
    swap(a, b);
    EXPECT_EQ(a.nth(1)->key, 20);
    EXPECT_EQ(b.find_rank(40), 1U);
    b.clear();
    b.insert(pool[3]);
    EXPECT_EQ(b.find_rank(40), 0U);
    a = std::move(b);
    EXPECT_EQ(a.find_rank(40), 0U);
    EXPECT_EQ(a.find_rank(10), 1U);
}

// Pinned: equal_range_rank makes the calls of upper_bound_rank, and
// range_rank calls no comparator, only its bounders, each along the path of
// a lower-bound search: for x >= a exactly the calls lower_bound_rank(a)
// makes, since both stop at the first element not before a.
TEST(RankedList, RangeRankCallsTheBoundersAlongASearch)
{
    struct Counting {
        using is_three_way = void;
        uint64_t *calls;
        int operator()(const Item &a, const Item &b) const { return (*this)(a.key, b); }
        int operator()(int64_t k, const Item &b) const
        {
            ++*calls;
            return items::sign(k, b.key);
        }
    };
    uint64_t calls = 0;
    std::vector<Item> pool;
    for (int i = 0; i < 300; ++i) {
        pool.push_back(Item{2 * i, i});
    }
    skiplist::ranked_list<Item, Counting> list(Counting{&calls});
    for (Item &item : pool) {
        ASSERT_TRUE(list.insert(item));
    }
    for (const int64_t a : {-1, 0, 151, 300, 598, 599, 1000}) {
        SCOPED_TRACE(testing::Message() << "a " << a);
        calls = 0;
        const size_t upper = list.upper_bound_rank(a);
        const uint64_t upper_calls = calls;
        calls = 0;
        EXPECT_EQ(list.equal_range_rank(a).second, upper);
        EXPECT_EQ(calls, upper_calls);

        calls = 0;
        const size_t lower = list.lower_bound_rank(a);
        const uint64_t search = calls;
        calls = 0;
        uint64_t lower_calls = 0, upper_bounder_calls = 0;
        const auto r = list.range_rank(
            [&](const Item &x) {
                ++lower_calls;
                return x.key >= a;
            },
            [&](const Item &x) {
                ++upper_bounder_calls;
                return x.key < a + 10;
            });
        EXPECT_EQ(calls, 0U) << "the comparator is not called";
        EXPECT_EQ(lower_calls, search);
        EXPECT_EQ(upper_bounder_calls, [&] {
            calls = 0;
            list.lower_bound_rank(a + 10);
            return calls;
        }());
        EXPECT_EQ(r.first, lower);
    }
}

// On a list with a key prefix, which a bounder cannot give, range_rank
// halves the positions instead: each bounder is called on at most
// ceil(log2(n + 1)) elements, and the sides are still the searches' ones.
TEST(RankedList, RangeRankOnAPrefixedListHalvesThePositions)
{
    std::vector<int64_t> keys(300);
    skiplist::ranked_list<int64_t> list;
    static_assert(skiplist::ranked_list<int64_t>::has_prefix);
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i] = 2 * static_cast<int64_t>(i);
        ASSERT_TRUE(list.insert(keys[i]));
    }
    for (const int64_t a : {-1, 0, 151, 300, 598, 599, 1000}) {
        SCOPED_TRACE(testing::Message() << "a " << a);
        uint64_t lower_calls = 0, upper_calls = 0;
        const auto r = list.range_rank(
            [&](const int64_t &x) {
                ++lower_calls;
                return x >= a;
            },
            [&](const int64_t &x) {
                ++upper_calls;
                return x < a + 10;
            });
        EXPECT_EQ(r.first, list.lower_bound_rank(a));
        EXPECT_EQ(r.second, std::max(r.first, list.lower_bound_rank(a + 10)));
        EXPECT_LE(lower_calls, 9U) << "ceil(log2(301))";
        EXPECT_LE(upper_calls, 9U);
    }
}

// A moved-from list holds no C list: every position member answers as for
// an empty list.
TEST(RankedList, AMovedFromListAnswersAsAnEmptyOne)
{
    std::vector<Item> pool = {{1, 0}, {2, 1}};
    skiplist::ranked_list<Item, ByKey> source;
    source.insert(pool[0]);
    source.insert(pool[1]);
    skiplist::ranked_list<Item, ByKey> taker(std::move(source));
    // NOLINTBEGIN(bugprone-use-after-move)
    EXPECT_EQ(source.rank(source.end()), 0U);
    EXPECT_EQ(source.rank(source.begin()), 0U);
    EXPECT_EQ(source.nth(0), source.end());
    EXPECT_EQ(source.equal_range_rank(1), std::make_pair(size_t{0}, size_t{0}));
    EXPECT_EQ(source.range_rank(skiplist::unbounded, skiplist::unbounded),
              std::make_pair(size_t{0}, size_t{0}));
    EXPECT_EQ(source.range_rank([](const Item &) { return true; },
                                [](const Item &) { return true; }),
              std::make_pair(size_t{0}, size_t{0}));
    // NOLINTEND(bugprone-use-after-move)
    EXPECT_EQ(taker.rank(taker.end()), 2U);
}

// Through a const list the position members give const_iterators; through
// a non-const one, elements that can be changed in place.
TEST(RankedList, ConstAndNonConstMembers)
{
    std::vector<Item> pool = {{5, 0}, {1, 1}, {3, 2}};
    skiplist::ranked_list<Item, ByKey> list;
    for (Item &item : pool) {
        list.insert(item);
    }
    const skiplist::ranked_list<Item, ByKey> &view = list;
    EXPECT_EQ(view.nth(0)->key, 1);
    EXPECT_EQ(view.nth(2)->key, 5);
    EXPECT_EQ(view.rank(view.find(3) != nullptr ? view.iterator_to(*view.find(3)) : view.end()),
              1U);
    EXPECT_EQ(view.lower_bound_rank(4) - view.lower_bound_rank(2), 1U);
    list.nth(1)->id = 9;
    EXPECT_EQ(pool[2].id, 9);
}

// The ranked flag is part of the type, so no constructor asks for concurrent
// readers, and neither a move nor a swap brings an unranked list in; the flags
// a list keeps make it no larger.
using Ranked = skiplist::ranked_list<Item, ByKey>;
using RankedBase = skiplist::list<Item, ByKey, SKIPLIST_RANKED>;
using Plain = skiplist::list<Item, ByKey>;
static_assert(std::is_constructible_v<Plain, skiplist::concurrent_readers_t>);
static_assert(std::is_constructible_v<Plain, skiplist::concurrent_readers_t, const ByKey &>);
static_assert(!std::is_constructible_v<Ranked, skiplist::concurrent_readers_t>);
static_assert(!std::is_constructible_v<RankedBase, skiplist::concurrent_readers_t>);
static_assert(!std::is_constructible_v<RankedBase, skiplist::concurrent_readers_t, const ByKey &>);
static_assert(!std::is_constructible_v<Ranked, Plain &&>);
static_assert(!std::is_assignable_v<Ranked &, Plain &&>);
static_assert(!std::is_swappable_with_v<RankedBase &, Plain &>);
static_assert(sizeof(Ranked) == sizeof(Plain));

#if SKIPLIST_HPP_EXCEPTIONS
// A ranked list has no concurrent readers, so a reader of it is refused.
TEST(RankedList, ReadersAreRefused)
{
    Ranked list;
    EXPECT_THROW(skiplist::reader{list}, std::invalid_argument);
}
#endif

}  // namespace
