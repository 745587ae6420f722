// SPDX-License-Identifier: MIT
//
// prefix_test.cpp - lists with a key prefix, on every kind of list: a prefixed
// search makes the calls of the same list without a prefix, less those whose
// prefixes differ and those it would repeat (at the bound and in the match
// test); the prefix function runs once per key; the operations on many keys
// agree with the list without a prefix and call the comparator only on ties;
// and what a prefix costs in bytes.
#include <gtest/gtest.h>

#include "list_fixtures.h"
#include "skiplist.h"
#include "skiplist_internal.h"
#include "test_support.h"

#include <cstdint>
#include <random>
#include <set>
#include <utility>
#include <vector>

namespace {

using fixtures::Cells;
using fixtures::key_of;
using fixtures::List;
using test_support::cmp_i64_logged;
using test_support::cmp_log;

constexpr uint32_t kKinds[] = {0, SKIPLIST_RANKED, SKIPLIST_CONCURRENT_READERS,
                               SKIPLIST_CONCURRENT_WRITERS};

struct PrefixCase {
    const char *name;
    skiplist_prefix_t fn;
};
const PrefixCase kPrefixes[] = {{"exact", test_support::prefix_i64},
                                {"coarse", test_support::prefix_i64_coarse},
                                {"constant", test_support::prefix_constant}};

// The prefix function the lists under test are given: the case's, counted.
skiplist_prefix_t g_prefix = nullptr;
uint64_t g_prefix_calls = 0;
uint64_t counted_prefix(const void *key)
{
    ++g_prefix_calls;
    return g_prefix(key);
}

using Calls = std::vector<std::pair<int64_t, int64_t>>;

// What a prefixed list calls for one search and its match test, given what
// the same list without a prefix called: the pairs whose prefixes are equal,
// each once.
Calls expected_calls(const Calls &plain, skiplist_prefix_t fn)
{
    Calls out;
    std::set<std::pair<int64_t, int64_t>> seen;
    for (const auto &c : plain) {
        if (fn(&c.first) == fn(&c.second) && seen.insert(c).second) {
            out.push_back(c);
        }
    }
    return out;
}

// A pair of lists of one kind and the same levels (their own draws, one
// seed), one with the case's prefix; both log their comparator calls.
struct Pair {
    List plain;
    List prefixed;
    Pair(uint32_t kind, skiplist_prefix_t fn)
        : plain(0.5, cmp_i64_logged, kind | SKIPLIST_OWN_LEVELS, 11),
          prefixed(0.5, cmp_i64_logged, kind | SKIPLIST_OWN_LEVELS, 11, counted_prefix)
    {
        g_prefix = fn;
    }
};

// Runs op on each list of the pair and returns the calls each made and the
// prefix calls of the prefixed one.
template <class Op>
void run_both(Pair &p, Op &&op, Calls *plain_calls, Calls *prefixed_calls, uint64_t *prefix_calls)
{
    cmp_log().clear();
    op(p.plain.get());
    *plain_calls = cmp_log().pairs;
    cmp_log().clear();
    g_prefix_calls = 0;
    op(p.prefixed.get());
    *prefixed_calls = cmp_log().pairs;
    *prefix_calls = g_prefix_calls;
}

int64_t key_at(const skiplist_iterator_t &it)
{
    const void *v = skiplist_iterator_value(&it);
    return v == nullptr ? INT64_MIN : key_of(v);
}

// Every one-search operation, on lists of every kind under each prefix: the
// same answers, the expected calls, and one prefix call each.
TEST(PrefixCalls, OneSearchMakesThePlainCallsOnTiesOnce)
{
    for (const uint32_t kind : kKinds) {
        for (const PrefixCase &pc : kPrefixes) {
            SCOPED_TRACE(testing::Message() << fixtures::kind_name(kind) << ", prefix " << pc.name);
            Pair p(kind, pc.fn);
            Cells cells;
            std::mt19937_64 rng(test_support::seed_or(5));
            for (int i = 0; i < 300; ++i) {
                int64_t *k = cells(static_cast<int64_t>(rng() % 801) - 400);
                EXPECT_EQ(skiplist_insert(p.plain, k, k), skiplist_insert(p.prefixed, k, k));
            }
            for (int i = 0; i < 400; ++i) {
                int64_t *k = cells(static_cast<int64_t>(rng() % 901) - 450);
                const int which = static_cast<int>(rng() % ((kind & SKIPLIST_RANKED) != 0 ? 6 : 5));
                std::vector<int64_t> results;
                auto op = [&](skiplist_t *list) {
                    skiplist_iterator_t it{};
                    void *v = nullptr;
                    uint32_t rank = 0;
                    switch (which) {
                    case 0:
                        results.push_back(skiplist_exist(list, k, &v));
                        break;
                    case 1:
                        results.push_back(skiplist_insert(list, k, k));
                        break;
                    case 2:
                        results.push_back(skiplist_erase(list, k, &v));
                        break;
                    case 3:
                        results.push_back(skiplist_lower_bound(list, k, &it));
                        results.push_back(key_at(it));
                        break;
                    case 4:
                        results.push_back(skiplist_upper_bound(list, k, &it));
                        results.push_back(key_at(it));
                        break;
                    default:
                        results.push_back(skiplist_rank(list, k, &rank));
                        results.push_back(rank);
                        break;
                    }
                };
                Calls plain_calls, prefixed_calls;
                uint64_t prefix_calls = 0;
                run_both(p, op, &plain_calls, &prefixed_calls, &prefix_calls);
                ASSERT_EQ(results.size() % 2, 0U);
                const size_t half = results.size() / 2;
                ASSERT_EQ(std::vector<int64_t>(results.begin(), results.begin() + half),
                          std::vector<int64_t>(results.begin() + half, results.end()))
                    << "operation " << which << " on key " << *k;
                ASSERT_EQ(prefixed_calls, expected_calls(plain_calls, pc.fn))
                    << "operation " << which << " on key " << *k;
                ASSERT_EQ(prefix_calls, 1U) << "operation " << which;
            }
            EXPECT_EQ(fixtures::forward_values(p.plain), fixtures::forward_values(p.prefixed));
            EXPECT_TRUE(list_sound(p.prefixed, nullptr, pc.fn));
        }
    }
}

// With a prefix that tells every two keys apart, what the calls come to: one
// for a key present, none for one absent, none for a sorted build past the
// end, one per key for a batch of present keys.
TEST(PrefixCalls, ExactPrefixCallsOnlyOnHits)
{
    for (const uint32_t kind : kKinds) {
        SCOPED_TRACE(fixtures::kind_name(kind));
        g_prefix = test_support::prefix_i64;
        List list(0.5, cmp_i64_logged, kind | SKIPLIST_OWN_LEVELS, 3, counted_prefix);
        Cells cells;
        for (int64_t i = 0; i < 1000; ++i) {
            int64_t *k = cells(2 * i);
            ASSERT_EQ(skiplist_insert(list, k, k), SKIPLIST_OK);
        }
        struct Case {
            const char *what;
            int64_t key;  // present keys are even
            int32_t status;
            uint64_t calls;
            int32_t (*op)(skiplist_t *, int64_t *);
        };
        const Case cases[] = {
            {"exist, present", 500, SKIPLIST_OK, 1,
             [](skiplist_t *l, int64_t *k) { return skiplist_exist(l, k, nullptr); }},
            {"insert, present", 500, SKIPLIST_ERR_EXIST, 1,
             [](skiplist_t *l, int64_t *k) { return skiplist_insert(l, k, k); }},
            {"lower bound, present", 500, SKIPLIST_OK, 1,
             [](skiplist_t *l, int64_t *k) {
                 skiplist_iterator_t it{};
                 return skiplist_lower_bound(l, k, &it);
             }},
            {"erase, present", 600, SKIPLIST_OK, 1,
             [](skiplist_t *l, int64_t *k) { return skiplist_erase(l, k, nullptr); }},
            {"exist, absent", 501, SKIPLIST_ERR_NOT_EXIST, 0,
             [](skiplist_t *l, int64_t *k) { return skiplist_exist(l, k, nullptr); }},
            {"insert, absent", 501, SKIPLIST_OK, 0,
             [](skiplist_t *l, int64_t *k) { return skiplist_insert(l, k, k); }},
        };
        for (const Case &c : cases) {
            int64_t *k = cells(c.key);
            cmp_log().clear();
            g_prefix_calls = 0;
            EXPECT_EQ(c.op(list, k), c.status) << c.what;
            EXPECT_EQ(cmp_log().calls, c.calls) << c.what;
            EXPECT_EQ(g_prefix_calls, 1U) << c.what;
        }

        std::vector<const void *> keys;
        std::vector<void *> vals;
        for (int64_t i = 0; i < 100; ++i) {
            int64_t *k = cells(5000 + i);
            keys.push_back(k);
            vals.push_back(k);
        }
        cmp_log().clear();
        g_prefix_calls = 0;
        size_t inserted = 0;
        EXPECT_EQ(skiplist_insert_sorted(list, keys.data(), vals.data(), keys.size(), &inserted),
                  SKIPLIST_OK);
        EXPECT_EQ(inserted, keys.size());
        EXPECT_EQ(cmp_log().calls, 0U) << "a sorted build past the end";
        EXPECT_EQ(g_prefix_calls, keys.size());

        std::vector<int32_t> statuses(keys.size());
        cmp_log().clear();
        g_prefix_calls = 0;
        EXPECT_EQ(skiplist_exist_batch(list, keys.data(), keys.size(), nullptr, statuses.data()),
                  SKIPLIST_OK);
        EXPECT_EQ(statuses, std::vector<int32_t>(keys.size(), SKIPLIST_OK));
        EXPECT_EQ(cmp_log().calls, keys.size()) << "one call per key present";
        EXPECT_EQ(g_prefix_calls, keys.size());
        EXPECT_TRUE(list_sound(list, nullptr, test_support::prefix_i64));
    }
}

// Updates, range erases, sorted builds and batches, against the same list
// without a prefix: the same answers and contents; every comparator call
// made on a tie of prefixes; the prefix function once per key given.
TEST(PrefixCalls, ManyKeyOperationsAgreeAndCallOnTies)
{
    for (const uint32_t kind : kKinds) {
        for (const PrefixCase &pc : kPrefixes) {
            SCOPED_TRACE(testing::Message() << fixtures::kind_name(kind) << ", prefix " << pc.name);
            Pair p(kind, pc.fn);
            Cells cells;
            std::mt19937_64 rng(test_support::seed_or(9));
            for (int round = 0; round < 120; ++round) {
                const int which = static_cast<int>(rng() % 5);
                int64_t *a = cells(static_cast<int64_t>(rng() % 601) - 300);
                int64_t *b = cells(*a + static_cast<int64_t>(rng() % 40));
                std::vector<const void *> keys;
                std::vector<void *> vals;
                for (int64_t v = *a; v < *a + static_cast<int64_t>(rng() % 30); v += 1 + static_cast<int64_t>(rng() % 3)) {
                    int64_t *k = cells(v);
                    keys.push_back(k);
                    vals.push_back(k);
                }
                std::vector<int64_t> results;
                uint64_t keys_given = 0;
                auto op = [&](skiplist_t *list) {
                    void *old = nullptr;
                    uint32_t erased = 0;
                    size_t inserted = 0;
                    std::vector<int32_t> st(keys.size());
                    std::vector<skiplist_iterator_t> its(keys.size());
                    switch (which) {
                    case 0:
                        results.push_back(skiplist_update(list, a, b, b, &old));
                        keys_given = results.back() == SKIPLIST_ERR_NOT_EXIST ? 1 : 2;
                        break;
                    case 1:
                        results.push_back(skiplist_erase_range(list, a, b, nullptr, nullptr, &erased));
                        results.push_back(erased);
                        keys_given = 2;
                        break;
                    case 2:
                        results.push_back(skiplist_insert_sorted(list, keys.data(), vals.data(),
                                                                 keys.size(), &inserted));
                        results.push_back(static_cast<int64_t>(inserted));
                        // A build stops at its first refused key, whose
                        // prefix it took.
                        keys_given = inserted < keys.size() ? inserted + 1 : inserted;
                        break;
                    case 3:
                        results.push_back(skiplist_exist_batch(list, keys.data(), keys.size(),
                                                               nullptr, st.data()));
                        results.insert(results.end(), st.begin(), st.end());
                        keys_given = keys.size();
                        break;
                    default:
                        results.push_back(skiplist_lower_bound_batch(list, keys.data(), keys.size(),
                                                                     its.data()));
                        for (const auto &it : its) {
                            results.push_back(key_at(it));
                        }
                        keys_given = keys.size();
                        break;
                    }
                };
                Calls plain_calls, prefixed_calls;
                uint64_t prefix_calls = 0;
                run_both(p, op, &plain_calls, &prefixed_calls, &prefix_calls);
                const size_t half = results.size() / 2;
                ASSERT_EQ(std::vector<int64_t>(results.begin(), results.begin() + half),
                          std::vector<int64_t>(results.begin() + half, results.end()))
                    << "operation " << which;
                for (const auto &c : prefixed_calls) {
                    ASSERT_EQ(pc.fn(&c.first), pc.fn(&c.second))
                        << "operation " << which << " called (" << c.first << ", " << c.second
                        << ") with prefixes that differ";
                }
                EXPECT_LE(prefixed_calls.size(), plain_calls.size()) << "operation " << which;
                ASSERT_EQ(prefix_calls, keys_given) << "operation " << which;
            }
            EXPECT_EQ(fixtures::forward_values(p.plain), fixtures::forward_values(p.prefixed));
            EXPECT_TRUE(list_sound(p.prefixed, nullptr, pc.fn));
        }
    }
}

// What a prefix costs: on plain and ranked lists 8 bytes for each link (the
// sentinel's 32 included), on lists with concurrent readers or writers 8
// bytes for each node; the same levels either way.
TEST(PrefixLayout, BytesPerLinkOrPerNode)
{
    for (const uint32_t kind : kKinds) {
        SCOPED_TRACE(fixtures::kind_name(kind));
        fixtures::CountingHooks plain_hooks, prefixed_hooks;
        skiplist_t *lists[2] = {nullptr, nullptr};
        for (int i = 0; i < 2; ++i) {
            skiplist_options_t o = SKIPLIST_OPTIONS_INIT;
            o.cmp = test_support::cmp_i64;
            o.flags = kind | SKIPLIST_OWN_LEVELS;
            o.seed = 17;
            o.alloc = fixtures::CountingHooks::alloc;
            o.dealloc = fixtures::CountingHooks::dealloc;
            o.ctx = i == 0 ? &plain_hooks : &prefixed_hooks;
            o.prefix = i == 0 ? nullptr : test_support::prefix_i64;
            ASSERT_EQ(skiplist_create_with(&lists[i], &o), SKIPLIST_OK);
        }
        Cells cells;
        const uint64_t before = prefixed_hooks.bytes - plain_hooks.bytes;
        const uint64_t per_node = (kind & (SKIPLIST_CONCURRENT_READERS | SKIPLIST_CONCURRENT_WRITERS)) != 0;
        EXPECT_EQ(before, per_node != 0 ? 8U : 8U * SKIPLIST_MAX_LEVEL) << "the sentinel";
        uint64_t links = 0;
        const int n = 500;
        for (int64_t i = 0; i < n; ++i) {
            int64_t *k = cells(i * 7 % 1009);
            ASSERT_EQ(skiplist_insert(lists[0], k, k), SKIPLIST_OK);
            ASSERT_EQ(skiplist_insert(lists[1], k, k), SKIPLIST_OK);
        }
        skiplist_iterator_t it{}, end{};
        ASSERT_EQ(skiplist_begin(lists[1], &it), SKIPLIST_OK);
        ASSERT_EQ(skiplist_end(lists[1], &end), SKIPLIST_OK);
        for (; skiplist_iterator_equal(&it, &end) == 0; skiplist_iterator_next(&it)) {
            links += static_cast<uint64_t>(skiplist_engine::node_level(lists[1], it.node));
        }
        EXPECT_EQ(prefixed_hooks.bytes - plain_hooks.bytes - before,
                  per_node != 0 ? 8U * n : 8U * links);
        for (skiplist_t *&l : lists) {
            ASSERT_EQ(skiplist_destroy(&l), SKIPLIST_OK);
        }
        EXPECT_TRUE(plain_hooks.live.empty());
        EXPECT_TRUE(prefixed_hooks.live.empty());
    }
}

}  // namespace
