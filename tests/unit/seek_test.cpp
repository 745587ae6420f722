// SPDX-License-Identifier: MIT
//
// Seek: skiplist_lower_bound and skiplist_upper_bound against a std::set over
// keys below, between, at and above the elements (and on an empty list), the
// step back from a seek position, their exact comparator calls on a list of
// known shape, and that a seek allocates nothing, draws nothing and changes
// nothing.
#include "alloc_hook.h"
#include "list_fixtures.h"
#include "test_support.h"

#include <cstdlib>
#include <random>
#include <set>

using fixtures::Cells;
using fixtures::List;
using fixtures::Pairs;
using fixtures::key_of;
using fixtures::snapshot;
using test_support::cmp_i64;
using test_support::cmp_i64_logged;
using test_support::cmp_log;

namespace {

using Seek = int32_t (*)(const skiplist_t *, const void *, skiplist_iterator_t *);

// The key at a position, or the set's end marker for the end position.
constexpr int64_t kEnd = INT64_MIN;

int64_t key_at(const skiplist_t *list, const skiplist_iterator_t &it)
{
    skiplist_iterator_t end{};
    skiplist_end(list, &end);
    return skiplist_iterator_equal(&it, &end) != 0 ? kEnd : key_of(skiplist_iterator_value(&it));
}

int64_t key_at(const std::set<int64_t> &model, std::set<int64_t>::const_iterator pos)
{
    return pos == model.end() ? kEnd : *pos;
}

// Every probe from below the first element to above the last, on lists of
// even keys (so odd probes fall between elements), at two level factors: the
// position of each seek and of one step back from it are the set's.
TEST(Seek, PositionsMatchAStdSet)
{
    const uint64_t seed = test_support::seed_or(1111);
    SCOPED_TRACE(test_support::seed_trace(seed));
    std::mt19937_64 rng(seed);
    for (const double factor : {0.5, 0.25}) {
        for (const int n : {0, 1, 2, 7, 200}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor << ", " << n << " elements");
            List list(factor);
            Cells cells;
            std::set<int64_t> model;
            std::vector<int64_t> keys;
            for (int i = 0; i < n; ++i) {
                keys.push_back(2 * i);
            }
            std::shuffle(keys.begin(), keys.end(), rng);
            for (int64_t k : keys) {
                int64_t *v = cells(k);
                ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
                model.insert(k);
            }
            for (int64_t probe = -2; probe <= 2 * n + 1; ++probe) {
                SCOPED_TRACE(testing::Message() << "probe " << probe);
                skiplist_iterator_t lo{}, hi{};
                ASSERT_EQ(skiplist_lower_bound(list, &probe, &lo), SKIPLIST_OK);
                ASSERT_EQ(skiplist_upper_bound(list, &probe, &hi), SKIPLIST_OK);
                auto mlo = model.lower_bound(probe);
                auto mhi = model.upper_bound(probe);
                EXPECT_EQ(key_at(list, lo), key_at(model, mlo));
                EXPECT_EQ(key_at(list, hi), key_at(model, mhi));
                // One step back: the last element before the probe (lower) or
                // at or before it (upper), or the end when there is none.
                skiplist_iterator_prev(&lo);
                skiplist_iterator_prev(&hi);
                EXPECT_EQ(key_at(list, lo), mlo == model.begin() ? kEnd : *std::prev(mlo));
                EXPECT_EQ(key_at(list, hi), mhi == model.begin() ? kEnd : *std::prev(mhi));
            }
        }
    }
}

struct SeekCallCase {
    const char *what;
    bool upper;
    int64_t probe;
    int64_t lands_on;  // kEnd for the end position
    Pairs pairs;       // (probe, stored value) as the comparator received them
};

// The calls are part of the contract: the walk of the search alone, with no
// match test after it; upper_bound moves on while the answer is 0 or more.
// Worked out by hand on the five-element list of fixtures::five_over_three.
TEST(Seek, ComparatorCallsOnKnownShape)
{
    const SeekCallCase cases[] = {
        {"lower between elements", false, 35, 40, {{35, 20}, {35, 40}, {35, 30}, {35, 40}}},
        {"lower at a level-2 element", false, 40, 40, {{40, 20}, {40, 40}, {40, 30}, {40, 40}}},
        {"lower at the top element", false, 20, 20, {{20, 20}, {20, 20}, {20, 10}, {20, 20}}},
        {"lower before the first", false, 5, 10, {{5, 20}, {5, 20}, {5, 10}}},
        {"lower past the last", false, 60, kEnd, {{60, 20}, {60, 40}, {60, 50}}},
        {"upper at a level-2 element", true, 40, 50, {{40, 20}, {40, 40}, {40, 50}}},
        {"upper at the top element", true, 20, 30, {{20, 20}, {20, 40}, {20, 30}}},
        {"upper before the first", true, 5, 10, {{5, 20}, {5, 20}, {5, 10}}},
        {"upper at the last", true, 50, kEnd, {{50, 20}, {50, 40}, {50, 50}}},
    };
    for (const SeekCallCase &c : cases) {
        SCOPED_TRACE(c.what);
        List list(0.5, cmp_i64_logged);
        Cells cells;
        ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
        const Seek seek = c.upper ? skiplist_upper_bound : skiplist_lower_bound;
        cmp_log().clear();
        skiplist_iterator_t it{};
        ASSERT_EQ(seek(list, &c.probe, &it), SKIPLIST_OK);
        EXPECT_EQ(cmp_log().pairs, c.pairs);
        EXPECT_EQ(key_at(list, it), c.lands_on);
    }

    List empty(0.5, cmp_i64_logged);
    const int64_t probe = 1;
    for (const Seek seek : {skiplist_lower_bound, skiplist_upper_bound}) {
        cmp_log().clear();
        skiplist_iterator_t it{}, end{};
        ASSERT_EQ(seek(empty, &probe, &it), SKIPLIST_OK);
        skiplist_end(empty, &end);
        EXPECT_EQ(skiplist_iterator_equal(&it, &end), 1);
        EXPECT_EQ(cmp_log().calls, 0U) << "a seek in an empty list compares nothing";
    }
}

// A seek is a read: no allocation, no draw from rand(), no change to any node.
TEST(Seek, ReadsOnly)
{
    List list;
    Cells cells;
    for (int64_t k = 0; k < 64; k += 2) {
        ASSERT_EQ(skiplist_insert(list, cells(k), cells(k)), SKIPLIST_OK);
    }
    const fixtures::Snapshot before = snapshot(list);
    alloc_hook::Scope scope;
    std::srand(77);
    const int next_draw = std::rand();
    std::srand(77);
    for (int64_t probe = -1; probe <= 65; ++probe) {
        skiplist_iterator_t it{};
        ASSERT_EQ(skiplist_lower_bound(list, &probe, &it), SKIPLIST_OK);
        ASSERT_EQ(skiplist_upper_bound(list, &probe, &it), SKIPLIST_OK);
    }
    EXPECT_EQ(alloc_hook::calls(), 0U);
    EXPECT_EQ(std::rand(), next_draw);
    EXPECT_EQ(snapshot(list), before);
    EXPECT_TRUE(list_sound(list));
}

}  // namespace
