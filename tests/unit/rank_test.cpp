// SPDX-License-Identifier: MIT
//
// Ranked lists: the positions skiplist_rank, skiplist_at and
// skiplist_iterator_rank give on a list built by hand (tall nodes whose level
// is stored apart included), the comparator calls of rank (exactly those of
// the lower-bound seek) and of the other two (none), the refusal of lists not
// made ranked, that every other operation makes on a ranked list the calls,
// draws, statuses and shapes it makes on a plain one, the block sizes of both
// kinds of node, the count limit a ranked list keeps, and range erases by
// position over runs of every kind.  The long runs
// against the model are in robust/model_test.
#include "alloc_hook.h"
#include "list_fixtures.h"
#include "rand_script.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

using fixtures::Cells;
using fixtures::List;
using fixtures::size_of;
using test_support::cmp_i64;
using test_support::cmp_i64_logged;
using test_support::cmp_log;

namespace {

uint32_t rank_of(const skiplist_t *list, int64_t key)
{
    uint32_t rank = UINT32_MAX;
    EXPECT_EQ(skiplist_rank(list, &key, &rank), SKIPLIST_OK);
    return rank;
}

uint32_t position_of(const skiplist_t *list, const skiplist_iterator_t &it)
{
    uint32_t rank = UINT32_MAX;
    EXPECT_EQ(skiplist_iterator_rank(list, &it, &rank), SKIPLIST_OK);
    return rank;
}

int64_t key_at(const skiplist_t *list, uint32_t index)
{
    skiplist_iterator_t it{};
    EXPECT_EQ(skiplist_at(list, index, &it), SKIPLIST_OK);
    return fixtures::key_of(skiplist_iterator_value(&it));
}

// Every position of the list read back three ways.
void expect_positions(const skiplist_t *list, const std::vector<int64_t> &keys)
{
    ASSERT_EQ(size_of(list), keys.size());
    skiplist_iterator_t it{}, end{};
    ASSERT_EQ(skiplist_begin(list, &it), SKIPLIST_OK);
    ASSERT_EQ(skiplist_end(list, &end), SKIPLIST_OK);
    for (uint32_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "position " << i);
        EXPECT_EQ(key_at(list, i), keys[i]);
        EXPECT_EQ(position_of(list, it), i);
        EXPECT_EQ(rank_of(list, keys[i]), i);
        // A key just before an element has the element's rank; just after,
        // one more.
        EXPECT_EQ(rank_of(list, keys[i] - 1), i);
        EXPECT_EQ(rank_of(list, keys[i] + 1), i + 1);
        skiplist_iterator_next(&it);
    }
    EXPECT_EQ(position_of(list, end), keys.size());
}

// Levels from 1 (no prefix) up to 32, the sentinel's own, through levels
// whose prefix is and is not padded.
const fixtures::Shape &tall_shape()
{
    static const fixtures::Shape shape = {
        {40, 8}, {10, 1}, {70, 32}, {20, 7}, {30, 2}, {60, 1}, {50, 12}, {80, 3}, {90, 1},
    };
    return shape;
}

TEST(Rank, PositionsOfAListBuiltByHand)
{
    for (const fixtures::Shape *shape : {&fixtures::five_over_three(), &tall_shape()}) {
        Cells cells;
        List list(0.5, cmp_i64, SKIPLIST_RANKED);
        ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, *shape));
        std::set<int64_t> sorted;
        for (const auto &kl : *shape) {
            sorted.insert(kl.first);
        }
        const std::vector<int64_t> keys(sorted.begin(), sorted.end());
        ASSERT_NO_FATAL_FAILURE(expect_positions(list, keys));

        // The position past the last is refused and the iterator left alone.
        skiplist_iterator_t it{};
        ASSERT_EQ(skiplist_at(list, 0, &it), SKIPLIST_OK);
        const skiplist_iterator_t first = it;
        EXPECT_EQ(skiplist_at(list, static_cast<uint32_t>(keys.size()), &it),
                  SKIPLIST_ERR_NOT_EXIST);
        EXPECT_EQ(skiplist_at(list, UINT32_MAX, &it), SKIPLIST_ERR_NOT_EXIST);
        EXPECT_EQ(it.node, first.node);

        // Erase the tallest first, then every other, reading positions after
        // each so that spans given up and taken over are exercised.
        std::vector<int64_t> left = keys;
        for (const int64_t key : {int64_t{70}, int64_t{50}, int64_t{40}, int64_t{10}}) {
            if (sorted.count(key) == 0) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << "after erasing " << key);
            ASSERT_EQ(skiplist_erase(list, &key, nullptr), SKIPLIST_OK);
            left.erase(std::find(left.begin(), left.end(), key));
            ASSERT_TRUE(list_sound(list));
            ASSERT_NO_FATAL_FAILURE(expect_positions(list, left));
        }
    }
}

