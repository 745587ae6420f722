// SPDX-License-Identifier: MIT
//
// A comparator that throws, as a C++ caller's may.  For every kind of element
// operation and outcome, a dry run counts the comparator calls the operation
// makes; then, for each call index in turn, the same list is rebuilt, the
// comparator is armed to throw at that call, and the exception must reach the
// caller with the list exactly as it was (same nodes, order, values, levels
// and size, every invariant) and no block gained or lost.  The same operation
// then succeeds on the list, unarmed, as if nothing had happened.  A sorted
// build that meets a throw keeps exactly the elements it inserted before the
// throwing call, each whole, and says how many.  The batch lookups and seeks
// are among the operations, one by one and with several searches in flight.
// Every case runs on a plain list, on a ranked one (where the checker also
// verifies the spans), and the ranked one adds the rank of a key, which throws
// through its search like any other, and on a list with many writers, whose
// calls hold a writer's slot that the throw must give back, and whose range
// erases by keys compare each element with the end key before they remove
// it, so that a throw there leaves the elements before it removed (and each
// node given back by the next reclaim), the rest of the list as it was.  Its
// levels come from the list's own generator, which starts alike in every
// list, so each rebuild there has one shape too.  After each throw the
// operation, run again, leaves the list as on an untouched one.  The same
// cases run on lists of every kind (concurrent readers too) made with a key
// prefix: a coarse one, whose ties leave some steps to the comparator, and a
// constant one, which leaves it every step; the checker then verifies every
// prefix kept as well.
#include "alloc_hook.h"
#include "armed_cmp.h"
#include "list_fixtures.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// The fixed list every case starts from: keys 0, 10, ..., 390 inserted in a
// scrambled order with a fixed rand() seed (a list with many writers: from
// its own generator's first draws), so every rebuild has the same shape
// (several levels, so searches descend through many of them).
class Fixture {
public:
    explicit Fixture(skiplist_cmp_t cmp = armed_cmp::cmp_i64, uint32_t flags = 0,
                     skiplist_prefix_t prefix = nullptr)
        : list_(0.5, cmp, flags, 0, prefix)
    {
        std::srand(99);
        for (int64_t i = 0; i < 40; ++i) {
            const int64_t key = ((i * 17) % 40) * 10;
            if (skiplist_insert(list_.get(), cell(key), cell(key)) != SKIPLIST_OK) {
                ADD_FAILURE() << "fixture insert " << key;
            }
        }
    }
    int64_t *cell(int64_t v) { return cells_(v); }
    skiplist_t *get() const { return list_.get(); }
    void destroy() { list_.reset(); }

private:
    fixtures::Cells cells_;
    fixtures::List list_;
};

// Erases the elements at indexes [first, first + count) by position, found by
// stepping (no comparator call), with the first element's key or another.
int32_t erase_positions(Fixture &f, int steps, int count, bool other_key)
{
    skiplist_iterator_t first{}, last{};
    skiplist_begin(f.get(), &first);
    for (int n = 0; n < steps; ++n) {
        skiplist_iterator_next(&first);
    }
    skiplist_iterator_assign(&last, &first);
    for (int n = 0; n < count; ++n) {
        skiplist_iterator_next(&last);
    }
    const void *key = other_key ? f.cell(5) : skiplist_iterator_value(&first);
    return skiplist_erase_range_at(f.get(), key, &first, &last, nullptr, nullptr, nullptr);
}

// A batch of keys (hits, misses, beyond both ends) through an entry point,
// which on this short list runs them one by one, or through the worker with
// several searches in flight, whose calls for different keys interleave.
std::vector<const void *> batch_keys(Fixture &f)
{
    std::vector<const void *> keys;
    for (int64_t k : {270, 275, -5, 390, 999, 10, 131, 200}) {
        keys.push_back(f.cell(k));
    }
    return keys;
}

int32_t lookup_batch(Fixture &f, size_t in_flight)
{
    const std::vector<const void *> keys = batch_keys(f);
    std::vector<void *> vals(keys.size());
    std::vector<int32_t> statuses(keys.size());
    if (in_flight == 0) {
        return skiplist_exist_batch(f.get(), keys.data(), keys.size(), vals.data(),
                                    statuses.data());
    }
    skiplist_engine::exist_batch(f.get(), keys.data(), keys.size(), vals.data(), statuses.data(),
                                 in_flight);
    return SKIPLIST_OK;
}

