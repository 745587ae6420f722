// SPDX-License-Identifier: MIT
//
// Model-based randomized test: long mixed sequences of insert, exist, erase,
// update (in place and moving), lower and upper bound seeks, iterator walks,
// range erases and sorted builds
// run on a list, whose answers are compared with a model: the driver's ledger
// of held values (tests/support/model_driver.h), which under this comparator
// holds one value per key, in key order.  Every status, out-parameter, seek
// position, size and walked value is compared with the model; an iterator held
// across operations must keep naming its element and its neighbours; after
// each batch the invariant checker runs, full forward and backward walks are
// compared, and the list must hold exactly its record, sentinel and one block
// per element (none after destroy).  Runs cover every kind of level factor
// (including those that make every node level 1) and three key ranges:
// dense, where duplicates and misses are common, twice the size of a list of
// thousands, and sparse, over the whole int64_t range.  Ranked lists run at
// factors 0.5 and 0.25 (the latter makes nodes of level 8 and more common,
// whose level is stored apart) with every position compared with the model:
// the rank of a key is the number of keys before it, the element at i is the
// model's i-th.  Lists with many writers, run on this one thread, must give
// the model's answers too, at factors 0.5, 0.25, 1.0 and one just above 1,
// which makes every node level 1 (their levels come from a generator of
// their own).  Lists of each kind made with a key prefix, exact or one under
// which near keys tie, must give the model's answers as well, and at each
// check every prefix they keep must be that of its value.
//
// SKIPLIST_TEST_SCALE multiplies the number of operations (valgrind runs set
// it to 0.05; SKIPLIST_TEST_SCALE=50 ./model_test is a soak run) and
// SKIPLIST_TEST_SEED replaces the base seed.
#include "model_driver.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

using model::Kind;
using model::Op;

namespace {

constexpr int64_t kDenseKeys = 48;
constexpr int64_t kWideKeys = 4000;
constexpr uint64_t kOpsPerRun = 30000;
constexpr uint64_t kBatch = 250;

constexpr skiplist_prefix_t kExact = test_support::prefix_i64;
constexpr skiplist_prefix_t kCoarse = test_support::prefix_i64_coarse;

const char *prefix_name(skiplist_prefix_t prefix)
{
    if (prefix == nullptr) {
        return "";
    }
    return prefix == kExact ? ", exact prefix" : ", coarse prefix";
}

// The driver's run with a comparator that keeps its contract, so that the
// ledger is a model: at most one value per key, in key order, and every
// answer of the list follows from it.
class ModelRun : public model::Driver {
public:
    ModelRun(const model::Config &config, uint64_t seed, uint32_t salt, uint64_t ops)
        : Driver(config, seed, salt, ops, test_support::cmp_i64, skiplist_engine::order::checked,
                 false, kBatch),
          levels_fixed_at_one_(std::isnan(config.factor) || config.factor > 1.0)
    {
    }

private:
    void expect(const Op &op) override
    {
        const model::Ledger &m = ledger();
        switch (op.kind) {
        case Kind::insert:
            ASSERT_EQ(op.status, model::insert_status(m, op.a)) << where();
            break;
        case Kind::exist:
        case Kind::erase:
            ASSERT_EQ(op.status, model::lookup_status(m, op.a)) << where();
            if (op.status == SKIPLIST_OK && op.want_out) {
                ASSERT_EQ(op.out, model::handed_out(m, op.a, op.status)) << where();
            }
            break;
        case Kind::update_in_place:
        case Kind::update_moving: {
            const int32_t expected = model::update_status(m, op.a, op.b);
            ASSERT_EQ(op.status, expected) << where();
            if (expected == SKIPLIST_OK && op.want_out) {
                ASSERT_EQ(op.out, model::handed_out(m, op.a, expected)) << where();
            }
            break;
        }
        case Kind::lower_bound:
        case Kind::upper_bound: {
            void *const first = model::seek_value(m, op.a, op.kind == Kind::upper_bound);
            skiplist_iterator_t end{};
            ASSERT_EQ(skiplist_end(list(), &end), SKIPLIST_OK);
            if (first == nullptr) {
                ASSERT_EQ(skiplist_iterator_equal(&op.it, &end), 1) << where();
            } else {
                ASSERT_EQ(skiplist_iterator_value(&op.it), first) << where();
            }
            break;
        }
        case Kind::walk: {
            const auto steps = static_cast<size_t>(op.a);
            std::vector<void *> expected;
            if (op.forward) {
                for (auto m_at = m.begin(); m_at != m.end() && expected.size() < steps; ++m_at) {
                    expected.push_back(m_at->second);
                }
            } else {
                for (auto m_at = m.rbegin(); m_at != m.rend() && expected.size() < steps;
                     ++m_at) {
                    expected.push_back(m_at->second);
                }
            }
            ASSERT_EQ(op.met, expected) << where();
            if (m.size() <= steps) {
                ASSERT_TRUE(op.reached_end) << where();
            }
            break;
        }
        case Kind::seat_held:
        case Kind::erase_range_at:
            break;
        case Kind::erase_range: {
            const std::vector<void *> expected =
                model::range_values(m, op.a_open ? nullptr : &op.a, op.b_open ? nullptr : &op.b);
            ASSERT_EQ(op.met, expected) << where();
            break;
        }
        case Kind::insert_sorted: {
            const model::SortedBuild build = model::sorted_build(m, op.keys);
            ASSERT_EQ(op.status, build.status) << where();
            ASSERT_EQ(op.count, build.inserted) << where();
            break;
        }
        }
    }