TEST(Rank, AnEmptyList)
{
    List list(0.5, cmp_i64_logged, SKIPLIST_RANKED);
    cmp_log().clear();
    EXPECT_EQ(rank_of(list, 5), 0U);
    skiplist_iterator_t end{}, it{};
    ASSERT_EQ(skiplist_end(list, &end), SKIPLIST_OK);
    EXPECT_EQ(position_of(list, end), 0U);
    EXPECT_EQ(skiplist_at(list, 0, &it), SKIPLIST_ERR_NOT_EXIST);
    EXPECT_EQ(cmp_log().calls, 0U);
}

// A position of another ranked list: every element of it and its end, on a
// list whose own climb meets a node of the top level.  Asking this list for
// its rank, erasing at it or erasing a range from it is refused with 5 and
// changes nothing; a climb that looked only for this list's sentinel would
// never end.
TEST(Rank, PositionsOfAnotherListAreRefused)
{
    Cells cells;
    List list(0.5, cmp_i64, SKIPLIST_RANKED);
    List other(0.5, cmp_i64, SKIPLIST_RANKED);
    ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
    ASSERT_NO_FATAL_FAILURE(fixtures::build_known(other, cells, tall_shape()));
    const std::vector<int64_t> keys = {10, 20, 30, 40, 50};
    ASSERT_NO_FATAL_FAILURE(expect_positions(list, keys));

    skiplist_iterator_t pos{}, end{};
    ASSERT_EQ(skiplist_begin(other, &pos), SKIPLIST_OK);
    ASSERT_EQ(skiplist_end(other, &end), SKIPLIST_OK);
    for (bool at_end = false; !at_end; skiplist_iterator_next(&pos)) {
        at_end = pos.node == end.node;
        SCOPED_TRACE(at_end ? testing::Message() << "the other list's end"
                            : testing::Message() << "the other list's element "
                                                 << fixtures::key_of(skiplist_iterator_value(&pos)));
        uint32_t rank = 77;
        EXPECT_EQ(skiplist_iterator_rank(list, &pos, &rank), SKIPLIST_ERR_NOT_EXIST);
        EXPECT_EQ(rank, 77U) << "rank is not written";
        const int64_t key = 30;
        skiplist_iterator_t it = pos;
        EXPECT_EQ(skiplist_erase_at(list, &key, &it, nullptr), SKIPLIST_ERR_NOT_EXIST);
        skiplist_iterator_t last{};
        ASSERT_EQ(skiplist_end(list, &last), SKIPLIST_OK);
        EXPECT_EQ(skiplist_erase_range_at(list, &key, &pos, &last, nullptr, nullptr, nullptr),
                  SKIPLIST_ERR_NOT_EXIST);
        ASSERT_TRUE(list_sound(list));
        ASSERT_NO_FATAL_FAILURE(expect_positions(list, keys));
    }
}

