// SPDX-License-Identifier: MIT
//
// Model-based randomized test: long mixed sequences of insert, exist, erase,
// update (in place and moving) and iterator walks run on a list and on a
// std::map side by side.  Every status, out-parameter, size and walked value
// is compared with the model; an iterator held across operations must keep
// naming its element; after each batch the invariant checker runs, full
// forward and backward walks are compared, and the list must hold exactly its
// record, sentinel and one block per element (none after destroy).  Runs
// cover every kind of level factor (including those that make every node
// level 1) and two key ranges: dense, where duplicates and misses are common,
// and sparse, over the whole int64_t range.
//
// SKIPLIST_TEST_SCALE multiplies the number of operations (valgrind runs set
// it to 0.05; SKIPLIST_TEST_SCALE=50 ./model_test is a soak run) and
// SKIPLIST_TEST_SEED replaces the base seed.
#include "alloc_hook.h"
#include "list_fixtures.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

using test_support::cmp_i64;

namespace {

struct Config {
    double factor;
    const char *factor_name;
    bool dense;
    // Sizes the run steers towards.  Factors that give every node level 1
    // turn the list into a plain linked list, so they get smaller lists.
    uint32_t target_size;
};

constexpr int64_t kDenseKeys = 48;
constexpr uint64_t kOpsPerRun = 30000;
constexpr uint64_t kBatch = 250;

// Stable int64_t cells, each holding the key of the value it stands for.  A
// cell is reused only once the list can no longer hold it.
class CellPool {
public:
    int64_t *take(int64_t key)
    {
        int64_t *cell = nullptr;
        if (free_.empty()) {
            cells_.push_back(key);
            cell = &cells_.back();
        } else {
            cell = free_.back();
            free_.pop_back();
            *cell = key;
        }
        return cell;
    }
    void give_back(int64_t *cell) { free_.push_back(cell); }

private:
    std::deque<int64_t> cells_;
    std::vector<int64_t *> free_;
};

void *const kCanary = reinterpret_cast<void *>(uintptr_t{0x5eed5eed});

class ModelRun {
public:
    // salt tells apart the runs that share a seed.
    ModelRun(const Config &config, uint64_t seed, uint32_t salt, uint64_t ops)
        : config_(config), ops_(ops), base_live_(alloc_hook::live()),
          list_(config.factor, cmp_i64)
    {
        std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), salt};
        rng_.seed(seq);
        std::srand(static_cast<unsigned>(rng_()));
        levels_fixed_at_one_ = std::isnan(config.factor) || config.factor > 1.0;
    }

    ~ModelRun()
    {
        // The cells must outlive the list, which is destroyed first here.
        list_.reset();
        EXPECT_EQ(alloc_hook::live(), base_live_) << "blocks still live after destroy";
    }

    ModelRun(const ModelRun &) = delete;
    ModelRun &operator=(const ModelRun &) = delete;

    // Returns the number of operations checked.
    uint64_t run()
    {
        for (done_ = 0; done_ < ops_; ++done_) {
            step();
            if (::testing::Test::HasFatalFailure()) {
                return done_;
            }
            check_held();
            if (::testing::Test::HasFatalFailure()) {
                return done_;
            }
            if ((done_ + 1) % kBatch == 0 || done_ + 1 == ops_) {
                check_whole();
                if (::testing::Test::HasFatalFailure()) {
                    return done_;
                }
            }
        }
        return done_;
    }