    // The number of keys before key, and the model's index-th value.
    void expect_rank(int64_t key, uint32_t rank) override
    {
        const model::Ledger &m = ledger();
        ASSERT_EQ(rank, static_cast<uint32_t>(std::distance(m.begin(), m.lower_bound(key))))
            << where() << ": rank of " << key;
    }
    void expect_at(uint32_t index, void *value) override
    {
        ASSERT_EQ(value, std::next(ledger().begin(), index)->second)
            << where() << ": element at " << index;
    }

    // The element in the list after an in-place update is the same node.
    bool kept_node(const Op &op) override { return op.kind == Kind::update_in_place; }

    // The held iterator has the model's neighbours on either side.
    void expect_held() override
    {
        const model::Ledger &m = ledger();
        auto at = m.find(*held_cell());
        ASSERT_NE(at, m.end()) << where() << ": held key " << *held_cell() << " lost";
        ASSERT_EQ(at->second, held_cell()) << where();
        skiplist_iterator_t end{}, step{};
        ASSERT_EQ(skiplist_end(list(), &end), SKIPLIST_OK);
        skiplist_iterator_assign(&step, &held());
        skiplist_iterator_next(&step);
        auto next = std::next(at);
        if (next == m.end()) {
            ASSERT_EQ(skiplist_iterator_equal(&step, &end), 1) << where();
        } else {
            ASSERT_EQ(skiplist_iterator_value(&step), next->second) << where();
        }
        skiplist_iterator_assign(&step, &held());
        skiplist_iterator_prev(&step);
        if (at == m.begin()) {
            ASSERT_EQ(skiplist_iterator_equal(&step, &end), 1) << where();
        } else {
            ASSERT_EQ(skiplist_iterator_value(&step), std::prev(at)->second) << where();
        }
    }

    // The walk meets the values in key order.
    void expect_whole(const std::vector<void *> &forward) override
    {
        std::vector<void *> expected;
        expected.reserve(ledger().size());
        for (const auto &kv : ledger()) {
            expected.push_back(kv.second);
        }
        ASSERT_EQ(forward, expected) << where();
        if (ranked()) {
            // A stored value stands as a probe: each is preceded by its index,
            // and the key just past it by one more, whether or not it is held.
            for (uint32_t i = 0; i < forward.size(); ++i) {
                uint32_t rank = UINT32_MAX;
                ASSERT_EQ(skiplist_rank(list(), forward[i], &rank), SKIPLIST_OK) << where();
                ASSERT_EQ(rank, i) << where() << ": rank of element " << i;
                const int64_t key = fixtures::key_of(forward[i]);
                if (key == INT64_MAX) {
                    continue;
                }
                const int64_t past = key + 1;
                ASSERT_EQ(skiplist_rank(list(), &past, &rank), SKIPLIST_OK) << where();
                ASSERT_EQ(rank, i + 1) << where() << ": rank of the key after element " << i;
            }
        }
        if (levels_fixed_at_one_) {
            ASSERT_EQ(skiplist_engine::level_count(list()), 1) << where();
        }
    }