// The same between a ranked list with a key prefix (its links are pairs) and
// one without, both ways: a position of the other layout is refused before
// any of its links is read.
TEST(Rank, PositionsOfAListOfTheOtherLayoutAreRefused)
{
    Cells cells;
    List plain(0.5, cmp_i64, SKIPLIST_RANKED | SKIPLIST_OWN_LEVELS, 3);
    List prefixed(0.5, cmp_i64, SKIPLIST_RANKED | SKIPLIST_OWN_LEVELS, 4,
                  test_support::prefix_i64);
    std::vector<int64_t> keys;
    for (int64_t i = 1; i <= 40; ++i) {
        int64_t *v = cells(i * 10);
        keys.push_back(*v);
        ASSERT_EQ(skiplist_insert(plain, v, v), SKIPLIST_OK);
        ASSERT_EQ(skiplist_insert(prefixed, v, v), SKIPLIST_OK);
    }
    for (const auto &[mine, other] : {std::pair<skiplist_t *, skiplist_t *>{plain, prefixed},
                                      std::pair<skiplist_t *, skiplist_t *>{prefixed, plain}}) {
        SCOPED_TRACE(mine == plain.get() ? "asked of the list without a prefix"
                                         : "asked of the prefixed list");
        skiplist_iterator_t pos{}, end{};
        ASSERT_EQ(skiplist_begin(other, &pos), SKIPLIST_OK);
        ASSERT_EQ(skiplist_end(other, &end), SKIPLIST_OK);
        for (bool at_end = false; !at_end; skiplist_iterator_next(&pos)) {
            at_end = pos.node == end.node;
            uint32_t rank = 77;
            EXPECT_EQ(skiplist_iterator_rank(mine, &pos, &rank), SKIPLIST_ERR_NOT_EXIST);
            EXPECT_EQ(rank, 77U);
            if (!at_end) {
                const int64_t key = fixtures::key_of(skiplist_iterator_value(&pos));
                skiplist_iterator_t it = pos, last{};
                EXPECT_EQ(skiplist_erase_at(mine, &key, &it, nullptr), SKIPLIST_ERR_NOT_EXIST);
                ASSERT_EQ(skiplist_end(mine, &last), SKIPLIST_OK);
                EXPECT_EQ(skiplist_erase_range_at(mine, &key, &pos, &last, nullptr, nullptr,
                                                  nullptr),
                          SKIPLIST_ERR_NOT_EXIST);
            }
        }
        ASSERT_TRUE(list_sound(mine));
        ASSERT_NO_FATAL_FAILURE(expect_positions(mine, keys));
    }
}

// Pinned: rank makes exactly the comparator calls of the lower-bound seek
// with the same key, in the same order; at and iterator_rank make none.
TEST(Rank, CallsAreThoseOfTheLowerBoundSeek)
{
    for (const double factor : {0.5, 0.25}) {
        SCOPED_TRACE(testing::Message() << "factor " << factor);
        Cells cells;
        List list(factor, cmp_i64_logged, SKIPLIST_RANKED);
        std::srand(5);
        for (int64_t i = 0; i < 300; ++i) {
            int64_t *v = cells((i * 7919) % 1000 * 2);
            ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
        }
        for (int64_t key = -3; key < 2003; key += 7) {
            SCOPED_TRACE(testing::Message() << "key " << key);
            skiplist_iterator_t it{};
            cmp_log().clear();
            ASSERT_EQ(skiplist_lower_bound(list, &key, &it), SKIPLIST_OK);
            const test_support::CmpLog seek = cmp_log();
            cmp_log().clear();
            uint32_t rank = 0;
            ASSERT_EQ(skiplist_rank(list, &key, &rank), SKIPLIST_OK);
            EXPECT_EQ(cmp_log().pairs, seek.pairs);

            cmp_log().clear();
            EXPECT_EQ(position_of(list, it), rank);
            if (rank < size_of(list)) {
                skiplist_iterator_t at{};
                ASSERT_EQ(skiplist_at(list, rank, &at), SKIPLIST_OK);
                EXPECT_EQ(at.node, it.node);
            }
            EXPECT_EQ(cmp_log().calls, 0U);
        }
    }
}

