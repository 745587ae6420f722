// SPDX-License-Identifier: MIT
//
// The operations on many elements: erasing a range between two keys or two
// positions, and building from sorted input.  Their comparator calls on the
// list of known shape, worked out by hand; the edges (empty, reversed and
// whole ranges, open bounds, positions that bound no range); the values
// handed to release, in order, once the list is whole again; a sorted build
// that stops at the first bad key with exactly the elements before it; the
// cost of appending; and a list kept in a bump arena, built, cut down by
// ranges and destroyed without a block given back.  Long random runs are in
// robust/ (model, lying and throwing comparators, the allocation sweep).
#include "alloc_hook.h"
#include "armed_cmp.h"
#include "list_fixtures.h"
#include "model.h"
#include "test_support.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

using fixtures::Cells;
using fixtures::key_of;
using fixtures::List;
using fixtures::Pairs;
using fixtures::size_of;
using fixtures::snapshot;
using fixtures::Snapshot;
using fixtures::without;
using test_support::cmp_i64;
using test_support::cmp_i64_logged;
using test_support::cmp_log;

namespace {

// What release received, and checks made while it runs: the list must be
// whole and already without the range.
struct Released {
    const skiplist_t *list = nullptr;
    uint32_t size_after = 0;
    std::vector<void *> values;
    bool whole = true;
};

void record_release(void *ctx, void *value)
{
    auto *r = static_cast<Released *>(ctx);
    r->values.push_back(value);
    if (r->list != nullptr) {
        uint32_t size = 0;
        r->whole = r->whole && skiplist_size(r->list, &size) == SKIPLIST_OK &&
                   size == r->size_after && list_sound(r->list, cmp_i64);
    }
}

// The five elements' keys are 10..50: the index of the first key at or
// after k.
size_t lower_index(int64_t k)
{
    const int64_t keys[] = {10, 20, 30, 40, 50};
    return static_cast<size_t>(std::lower_bound(std::begin(keys), std::end(keys), k) -
                               std::begin(keys));
}

// ---- skiplist_erase_range --------------------------------------------------------

// The calls of both searches, by hand on the known shape:
//   level 2:  H -> 20 -> H
//   level 1:  H -> 20 -> 40 -> H
//   level 0:  H -> 10 -> 20 -> 30 -> 40 -> 50 -> H
// The second search starts from the first one's frame at the top level: it
// never compares a node the first passed over, and never stops before it.
TEST(EraseRange, ComparatorCallsAndTheRangeOnTheKnownShape)
{
    constexpr int64_t kOpen = -1;
    struct Case {
        const char *name;
        int64_t from, to;  // kOpen: a null bound
        Pairs calls;
    };
    const Case cases[] = {
        {"inner range", 25, 45,
         {{25, 20}, {25, 40}, {25, 30}, {45, 40}, {45, 50}}},
        // The second search starts at 20 on level 2 and at 30 on level 0:
        // 40 is compared twice, as a search for 39 alone would.
        {"empty range between two elements", 31, 39,
         {{31, 20}, {31, 40}, {31, 30}, {31, 40}, {39, 40}, {39, 40}}},
        // The end's walk starts from 40 (level 1) and 40 (level 0): one call,
        // and the end is the start.
        {"reversed", 45, 25, {{45, 20}, {45, 40}, {45, 50}, {25, 50}}},
        {"equal bounds", 30, 30,
         {{30, 20}, {30, 40}, {30, 30}, {30, 40}, {30, 30}}},
        {"whole list by keys", 5, 99,
         {{5, 20}, {5, 20}, {5, 10}, {99, 20}, {99, 40}, {99, 50}}},
        {"null from: the ordinary search for to", kOpen, 30, {{30, 20}, {30, 40}, {30, 30}}},
        {"null to: no second search", 30, kOpen, {{30, 20}, {30, 40}, {30, 30}}},
        {"both null: no call", kOpen, kOpen, {}},
        {"from past the last", 60, kOpen, {{60, 20}, {60, 40}, {60, 50}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t live_before = alloc_hook::live();
        {
            Cells cells;
            List list(0.5, cmp_i64_logged);
            ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
            const Snapshot before = snapshot(list);
            const size_t lo = c.from == kOpen ? 0 : lower_index(c.from);
            const size_t hi = std::max(lo, c.to == kOpen ? size_t{5} : lower_index(c.to));

            Released released;
            released.list = list;
            released.size_after = static_cast<uint32_t>(5 - (hi - lo));
            uint32_t erased = 0xFFFFu;
            cmp_log().clear();
            const uint64_t draws = rand_script::draws();
            ASSERT_EQ(skiplist_erase_range(list, c.from == kOpen ? nullptr : cells(c.from),
                                           c.to == kOpen ? nullptr : cells(c.to), record_release,
                                           &released, &erased),
                      SKIPLIST_OK);
            EXPECT_EQ(cmp_log().pairs, c.calls);
            EXPECT_EQ(rand_script::draws(), draws) << "a range erase draws nothing";
            EXPECT_EQ(erased, hi - lo);
            EXPECT_EQ(released.values, std::vector<void *>(before.values.begin() + lo,
                                                           before.values.begin() + hi));
            EXPECT_TRUE(released.whole) << "release ran before the list was whole";
            EXPECT_EQ(snapshot(list), without(before, lo, hi));
            EXPECT_TRUE(list_sound(list, cmp_i64));
            EXPECT_EQ(alloc_hook::live() - live_before, 2 + 5 - (hi - lo));
        }
        EXPECT_EQ(alloc_hook::live(), live_before);
    }
}

// Null release and null count are allowed; an empty list makes no call;
// (NULL, NULL) leaves an empty list that takes new elements.
TEST(EraseRange, OptionalArgumentsAndTheEmptyList)
{
    Cells cells;
    List list(0.5, cmp_i64_logged);
    cmp_log().clear();
    uint32_t erased = 7;
    EXPECT_EQ(skiplist_erase_range(list, cells(1), cells(9), nullptr, nullptr, &erased),
              SKIPLIST_OK);
    EXPECT_EQ(erased, 0U);
    EXPECT_EQ(cmp_log().calls, 0U);

    std::srand(3);
    for (int64_t k = 0; k < 200; ++k) {
        ASSERT_EQ(skiplist_insert(list, cells(k), cells(k)), SKIPLIST_OK);
    }
    EXPECT_EQ(skiplist_erase_range(list, cells(50), cells(150), nullptr, nullptr, nullptr),
              SKIPLIST_OK);
    EXPECT_EQ(size_of(list), 100U);
    EXPECT_TRUE(list_sound(list, cmp_i64));
    const uint64_t live = alloc_hook::live();
    EXPECT_EQ(skiplist_erase_range(list, nullptr, nullptr, nullptr, nullptr, &erased),
              SKIPLIST_OK);
    EXPECT_EQ(erased, 100U);
    EXPECT_EQ(live - alloc_hook::live(), 100U);
    EXPECT_EQ(size_of(list), 0U);
    EXPECT_EQ(skiplist_engine::level_count(list), 1);
    EXPECT_TRUE(list_sound(list, cmp_i64));
    ASSERT_EQ(skiplist_insert(list, cells(5), cells(5)), SKIPLIST_OK);
    EXPECT_EQ(fixtures::forward_keys(list), std::vector<int64_t>{5});
}

// Against the model on a tall list, every bound in turn, open or not.
TEST(EraseRange, EveryPairOfBoundsMatchesTheModel)
{
    for (int64_t from = -1; from <= 22; from += 1) {
        for (int64_t to = -1; to <= 22; to += 3) {
            SCOPED_TRACE(testing::Message() << "from " << from << " to " << to);
            Cells cells;
            List list(0.5);
            std::map<int64_t, void *> m;
            std::srand(static_cast<unsigned>(from * 31 + to));
            for (int64_t k = 0; k < 20; ++k) {
                int64_t *c = cells(k);
                ASSERT_EQ(skiplist_insert(list, c, c), SKIPLIST_OK);
                m[k] = c;
            }
            // -1 stands for a null bound.
            const int64_t *f = from < 0 ? nullptr : cells(from);
            const int64_t *t = to < 0 ? nullptr : cells(to);
            const std::vector<void *> expected = model::range_values(m, f, t);
            Released released;
            uint32_t erased = 0;
            ASSERT_EQ(skiplist_erase_range(list, f, t, record_release, &released, &erased),
                      SKIPLIST_OK);
            EXPECT_EQ(released.values, expected);
            EXPECT_EQ(erased, expected.size());
            EXPECT_EQ(size_of(list), 20 - expected.size());
            EXPECT_TRUE(list_sound(list));
        }
    }
}

// ---- skiplist_erase_range_at -----------------------------------------------------

// Every pair of positions on the known shape (5 is the end): a range in order
// removes exactly its nodes, reversed ones change nothing (5).  The only
// calls are those of the search for first's key; a key that leads elsewhere,
// or a comparator that lies during that search, still removes exactly the
// named nodes.
TEST(EraseRangeAt, RemovesExactlyTheNamedNodesWhateverTheSearchFinds)
{
    enum class Key { own, another, lying };
    for (size_t i = 0; i <= 5; ++i) {
        for (size_t j = 0; j <= 5; ++j) {
            for (Key kind : {Key::own, Key::another, Key::lying}) {
                const uint64_t rounds = kind == Key::lying ? 6 : 1;
                for (uint64_t call = 1; call <= rounds; ++call) {
                    SCOPED_TRACE(testing::Message() << "positions " << i << ", " << j
                                                    << ", key kind " << static_cast<int>(kind)
                                                    << ", call " << call);
                    armed_cmp::arm(0);
                    Cells cells;
                    List list(0.5, armed_cmp::cmp_i64);
                    ASSERT_NO_FATAL_FAILURE(
                        fixtures::build_known(list, cells, fixtures::five_over_three()));
                    const Snapshot before = snapshot(list);
                    auto at = [&](size_t index) {
                        skiplist_iterator_t it{};
                        skiplist_end(list, &it);
                        if (index < 5) {
                            it.node = const_cast<skiplist_node_t *>(before.nodes[index]);
                        }
                        return it;
                    };
                    const skiplist_iterator_t first = at(i);
                    const skiplist_iterator_t last = at(j);
                    const int64_t own = i < 5 ? key_of(before.values[i]) : 0;
                    const int64_t *key = cells(kind == Key::another ? 99 - own : own);

                    // The calls must be those of a lower bound seek with the key.
                    armed_cmp::arm(0);
                    skiplist_iterator_t seek{};
                    ASSERT_EQ(skiplist_lower_bound(list, key, &seek), SKIPLIST_OK);
                    const uint64_t search_calls = armed_cmp::calls();

                    Released released;
                    released.list = list;
                    released.size_after = static_cast<uint32_t>(5 - (j > i ? j - i : 0));
                    uint32_t erased = 0xFFFFu;
                    armed_cmp::arm(kind == Key::lying ? call : 0, armed_cmp::Mode::says_after);
                    const int32_t status = skiplist_erase_range_at(
                        list, i < 5 ? key : nullptr, &first, &last, record_release, &released,
                        &erased);
                    const uint64_t calls = armed_cmp::calls();
                    armed_cmp::disarm();
                    if (j < i) {
                        EXPECT_EQ(status, SKIPLIST_ERR_NOT_EXIST);
                        EXPECT_EQ(erased, 0xFFFFu);
                        EXPECT_EQ(snapshot(list), before);
                        EXPECT_TRUE(released.values.empty());
                    } else {
                        EXPECT_EQ(status, SKIPLIST_OK);
                        EXPECT_EQ(erased, j - i);
                        EXPECT_EQ(released.values,
                                  std::vector<void *>(before.values.begin() + i,
                                                      before.values.begin() + j));
                        EXPECT_TRUE(released.whole);
                        EXPECT_EQ(snapshot(list), without(before, i, j));
                    }
                    const bool no_search = i == j || i == 5;
                    if (kind != Key::lying) {
                        EXPECT_EQ(calls, no_search ? 0U : search_calls);
                    }
                    EXPECT_TRUE(list_sound(list, cmp_i64));
                }
            }
        }
    }
}

// Positions of another list bound no range here (5), and their nodes are
// not read; nulls are refused (2).  Neither changes anything.
TEST(EraseRangeAt, RefusesForeignPositions)
{
    Cells cells;
    List list;
    List other;
    ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
    int64_t *stranger = cells(30);
    ASSERT_EQ(skiplist_insert(other, stranger, stranger), SKIPLIST_OK);
    const Snapshot before = snapshot(list);
    skiplist_iterator_t mine{}, end{}, foreign{};
    ASSERT_EQ(skiplist_begin(list, &mine), SKIPLIST_OK);
    ASSERT_EQ(skiplist_end(list, &end), SKIPLIST_OK);
    ASSERT_EQ(skiplist_begin(other, &foreign), SKIPLIST_OK);
    uint32_t erased = 0xFFFFu;
    EXPECT_EQ(skiplist_erase_range_at(list, stranger, &foreign, &end, nullptr, nullptr, &erased),
              SKIPLIST_ERR_NOT_EXIST);
    EXPECT_EQ(skiplist_erase_range_at(list, cells(10), &mine, &foreign, nullptr, nullptr,
                                      &erased),
              SKIPLIST_ERR_NOT_EXIST);
    EXPECT_EQ(skiplist_erase_range_at(list, nullptr, &end, &mine, nullptr, nullptr, &erased),
              SKIPLIST_ERR_NOT_EXIST);
    EXPECT_EQ(skiplist_erase_range_at(list, nullptr, &mine, &end, nullptr, nullptr, &erased),
              SKIPLIST_ERR_PARAM);
    EXPECT_EQ(erased, 0xFFFFu);
    EXPECT_EQ(snapshot(list), before);
    EXPECT_EQ(size_of(other), 1U);
    // The end to the end is the empty range, and needs no key.
    EXPECT_EQ(skiplist_erase_range_at(list, nullptr, &end, &end, nullptr, nullptr, &erased),
              SKIPLIST_OK);
    EXPECT_EQ(erased, 0U);
    EXPECT_EQ(snapshot(list), before);
}

// ---- skiplist_insert_sorted ------------------------------------------------------

struct Batch {
    Cells cells;
    std::vector<const void *> keys;
    std::vector<void *> vals;
    explicit Batch(const std::vector<int64_t> &ks)
    {
        for (int64_t k : ks) {
            keys.push_back(cells(k));  // the keys are cells apart from the values
            vals.push_back(cells(k));
        }
    }
};

// Two keys into the known shape, with the new nodes' levels scripted.  The
// first is an insertion as skiplist_insert makes it; the second climbs from
// 15 (its successor 20 orders before 35), from the sentinel at level 1 (20
// again), stops at the top level and searches from there.
TEST(InsertSorted, ComparatorCallsOfAGapOnTheKnownShape)
{
    Cells cells;
    List list(0.5, cmp_i64_logged);
    ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
    Batch in({15, 35});
    rand_script::Scope script;
    std::vector<int> draws = rand_script::for_level(1);
    const std::vector<int> second = rand_script::for_level(2);
    draws.insert(draws.end(), second.begin(), second.end());
    rand_script::play(draws);
    cmp_log().clear();
    size_t inserted = 99;
    ASSERT_EQ(skiplist_insert_sorted(list, in.keys.data(), in.vals.data(), 2, &inserted),
              SKIPLIST_OK);
    EXPECT_EQ(inserted, 2U);
    EXPECT_EQ(rand_script::remaining(), 0U);
    const Pairs expected = {
        // 15: the search, then the match call.
        {15, 20}, {15, 20}, {15, 10}, {15, 20}, {15, 20},
        // 35: the order call, the climb, the search from the top, the match.
        {35, 15}, {35, 20}, {35, 20}, {35, 20}, {35, 40}, {35, 30}, {35, 40}, {35, 40}};
    EXPECT_EQ(cmp_log().pairs, expected);
    EXPECT_EQ(fixtures::forward_keys(list), (std::vector<int64_t>{10, 15, 20, 30, 35, 40, 50}));
    EXPECT_EQ(fixtures::level_of(list, 15), 1);
    EXPECT_EQ(fixtures::level_of(list, 35), 2);
    EXPECT_TRUE(list_sound(list, cmp_i64));
}

// The climb stops on an answer of 0 as on one below 0: after 15 (level 1),
// the key 20 equals 15's successor at level 0, so the climb makes one call
// there and stops, the search from 15 makes one more, and the match call finds
// 20 present (4) before any draw.  A climb that went on past an equal element
// would call (20, 20) at every level above.
TEST(InsertSorted, TheClimbStopsAtAnEqualElement)
{
    Cells cells;
    List list(0.5, cmp_i64_logged);
    ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
    Batch in({15, 20, 25});
    rand_script::Scope script;
    rand_script::play(rand_script::for_level(1));
    cmp_log().clear();
    size_t inserted = 99;
    ASSERT_EQ(skiplist_insert_sorted(list, in.keys.data(), in.vals.data(), 3, &inserted),
              SKIPLIST_ERR_EXIST);
    EXPECT_EQ(inserted, 1U);
    EXPECT_EQ(rand_script::remaining(), 0U);
    const Pairs expected = {
        // 15: the search, then the match call.
        {15, 20}, {15, 20}, {15, 10}, {15, 20}, {15, 20},
        // 20: the order call, the climb's one call, the search from 15, the match.
        {20, 15}, {20, 20}, {20, 20}, {20, 20}};
    EXPECT_EQ(cmp_log().pairs, expected);
    EXPECT_EQ(fixtures::forward_keys(list), (std::vector<int64_t>{10, 15, 20, 30, 40, 50}));
    EXPECT_TRUE(list_sound(list, cmp_i64));
}

// Keys that land after the last element cost exactly one call each after the
// first (the order call), into an empty list and after existing elements,
// at any levels the draws give.
TEST(InsertSorted, AppendingCostsOneCallPerElement)
{
    for (const int64_t existing : {0, 5, 300}) {
        SCOPED_TRACE(testing::Message() << existing << " elements before");
        Cells cells;
        List list(0.5, cmp_i64_logged);
        std::srand(11);
        for (int64_t k = 0; k < existing; ++k) {
            ASSERT_EQ(skiplist_insert(list, cells(k), cells(k)), SKIPLIST_OK);
        }
        std::vector<int64_t> keys;
        for (int64_t k = 1000; k < 3000; k += 2) {
            keys.push_back(k);
        }
        Batch in(keys);
        // The first key's calls are those of an insertion of it.
        cmp_log().clear();
        ASSERT_EQ(skiplist_exist(list, in.keys[0], nullptr), SKIPLIST_ERR_NOT_EXIST);
        const uint64_t first = cmp_log().calls;
        cmp_log().clear();
        size_t inserted = 0;
        ASSERT_EQ(skiplist_insert_sorted(list, in.keys.data(), in.vals.data(), keys.size(),
                                         &inserted),
                  SKIPLIST_OK);
        EXPECT_EQ(inserted, keys.size());
        EXPECT_EQ(cmp_log().calls, first + keys.size() - 1);
        for (size_t j = 1; j < keys.size() && j < cmp_log().pairs.size(); ++j) {
            ASSERT_EQ(cmp_log().pairs[first + j - 1], std::make_pair(keys[j], keys[j - 1]));
        }
        EXPECT_EQ(size_of(list), existing + keys.size());
        EXPECT_TRUE(list_sound(list, cmp_i64));
        EXPECT_GT(skiplist_engine::level_count(list), 4);
    }
}

// Sorted input that interleaves with the elements present, in gaps of every
// width, gives the union, each value stored once, with O(log d) calls: fewer
// on the whole than single insertions would make.
TEST(InsertSorted, InterleavesWithTheElementsPresent)
{
    Cells cells;
    List list(0.5, cmp_i64_logged);
    std::map<int64_t, void *> m;
    std::srand(5);
    for (int64_t k = 0; k < 4000; k += 4) {
        int64_t *c = cells(k);
        ASSERT_EQ(skiplist_insert(list, c, c), SKIPLIST_OK);
        m[k] = c;
    }
    std::vector<int64_t> keys;
    for (int64_t k = 1, gap = 1; k < 5000; k += 4 * gap, gap = gap * 3 % 17 + 1) {
        keys.push_back(k);
    }
    Batch in(keys);
    cmp_log().clear();
    size_t inserted = 0;
    ASSERT_EQ(skiplist_insert_sorted(list, in.keys.data(), in.vals.data(), keys.size(),
                                     &inserted),
              SKIPLIST_OK);
    const uint64_t sorted_calls = cmp_log().calls;
    EXPECT_EQ(inserted, keys.size());
    for (size_t j = 0; j < keys.size(); ++j) {
        m[keys[j]] = in.vals[j];
    }
    std::vector<void *> expected;
    for (const auto &kv : m) {
        expected.push_back(kv.second);
    }
    EXPECT_EQ(fixtures::forward_values(list), expected);
    EXPECT_TRUE(list_sound(list, cmp_i64));

    // The same keys one by one into the same list (all present by now: each
    // costs its search and match call).
    cmp_log().clear();
    for (const void *k : in.keys) {
        ASSERT_EQ(skiplist_exist(list, k, nullptr), SKIPLIST_OK);
    }
    EXPECT_LT(sorted_calls, cmp_log().calls);
}

// The stops: the list holds exactly the elements before the bad key, and
// *inserted says how many.  A key equal to the previous one is present by
// then (4), as an element there before is; only a key that orders before
// the previous one is out of order (2).
TEST(InsertSorted, StopsAtTheFirstBadKeyWithThePrefixInserted)
{
    struct Case {
        const char *name;
        std::vector<int64_t> keys;
        int32_t status;
        size_t inserted;
    };
    const Case cases[] = {
        {"all fresh", {1, 2, 3, 60}, SKIPLIST_OK, 4},
        {"none", {}, SKIPLIST_OK, 0},
        {"out of order", {1, 2, 5, 4, 6}, SKIPLIST_ERR_PARAM, 3},
        {"repeated", {1, 2, 2, 3}, SKIPLIST_ERR_EXIST, 2},
        {"repeated at once", {2000, 2000, 2010}, SKIPLIST_ERR_EXIST, 1},
        {"repeated between elements", {11, 11}, SKIPLIST_ERR_EXIST, 1},
        {"present first", {20, 21}, SKIPLIST_ERR_EXIST, 0},
        {"present later", {11, 12, 30, 31}, SKIPLIST_ERR_EXIST, 2},
        {"present last", {41, 42, 50}, SKIPLIST_ERR_EXIST, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Cells cells;
        List list;
        ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
        std::map<int64_t, void *> m;
        for (void *v : fixtures::forward_values(list)) {
            m[key_of(v)] = v;
        }
        const model::SortedBuild predicted = model::sorted_build(m, c.keys);
        ASSERT_EQ(predicted.status, c.status);
        ASSERT_EQ(predicted.inserted, c.inserted);

        Batch in(c.keys);
        const uint64_t live = alloc_hook::live();
        size_t inserted = 99;
        EXPECT_EQ(skiplist_insert_sorted(list, in.keys.data(), in.vals.data(), c.keys.size(),
                                         &inserted),
                  c.status);
        EXPECT_EQ(inserted, c.inserted);
        EXPECT_EQ(alloc_hook::live() - live, c.inserted);
        for (size_t j = 0; j < c.inserted; ++j) {
            m[c.keys[j]] = in.vals[j];
        }
        std::vector<void *> expected;
        for (const auto &kv : m) {
            expected.push_back(kv.second);
        }
        EXPECT_EQ(fixtures::forward_values(list), expected);
        EXPECT_TRUE(list_sound(list, cmp_i64));
    }
}

// A failed allocation stops the build there (3) with the elements before it
// in; a full list takes none (3, 0 inserted) and makes no call.
TEST(InsertSorted, FailedAllocationAndTheCountLimit)
{
    Cells cells;
    List list(0.5, cmp_i64_logged);
    Batch in({1, 2, 3, 4});
    {
        alloc_hook::Scope scope;
        alloc_hook::fail_nth(3);
        size_t inserted = 99;
        EXPECT_EQ(skiplist_insert_sorted(list, in.keys.data(), in.vals.data(), 4, &inserted),
                  SKIPLIST_ERR_NOMEM);
        EXPECT_EQ(inserted, 2U);
    }
    EXPECT_EQ(fixtures::forward_keys(list), (std::vector<int64_t>{1, 2}));
    EXPECT_TRUE(list_sound(list, cmp_i64));

    fixtures::set_size(list, UINT32_MAX);
    cmp_log().clear();
    size_t inserted = 99;
    EXPECT_EQ(skiplist_insert_sorted(list, in.keys.data() + 2, in.vals.data() + 2, 2, &inserted),
              SKIPLIST_ERR_NOMEM);
    EXPECT_EQ(inserted, 0U);
    EXPECT_EQ(cmp_log().calls, 0U);
    fixtures::set_size(list, 2);
    EXPECT_EQ(fixtures::forward_keys(list), (std::vector<int64_t>{1, 2}));
}

// ---- A list in an arena ----------------------------------------------------------

// A bump arena: one malloc'd buffer handed out in aligned pieces, freed as a
// whole by its owner.
struct Bump {
    std::vector<unsigned char *> chunks;
    size_t used = 0;
    size_t handed = 0;
    static constexpr size_t kChunk = 1 << 16;

    static void *alloc(void *ctx, size_t size)
    {
        auto *b = static_cast<Bump *>(ctx);
        size = (size + 15) & ~size_t{15};
        if (b->chunks.empty() || b->used + size > kChunk) {
            auto *chunk = static_cast<unsigned char *>(std::malloc(kChunk));
            if (chunk == nullptr) {
                return nullptr;
            }
            b->chunks.push_back(chunk);
            b->used = 0;
        }
        void *p = b->chunks.back() + b->used;
        b->used += size;
        ++b->handed;
        return p;
    }
    ~Bump()
    {
        for (unsigned char *c : chunks) {
            std::free(c);
        }
    }
};

// Built by sorted input, cut down by ranges (whose values still go to
// release), and destroyed in O(1): every block came from the arena, none
// was given back one by one, and freeing the arena leaves nothing.
TEST(Arena, BuildEraseRangesAndDestroyWithoutFreeingNodes)
{
    const uint64_t live_before = alloc_hook::live();
    {
        Bump arena;
        skiplist_options_t o = SKIPLIST_OPTIONS_INIT;
        o.cmp = cmp_i64;
        o.alloc = Bump::alloc;
        o.ctx = &arena;
        skiplist_t *list = nullptr;
        ASSERT_EQ(skiplist_create_with(&list, &o), SKIPLIST_OK);
        const uint64_t chunks_live = alloc_hook::live() - live_before;

        std::vector<int64_t> keys;
        for (int64_t k = 0; k < 20000; ++k) {
            keys.push_back(k * 3);
        }
        Batch in(keys);
        size_t inserted = 0;
        ASSERT_EQ(skiplist_insert_sorted(list, in.keys.data(), in.vals.data(), keys.size(),
                                         &inserted),
                  SKIPLIST_OK);
        EXPECT_EQ(arena.handed, 2 + keys.size());
        Released released;
        uint32_t erased = 0;
        ASSERT_EQ(skiplist_erase_range(list, in.keys[100], in.keys[1100], record_release,
                                       &released, &erased),
                  SKIPLIST_OK);
        EXPECT_EQ(erased, 1000U);
        EXPECT_EQ(released.values.front(), in.vals[100]);
        EXPECT_EQ(released.values.back(), in.vals[1099]);
        skiplist_iterator_t first{}, end{};
        ASSERT_EQ(skiplist_begin(list, &first), SKIPLIST_OK);
        ASSERT_EQ(skiplist_end(list, &end), SKIPLIST_OK);
        ASSERT_EQ(skiplist_erase_range_at(list, in.keys[0], &first, &end, nullptr, nullptr,
                                          &erased),
                  SKIPLIST_OK);
        EXPECT_EQ(erased, keys.size() - 1000);
        EXPECT_TRUE(list_sound(list));
        ASSERT_EQ(skiplist_insert_sorted(list, in.keys.data(), in.vals.data(), 500, &inserted),
                  SKIPLIST_OK);
        // Only the arena's chunks are malloc blocks: nodes are never freed.
        EXPECT_EQ(alloc_hook::live() - live_before, arena.chunks.size());
        EXPECT_GE(arena.chunks.size(), chunks_live);
        const uint64_t frees_before = alloc_hook::live();
        ASSERT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
        EXPECT_EQ(alloc_hook::live(), frees_before);
    }
    EXPECT_EQ(alloc_hook::live(), live_before);
}

// With a deallocator, each removed node goes back through it.
TEST(Arena, RemovedNodesGoBackThroughTheDeallocator)
{
    fixtures::CountingHooks counts;
    skiplist_options_t o = SKIPLIST_OPTIONS_INIT;
    o.cmp = cmp_i64;
    o.alloc = fixtures::CountingHooks::alloc;
    o.dealloc = fixtures::CountingHooks::dealloc;
    o.ctx = &counts;
    skiplist_t *list = nullptr;
    ASSERT_EQ(skiplist_create_with(&list, &o), SKIPLIST_OK);
    Batch in({1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(skiplist_insert_sorted(list, in.keys.data(), in.vals.data(), 8, nullptr),
              SKIPLIST_OK);
    EXPECT_EQ(counts.allocs, 10U);
    uint32_t erased = 0;
    ASSERT_EQ(skiplist_erase_range(list, in.keys[2], in.keys[6], nullptr, nullptr, &erased),
              SKIPLIST_OK);
    EXPECT_EQ(erased, 4U);
    EXPECT_EQ(counts.deallocs, 4U);
    ASSERT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
    EXPECT_EQ(counts.deallocs, counts.allocs);
}

}  // namespace