    bool levels_fixed_at_one_;
};

TEST(Model, MixedOperationsMatchAMap)
{
    // Key ranges: dense, where duplicates and misses are common; twice the
    // size of a list of thousands, so that a tall list is filled and drained
    // with hits and misses alike; and the whole int64_t range.
    const model::Config configs[] = {
        {0.5, "0.5", kWideKeys, 2000},
        {0.25, "0.25", kDenseKeys, 40},         {0.25, "0.25", 0, 2000},
        {0.5, "0.5", kDenseKeys, 40},           {0.5, "0.5", 0, 2000},
        {0.75, "0.75", kDenseKeys, 40},         {0.75, "0.75", 0, 1000},
        {1.0, "1.0", kDenseKeys, 40},           {1.0, "1.0", 0, 200},
        {1.000001, "1.000001", kDenseKeys, 40}, {1.000001, "1.000001", 0, 200},
        {std::nan(""), "NaN", kDenseKeys, 40},  {std::nan(""), "NaN", 0, 200},
        {0.5, "0.5", kWideKeys, 2000, SKIPLIST_RANKED},
        {0.25, "0.25", kDenseKeys, 40, SKIPLIST_RANKED},
        {0.25, "0.25", 0, 2000, SKIPLIST_RANKED},
        {0.5, "0.5", kDenseKeys, 40, SKIPLIST_RANKED},
        {1.0, "1.0", kDenseKeys, 40, SKIPLIST_RANKED},
        {0.5, "0.5", kWideKeys, 2000, SKIPLIST_CONCURRENT_WRITERS},
        {0.25, "0.25", kDenseKeys, 40, SKIPLIST_CONCURRENT_WRITERS},
        {0.25, "0.25", 0, 2000, SKIPLIST_CONCURRENT_WRITERS},
        {1.0, "1.0", kDenseKeys, 40, SKIPLIST_CONCURRENT_WRITERS},
        {1.000001, "1.000001", kDenseKeys, 40, SKIPLIST_CONCURRENT_WRITERS},
        {std::nan(""), "NaN", kDenseKeys, 40, SKIPLIST_CONCURRENT_WRITERS},
        // Lists of every kind with a key prefix: an exact one, which decides
        // every step between different keys, and a coarse one, under which
        // near keys tie and the comparator decides.
        {0.5, "0.5", kWideKeys, 1000, 0, kExact},
        {0.25, "0.25", kDenseKeys, 40, 0, kCoarse},
        {0.5, "0.5", 0, 1000, SKIPLIST_RANKED, kExact},
        {0.25, "0.25", kDenseKeys, 40, SKIPLIST_RANKED, kCoarse},
        {0.25, "0.25", kDenseKeys, 40, SKIPLIST_CONCURRENT_READERS, kExact},
        {0.5, "0.5", kWideKeys, 1000, SKIPLIST_CONCURRENT_READERS, kCoarse},
        {0.5, "0.5", kWideKeys, 1000, SKIPLIST_CONCURRENT_WRITERS, kExact},
        {0.25, "0.25", kDenseKeys, 40, SKIPLIST_CONCURRENT_WRITERS, kCoarse},
    };
    const uint64_t base = test_support::seed_or(20261222);
    const uint64_t ops = test_support::scaled(kOpsPerRun);
    uint64_t total = 0;
    for (uint64_t s = 0; s < 3; ++s) {
        const uint64_t seed = base + s;
        SCOPED_TRACE(test_support::seed_trace(seed));
        uint32_t salt = 0;
        for (const model::Config &config : configs) {
            SCOPED_TRACE(testing::Message() << "factor " << config.factor_name << ", "
                                            << config.key_range << " keys (0: any), "
                                            << fixtures::kind_name(config.flags)
                                            << prefix_name(config.prefix));
            ModelRun run(config, seed, salt++, ops);
            total += run.run();
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    std::printf("[ model    ] %" PRIu64 " operations checked against the model\n", total);
    RecordProperty("operations", std::to_string(total));
}

}  // namespace