// A list not made ranked keeps no counts: all three refuse it with 2 and
// write nothing, whether it came from skiplist_create or from
// skiplist_create_with without the flag.
TEST(Rank, ListsNotMadeRankedAreRefused)
{
    skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
    options.cmp = cmp_i64_logged;
    skiplist_t *with = nullptr;
    ASSERT_EQ(skiplist_create_with(&with, &options), SKIPLIST_OK);
    List plain(0.5, cmp_i64_logged);
    Cells cells;
    for (skiplist_t *list : {plain.get(), with}) {
        int64_t *v = cells(10);
        ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
        cmp_log().clear();
        skiplist_iterator_t canary{reinterpret_cast<skiplist_node_t *>(cells(0))};
        skiplist_iterator_t it{};
        ASSERT_EQ(skiplist_begin(list, &it), SKIPLIST_OK);
        uint32_t rank = 77;
        EXPECT_EQ(skiplist_rank(list, v, &rank), SKIPLIST_ERR_PARAM);
        EXPECT_EQ(skiplist_iterator_rank(list, &it, &rank), SKIPLIST_ERR_PARAM);
        EXPECT_EQ(rank, 77U);
        const skiplist_iterator_t before = canary;
        EXPECT_EQ(skiplist_at(list, 0, &canary), SKIPLIST_ERR_PARAM);
        EXPECT_EQ(canary.node, before.node);
        EXPECT_EQ(cmp_log().calls, 0U);
    }
    ASSERT_EQ(skiplist_destroy(&with), SKIPLIST_OK);
}

// One mixed script on a plain and on a ranked list, with the same rand()
// seed (inserts, erases, updates, erases by position, range erases, sorted
// builds): every status, out-parameter and count, comparator call, level
// draw and the shape that results are the same, and the ranked one stays
// sound.
TEST(Rank, OtherOperationsBehaveAsOnAPlainList)
{
    struct Trace {
        std::vector<int32_t> statuses;
        std::vector<int64_t> outs;
        std::vector<std::pair<int64_t, int64_t>> calls;
        std::vector<int32_t> levels;
        std::vector<int64_t> keys;
        int next_draw = 0;  // the same when both made the same number of draws
    };
    auto run = [](uint32_t flags) {
        Trace t;
        Cells cells;
        List list(0.25, cmp_i64_logged, flags);
        std::srand(11);
        cmp_log().clear();
        for (int64_t i = 0; i < 600; ++i) {
            const int64_t a = (i * 7919) % 211;
            const int64_t b = (i * 104729) % 211;
            void *out = nullptr;
            int32_t status = 0;
            skiplist_iterator_t it{};
            switch (i % 7) {
            case 0:
            case 1:
                status = skiplist_insert(list, cells(a), cells(a));
                break;
            case 5: {
                // A short range, its bounds in either order.
                const int64_t lo = std::min(a, b);
                const int64_t hi = std::min(lo + 9, std::max(a, b));
                uint32_t erased = 0;
                status = skiplist_erase_range(list, &lo, &hi, nullptr, nullptr, &erased);
                out = cells(static_cast<int64_t>(erased));
                break;
            }
            case 6: {
                // Four ascending keys from a, some present.
                std::vector<const void *> ks;
                std::vector<void *> vs;
                for (int64_t k = a; k < a + 8; k += 2) {
                    ks.push_back(cells(k));
                    vs.push_back(cells(k));
                }
                size_t inserted = 0;
                status = skiplist_insert_sorted(list, ks.data(), vs.data(), ks.size(), &inserted);
                out = cells(static_cast<int64_t>(inserted));
                break;
            }
            case 2:
                status = skiplist_erase(list, &a, &out);
                break;
            case 3:
                status = skiplist_update(list, &a, &b, cells(b), &out);
                break;
            case 4:
                status = skiplist_lower_bound(list, &a, &it);
                if (status == SKIPLIST_OK && skiplist_iterator_value(&it) != nullptr) {
                    status = skiplist_erase_at(list, skiplist_iterator_value(&it), &it, &out);
                }
                break;
            }
            t.statuses.push_back(status);
            t.outs.push_back(out != nullptr ? fixtures::key_of(out) : -1);
            if (flags != 0 && i % 50 == 0) {
                EXPECT_TRUE(list_sound(list, cmp_i64)) << "operation " << i;
            }
        }
        t.next_draw = std::rand();
        t.calls = cmp_log().pairs;
        const fixtures::Snapshot s = fixtures::snapshot(list);
        t.levels = s.node_levels;
        t.keys = fixtures::forward_keys(list);
        EXPECT_TRUE(list_sound(list, cmp_i64));
        return t;
    };
    const Trace plain = run(0);
    const Trace ranked = run(SKIPLIST_RANKED);
    EXPECT_EQ(ranked.statuses, plain.statuses);
    EXPECT_EQ(ranked.outs, plain.outs);
    EXPECT_EQ(ranked.calls, plain.calls);
    EXPECT_EQ(ranked.levels, plain.levels);
    EXPECT_EQ(ranked.keys, plain.keys);
    EXPECT_EQ(ranked.next_draw, plain.next_draw);
}