int32_t seek_batch(Fixture &f, size_t in_flight, bool upper)
{
    const std::vector<const void *> keys = batch_keys(f);
    std::vector<skiplist_iterator_t> its(keys.size());
    if (in_flight == 0) {
        return (upper ? skiplist_upper_bound_batch
                      : skiplist_lower_bound_batch)(f.get(), keys.data(), keys.size(), its.data());
    }
    (upper ? skiplist_engine::upper_bound_batch : skiplist_engine::lower_bound_batch)(
        f.get(), keys.data(), keys.size(), its.data(), in_flight);
    return SKIPLIST_OK;
}

struct Case {
    const char *name;
    int32_t status;  // what the operation returns when nothing throws
    std::function<int32_t(Fixture &)> op;
    // A range erase by keys to a key, which on a list of many writers
    // compares each element with it before removing it: a throw there
    // leaves the elements before it removed, and the list whole.
    bool keeps_prefix = false;
};

// The keys and levels of a list's elements, in order.
fixtures::Shape shape_of(const skiplist_t *list)
{
    const fixtures::Snapshot s = fixtures::snapshot(list);
    fixtures::Shape shape;
    for (size_t i = 0; i < s.values.size(); ++i) {
        shape.emplace_back(fixtures::key_of(s.values[i]), s.node_levels[i]);
    }
    return shape;
}

// after is before with one run of elements taken out (none, or from the
// range's start on), the list's level count aside: on a list of many
// writers it never goes down.
::testing::AssertionResult a_run_removed(const fixtures::Snapshot &before,
                                         const fixtures::Snapshot &after)
{
    if (after.nodes.size() > before.nodes.size()) {
        return ::testing::AssertionFailure() << "elements gained: " << after;
    }
    size_t i = 0;
    while (i < after.nodes.size() && after.nodes[i] == before.nodes[i]) {
        ++i;
    }
    fixtures::Snapshot expected =
        fixtures::without(before, i, i + before.nodes.size() - after.nodes.size());
    expected.levels = after.levels;
    if (after != expected) {
        return ::testing::AssertionFailure() << after << " is not " << before << " less a run";
    }
    return ::testing::AssertionSuccess();
}

// Runs op with the comparator armed to throw at call k (0: never).  Returns
// whether it threw; status receives the result otherwise.
bool run_armed(Fixture &f, const Case &c, uint64_t k, int32_t *status)
{
    armed_cmp::arm(k);
    bool threw = false;
    try {
        *status = c.op(f);
    } catch (const armed_cmp::Thrown &t) {
        threw = true;
        EXPECT_EQ(t.call, k);
    }
    armed_cmp::disarm();
    return threw;
}

// The kinds of list every case runs on: without a prefix, and with a coarse
// prefix, under which the keys ten apart never tie but a probe may tie with
// its neighbour, and with one prefix for every key, under which every step
// calls the comparator.
struct ListKind {
    uint32_t flags;
    skiplist_prefix_t prefix;
};

const ListKind kListKinds[] = {
    {0, nullptr},
    {SKIPLIST_RANKED, nullptr},
    {SKIPLIST_CONCURRENT_WRITERS, nullptr},
    {0, test_support::prefix_i64_coarse},
    {SKIPLIST_RANKED, test_support::prefix_i64_coarse},
    {SKIPLIST_CONCURRENT_READERS, test_support::prefix_i64_coarse},
    {SKIPLIST_CONCURRENT_WRITERS, test_support::prefix_i64_coarse},
    {0, test_support::prefix_constant},
    {SKIPLIST_RANKED, test_support::prefix_constant},
    {SKIPLIST_CONCURRENT_READERS, test_support::prefix_constant},
    {SKIPLIST_CONCURRENT_WRITERS, test_support::prefix_constant},
};

std::string kind_trace(const ListKind &kind)
{
    std::string trace = fixtures::kind_name(kind.flags);
    if (kind.prefix == test_support::prefix_i64_coarse) {
        trace += ", coarse prefix";
    } else if (kind.prefix != nullptr) {
        trace += ", constant prefix";
    }
    return trace;
}

