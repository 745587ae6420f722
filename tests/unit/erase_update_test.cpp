// SPDX-License-Identifier: MIT
//
// Erase and update: the empty state after the last element goes, levels given
// up as the top chains empty, refusals and failures that change nothing (list,
// levels, nodes, out-parameters, the rand() sequence), in-place updates that
// keep the node, moves that cost exactly one insertion, the comparator calls
// of both operations on a list of known shape, and a comparator that
// contradicts itself.  Long random runs are robust/model_test's.
#include "alloc_hook.h"
#include "armed_cmp.h"
#include "list_fixtures.h"
#include "test_support.h"

#include <algorithm>
#include <map>
#include <numeric>
#include <random>

using fixtures::Cells;
using fixtures::key_of;
using fixtures::level_of;
using fixtures::List;
using fixtures::Pairs;
using fixtures::Shape;
using fixtures::size_of;
using fixtures::snapshot;
using fixtures::Snapshot;
using test_support::cmp_i64;
using test_support::cmp_i64_logged;
using test_support::cmp_log;
using test_support::seed_or;
using test_support::seed_trace;

namespace {

// Fills a list with keys 0, step, 2*step, ... (count of them) in a shuffled
// order, levels drawn from rand() seeded with seed.
void fill_shuffled(skiplist_t *list, Cells &cells, uint64_t seed, int64_t count, int64_t step)
{
    std::vector<int64_t> keys(static_cast<size_t>(count));
    for (int64_t i = 0; i < count; ++i) {
        keys[static_cast<size_t>(i)] = i * step;
    }
    std::mt19937_64 rng(seed);
    std::shuffle(keys.begin(), keys.end(), rng);
    std::srand(static_cast<unsigned>(seed));
    for (int64_t k : keys) {
        int64_t *v = cells(k);
        ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
    }
}

TEST(Erase, OnlyElementLeavesTheEmptyState)
{
    for (int32_t level : {1, 3, 6}) {
        SCOPED_TRACE(testing::Message() << "element of level " << level);
        alloc_hook::Scope scope;
        {
            List list;
            Cells cells;
            ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, {{7, level}}));
            ASSERT_EQ(skiplist_engine::level_count(list), level);
            EXPECT_EQ(alloc_hook::live(), 3U);
            void *got = nullptr;
            EXPECT_EQ(skiplist_erase(list, cells(7), &got), SKIPLIST_OK);
            EXPECT_EQ(key_of(got), 7);
            EXPECT_EQ(size_of(list), 0U);
            EXPECT_EQ(skiplist_engine::level_count(list), 1);
            EXPECT_TRUE(list_sound(list)) << "the sentinel must be linked to itself";
            EXPECT_EQ(alloc_hook::live(), 2U) << "only the record and the sentinel remain";
            skiplist_iterator_t b{}, e{};
            skiplist_begin(list, &b);
            skiplist_end(list, &e);
            EXPECT_EQ(skiplist_iterator_equal(&b, &e), 1);
            skiplist_iterator_prev(&e);
            EXPECT_EQ(skiplist_iterator_equal(&b, &e), 1) << "backward link of the sentinel";
        }
        EXPECT_EQ(alloc_hook::live(), 0U);
    }
}

struct LevelCase {
    const char *what;
    Shape shape;
    int64_t erased;
    int32_t levels_after;
};

TEST(Erase, GivesUpLevelsThatEmpty)
{
    const LevelCase cases[] = {
        {"the top element, next highest one below", fixtures::five_over_three(), 20, 2},
        {"the top element, next highest three below", {{10, 1}, {20, 5}, {30, 2}, {40, 1}}, 20, 2},
        {"the top element, all others level 1", {{10, 1}, {20, 4}, {30, 1}}, 20, 1},
        {"one of two top elements", {{10, 4}, {20, 4}, {30, 1}}, 20, 4},
        {"an element below the top", fixtures::five_over_three(), 40, 3},
    };
    for (const LevelCase &c : cases) {
        SCOPED_TRACE(c.what);
        List list;
        Cells cells;
        ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, c.shape));
        EXPECT_EQ(skiplist_erase(list, cells(c.erased), nullptr), SKIPLIST_OK);
        EXPECT_EQ(skiplist_engine::level_count(list), c.levels_after);
        EXPECT_TRUE(list_sound(list));
    }
}