private:
    using Model = std::map<int64_t, int64_t *>;

    uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }

    int64_t any_key()
    {
        if (config_.dense) {
            return static_cast<int64_t>(below(kDenseKeys));
        }
        return static_cast<int64_t>(rng_());
    }

    // In the sparse range a random key is almost surely a miss, so half the
    // probes are taken from the keys present (nine in ten while draining).
    int64_t probe_key()
    {
        if (config_.dense || model_.empty() || below(draining_ ? 10 : 2) == 0) {
            return any_key();
        }
        auto at = model_.lower_bound(any_key());
        return at == model_.end() ? model_.begin()->first : at->first;
    }

    // What the current operation is, kept as plain fields and put into words
    // only when a check fails.
    struct Op {
        const char *name = "";
        int64_t a = 0;
        int64_t b = 0;
        bool out = true;
    };

    void note(const char *name, int64_t a = 0, int64_t b = 0, bool out = true)
    {
        op_ = Op{name, a, b, out};
    }

    std::string where() const
    {
        std::ostringstream os;
        os << "operation " << done_ << ": " << op_.name << ' ' << op_.a << ' ' << op_.b
           << (op_.out ? "" : " (null out-parameter)");
        return os.str();
    }

    void expect_size()
    {
        uint32_t size = 0xFFFFFFFFu;
        ASSERT_EQ(skiplist_size(list_.get(), &size), SKIPLIST_OK) << where();
        ASSERT_EQ(size, model_.size()) << where();
    }

    void step()
    {
        // Every second quarter of the run drains the list towards an eighth
        // of its target, so that levels are given up as well as gained.
        const uint64_t quarter = ops_ / 4 > 0 ? ops_ / 4 : 1;
        draining_ = (done_ / quarter) % 2 == 1;
        const uint32_t target = draining_ ? config_.target_size / 8 : config_.target_size;
        const bool grow = model_.size() < target;
        const uint64_t r = below(100);
        if (r < 30) {
            grow ? op_insert() : op_erase();
        } else if (r < 50) {
            grow ? op_erase() : op_insert();
        } else if (r < 68) {
            op_exist();
        } else if (r < 76) {
            op_update(true);
        } else if (r < 92) {
            op_update(false);
        } else if (r < 97) {
            op_walk();
        } else {
            seat_held();
        }
        expect_size();
    }

    void op_insert()
    {
        const int64_t key = probe_key();
        // The key is a separate cell from the value: the list must keep the
        // value, never the key.
        probe_ = key;
        int64_t *cell = pool_.take(key);
        note("insert", key);
        const int32_t expected = model_.count(key) != 0 ? SKIPLIST_ERR_EXIST : SKIPLIST_OK;
        ASSERT_EQ(skiplist_insert(list_.get(), &probe_, cell), expected) << where();
        if (expected == SKIPLIST_OK) {
            model_[key] = cell;
        } else {
            pool_.give_back(cell);
        }
    }

    void op_exist()
    {
        const int64_t key = probe_key();
        probe_ = key;
        const bool want_out = below(4) != 0;
        note("exist", key, 0, want_out);
        auto at = model_.find(key);
        void *out = kCanary;
        const int32_t status = skiplist_exist(list_.get(), &probe_, want_out ? &out : nullptr);
        if (at == model_.end()) {
            ASSERT_EQ(status, SKIPLIST_ERR_NOT_EXIST) << where();
            ASSERT_EQ(out, kCanary) << where();
        } else {
            ASSERT_EQ(status, SKIPLIST_OK) << where();
            ASSERT_EQ(out, want_out ? static_cast<void *>(at->second) : kCanary) << where();
        }
    }

    void op_erase()
    {
        const int64_t key = probe_key();
        probe_ = key;
        const bool want_out = below(4) != 0;
        note("erase", key, 0, want_out);
        auto at = model_.find(key);
        void *out = kCanary;
        const int32_t status = skiplist_erase(list_.get(), &probe_, want_out ? &out : nullptr);
        if (at == model_.end()) {
            ASSERT_EQ(status, SKIPLIST_ERR_NOT_EXIST) << where();
            ASSERT_EQ(out, kCanary) << where();
            return;
        }
        ASSERT_EQ(status, SKIPLIST_OK) << where();
        ASSERT_EQ(out, want_out ? static_cast<void *>(at->second) : kCanary) << where();
        if (held_valid_ && held_key_ == key) {
            held_valid_ = false;
        }
        pool_.give_back(at->second);
        model_.erase(at);
    }

    // In place: the new key equals the old one and a fresh cell with the same
    // key replaces the value.  Moving: the new key is any key, so it may be a
    // duplicate (4), a neighbour's (4), or free.
    void op_update(bool in_place)
    {
        const int64_t old_key = probe_key();
        const int64_t new_key = in_place ? old_key : probe_key();
        probe_ = old_key;
        probe2_ = new_key;
        const bool want_out = below(4) != 0;
        note("update old, new:", old_key, new_key, want_out);
        int64_t *cell = pool_.take(new_key);
        void *out = kCanary;
        const int32_t status =
            skiplist_update(list_.get(), &probe_, &probe2_, cell, want_out ? &out : nullptr);

        auto at = model_.find(old_key);
        int32_t expected = SKIPLIST_OK;
        if (at == model_.end()) {
            expected = SKIPLIST_ERR_NOT_EXIST;
        } else if (new_key != old_key && model_.count(new_key) != 0) {
            expected = SKIPLIST_ERR_EXIST;
        }
        ASSERT_EQ(status, expected) << where();
        if (expected != SKIPLIST_OK) {
            ASSERT_EQ(out, kCanary) << where();
            pool_.give_back(cell);
            return;
        }
        ASSERT_EQ(out, want_out ? static_cast<void *>(at->second) : kCanary) << where();
        pool_.give_back(at->second);
        if (new_key == old_key) {
            at->second = cell;
        } else {
            model_.erase(at);
            model_[new_key] = cell;
            // The element now lives in a new node.
            if (held_valid_ && held_key_ == old_key) {
                held_valid_ = false;
            }
        }
    }

    // A partial walk from either end, compared step by step with the model.
    void op_walk()
    {
        const bool forward = below(2) == 0;
        const uint64_t steps = below(64) + 1;
        note(forward ? "forward walk, steps:" : "backward walk, steps:",
             static_cast<int64_t>(steps));
        skiplist_iterator_t it{}, end{};
        ASSERT_EQ(skiplist_end(list_.get(), &end), SKIPLIST_OK) << where();
        if (forward) {
            ASSERT_EQ(skiplist_begin(list_.get(), &it), SKIPLIST_OK) << where();
            auto m = model_.begin();
            for (uint64_t n = 0; n < steps && m != model_.end(); ++n, ++m) {
                ASSERT_EQ(skiplist_iterator_equal(&it, &end), 0) << where() << " step " << n;
                ASSERT_EQ(skiplist_iterator_value(&it), m->second) << where() << " step " << n;
                skiplist_iterator_next(&it);
            }
            if (m == model_.end()) {
                ASSERT_EQ(skiplist_iterator_equal(&it, &end), 1) << where();
            }
        } else {
            ASSERT_EQ(skiplist_end(list_.get(), &it), SKIPLIST_OK) << where();
            skiplist_iterator_prev(&it);
            auto m = model_.rbegin();
            for (uint64_t n = 0; n < steps && m != model_.rend(); ++n, ++m) {
                ASSERT_EQ(skiplist_iterator_equal(&it, &end), 0) << where() << " step " << n;
                ASSERT_EQ(skiplist_iterator_value(&it), m->second) << where() << " step " << n;
                skiplist_iterator_prev(&it);
            }
            if (m == model_.rend()) {
                ASSERT_EQ(skiplist_iterator_equal(&it, &end), 1) << where();
            }
        }
    }

    // Positions the held iterator on a random element (or the end when the
    // list is empty), by stepping from begin.
    void seat_held()
    {
        note("seat the held iterator");
        held_valid_ = false;
        if (model_.empty()) {
            return;
        }
        const uint64_t index = below(std::min<uint64_t>(model_.size(), 256));
        ASSERT_EQ(skiplist_begin(list_.get(), &held_), SKIPLIST_OK) << where();
        for (uint64_t n = 0; n < index; ++n) {
            skiplist_iterator_next(&held_);
        }
        held_key_ = std::next(model_.begin(), static_cast<long>(index))->first;
        held_valid_ = true;
    }

    // The held iterator must still name its element, reading the value the
    // model holds for it (an in-place update shows through), with the
    // model's neighbours on either side.
    void check_held()
    {
        if (!held_valid_) {
            return;
        }
        auto at = model_.find(held_key_);
        ASSERT_NE(at, model_.end()) << where() << ": held key " << held_key_ << " lost";
        ASSERT_EQ(skiplist_iterator_value(&held_), at->second)
            << where() << ": held iterator at " << held_key_;
        skiplist_iterator_t end{}, step{};
        ASSERT_EQ(skiplist_end(list_.get(), &end), SKIPLIST_OK);
        skiplist_iterator_assign(&step, &held_);
        skiplist_iterator_next(&step);
        auto next = std::next(at);
        if (next == model_.end()) {
            ASSERT_EQ(skiplist_iterator_equal(&step, &end), 1) << where();
        } else {
            ASSERT_EQ(skiplist_iterator_value(&step), next->second) << where();
        }
        skiplist_iterator_assign(&step, &held_);
        skiplist_iterator_prev(&step);
        if (at == model_.begin()) {
            ASSERT_EQ(skiplist_iterator_equal(&step, &end), 1) << where();
        } else {
            ASSERT_EQ(skiplist_iterator_value(&step), std::prev(at)->second) << where();
        }
    }

    void check_whole()
    {
        ASSERT_TRUE(list_sound(list_.get())) << where();
        std::vector<void *> expected;
        expected.reserve(model_.size());
        for (const auto &kv : model_) {
            expected.push_back(kv.second);
        }
        ASSERT_EQ(fixtures::forward_values(list_.get()), expected) << where();
        std::vector<void *> reversed(expected.rbegin(), expected.rend());
        ASSERT_EQ(fixtures::backward_values(list_.get()), reversed) << where();
        ASSERT_EQ(alloc_hook::live() - base_live_, 2 + model_.size())
            << where() << ": the list holds other than its record, sentinel and nodes";
        if (levels_fixed_at_one_) {
            ASSERT_EQ(__skiplist_levels(list_.get()), 1) << where();
        }
    }

    Config config_;
    uint64_t ops_;
    uint64_t done_ = 0;
    uint64_t base_live_;
    std::mt19937_64 rng_;
    bool levels_fixed_at_one_ = false;
    bool draining_ = false;
    CellPool pool_;
    Model model_;
    fixtures::List list_;
    int64_t probe_ = 0;
    int64_t probe2_ = 0;
    Op op_;
    skiplist_iterator_t held_{};
    int64_t held_key_ = 0;
    bool held_valid_ = false;
};

TEST(Model, MixedOperationsMatchAMap)
{
    const Config configs[] = {
        {0.25, "0.25", true, 40},         {0.25, "0.25", false, 2000},
        {0.5, "0.5", true, 40},           {0.5, "0.5", false, 2000},
        {0.75, "0.75", true, 40},         {0.75, "0.75", false, 1000},
        {1.0, "1.0", true, 40},           {1.0, "1.0", false, 200},
        {1.000001, "1.000001", true, 40}, {1.000001, "1.000001", false, 200},
        {std::nan(""), "NaN", true, 40},  {std::nan(""), "NaN", false, 200},
    };
    const uint64_t base = test_support::seed_or(20261222);
    const uint64_t ops = test_support::scaled(kOpsPerRun);
    uint64_t total = 0;
    for (uint64_t s = 0; s < 3; ++s) {
        const uint64_t seed = base + s;
        SCOPED_TRACE(test_support::seed_trace(seed));
        uint32_t salt = 0;
        for (const Config &config : configs) {
            SCOPED_TRACE(testing::Message() << "factor " << config.factor_name << ", "
                                            << (config.dense ? "dense" : "sparse") << " keys");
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
