// SPDX-License-Identifier: MIT
//
// Insertion and lookup: values handed back exactly as stored and keys never
// kept, the level of each new node as drawn from the seeded rand() sequence,
// duplicates and failed allocations that leave the list as it was, the exact
// comparator calls of the search on a list of known shape.  Long random runs
// are robust/model_test's.
#include "alloc_hook.h"
#include "list_fixtures.h"
#include "test_support.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <set>
#include <string>

using fixtures::Cells;
using fixtures::List;
using fixtures::Pairs;
using fixtures::size_of;
using fixtures::snapshot;
using test_support::cmp_i64;
using test_support::cmp_i64_logged;
using test_support::cmp_log;
using test_support::seed_or;
using test_support::seed_trace;

namespace {

// The first element has nothing before it to compare with, and becomes both
// ends of the list; later elements smaller or larger than all others become
// the new first or last one.
TEST(Insert, EndsOfTheOrder)
{
    List list(0.5, cmp_i64_logged);
    Cells cells;
    skiplist_iterator_t it{}, end{};
    ASSERT_EQ(skiplist_end(list, &end), SKIPLIST_OK);

    cmp_log().clear();
    int64_t *v42 = cells(42);
    ASSERT_EQ(skiplist_insert(list, v42, v42), SKIPLIST_OK);
    EXPECT_EQ(cmp_log().calls, 0U) << "nothing to compare with in an empty list";
    ASSERT_EQ(skiplist_begin(list, &it), SKIPLIST_OK);
    EXPECT_EQ(skiplist_iterator_value(&it), v42);
    skiplist_iterator_next(&it);
    EXPECT_EQ(skiplist_iterator_equal(&it, &end), 1) << "the only element is followed by the end";
    skiplist_iterator_prev(&it);
    EXPECT_EQ(skiplist_iterator_value(&it), v42) << "the end's backward link names the element";
    skiplist_iterator_prev(&it);
    EXPECT_EQ(skiplist_iterator_equal(&it, &end), 1) << "the element's backward link is the end";

    int64_t *v10 = cells(10);
    int64_t *v99 = cells(99);
    ASSERT_EQ(skiplist_insert(list, v10, v10), SKIPLIST_OK);
    ASSERT_EQ(skiplist_insert(list, v99, v99), SKIPLIST_OK);
    ASSERT_EQ(skiplist_begin(list, &it), SKIPLIST_OK);
    EXPECT_EQ(skiplist_iterator_value(&it), v10);
    skiplist_iterator_prev(&it);
    EXPECT_EQ(skiplist_iterator_equal(&it, &end), 1);
    skiplist_iterator_prev(&it);
    EXPECT_EQ(skiplist_iterator_value(&it), v99);
    skiplist_iterator_next(&it);
    EXPECT_EQ(skiplist_iterator_equal(&it, &end), 1);
    EXPECT_EQ(fixtures::forward_keys(list), (std::vector<int64_t>{10, 42, 99}));
    EXPECT_TRUE(list_sound(list));
}

// One key buffer serves every insertion and lookup and is scribbled on after
// each call, so a list that kept the key pointer instead of the value would
// lose its order and its lookups.
TEST(Lookup, HandsBackStoredValuesAndKeepsNoKey)
{
    List list;
    Cells cells;
    constexpr int64_t kCount = 200;
    std::vector<int64_t *> values(kCount);
    int64_t key = 0;
    for (int64_t i = 0; i < kCount; ++i) {
        const int64_t k = (i * 73) % kCount;
        values[static_cast<size_t>(k)] = cells(k);
        key = k;
        ASSERT_EQ(skiplist_insert(list, &key, values[static_cast<size_t>(k)]), SKIPLIST_OK);
        key = -1000 - i;
    }
    ASSERT_TRUE(list_sound(list));
    EXPECT_EQ(fixtures::forward_values(list), std::vector<void *>(values.begin(), values.end()));

    for (int64_t k = 0; k < kCount; ++k) {
        key = k;
        void *got = nullptr;
        ASSERT_EQ(skiplist_exist(list, &key, &got), SKIPLIST_OK) << "key " << k;
        EXPECT_EQ(got, values[static_cast<size_t>(k)]) << "key " << k;
        EXPECT_EQ(skiplist_exist(list, &key, nullptr), SKIPLIST_OK);
    }
    for (int64_t miss : {int64_t{-1}, kCount, int64_t{1} << 40}) {
        key = miss;
        void *untouched = &key;
        EXPECT_EQ(skiplist_exist(list, &key, &untouched), SKIPLIST_ERR_NOT_EXIST);
        EXPECT_EQ(untouched, &key) << "a miss writes nothing";
        EXPECT_EQ(skiplist_exist(list, &key, nullptr), SKIPLIST_ERR_NOT_EXIST);
    }
    EXPECT_EQ(size_of(list), static_cast<uint32_t>(kCount));
}

struct DrawCase {
    const char *what;
    double factor;
    std::vector<int> draws;  // what rand() returns, in order
    int32_t level;           // the level the node must get
};

// The level rule is part of the contract: a node starts at level 1 and gains
// one for each draw at or above 2147483647.0 * factor, stopping at the first
// draw below it; only the result is capped at SKIPLIST_MAX_LEVEL.  Worked by
// hand on scripted rand() values, right at each threshold.  The allocation
// size, (level + 2) pointer slots, shows the level drawn.
TEST(LevelDraw, WorkedTable)
{
    // N equal draws, then a last one.  Sized once and never grown: gcc 12
    // at -O2 and above takes a push_back onto a copied vector for a write
    // past its old end and warns (-Warray-bounds).
    const auto repeat_then = [](size_t n, int draw, int last) {
        std::vector<int> v(n + 1, draw);
        v.back() = last;
        return v;
    };
    const DrawCase cases[] = {
        {"0.5, first draw below", 0.5, {1073741823}, 1},
        {"0.5, at the threshold, then just below", 0.5, {1073741824, 1073741823}, 2},
        {"0.25, twice at or above", 0.25, {536870912, 2147483647, 536870911}, 3},
        {"1.0 grows only on 2147483647", 1.0, {2147483647, 2147483646}, 2},
        {"1.000001 never grows", 1.000001, {2147483647}, 1},
        {"NaN never grows", std::nan(""), {2147483647}, 1},
        {"0.5, 32 growths capped at 32", 0.5, repeat_then(32, 2147483647, 0), SKIPLIST_MAX_LEVEL},
        {"1.000001e-6 draws on past the cap", 1.000001e-6, repeat_then(40, 2148, 2147),
         SKIPLIST_MAX_LEVEL},
    };
    for (const DrawCase &c : cases) {
        SCOPED_TRACE(c.what);
        List list(c.factor);
        Cells cells;
        int64_t *v = cells(1);
        rand_script::Scope script;
        rand_script::play(c.draws);
        alloc_hook::Scope scope;
        ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
        EXPECT_EQ(rand_script::draws(), c.draws.size()) << "draws until one falls below";
        EXPECT_EQ(alloc_hook::calls(), 1U) << "one allocation per insertion";
        EXPECT_EQ(alloc_hook::last_size(), (static_cast<size_t>(c.level) + 2) * sizeof(void *));
        EXPECT_EQ(fixtures::level_of(list, 1), c.level);
        EXPECT_EQ(skiplist_engine::level_count(list), c.level);
        EXPECT_TRUE(list_sound(list));
    }
}

// The level draw is part of the contract (the header's "Levels").  With
// rand() seeded alike, the same insertions give the same node levels,
// and the levels vary as the factor says (a factor below 1 reaches level 3
// and beyond, one above 1 or NaN keeps every node at level 1).
TEST(LevelDraw, SeededRandRepeats)
{
    const uint64_t seed = seed_or(20261222);
    SCOPED_TRACE(seed_trace(seed));
    for (const double factor : {0.25, 0.5, 1.000001, std::nan("")}) {
        SCOPED_TRACE(testing::Message() << "factor " << factor);
        std::vector<int32_t> runs[2];
        for (std::vector<int32_t> &levels : runs) {
            List list(factor);
            Cells cells;
            std::srand(static_cast<unsigned>(seed));
            for (int64_t k = 0; k < 1000; ++k) {
                ASSERT_EQ(skiplist_insert(list, cells(k), cells(k)), SKIPLIST_OK);
            }
            levels = snapshot(list).node_levels;
        }
        EXPECT_EQ(runs[0], runs[1]);
        const int32_t top = *std::max_element(runs[0].begin(), runs[0].end());
        if (factor < 1.0) {
            EXPECT_GT(top, 2);
        } else {
            EXPECT_EQ(top, 1);
        }
    }
}

// A list with levels of its own draws them from its generator, never from
// rand(): the same seed and insertions give the same levels on every kind of
// list and every run (the first levels of two seeds are pinned, as the
// generator is part of the contract), another seed others, and the levels
// follow the factor as rand()'s do.
TEST(LevelDraw, OwnLevelsFollowTheSeedAlone)
{
    struct Pinned {
        uint64_t seed;
        std::vector<int32_t> first;  // the levels of the first nodes at factor 0.5
    };
    const Pinned pinned[] = {
        {0, {1, 4, 1, 1, 1, 5, 1, 4, 1, 1, 3, 4, 2, 1, 2, 1, 1, 1, 2, 1}},
        {20270102, {1, 3, 7, 1, 1, 1, 1, 3, 3, 1, 3, 3, 2, 1, 2, 2, 1, 4, 3, 1}},
    };
    const uint32_t kinds[] = {0, SKIPLIST_RANKED, SKIPLIST_CONCURRENT_READERS};
    for (const uint32_t kind : kinds) {
        SCOPED_TRACE(testing::Message() << "flags " << kind);
        for (const Pinned &p : pinned) {
            SCOPED_TRACE(testing::Message() << "seed " << p.seed);
            for (const double factor : {0.25, 0.5, 1.000001, std::nan("")}) {
                std::vector<int32_t> runs[2];
                for (std::vector<int32_t> &levels : runs) {
                    List list(factor, cmp_i64, kind | SKIPLIST_OWN_LEVELS, p.seed);
                    Cells cells;
                    // rand() seeded differently for each run: the levels must not care.
                    std::srand(static_cast<unsigned>(p.seed + runs[0].size()));
                    rand_script::play({});
                    for (int64_t k = 0; k < 2000; ++k) {
                        ASSERT_EQ(skiplist_insert(list, cells(k), cells(k)), SKIPLIST_OK);
                    }
                    EXPECT_EQ(rand_script::draws(), 0U) << "a draw from rand()";
                    levels = snapshot(list).node_levels;
                    EXPECT_TRUE(list_sound(list));
                }
                EXPECT_EQ(runs[0], runs[1]) << "factor " << factor;
                const auto ones = std::count(runs[0].begin(), runs[0].end(), 1);
                if (factor == 0.5) {
                    const std::vector<int32_t> first(runs[0].begin(),
                                                     runs[0].begin() +
                                                         static_cast<std::ptrdiff_t>(p.first.size()));
                    EXPECT_EQ(first, p.first);
                    EXPECT_NEAR(static_cast<double>(ones) / 2000.0, 0.5, 0.04);
                } else if (factor == 0.25) {
                    EXPECT_NEAR(static_cast<double>(ones) / 2000.0, 0.25, 0.04);
                } else {
                    EXPECT_EQ(ones, 2000)
                        << "a factor above 1, or NaN, keeps every node at level 1";
                }
            }
        }
    }
    List a(0.5, cmp_i64, SKIPLIST_OWN_LEVELS, 1);
    List b(0.5, cmp_i64, SKIPLIST_OWN_LEVELS, 2);
    Cells cells;
    for (int64_t k = 0; k < 200; ++k) {
        ASSERT_EQ(skiplist_insert(a, cells(k), cells(k)), SKIPLIST_OK);
        ASSERT_EQ(skiplist_insert(b, cells(k), cells(k)), SKIPLIST_OK);
    }
    EXPECT_NE(snapshot(a).node_levels, snapshot(b).node_levels) << "two seeds, the same levels";
}

// A duplicate is found before anything is drawn or allocated.
TEST(Insert, DuplicateKeyChangesNothing)
{
    const uint64_t seed = seed_or(7);
    SCOPED_TRACE(seed_trace(seed));
    std::srand(static_cast<unsigned>(seed));
    List list;
    Cells cells;
    for (int64_t k = 0; k < 300; k += 3) {
        int64_t *v = cells(k);
        ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
    }
    for (int64_t k : {0, 3, 150, 297}) {
        SCOPED_TRACE(testing::Message() << "key " << k);
        int64_t *probe = cells(k);
        const fixtures::Snapshot before = snapshot(list);
        void *stored = nullptr;
        ASSERT_EQ(skiplist_exist(list, probe, &stored), SKIPLIST_OK);

        std::srand(static_cast<unsigned>(seed) + 1);
        const int next_draw = std::rand();
        std::srand(static_cast<unsigned>(seed) + 1);
        alloc_hook::Scope scope;
        EXPECT_EQ(skiplist_insert(list, probe, probe), SKIPLIST_ERR_EXIST);
        EXPECT_EQ(alloc_hook::calls(), 0U);
        EXPECT_EQ(std::rand(), next_draw) << "no level may be drawn for a duplicate";
        EXPECT_EQ(snapshot(list), before);
        void *got = nullptr;
        ASSERT_EQ(skiplist_exist(list, probe, &got), SKIPLIST_OK);
        EXPECT_EQ(got, stored) << "the stored value stays";
    }
    EXPECT_TRUE(list_sound(list));
}

// The draw for the refused node would have raised the list's levels; a list
// that raised them before allocating would show it here.
TEST(Insert, FailedAllocationChangesNothing)
{
    List list;
    Cells cells;
    ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
    ASSERT_EQ(skiplist_engine::level_count(list), 3);

    int64_t *v = cells(35);
    const fixtures::Snapshot before = snapshot(list);
    const uint64_t live_before = alloc_hook::live();
    rand_script::Scope script;
    rand_script::play(rand_script::for_level(6));
    {
        alloc_hook::Scope scope;
        alloc_hook::fail_nth(1);
        EXPECT_EQ(skiplist_insert(list, v, v), SKIPLIST_ERR_NOMEM);
        EXPECT_EQ(alloc_hook::failures(), 1U);
    }
    EXPECT_EQ(snapshot(list), before);
    EXPECT_EQ(skiplist_engine::level_count(list), 3);
    EXPECT_EQ(alloc_hook::live(), live_before);
    EXPECT_EQ(skiplist_exist(list, v, nullptr), SKIPLIST_ERR_NOT_EXIST);
    EXPECT_TRUE(list_sound(list));

    EXPECT_EQ(rand_script::remaining(), 0U) << "the level was drawn before the allocation";

    // The same draw with a working allocator does raise the levels.
    rand_script::play(rand_script::for_level(6));
    ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
    EXPECT_EQ(skiplist_engine::level_count(list), 6);
    EXPECT_EQ(fixtures::level_of(list, 35), 6);
    EXPECT_TRUE(list_sound(list));
}

// The count is 32 bits: a list at UINT32_MAX elements refuses the next one
// with 3 before it compares, draws or allocates anything, rather than wrap
// the count to 0.
TEST(Insert, RefusesPastTheLargestCount)
{
    List list(0.5, cmp_i64_logged);
    Cells cells;
    ASSERT_EQ(skiplist_insert(list, cells(10), cells(10)), SKIPLIST_OK);

    fixtures::set_size(list, UINT32_MAX - 1);
    ASSERT_EQ(skiplist_insert(list, cells(20), cells(20)), SKIPLIST_OK);
    EXPECT_EQ(size_of(list), UINT32_MAX);

    alloc_hook::Scope scope;
    rand_script::Scope script;
    rand_script::play({});
    cmp_log().clear();
    EXPECT_EQ(skiplist_insert(list, cells(30), cells(30)), SKIPLIST_ERR_NOMEM);
    EXPECT_EQ(size_of(list), UINT32_MAX);
    EXPECT_EQ(alloc_hook::calls(), 0U);
    EXPECT_EQ(cmp_log().calls, 0U);
    EXPECT_EQ(rand_script::draws(), 0U);
    EXPECT_EQ(fixtures::forward_keys(list), (std::vector<int64_t>{10, 20}));

    fixtures::set_size(list, 2);
    EXPECT_TRUE(list_sound(list, cmp_i64));
}

struct CallCase {
    const char *what;
    bool insert;  // else a lookup
    int64_t probe;
    int32_t status;
    Pairs pairs;  // (probe, stored value) as the comparator received them
};

// The calls are part of the contract (the header's "Comparator calls"),
// worked out by hand on the five-element list of known shape (see
// fixtures::five_over_three): one per node the walk moves to, one at each
// level where it stops in front of an element, none in front of the end, and
// then the match test on the candidate unless the candidate is the end.
TEST(Search, ComparatorCallsOnKnownShape)
{
    const CallCase cases[] = {
        {"lookup between elements", false, 35, SKIPLIST_ERR_NOT_EXIST,
         {{35, 20}, {35, 40}, {35, 30}, {35, 40}, {35, 40}}},
        {"lookup the top element", false, 20, SKIPLIST_OK,
         {{20, 20}, {20, 20}, {20, 10}, {20, 20}, {20, 20}}},
        {"lookup a level-1 element", false, 30, SKIPLIST_OK,
         {{30, 20}, {30, 40}, {30, 30}, {30, 30}}},
        {"lookup the last element", false, 50, SKIPLIST_OK,
         {{50, 20}, {50, 40}, {50, 50}, {50, 50}}},
        {"lookup before the first", false, 5, SKIPLIST_ERR_NOT_EXIST,
         {{5, 20}, {5, 20}, {5, 10}, {5, 10}}},
        {"lookup past the last", false, 60, SKIPLIST_ERR_NOT_EXIST,
         {{60, 20}, {60, 40}, {60, 50}}},
        {"insert between elements", true, 35, SKIPLIST_OK,
         {{35, 20}, {35, 40}, {35, 30}, {35, 40}, {35, 40}}},
        {"insert before the first", true, 5, SKIPLIST_OK, {{5, 20}, {5, 20}, {5, 10}, {5, 10}}},
        {"insert past the last", true, 60, SKIPLIST_OK, {{60, 20}, {60, 40}, {60, 50}}},
        {"insert a duplicate", true, 40, SKIPLIST_ERR_EXIST,
         {{40, 20}, {40, 40}, {40, 30}, {40, 40}, {40, 40}}},
    };
    for (const CallCase &c : cases) {
        SCOPED_TRACE(c.what);
        List list(0.5, cmp_i64_logged);
        Cells cells;
        ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
        int64_t *probe = cells(c.probe);
        cmp_log().clear();
        const int32_t status = c.insert ? skiplist_insert(list, probe, probe)
                                        : skiplist_exist(list, probe, nullptr);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(cmp_log().calls, c.pairs.size());
        EXPECT_EQ(cmp_log().pairs, c.pairs);
        EXPECT_TRUE(list_sound(list, cmp_i64));
    }

    List empty(0.5, cmp_i64_logged);
    Cells cells;
    cmp_log().clear();
    EXPECT_EQ(skiplist_exist(empty, cells(1), nullptr), SKIPLIST_ERR_NOT_EXIST);
    EXPECT_EQ(cmp_log().calls, 0U) << "a lookup in an empty list compares nothing";
}

}  // namespace