// Erasing every element in random order: after each erase the list's levels
// are those of its highest remaining node (1 once it is empty), each erase
// hands back the stored value (or nothing, given a null out-parameter) and
// allocates nothing, and the other nodes stay where they were.
TEST(Erase, RandomOrderDownToEmpty)
{
    const uint64_t seed = seed_or(99);
    SCOPED_TRACE(seed_trace(seed));
    List list(0.25);
    Cells cells;
    const int64_t count = static_cast<int64_t>(test_support::scaled(400));
    ASSERT_NO_FATAL_FAILURE(fill_shuffled(list, cells, seed, count, 1));

    std::map<int64_t, std::pair<const skiplist_node_t *, int32_t>> remaining;  // node, level
    const Snapshot all = snapshot(list);
    for (size_t i = 0; i < all.nodes.size(); ++i) {
        remaining[key_of(all.values[i])] = {all.nodes[i], all.node_levels[i]};
    }
    std::vector<int64_t> order(static_cast<size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    std::mt19937_64 rng(seed + 1);
    std::shuffle(order.begin(), order.end(), rng);

    for (int64_t k : order) {
        SCOPED_TRACE(testing::Message() << "erasing " << k);
        int64_t *key = cells(k);
        const void *stored = all.values[static_cast<size_t>(k)];
        const uint64_t live_before = alloc_hook::live();
        void *got = nullptr;
        {
            alloc_hook::Scope scope;
            ASSERT_EQ(skiplist_erase(list, key, k % 2 == 0 ? &got : nullptr), SKIPLIST_OK);
            EXPECT_EQ(alloc_hook::calls(), 0U) << "erase allocates nothing";
        }
        EXPECT_EQ(got, k % 2 == 0 ? stored : nullptr);
        EXPECT_EQ(alloc_hook::live(), live_before - 1);
        EXPECT_EQ(skiplist_exist(list, key, nullptr), SKIPLIST_ERR_NOT_EXIST);
        EXPECT_EQ(skiplist_erase(list, key, &got), SKIPLIST_ERR_NOT_EXIST);
        remaining.erase(k);

        int32_t highest = 1;
        for (const auto &r : remaining) {
            highest = std::max(highest, r.second.second);
        }
        ASSERT_EQ(skiplist_engine::level_count(list), highest);
        ASSERT_TRUE(list_sound(list));
        if (remaining.size() % 50 == 0) {
            const Snapshot now = snapshot(list);
            size_t i = 0;
            for (const auto &r : remaining) {
                EXPECT_EQ(now.nodes[i], r.second.first) << "nodes never move";
                EXPECT_EQ(now.node_levels[i], r.second.second);
                ++i;
            }
        }
    }
    EXPECT_EQ(size_of(list), 0U);
}

// That an empty list compares nothing is part of the contract (the header's
// "Comparator calls").
TEST(EraseUpdate, EmptyListComparesNothing)
{
    List list(0.5, cmp_i64_logged);
    Cells cells;
    int64_t *k = cells(1);
    int64_t *k2 = cells(2);
    void *untouched = k2;
    cmp_log().clear();
    EXPECT_EQ(skiplist_erase(list, k, &untouched), SKIPLIST_ERR_NOT_EXIST);
    EXPECT_EQ(skiplist_update(list, k, k2, k2, &untouched), SKIPLIST_ERR_NOT_EXIST);
    EXPECT_EQ(skiplist_update(list, k, k, k, &untouched), SKIPLIST_ERR_NOT_EXIST);
    EXPECT_EQ(cmp_log().calls, 0U);
    EXPECT_EQ(untouched, k2);
    EXPECT_EQ(size_of(list), 0U);
    EXPECT_TRUE(list_sound(list, cmp_i64));
}

struct RefusedCase {
    const char *what;
    int64_t old_key;
    int64_t new_key;
    int32_t status;
};

// Refused updates leave everything as it was: nodes, values, levels, the
// old_val_out variable, and the rand() sequence; none of them allocates.
TEST(Update, RefusalsChangeNothing)
{
    const RefusedCase cases[] = {
        {"new key equal to the predecessor", 30, 20, SKIPLIST_ERR_EXIST},
        {"new key equal to the successor", 30, 40, SKIPLIST_ERR_EXIST},
        {"first element onto its successor", 10, 20, SKIPLIST_ERR_EXIST},
        {"last element onto its predecessor", 50, 40, SKIPLIST_ERR_EXIST},
        {"new key equal to a later element", 10, 50, SKIPLIST_ERR_EXIST},
        {"new key equal to an earlier element", 50, 10, SKIPLIST_ERR_EXIST},
        {"top element onto a level-2 element", 20, 40, SKIPLIST_ERR_EXIST},
        {"old key missing between elements", 35, 36, SKIPLIST_ERR_NOT_EXIST},
        {"old key missing past the last", 60, 5, SKIPLIST_ERR_NOT_EXIST},
        {"old key missing, new key present", 5, 30, SKIPLIST_ERR_NOT_EXIST},
    };
    for (const RefusedCase &c : cases) {
        SCOPED_TRACE(c.what);
        List list;
        Cells cells;
        ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
        const Snapshot before = snapshot(list);
        int64_t *new_val = cells(c.new_key);
        void *untouched = new_val;

        std::srand(4242);
        const int next_draw = std::rand();
        std::srand(4242);
        {
            alloc_hook::Scope scope;
            EXPECT_EQ(skiplist_update(list, cells(c.old_key), cells(c.new_key), new_val,
                                      &untouched),
                      c.status);
            EXPECT_EQ(alloc_hook::calls(), 0U);
        }
        EXPECT_EQ(std::rand(), next_draw) << "nothing may be drawn";
        EXPECT_EQ(untouched, new_val) << "old_val_out must not be written";
        EXPECT_EQ(snapshot(list), before);
        EXPECT_TRUE(list_sound(list));
    }
}

struct MoveCase {
    const char *what;
    int64_t old_key;
    int64_t new_key;
};

const MoveCase kMoves[] = {
    {"the only top element inward", 20, 25},
    {"the only top element past the last", 20, 60},
    {"the first element to the far end", 10, 45},
    {"the last element to the front", 50, 5},
    {"within its own gap", 40, 35},
};

// The move is decided before the list is touched: with the new node's
// allocation failing, the element is still there under its old key and
// value, old_val_out is not written, and the levels stay even when the moving
// element is the only one at the top.
TEST(Update, FailedMoveAllocationChangesNothing)
{
    for (const MoveCase &c : kMoves) {
        SCOPED_TRACE(c.what);
        List list;
        Cells cells;
        ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
        const Snapshot before = snapshot(list);
        const uint64_t live_before = alloc_hook::live();
        int64_t *old_key = cells(c.old_key);
        int64_t *new_val = cells(c.new_key);
        void *untouched = new_val;
        void *stored = nullptr;
        ASSERT_EQ(skiplist_exist(list, old_key, &stored), SKIPLIST_OK);
        {
            alloc_hook::Scope scope;
            alloc_hook::fail_nth(1);
            EXPECT_EQ(skiplist_update(list, old_key, new_val, new_val, &untouched),
                      SKIPLIST_ERR_NOMEM);
            EXPECT_EQ(alloc_hook::failures(), 1U);
        }
        EXPECT_EQ(untouched, new_val);
        EXPECT_EQ(snapshot(list), before);
        EXPECT_EQ(alloc_hook::live(), live_before);
        void *got = nullptr;
        EXPECT_EQ(skiplist_exist(list, old_key, &got), SKIPLIST_OK);
        EXPECT_EQ(got, stored);
        EXPECT_EQ(skiplist_exist(list, new_val, nullptr), SKIPLIST_ERR_NOT_EXIST);
        EXPECT_TRUE(list_sound(list));
    }
}

// A successful move costs what one insertion costs: one allocation sized to
// a level drawn by the insertion rule, and exactly the draws of that rule
// (the draws are part of the contract: the header's "Levels").
// The element count and the order hold, and the old node is released.
TEST(Update, MoveIsOneInsertion)
{
    for (const MoveCase &c : kMoves) {
        SCOPED_TRACE(c.what);
        List list;
        Cells cells;
        ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
        for (const int32_t level : {1, 2, 5}) {
            SCOPED_TRACE(testing::Message() << "drawn level " << level);
            // Each round moves the element there and back again.
            for (const auto &hop : {std::make_pair(c.old_key, c.new_key),
                                    std::make_pair(c.new_key, c.old_key)}) {
                int64_t *new_val = cells(hop.second);
                void *old_val = nullptr;
                void *stored = nullptr;
                ASSERT_EQ(skiplist_exist(list, cells(hop.first), &stored), SKIPLIST_OK);
                const uint64_t live_before = alloc_hook::live();

                rand_script::Scope script;
                rand_script::play(rand_script::for_level(level));
                {
                    alloc_hook::Scope scope;
                    ASSERT_EQ(skiplist_update(list, cells(hop.first), cells(hop.second), new_val,
                                              &old_val),
                              SKIPLIST_OK);
                    EXPECT_EQ(alloc_hook::calls(), 1U);
                    EXPECT_EQ(alloc_hook::last_size(),
                              (static_cast<size_t>(level) + 2) * sizeof(void *));
                }
                EXPECT_EQ(rand_script::draws(), static_cast<uint64_t>(level))
                    << "the draws of one insertion";
                EXPECT_EQ(old_val, stored);
                EXPECT_EQ(alloc_hook::live(), live_before);
                EXPECT_EQ(size_of(list), 5U);
                EXPECT_EQ(level_of(list, hop.second), level);
                void *got = nullptr;
                EXPECT_EQ(skiplist_exist(list, cells(hop.second), &got), SKIPLIST_OK);
                EXPECT_EQ(got, new_val);
                EXPECT_EQ(skiplist_exist(list, cells(hop.first), nullptr),
                          SKIPLIST_ERR_NOT_EXIST);
                ASSERT_TRUE(list_sound(list));
            }
        }
    }
}

// Updating an element to a key equal to its own replaces the value in the
// same node: nothing drawn or allocated, the level kept, and an iterator at
// the node reads the new value.
TEST(Update, InPlaceKeepsTheNode)
{
    List list;
    Cells cells;
    ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
    for (int64_t k : {10, 20, 30, 40, 50}) {
        SCOPED_TRACE(testing::Message() << "key " << k);
        skiplist_iterator_t it{};
        ASSERT_EQ(skiplist_begin(list, &it), SKIPLIST_OK);
        while (key_of(skiplist_iterator_value(&it)) != k) {
            skiplist_iterator_next(&it);
        }
        void *stored = skiplist_iterator_value(&it);
        const Snapshot before = snapshot(list);
        int64_t *new_val = cells(k);
        void *old_val = nullptr;

        std::srand(11);
        const int next_draw = std::rand();
        std::srand(11);
        {
            alloc_hook::Scope scope;
            // Only half of the calls ask for the old value.
            ASSERT_EQ(skiplist_update(list, cells(k), cells(k), new_val,
                                      k % 20 == 0 ? &old_val : nullptr),
                      SKIPLIST_OK);
            EXPECT_EQ(alloc_hook::calls(), 0U);
        }
        EXPECT_EQ(std::rand(), next_draw) << "nothing may be drawn";
        EXPECT_EQ(old_val, k % 20 == 0 ? stored : nullptr);
        EXPECT_EQ(skiplist_iterator_value(&it), new_val) << "the iterator sees the new value";
        EXPECT_EQ(fixtures::node_of(list, k), it.node);

        Snapshot expected = before;
        std::replace(expected.values.begin(), expected.values.end(), stored,
                     static_cast<void *>(new_val));
        EXPECT_EQ(snapshot(list), expected);
        EXPECT_TRUE(list_sound(list));
    }
}

enum class Op { kErase, kUpdate };

struct OpCallCase {
    const char *what;
    Op op;
    int64_t key;      // erase key, or update's old key
    int64_t new_key;  // update only
    int32_t status;
    Pairs pairs;
};

// The calls are part of the contract (the header's "Comparator calls").
// Worked out by hand on fixtures::five_over_three.  An update searches with
// the old key and tests the match, then compares the new key with the
// predecessor and the successor (skipping the end) and with the element
// itself, and when the element moves makes the calls of an insertion into
// the list without it.
TEST(EraseUpdate, ComparatorCallsOnKnownShape)
{
    const OpCallCase cases[] = {
        {"erase a level-1 element", Op::kErase, 30, 0, SKIPLIST_OK,
         {{30, 20}, {30, 40}, {30, 30}, {30, 30}}},
        {"erase a missing key", Op::kErase, 35, 0, SKIPLIST_ERR_NOT_EXIST,
         {{35, 20}, {35, 40}, {35, 30}, {35, 40}, {35, 40}}},
        {"erase past the last", Op::kErase, 60, 0, SKIPLIST_ERR_NOT_EXIST,
         {{60, 20}, {60, 40}, {60, 50}}},
        {"update a missing key", Op::kUpdate, 35, 36, SKIPLIST_ERR_NOT_EXIST,
         {{35, 20}, {35, 40}, {35, 30}, {35, 40}, {35, 40}}},
        {"update in place", Op::kUpdate, 30, 30, SKIPLIST_OK,
         {{30, 20}, {30, 40}, {30, 30}, {30, 30}, {30, 20}, {30, 40}, {30, 30}}},
        {"update onto the predecessor", Op::kUpdate, 20, 10, SKIPLIST_ERR_EXIST,
         {{20, 20}, {20, 20}, {20, 10}, {20, 20}, {20, 20}, {10, 10}}},
        {"update onto the successor", Op::kUpdate, 20, 30, SKIPLIST_ERR_EXIST,
         {{20, 20}, {20, 20}, {20, 10}, {20, 20}, {20, 20}, {30, 10}, {30, 30}}},
        {"update the last onto its predecessor", Op::kUpdate, 50, 40, SKIPLIST_ERR_EXIST,
         {{50, 20}, {50, 40}, {50, 50}, {50, 50}, {40, 40}}},
        {"update onto an element further on", Op::kUpdate, 10, 40, SKIPLIST_ERR_EXIST,
         {{10, 20}, {10, 20}, {10, 10}, {10, 10}, {40, 20}, {40, 10},
          {40, 20}, {40, 40}, {40, 30}, {40, 40}, {40, 40}}},
        {"move the first element to the far end", Op::kUpdate, 10, 45, SKIPLIST_OK,
         {{10, 20}, {10, 20}, {10, 10}, {10, 10}, {45, 20}, {45, 10},
          {45, 20}, {45, 40}, {45, 50}, {45, 50}}},
        {"move within its own gap", Op::kUpdate, 40, 35, SKIPLIST_OK,
         {{40, 20}, {40, 40}, {40, 30}, {40, 40}, {40, 40}, {35, 30}, {35, 50}, {35, 40},
          {35, 20}, {35, 30}, {35, 50}, {35, 50}}},
        {"move the only top element", Op::kUpdate, 20, 25, SKIPLIST_OK,
         {{20, 20}, {20, 20}, {20, 10}, {20, 20}, {20, 20}, {25, 10}, {25, 30}, {25, 20},
          {25, 40}, {25, 10}, {25, 30}, {25, 30}}},
        {"move the last element, nothing after it", Op::kUpdate, 50, 45, SKIPLIST_OK,
         {{50, 20}, {50, 40}, {50, 50}, {50, 50}, {45, 40}, {45, 50}, {45, 20}, {45, 40}}},
    };
    for (const OpCallCase &c : cases) {
        SCOPED_TRACE(c.what);
        List list(0.5, cmp_i64_logged);
        Cells cells;
        ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
        int64_t *key = cells(c.key);
        int64_t *new_key = cells(c.new_key);
        std::srand(1);
        cmp_log().clear();
        const int32_t status = c.op == Op::kErase
                                   ? skiplist_erase(list, key, nullptr)
                                   : skiplist_update(list, key, new_key, new_key, nullptr);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(cmp_log().calls, c.pairs.size());
        EXPECT_EQ(cmp_log().pairs, c.pairs);
        EXPECT_TRUE(list_sound(list, cmp_i64));
    }
}

// The search stops in front of the element (the comparator said "not after"),
// then the match test hears "after".  That is no match: erase and update
// must remove nothing.  A lookup makes the same calls as the start of erase
// and update, so it tells which call is the match test.
TEST(EraseUpdate, ContradictingComparatorRemovesNothing)
{
    for (Op op : {Op::kErase, Op::kUpdate}) {
        for (int64_t k : {10, 20, 30, 40, 50}) {
            SCOPED_TRACE(testing::Message() << (op == Op::kErase ? "erase " : "update ") << k);
            armed_cmp::arm(0);
            List list(0.5, armed_cmp::cmp_i64);
            Cells cells;
            ASSERT_NO_FATAL_FAILURE(
                fixtures::build_known(list, cells, fixtures::five_over_three()));
            int64_t *key = cells(k);
            int64_t *new_val = cells(k + 1);

            armed_cmp::arm(0);
            ASSERT_EQ(skiplist_exist(list, key, nullptr), SKIPLIST_OK);
            const uint64_t match_test = armed_cmp::calls();

            const Snapshot before = snapshot(list);
            void *untouched = new_val;
            armed_cmp::arm(match_test, armed_cmp::Mode::says_after);
            const int32_t status = op == Op::kErase
                                       ? skiplist_erase(list, key, &untouched)
                                       : skiplist_update(list, key, new_val, new_val, &untouched);
            EXPECT_EQ(status, SKIPLIST_ERR_NOT_EXIST);
            EXPECT_EQ(untouched, new_val);
            armed_cmp::disarm();
            EXPECT_EQ(snapshot(list), before);
            EXPECT_TRUE(list_sound(list, cmp_i64));
        }
    }
}

}  // namespace