// For each case, a throw at each of its comparator calls in turn, on a list
// of the given kind.  Returns the number of throw points checked; stops at
// the first failure.
uint64_t throw_at_every_call(const ListKind &kind, const std::vector<Case> &cases)
{
    const uint32_t flags = kind.flags;
    uint64_t points = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const bool prefix = c.keeps_prefix && (flags & SKIPLIST_CONCURRENT_WRITERS) != 0;
        uint64_t needed = 0;
        fixtures::Shape done;  // what the operation leaves, nothing thrown
        {
            Fixture dry(armed_cmp::cmp_i64, flags, kind.prefix);
            int32_t status = -1;
            EXPECT_FALSE(run_armed(dry, c, 0, &status));
            EXPECT_EQ(status, c.status);
            needed = armed_cmp::calls();
            // The coarse prefix decides every step of many cases: no call
            // to throw at.
            if (kind.prefix != test_support::prefix_i64_coarse) {
                EXPECT_GT(needed, 0U);
            }
            done = shape_of(dry.get());
            if (::testing::Test::HasFailure()) {
                return points;
            }
        }
        for (uint64_t k = 1; k <= needed; ++k) {
            SCOPED_TRACE(testing::Message() << "throwing at comparator call " << k << " of "
                                            << needed);
            const uint64_t live_before_build = alloc_hook::live();
            {
                Fixture f(armed_cmp::cmp_i64, flags, kind.prefix);
                const fixtures::Snapshot before = fixtures::snapshot(f.get());
                const uint64_t live = alloc_hook::live();
                int32_t status = -1;
                EXPECT_TRUE(run_armed(f, c, k, &status));
                EXPECT_TRUE(list_sound(f.get(), test_support::cmp_i64, kind.prefix));
                if (prefix) {
                    const fixtures::Snapshot after = fixtures::snapshot(f.get());
                    EXPECT_TRUE(a_run_removed(before, after));
                    size_t pending = SIZE_MAX;
                    EXPECT_EQ(skiplist_reclaim(f.get(), &pending), SKIPLIST_OK);
                    EXPECT_EQ(pending, 0U);
                    EXPECT_EQ(alloc_hook::live(), live - (before.size - after.size))
                        << "not a block given back for each element removed";
                } else {
                    EXPECT_EQ(fixtures::snapshot(f.get()), before);
                    EXPECT_EQ(alloc_hook::live(), live) << "a block was gained or lost";
                }

                // The list is still fully usable: the operation now does
                // exactly what it does on an untouched list (after a throw
                // that kept a prefix, it removes the rest).
                EXPECT_FALSE(run_armed(f, c, 0, &status));
                EXPECT_EQ(status, c.status);
                if (!prefix) {
                    EXPECT_EQ(armed_cmp::calls(), needed);
                }
                EXPECT_EQ(shape_of(f.get()), done);
                EXPECT_TRUE(list_sound(f.get(), test_support::cmp_i64, kind.prefix));
                if (fixtures::keeps_removed(flags)) {
                    // A writer's slot the throw left taken would hold every
                    // later removal back.
                    size_t pending = SIZE_MAX;
                    EXPECT_EQ(skiplist_reclaim(f.get(), &pending), SKIPLIST_OK);
                    EXPECT_EQ(pending, 0U) << "removed nodes kept with no reader";
                }
                ++points;
            }
            EXPECT_EQ(alloc_hook::live(), live_before_build);
            if (::testing::Test::HasFailure()) {
                return points;
            }
        }
    }
    return points;
}

