// SPDX-License-Identifier: MIT
//
// Iterators, through the shared library as a caller sees them: the end
// position and the circle through it, walks in both directions after inserts
// in random order, equality of positions, assignment, positions that survive
// changes to other elements and in-place updates of their own.
#include "list_fixtures.h"
#include "test_support.h"

#include <iterator>
#include <random>
#include <set>

using fixtures::Cells;
using fixtures::key_of;
using fixtures::List;
using fixtures::size_of;
using test_support::seed_or;
using test_support::seed_trace;

namespace {

skiplist_iterator_t begin_of(const skiplist_t *list)
{
    skiplist_iterator_t it{};
    EXPECT_EQ(skiplist_begin(list, &it), SKIPLIST_OK);
    return it;
}

skiplist_iterator_t end_of(const skiplist_t *list)
{
    skiplist_iterator_t it{};
    EXPECT_EQ(skiplist_end(list, &it), SKIPLIST_OK);
    return it;
}

bool same(const skiplist_iterator_t &a, const skiplist_iterator_t &b)
{
    return skiplist_iterator_equal(&a, &b) == 1;
}

TEST(Iterator, EmptyListIsAllEnd)
{
    List list;
    const skiplist_iterator_t end = end_of(list);
    skiplist_iterator_t it = begin_of(list);
    EXPECT_TRUE(same(it, end));
    EXPECT_EQ(skiplist_iterator_value(&end), nullptr);
    skiplist_iterator_next(&it);
    EXPECT_TRUE(same(it, end)) << "next from the end of an empty list";
    skiplist_iterator_prev(&it);
    skiplist_iterator_prev(&it);
    EXPECT_TRUE(same(it, end)) << "prev from the end of an empty list";
    EXPECT_EQ(skiplist_iterator_create(&it), SKIPLIST_OK);
    skiplist_iterator_destroy(&it);
}

// Walks of every size from one element up, over keys inserted in random
// order: ascending forward, descending backward, exactly size steps each way,
// and the circle closes through the end at both ends.
TEST(Iterator, WalksVisitInOrderAndCloseTheCircle)
{
    const uint64_t seed = seed_or(31337);
    SCOPED_TRACE(seed_trace(seed));
    std::mt19937_64 rng(seed);
    std::srand(static_cast<unsigned>(seed));
    for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{64}, test_support::scaled(3000)}) {
        SCOPED_TRACE(testing::Message() << n << " elements");
        List list;
        Cells cells;
        std::set<int64_t> model;
        while (model.size() < n) {
            const auto k = static_cast<int64_t>(rng() % (4 * n)) - static_cast<int64_t>(n);
            int64_t *v = cells(k);
            ASSERT_EQ(skiplist_insert(list, v, v),
                      model.insert(k).second ? SKIPLIST_OK : SKIPLIST_ERR_EXIST);
        }
        const std::vector<int64_t> ascending(model.begin(), model.end());
        const skiplist_iterator_t end = end_of(list);

        std::vector<int64_t> seen;
        skiplist_iterator_t it = begin_of(list);
        for (; !same(it, end) && seen.size() <= n; skiplist_iterator_next(&it)) {
            seen.push_back(key_of(skiplist_iterator_value(&it)));
        }
        EXPECT_EQ(seen, ascending);

        seen.clear();
        it = end;
        skiplist_iterator_prev(&it);
        for (; !same(it, end) && seen.size() <= n; skiplist_iterator_prev(&it)) {
            seen.push_back(key_of(skiplist_iterator_value(&it)));
        }
        EXPECT_EQ(seen, std::vector<int64_t>(ascending.rbegin(), ascending.rend()));

        // Round the circle: end -> first, first <- end, last -> end, end <- last.
        const skiplist_iterator_t first = begin_of(list);
        skiplist_iterator_t last = end;
        skiplist_iterator_prev(&last);
        EXPECT_EQ(key_of(skiplist_iterator_value(&last)), ascending.back());
        it = end;
        skiplist_iterator_next(&it);
        EXPECT_TRUE(same(it, first));
        skiplist_iterator_prev(&it);
        EXPECT_TRUE(same(it, end));
        it = last;
        skiplist_iterator_next(&it);
        EXPECT_TRUE(same(it, end));
        skiplist_iterator_next(&it);
        EXPECT_TRUE(same(it, first));
        EXPECT_EQ(skiplist_iterator_value(&end), nullptr);
    }
}