namespace {

// Erase by position removes the node the iterator names, and only that one,
// whether the key leads the search to it, to another element or to the end,
// and whatever the comparator says during the search; the iterator moves on to
// the node that followed.
TEST(EraseAt, RemovesTheNamedNodeWhateverTheSearchFinds)
{
    enum class Key { own, next_ones, past_end, lying };
    const Shape &shape = fixtures::five_over_three();
    for (size_t i = 0; i < shape.size(); ++i) {
        for (Key kind : {Key::own, Key::next_ones, Key::past_end, Key::lying}) {
            // A lying comparator: each call of the search in turn answers "after".
            const uint64_t rounds = kind == Key::lying ? 8 : 1;
            for (uint64_t call = 1; call <= rounds; ++call) {
                SCOPED_TRACE(testing::Message() << "element " << shape[i].first << ", key kind "
                                                << static_cast<int>(kind) << ", call " << call);
                armed_cmp::arm(0);
                List list(0.5, armed_cmp::cmp_i64);
                Cells cells;
                ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, shape));
                const Snapshot before = snapshot(list);
                const int64_t k = shape[i].first;
                int64_t *key = cells(kind == Key::next_ones ? k + 10 : kind == Key::past_end ? 99 : k);

                skiplist_iterator_t it{const_cast<skiplist_node_t *>(fixtures::node_of(list, k))};
                skiplist_iterator_t after{it};
                skiplist_iterator_next(&after);
                void *val = nullptr;
                armed_cmp::arm(kind == Key::lying ? call : 0, armed_cmp::Mode::says_after);
                ASSERT_EQ(skiplist_erase_at(list, key, &it, &val), SKIPLIST_OK);
                armed_cmp::disarm();
                EXPECT_EQ(val, before.values[i]);
                EXPECT_EQ(it.node, after.node);
                EXPECT_EQ(snapshot(list), fixtures::without(before, i, i + 1));
                EXPECT_TRUE(list_sound(list, cmp_i64));
            }
        }
    }
}

// The end is no element (2), and an iterator of another list names none of
// this one (5); neither changes anything, and the foreign node is not read.
TEST(EraseAt, RefusesTheEndAndForeignPositions)
{
    List list;
    List other;
    Cells cells;
    ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
    int64_t *stranger = cells(30);
    ASSERT_EQ(skiplist_insert(other, stranger, stranger), SKIPLIST_OK);
    const Snapshot before = snapshot(list);

    skiplist_iterator_t end{};
    ASSERT_EQ(skiplist_end(list, &end), SKIPLIST_OK);
    EXPECT_EQ(skiplist_erase_at(list, cells(30), &end, nullptr), SKIPLIST_ERR_PARAM);

    skiplist_iterator_t foreign{};
    ASSERT_EQ(skiplist_begin(other, &foreign), SKIPLIST_OK);
    const skiplist_iterator_t kept = foreign;
    void *val = stranger;
    EXPECT_EQ(skiplist_erase_at(list, cells(30), &foreign, &val), SKIPLIST_ERR_NOT_EXIST);
    EXPECT_EQ(foreign.node, kept.node);
    EXPECT_EQ(val, stranger);
    EXPECT_EQ(snapshot(list), before);
    EXPECT_EQ(size_of(other), 1U);
}

}  // namespace