// skiplist_erase_at takes the node by identity; when the key it is given
// leads the search elsewhere, the frame comes from the walk by identity, and
// the spans must come out as exact as by the search's own frame.
TEST(Rank, EraseAtByIdentityKeepsSpans)
{
    Cells cells;
    List list(0.25, cmp_i64, SKIPLIST_RANKED);
    std::srand(17);
    std::vector<int64_t> keys;
    for (int64_t k = 0; k < 200; ++k) {
        keys.push_back(k * 3);
        int64_t *v = cells(k * 3);
        ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
    }
    std::mt19937 pick(3);
    while (keys.size() > 1) {
        const auto at = static_cast<uint32_t>(pick() % keys.size());
        skiplist_iterator_t it{};
        ASSERT_EQ(skiplist_at(list, at, &it), SKIPLIST_OK);
        // The key of another element: the search does not end at *it.
        const int64_t wrong = keys[(at + 1) % keys.size()];
        ASSERT_EQ(skiplist_erase_at(list, &wrong, &it, nullptr), SKIPLIST_OK);
        keys.erase(keys.begin() + at);
        ASSERT_TRUE(list_sound(list));
        EXPECT_EQ(position_of(list, it), at) << "the iterator moves to the next position";
        if (keys.size() % 16 == 0) {
            ASSERT_NO_FATAL_FAILURE(expect_positions(list, keys));
        }
    }
}

// The block each node is given: a plain node of level L asks for L + 2
// pointer slots, as always; a ranked one of level 2 or more for as much again
// plus its level and spans in front (4 bytes each), rounded up to 8, and a
// level-1 one for no more.
TEST(Rank, BlockSizes)
{
    struct Case {
        int32_t level;
        size_t plain;
        size_t ranked;
    };
    const size_t p = sizeof(void *);
    const Case cases[] = {
        {1, 3 * p, 3 * p},        {2, 4 * p, 4 * p + 8},   {3, 5 * p, 5 * p + 16},
        {4, 6 * p, 6 * p + 16},   {5, 7 * p, 7 * p + 24},  {7, 9 * p, 9 * p + 32},
        {8, 10 * p, 10 * p + 32}, {9, 11 * p, 11 * p + 40}, {32, 34 * p, 34 * p + 128},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level);
        for (const uint32_t flags : {0U, unsigned{SKIPLIST_RANKED}}) {
            Cells cells;
            List list(0.5, cmp_i64, flags);
            int64_t *v = cells(1);
            rand_script::Scope script;
            rand_script::play(rand_script::for_level(c.level));
            alloc_hook::Scope scope;
            ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
            EXPECT_EQ(alloc_hook::calls(), 1U);
            EXPECT_EQ(alloc_hook::last_size(), flags != 0 ? c.ranked : c.plain);
            EXPECT_TRUE(list_sound(list));
        }
    }
}