TEST(ThrowingComparator, EveryCallOfEveryOperationLeavesTheListWhole)
{
    const std::vector<Case> cases = {
        {"insert in the middle", SKIPLIST_OK,
         [](Fixture &f) { return skiplist_insert(f.get(), f.cell(155), f.cell(155)); }},
        {"insert before the first", SKIPLIST_OK,
         [](Fixture &f) { return skiplist_insert(f.get(), f.cell(-1), f.cell(-1)); }},
        {"insert after the last", SKIPLIST_OK,
         [](Fixture &f) { return skiplist_insert(f.get(), f.cell(999), f.cell(999)); }},
        {"insert a duplicate", SKIPLIST_ERR_EXIST,
         [](Fixture &f) { return skiplist_insert(f.get(), f.cell(200), f.cell(200)); }},
        {"lookup hit", SKIPLIST_OK,
         [](Fixture &f) {
             void *out = nullptr;
             return skiplist_exist(f.get(), f.cell(270), &out);
         }},
        {"lookup miss", SKIPLIST_ERR_NOT_EXIST,
         [](Fixture &f) { return skiplist_exist(f.get(), f.cell(275), nullptr); }},
        {"erase hit", SKIPLIST_OK,
         [](Fixture &f) {
             void *out = nullptr;
             return skiplist_erase(f.get(), f.cell(130), &out);
         }},
        {"erase the last", SKIPLIST_OK,
         [](Fixture &f) { return skiplist_erase(f.get(), f.cell(390), nullptr); }},
        {"erase miss", SKIPLIST_ERR_NOT_EXIST,
         [](Fixture &f) { return skiplist_erase(f.get(), f.cell(131), nullptr); }},
        {"update in place", SKIPLIST_OK,
         [](Fixture &f) {
             void *old = nullptr;
             return skiplist_update(f.get(), f.cell(80), f.cell(80), f.cell(80), &old);
         }},
        {"update moving forward", SKIPLIST_OK,
         [](Fixture &f) {
             void *old = nullptr;
             return skiplist_update(f.get(), f.cell(40), f.cell(333), f.cell(333), &old);
         }},
        {"update moving backward", SKIPLIST_OK,
         [](Fixture &f) {
             return skiplist_update(f.get(), f.cell(350), f.cell(5), f.cell(5), nullptr);
         }},
        {"update moving next door", SKIPLIST_OK,
         [](Fixture &f) {
             return skiplist_update(f.get(), f.cell(100), f.cell(101), f.cell(101), nullptr);
         }},
        {"update onto a neighbour", SKIPLIST_ERR_EXIST,
         [](Fixture &f) {
             return skiplist_update(f.get(), f.cell(100), f.cell(110), f.cell(110), nullptr);
         }},
        {"update onto a far element", SKIPLIST_ERR_EXIST,
         [](Fixture &f) {
             return skiplist_update(f.get(), f.cell(100), f.cell(300), f.cell(300), nullptr);
         }},
        {"update of a missing key", SKIPLIST_ERR_NOT_EXIST,
         [](Fixture &f) {
             return skiplist_update(f.get(), f.cell(101), f.cell(102), f.cell(102), nullptr);
         }},
        {"erase a range", SKIPLIST_OK,
         [](Fixture &f) {
             return skiplist_erase_range(f.get(), f.cell(95), f.cell(255), nullptr, nullptr,
                                         nullptr);
         },
         true},
        {"erase a range from the first", SKIPLIST_OK,
         [](Fixture &f) {
             uint32_t erased = 0;
             return skiplist_erase_range(f.get(), nullptr, f.cell(200), nullptr, nullptr,
                                         &erased);
         },
         true},
        {"erase a range to the end", SKIPLIST_OK,
         [](Fixture &f) {
             return skiplist_erase_range(f.get(), f.cell(333), nullptr, nullptr, nullptr,
                                         nullptr);
         }},
        {"erase a reversed range", SKIPLIST_OK,
         [](Fixture &f) {
             return skiplist_erase_range(f.get(), f.cell(300), f.cell(100), nullptr, nullptr,
                                         nullptr);
         },
         true},
        {"erase a range by positions", SKIPLIST_OK,
         [](Fixture &f) { return erase_positions(f, 12, 20, false); }},
        {"erase a range by positions, the key leading elsewhere", SKIPLIST_OK,
         [](Fixture &f) { return erase_positions(f, 3, 30, true); }},
        {"lookup batch", SKIPLIST_OK, [](Fixture &f) { return lookup_batch(f, 0); }},
        {"lookup batch, 3 in flight", SKIPLIST_OK,
         [](Fixture &f) { return lookup_batch(f, 3); }},
        {"lower bound batch", SKIPLIST_OK, [](Fixture &f) { return seek_batch(f, 0, false); }},
        {"upper bound batch, 5 in flight", SKIPLIST_OK,
         [](Fixture &f) { return seek_batch(f, 5, true); }},
    };
    const std::vector<Case> ranked_only = {
        {"rank of a key held", SKIPLIST_OK,
         [](Fixture &f) {
             uint32_t rank = 0;
             return skiplist_rank(f.get(), f.cell(270), &rank);
         }},
        {"rank of a key past the last", SKIPLIST_OK,
         [](Fixture &f) {
             uint32_t rank = 0;
             return skiplist_rank(f.get(), f.cell(999), &rank);
         }},
    };

    uint64_t points = 0;
    for (const ListKind &kind : kListKinds) {
        SCOPED_TRACE(kind_trace(kind));
        std::vector<Case> of_kind = cases;
        if ((kind.flags & SKIPLIST_RANKED) != 0) {
            of_kind.insert(of_kind.end(), ranked_only.begin(), ranked_only.end());
        }
        points += throw_at_every_call(kind, of_kind);
        if (HasFailure()) {
            return;
        }
    }
    std::printf("[ throwing ] %" PRIu64 " throw points checked\n", points);
}