// Positions are compared, not values: the same value pointer stored in two
// lists gives two unequal positions, and one node reached two ways is equal.
TEST(Iterator, EqualityAndAssignmentArePositions)
{
    List a;
    List b;
    Cells cells;
    int64_t *shared = cells(5);
    int64_t *other = cells(9);
    ASSERT_EQ(skiplist_insert(a, shared, shared), SKIPLIST_OK);
    ASSERT_EQ(skiplist_insert(a, other, other), SKIPLIST_OK);
    ASSERT_EQ(skiplist_insert(b, shared, shared), SKIPLIST_OK);

    const skiplist_iterator_t in_a = begin_of(a);
    const skiplist_iterator_t in_b = begin_of(b);
    ASSERT_EQ(skiplist_iterator_value(&in_a), skiplist_iterator_value(&in_b));
    EXPECT_FALSE(same(in_a, in_b)) << "same value, different nodes";
    EXPECT_FALSE(same(end_of(a), end_of(b))) << "every list has its own end";

    skiplist_iterator_t round = end_of(a);
    skiplist_iterator_prev(&round);
    skiplist_iterator_prev(&round);
    EXPECT_TRUE(same(round, in_a)) << "the first node, reached backward";
    skiplist_iterator_next(&round);
    EXPECT_FALSE(same(round, in_a));

    skiplist_iterator_t copy{};
    EXPECT_EQ(skiplist_iterator_create(&copy), SKIPLIST_OK);
    skiplist_iterator_assign(&copy, &round);
    EXPECT_TRUE(same(copy, round));
    EXPECT_EQ(skiplist_iterator_value(&copy), other);
    skiplist_iterator_next(&round);
    EXPECT_FALSE(same(copy, round)) << "the copy does not follow its source";
    EXPECT_EQ(skiplist_iterator_value(&copy), other);
    skiplist_iterator_assign(&copy, &round);
    EXPECT_TRUE(same(copy, end_of(a)));
    skiplist_iterator_destroy(&copy);
}

// An iterator at one element keeps its place and its neighbours stay right
// while many other elements come and go around it, and it reads the new value
// after an in-place update of its own element.
TEST(Iterator, SurvivesChangesToOtherElements)
{
    const uint64_t seed = seed_or(4711);
    SCOPED_TRACE(seed_trace(seed));
    std::mt19937_64 rng(seed);
    std::srand(static_cast<unsigned>(seed));
    List list;
    Cells cells;
    constexpr int64_t kHeld = 500;
    int64_t *held = cells(kHeld);
    ASSERT_EQ(skiplist_insert(list, held, held), SKIPLIST_OK);
    skiplist_iterator_t it = begin_of(list);

    std::set<int64_t> model{kHeld};
    const uint64_t rounds = test_support::scaled(4000);
    for (uint64_t r = 0; r < rounds; ++r) {
        auto k = static_cast<int64_t>(rng() % 1000);
        if (k == kHeld) {
            continue;
        }
        int64_t *v = cells(k);
        if (rng() % 3 != 0) {
            ASSERT_EQ(skiplist_insert(list, v, v),
                      model.insert(k).second ? SKIPLIST_OK : SKIPLIST_ERR_EXIST);
        } else {
            ASSERT_EQ(skiplist_erase(list, v, nullptr),
                      model.erase(k) == 1 ? SKIPLIST_OK : SKIPLIST_ERR_NOT_EXIST);
        }
        if (r % 97 == 0) {
            int64_t *replacement = cells(kHeld);
            void *old = nullptr;
            ASSERT_EQ(skiplist_update(list, held, replacement, replacement, &old), SKIPLIST_OK);
            EXPECT_EQ(old, held);
            held = replacement;
        }
        ASSERT_EQ(skiplist_iterator_value(&it), held) << "round " << r;

        const auto pos = model.find(kHeld);
        skiplist_iterator_t step = it;
        skiplist_iterator_next(&step);
        const bool last = std::next(pos) == model.end();
        ASSERT_EQ(same(step, end_of(list)), last);
        if (!last) {
            ASSERT_EQ(key_of(skiplist_iterator_value(&step)), *std::next(pos));
        }
        step = it;
        skiplist_iterator_prev(&step);
        const bool first = pos == model.begin();
        ASSERT_EQ(same(step, end_of(list)), first);
        if (!first) {
            ASSERT_EQ(key_of(skiplist_iterator_value(&step)), *std::prev(pos));
        }
    }
    EXPECT_EQ(size_of(list), model.size());
}

// Elements inserted ahead of a positioned iterator are met when the walk goes
// on; those inserted behind it are not.
TEST(Iterator, ContinuedWalkSeesNewElementsAhead)
{
    List list;
    Cells cells;
    for (int64_t k : {10, 20, 30, 40}) {
        int64_t *v = cells(k);
        ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
    }
    skiplist_iterator_t it = begin_of(list);
    skiplist_iterator_next(&it);
    ASSERT_EQ(key_of(skiplist_iterator_value(&it)), 20);
    for (int64_t k : {21, 5, 15, 45, 35, 25}) {
        int64_t *v = cells(k);
        ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
    }
    std::vector<int64_t> rest;
    const skiplist_iterator_t end = end_of(list);
    for (skiplist_iterator_next(&it); !same(it, end) && rest.size() < 20;
         skiplist_iterator_next(&it)) {
        rest.push_back(key_of(skiplist_iterator_value(&it)));
    }
    EXPECT_EQ(rest, (std::vector<int64_t>{21, 25, 30, 35, 40, 45}));
}

}  // namespace