// The sentinel's spans count size + 1 in 32 bits, so a ranked list holds one
// element less than a plain one: at UINT32_MAX - 1 it refuses the next with 3
// before it compares, draws or allocates anything.
TEST(Rank, RefusesPastTheLargestCount)
{
    List list(0.5, cmp_i64_logged, SKIPLIST_RANKED);
    Cells cells;
    ASSERT_EQ(skiplist_insert(list, cells(10), cells(10)), SKIPLIST_OK);
    fixtures::set_size(list, UINT32_MAX - 1);

    alloc_hook::Scope scope;
    rand_script::Scope script;
    rand_script::play({});
    cmp_log().clear();
    EXPECT_EQ(skiplist_insert(list, cells(30), cells(30)), SKIPLIST_ERR_NOMEM);
    EXPECT_EQ(alloc_hook::calls(), 0U);
    EXPECT_EQ(cmp_log().calls, 0U);
    EXPECT_EQ(rand_script::draws(), 0U);

    fixtures::set_size(list, 1);
    EXPECT_TRUE(list_sound(list, cmp_i64));
    EXPECT_EQ(fixtures::forward_keys(list), (std::vector<int64_t>{10}));
}

// A range erase by positions takes out a run of consecutive elements in one
// pass: every run, at the ends, in the middle, of one element and of all of
// them, leaves the spans exact, the other elements in order and no block
// behind; on a plain list too.
TEST(Rank, ErasingARunKeepsSpans)
{
    constexpr uint32_t kSize = 300;
    std::vector<std::pair<uint32_t, uint32_t>> runs = {
        {0, 1}, {0, kSize}, {kSize - 1, 1}, {1, kSize - 2}, {10, 50}, {100, 1}, {0, 64}};
    std::mt19937 pick(9);
    for (int n = 0; n < 24; ++n) {
        const uint32_t from = pick() % kSize;
        runs.emplace_back(from, 1 + pick() % (kSize - from));
    }
    for (const uint32_t flags : {0U, unsigned{SKIPLIST_RANKED}}) {
        for (const double factor : {0.5, 0.25}) {
            for (const auto &run : runs) {
                SCOPED_TRACE(testing::Message() << (flags != 0 ? "ranked" : "plain") << ", factor "
                                                << factor << ", run of " << run.second
                                                << " from " << run.first);
                const uint64_t live_before = alloc_hook::live();
                Cells cells;
                List list(factor, cmp_i64, flags);
                std::srand(21);
                std::vector<int64_t> keys;
                for (uint32_t i = 0; i < kSize; ++i) {
                    keys.push_back(static_cast<int64_t>(i) * 2);
                    int64_t *v = cells(keys.back());
                    ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
                }
                skiplist_iterator_t first{};
                skiplist_iterator_t last{};
                ASSERT_EQ(skiplist_lower_bound(list, &keys[run.first], &first), SKIPLIST_OK);
                if (run.first + run.second < kSize) {
                    ASSERT_EQ(skiplist_lower_bound(list, &keys[run.first + run.second], &last),
                              SKIPLIST_OK);
                } else {
                    ASSERT_EQ(skiplist_end(list, &last), SKIPLIST_OK);
                }
                uint32_t erased = 0;
                ASSERT_EQ(skiplist_erase_range_at(list, &keys[run.first], &first, &last, nullptr,
                                                  nullptr, &erased),
                          SKIPLIST_OK);
                EXPECT_EQ(erased, run.second);
                keys.erase(keys.begin() + run.first, keys.begin() + run.first + run.second);
                ASSERT_TRUE(list_sound(list));
                EXPECT_EQ(fixtures::forward_keys(list), keys);
                if (flags != 0) {
                    ASSERT_NO_FATAL_FAILURE(expect_positions(list, keys));
                }
                list.reset();
                EXPECT_EQ(alloc_hook::live(), live_before);
            }
        }
    }
}

}  // namespace