// The count a sorted build has reported when each comparator call is made.
const size_t *watched = nullptr;
std::vector<size_t> seen;

int32_t watching_cmp(const void *probe, const void *value)
{
    seen.push_back(watched != nullptr ? *watched : 0);
    return armed_cmp::cmp_i64(probe, value);
}

// Keys in gaps of every width, a neighbour, and past the last element.
TEST(ThrowingComparator, ASortedBuildKeepsWhatItInsertedBeforeTheThrow)
{
    const std::vector<int64_t> keys = {-7, 5, 15, 16, 17, 155, 156, 231, 389, 395, 400, 410};
    auto build = [&](Fixture &f, size_t from, size_t *inserted) {
        std::vector<const void *> ks;
        std::vector<void *> vs;
        for (size_t j = from; j < keys.size(); ++j) {
            ks.push_back(f.cell(keys[j]));
            vs.push_back(f.cell(keys[j]));
        }
        return skiplist_insert_sorted(f.get(), ks.data(), vs.data(), ks.size(), inserted);
    };
    for (const ListKind &kind : kListKinds) {
        SCOPED_TRACE(kind_trace(kind));
        const uint32_t flags = kind.flags;
        size_t inserted = 0;
        watched = &inserted;
        std::vector<size_t> count_at;  // the count reported when call k + 1 was made
        {
            Fixture dry(watching_cmp, flags, kind.prefix);
            seen.clear();
            armed_cmp::arm(0);
            ASSERT_EQ(build(dry, 0, &inserted), SKIPLIST_OK);
            count_at = seen;
        }
        ASSERT_EQ(count_at.size(), armed_cmp::calls());
        for (uint64_t k = 1; k <= count_at.size(); ++k) {
            SCOPED_TRACE(testing::Message() << "throwing at comparator call " << k);
            const uint64_t live_before_build = alloc_hook::live();
            {
                Fixture f(watching_cmp, flags, kind.prefix);
                std::vector<void *> expected = fixtures::forward_values(f.get());
                const uint64_t live = alloc_hook::live();
                inserted = 99;
                armed_cmp::arm(k);
                EXPECT_THROW(build(f, 0, &inserted), armed_cmp::Thrown);
                armed_cmp::disarm();
                ASSERT_EQ(inserted, count_at[k - 1]);
                EXPECT_EQ(alloc_hook::live() - live, inserted) << "blocks beyond the inserted nodes";
                EXPECT_TRUE(list_sound(f.get(), test_support::cmp_i64, kind.prefix));
                std::vector<int64_t> expected_keys;
                for (void *v : expected) {
                    expected_keys.push_back(fixtures::key_of(v));
                }
                expected_keys.insert(expected_keys.end(), keys.begin(),
                                     keys.begin() + static_cast<std::ptrdiff_t>(inserted));
                std::sort(expected_keys.begin(), expected_keys.end());
                EXPECT_EQ(fixtures::forward_keys(f.get()), expected_keys);

                // The rest goes in after them.
                size_t rest = 0;
                const size_t done = inserted;
                EXPECT_EQ(build(f, done, &rest), SKIPLIST_OK);
                EXPECT_EQ(rest, keys.size() - done);
                EXPECT_EQ(fixtures::size_of(f.get()), 40 + keys.size());
                EXPECT_TRUE(list_sound(f.get(), test_support::cmp_i64, kind.prefix));
            }
            EXPECT_EQ(alloc_hook::live(), live_before_build);
            if (HasFailure()) {
                break;
            }
        }
    }
    watched = nullptr;
}

}  // namespace
