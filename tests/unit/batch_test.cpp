// SPDX-License-Identifier: MIT
//
// The batch lookups and seeks.  Each key of a batch must get what its one-key
// function gives (status, value, position) and exactly that function's
// comparator calls, in the same order, however many searches are in flight.
// The workers take the number in flight as an argument, so the interleaved
// rounds are tested on small lists too; the entry points choose it
// themselves, and run small lists one by one, which a list past that size
// shows.  The answers are checked against the model along the model driver's
// mixed runs, at both usual factors, prefixed lists among them; every batch
// size from 0 to past the most in flight is run on a fixed list; the call
// sequences are compared with a recording comparator, on prefixed lists of
// every kind too.  Lying and throwing comparators and null arguments are
// tested with the other operations' (robust/).
#include "armed_cmp.h"
#include "model_driver.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

using fixtures::key_of;

namespace {

// The number of searches in flight to run at: 0 (the library's choice, for
// these lists one by one), 1, narrow rounds, a width that is no power of
// two, and beyond the most the library runs (which it caps).
std::vector<size_t> widths()
{
    const size_t most = skiplist_engine::batch_max_width();
    return {0, 1, 2, 3, 7, most, most + 5};
}

void *const kUnwritten = reinterpret_cast<void *>(uintptr_t{0xBA7C4});
constexpr int32_t kNoStatus = -77;
skiplist_node_t *const kNoNode = reinterpret_cast<skiplist_node_t *>(uintptr_t{0xBA7C8});

// Runs the three batch workers over keys at the given width and checks each
// key against the model m and against the one-key function on the list as
// it is; one slot past the end of every output must stay unwritten.  Null
// keys are for the lookup only (the seeks refuse a batch that holds one).
void check_batch(const skiplist_t *list, const model::Ledger &m,
                 const std::vector<const void *> &keys, size_t width)
{
    SCOPED_TRACE(testing::Message() << keys.size() << " keys, " << width << " in flight");
    const size_t n = keys.size();
    std::vector<void *> vals(n + 1, kUnwritten);
    std::vector<int32_t> statuses(n + 1, kNoStatus);
    skiplist_engine::exist_batch(list, keys.data(), n, vals.data(), statuses.data(), width);
    for (size_t i = 0; i < n; ++i) {
        if (keys[i] == nullptr) {
            ASSERT_EQ(statuses[i], SKIPLIST_ERR_PARAM) << "key " << i;
            ASSERT_EQ(vals[i], kUnwritten) << "key " << i;
            continue;
        }
        const int64_t key = key_of(keys[i]);
        void *one = kUnwritten;
        ASSERT_EQ(statuses[i], skiplist_exist(list, keys[i], &one)) << "key " << key;
        ASSERT_EQ(statuses[i], model::lookup_status(m, key)) << "key " << key;
        ASSERT_EQ(vals[i], one) << "key " << key;
        if (statuses[i] == SKIPLIST_OK) {
            ASSERT_EQ(vals[i], model::handed_out(m, key, SKIPLIST_OK)) << "key " << key;
        }
    }
    ASSERT_EQ(vals[n], kUnwritten);
    ASSERT_EQ(statuses[n], kNoStatus);

    // Without vals, the statuses alone.
    std::vector<int32_t> bare(n + 1, kNoStatus);
    skiplist_engine::exist_batch(list, keys.data(), n, nullptr, bare.data(), width);
    ASSERT_EQ(bare, statuses);

    std::vector<const void *> present;
    for (const void *k : keys) {
        if (k != nullptr) {
            present.push_back(k);
        }
    }
    const skiplist_iterator_t unwritten{kNoNode};
    for (const bool upper : {false, true}) {
        SCOPED_TRACE(upper ? "upper bound" : "lower bound");
        std::vector<skiplist_iterator_t> its(present.size() + 1, unwritten);
        (upper ? skiplist_engine::upper_bound_batch : skiplist_engine::lower_bound_batch)(
            list, present.data(), present.size(), its.data(), width);
        for (size_t i = 0; i < present.size(); ++i) {
            skiplist_iterator_t one{kNoNode};
            ASSERT_EQ((upper ? skiplist_upper_bound : skiplist_lower_bound)(list, present[i], &one),
                      SKIPLIST_OK);
            ASSERT_EQ(its[i].node, one.node) << "key " << key_of(present[i]);
            ASSERT_EQ(skiplist_iterator_value(&its[i]),
                      model::seek_value(m, key_of(present[i]), upper))
                << "key " << key_of(present[i]);
        }
        ASSERT_EQ(its[present.size()].node, kNoNode);
    }
}

// The driver's mixed run, with a comparator that keeps its contract, and at
// every whole-list check batches of keys drawn half from the keys present and
// half from the whole range (mostly misses), a few of them null, in sizes
// that cycle from 0 to past the most in flight.
class BatchRun : public model::Driver {
public:
    BatchRun(const model::Config &config, uint64_t seed, uint32_t salt, uint64_t ops)
        : Driver(config, seed, salt, ops, test_support::cmp_i64, skiplist_engine::order::checked,
                 false, 100),
          range_(config.key_range), rng_(seed ^ 0xBA7C4)
    {
    }

private:
    void expect_whole(const std::vector<void *> &forward) override
    {
        const size_t n = sizes_++ % (2 * skiplist_engine::batch_max_width() + 6);
        cells_.assign(n, 0);
        std::vector<const void *> keys(n);
        for (size_t i = 0; i < n; ++i) {
            if (!forward.empty() && rng_() % 2 == 0) {
                cells_[i] = key_of(forward[rng_() % forward.size()]);
            } else {
                cells_[i] = static_cast<int64_t>(rng_() % static_cast<uint64_t>(range_ + 2)) - 1;
            }
            keys[i] = rng_() % 16 == 0 ? nullptr : &cells_[i];
        }
        for (const size_t width : widths()) {
            ASSERT_NO_FATAL_FAILURE(check_batch(list(), ledger(), keys, width)) << where();
        }
    }

    int64_t range_;
    std::mt19937_64 rng_;
    size_t sizes_ = 0;
    std::vector<int64_t> cells_;
};

TEST(Batch, EveryKeyAnswersAsTheModelAndItsOneKeyFunction)
{
    const model::Config configs[] = {
        {0.5, "0.5", 48, 40},
        {0.5, "0.5", 4000, 2000},
        {0.25, "0.25", 48, 40},
        {0.25, "0.25", 4000, 2000},
        // Key prefixes, beside the links and in front of the nodes.
        {0.5, "0.5", 4000, 2000, 0, test_support::prefix_i64_coarse},
        {0.25, "0.25", 48, 40, SKIPLIST_CONCURRENT_READERS, test_support::prefix_i64},
    };
    const uint64_t seed = test_support::seed_or(20261224);
    SCOPED_TRACE(test_support::seed_trace(seed));
    uint32_t salt = 0;
    for (const model::Config &config : configs) {
        SCOPED_TRACE(testing::Message() << "factor " << config.factor_name << ", keys below "
                                        << config.key_range << ", "
                                        << fixtures::kind_name(config.flags)
                                        << (config.prefix != nullptr ? ", prefixed" : ""));
        BatchRun run(config, seed, salt++, test_support::scaled(6000));
        run.run();
        if (HasFatalFailure()) {
            return;
        }
    }
}

// A fixed list: every batch size from 0 to past twice the most in flight, at
// every width, and batches on an empty list, which call the comparator not at
// all.
TEST(Batch, EverySizeFromZeroPastTheWidth)
{
    fixtures::Cells cells;
    fixtures::List list;
    model::Ledger m;
    for (int64_t k = 0; k < 300; k += 3) {
        int64_t *c = cells(k);
        ASSERT_EQ(skiplist_insert(list, c, c), SKIPLIST_OK);
        m.emplace(k, c);
    }
    std::vector<int64_t> probes;
    for (int64_t k = -2; probes.size() < 2 * skiplist_engine::batch_max_width() + 5; k += 5) {
        probes.push_back(k % 310);
    }
    for (size_t n = 0; n <= probes.size(); ++n) {
        std::vector<const void *> keys;
        for (size_t i = 0; i < n; ++i) {
            keys.push_back(&probes[i]);
        }
        for (const size_t width : widths()) {
            ASSERT_NO_FATAL_FAILURE(check_batch(list, m, keys, width));
        }
    }

    fixtures::List empty(0.5, test_support::cmp_i64_logged);
    std::vector<const void *> keys;
    for (int64_t &p : probes) {
        keys.push_back(&p);
    }
    test_support::cmp_log().clear();
    for (const size_t width : widths()) {
        ASSERT_NO_FATAL_FAILURE(check_batch(empty, model::Ledger{}, keys, width));
    }
    EXPECT_EQ(test_support::cmp_log().calls, 0U);
}

// Whether the calls of some key are not all in one run, another key's calls
// coming between two of them: what several searches in flight do, and one
// search after another never does.
bool interleaved(const fixtures::Pairs &calls)
{
    std::vector<int64_t> done;
    for (size_t c = 1; c < calls.size(); ++c) {
        if (calls[c].first != calls[c - 1].first) {
            done.push_back(calls[c - 1].first);
            if (std::find(done.begin(), done.end(), calls[c].first) != done.end()) {
                return true;
            }
        }
    }
    return false;
}

// The comparator calls are pinned: for each key, the calls whose probe is that
// key are exactly, in order, the calls its one-key function makes alone.  The
// keys are distinct, so the probe tells whose call it was.  With more than
// one search in flight the calls of different keys interleave (width 0, the
// library's choice, runs this short list one by one).  Run on a list of the
// given kind and key prefix; under an exact prefix a key calls at most once
// (on a hit), so no calls can interleave, and under a coarse one a key may
// make none.
void each_key_makes_the_calls_of_its_one_key_function(uint32_t flags, skiplist_prefix_t prefix)
{
    fixtures::Cells cells;
    fixtures::List list(0.5, test_support::cmp_i64_logged, flags, 0, prefix);
    for (int64_t k = 0; k < 600; k += 2) {
        int64_t *c = cells(k);
        ASSERT_EQ(skiplist_insert(list, c, c), SKIPLIST_OK);
    }
    std::vector<int64_t> probes;
    for (int64_t k = -3; k < 610; k += 13) {
        probes.push_back(k);  // hits and misses, before the first and after the last
    }
    std::vector<const void *> keys;
    for (int64_t &p : probes) {
        keys.push_back(&p);
    }
    const size_t n = keys.size();
    test_support::CmpLog &log = test_support::cmp_log();

    enum class Op { exist, lower, upper };
    auto one = [&](Op op, const void *key) {
        skiplist_iterator_t it{};
        switch (op) {
        case Op::exist:
            skiplist_exist(list, key, nullptr);
            break;
        case Op::lower:
            skiplist_lower_bound(list, key, &it);
            break;
        case Op::upper:
            skiplist_upper_bound(list, key, &it);
            break;
        }
    };
    auto batch = [&](Op op, size_t width) {
        std::vector<int32_t> statuses(n);
        std::vector<skiplist_iterator_t> its(n);
        switch (op) {
        case Op::exist:
            skiplist_engine::exist_batch(list, keys.data(), n, nullptr, statuses.data(), width);
            break;
        case Op::lower:
            skiplist_engine::lower_bound_batch(list, keys.data(), n, its.data(), width);
            break;
        case Op::upper:
            skiplist_engine::upper_bound_batch(list, keys.data(), n, its.data(), width);
            break;
        }
    };

    for (const Op op : {Op::exist, Op::lower, Op::upper}) {
        SCOPED_TRACE(op == Op::exist ? "exist" : op == Op::lower ? "lower bound" : "upper bound");
        std::vector<fixtures::Pairs> alone(n);
        size_t calls = 0;
        for (size_t i = 0; i < n; ++i) {
            log.clear();
            one(op, keys[i]);
            alone[i] = log.pairs;
            ASSERT_TRUE(prefix != nullptr || !alone[i].empty());
            calls += alone[i].size();
        }
        ASSERT_GT(calls, 0U);
        for (const size_t width : widths()) {
            SCOPED_TRACE(testing::Message() << width << " in flight");
            log.clear();
            batch(op, width);
            std::vector<fixtures::Pairs> per_key(n);
            for (const auto &call : log.pairs) {
                const auto at = std::find(probes.begin(), probes.end(), call.first);
                ASSERT_NE(at, probes.end()) << "a call with a probe of no key";
                per_key[static_cast<size_t>(at - probes.begin())].push_back(call);
            }
            for (size_t i = 0; i < n; ++i) {
                ASSERT_EQ(per_key[i], alone[i]) << "key " << probes[i];
            }
            if (prefix != test_support::prefix_i64) {
                EXPECT_EQ(interleaved(log.pairs), width > 1)
                    << "the calls of different keys interleave exactly when several searches "
                       "are in flight";
            }
        }
    }
}

TEST(Batch, EachKeyMakesExactlyTheCallsOfItsOneKeyFunction)
{
    each_key_makes_the_calls_of_its_one_key_function(0, nullptr);
}

// The same on prefixed lists of every kind, whose batches take each key's
// prefix once and call the comparator only where it ties with the one kept.
TEST(Batch, EachKeyMakesExactlyTheCallsOfItsOneKeyFunctionOnPrefixedLists)
{
    for (const uint32_t flags : {0U, unsigned{SKIPLIST_RANKED}, unsigned{SKIPLIST_CONCURRENT_READERS},
                                 unsigned{SKIPLIST_CONCURRENT_WRITERS}}) {
        for (const skiplist_prefix_t prefix :
             {test_support::prefix_i64, test_support::prefix_i64_coarse,
              test_support::prefix_constant}) {
            SCOPED_TRACE(testing::Message()
                         << fixtures::kind_name(flags) << ", "
                         << (prefix == test_support::prefix_i64
                                 ? "exact"
                                 : prefix == test_support::prefix_i64_coarse ? "coarse"
                                                                             : "constant")
                         << " prefix");
            ASSERT_NO_FATAL_FAILURE(each_key_makes_the_calls_of_its_one_key_function(flags, prefix));
        }
    }
}

// A list with concurrent readers walks with its own loads: the same answers
// from its batches, at every width (no writer runs here, so no read section
// is needed).
TEST(Batch, AListWithConcurrentReadersAnswersAlike)
{
    skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
    options.cmp = test_support::cmp_i64;
    options.flags = SKIPLIST_CONCURRENT_READERS;
    skiplist_t *list = nullptr;
    ASSERT_EQ(skiplist_create_with(&list, &options), SKIPLIST_OK);
    fixtures::Cells cells;
    model::Ledger m;
    for (int64_t k = 0; k < 500; k += 2) {
        int64_t *c = cells((k * 7) % 500);
        if (m.count(*c) == 0) {
            ASSERT_EQ(skiplist_insert(list, c, c), SKIPLIST_OK);
            m.emplace(*c, c);
        }
    }
    std::vector<int64_t> probes;
    for (int64_t k = -3; k < 510; k += 7) {
        probes.push_back(k);
    }
    std::vector<const void *> keys;
    for (int64_t &p : probes) {
        keys.push_back(&p);
    }
    for (const size_t width : widths()) {
        ASSERT_NO_FATAL_FAILURE(check_batch(list, m, keys, width));
    }
    ASSERT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
}

// Records the calls while recording is set (a log of every call made while a
// long list is built would not fit in memory).
bool recording = false;
fixtures::Pairs recorded;

int32_t recording_cmp(const void *probe, const void *value)
{
    if (recording) {
        recorded.emplace_back(key_of(probe), key_of(value));
    }
    return test_support::cmp_i64(probe, value);
}

// Through the entry points: a list that fits in the caches runs its keys one
// by one, a single key runs alone, and a list past the size where the library
// starts overlapping searches gives the same answers with several in flight.
// The long list is built in key order, which is quick; valgrind runs (scale
// below 1) leave it out, the widths above test the same rounds.
TEST(Batch, TheEntryPointsChooseHowManySearchesAreInFlight)
{
    fixtures::Cells cells;
    fixtures::List small;
    for (int64_t k = 0; k < 1000; ++k) {
        int64_t *c = cells(k);
        ASSERT_EQ(skiplist_insert(small, c, c), SKIPLIST_OK);
    }
    EXPECT_EQ(skiplist_engine::batch_width(small, 4096), 1U);
    if (test_support::scale() < 1) {
        GTEST_SKIP() << "the long list is left out of runs at a lowered scale";
    }

    std::vector<int64_t> values(uint32_t{1} << 20);
    fixtures::List large(0.5, recording_cmp);
    uint32_t size = 0;
    for (; skiplist_engine::batch_width(large, 4096) == 1; ++size) {
        ASSERT_LT(size, values.size()) << "no size up to 2^20 elements runs in rounds";
        values[size] = 2 * static_cast<int64_t>(size);
        ASSERT_EQ(skiplist_insert(large, &values[size], &values[size]), SKIPLIST_OK);
    }
    EXPECT_EQ(skiplist_engine::batch_width(large, 1), 1U);
    EXPECT_EQ(skiplist_engine::batch_width(large, 3), 3U);
    EXPECT_EQ(skiplist_engine::batch_width(large, 4096), skiplist_engine::batch_max_width());

    std::mt19937_64 rng(test_support::seed_or(7));
    std::vector<int64_t> probes(300);
    std::vector<const void *> keys;
    for (int64_t &p : probes) {
        p = static_cast<int64_t>(rng() % (2 * uint64_t{size} + 2)) - 1;
        keys.push_back(&p);
    }
    std::sort(probes.begin(), probes.end());
    probes.erase(std::unique(probes.begin(), probes.end()), probes.end());
    keys.resize(probes.size());
    std::vector<void *> vals(keys.size());
    std::vector<int32_t> statuses(keys.size());
    std::vector<skiplist_iterator_t> lower(keys.size()), upper(keys.size());
    recorded.clear();
    recording = true;
    ASSERT_EQ(skiplist_exist_batch(large, keys.data(), keys.size(), vals.data(), statuses.data()),
              SKIPLIST_OK);
    recording = false;
    EXPECT_TRUE(interleaved(recorded)) << "the entry point ran the keys one by one";
    ASSERT_EQ(skiplist_lower_bound_batch(large, keys.data(), keys.size(), lower.data()),
              SKIPLIST_OK);
    ASSERT_EQ(skiplist_upper_bound_batch(large, keys.data(), keys.size(), upper.data()),
              SKIPLIST_OK);
    for (size_t i = 0; i < keys.size(); ++i) {
        const int64_t p = probes[i];
        const bool hit = p >= 0 && p % 2 == 0;
        ASSERT_EQ(statuses[i], hit ? SKIPLIST_OK : SKIPLIST_ERR_NOT_EXIST) << p;
        if (hit) {
            ASSERT_EQ(vals[i], &values[static_cast<size_t>(p / 2)]) << p;
        }
        skiplist_iterator_t it{};
        ASSERT_EQ(skiplist_lower_bound(large, keys[i], &it), SKIPLIST_OK);
        ASSERT_EQ(lower[i].node, it.node) << p;
        ASSERT_EQ(skiplist_upper_bound(large, keys[i], &it), SKIPLIST_OK);
        ASSERT_EQ(upper[i].node, it.node) << p;
    }

    // One element fewer: back to one by one, with the same answers.
    ASSERT_EQ(skiplist_erase(large, &values[size - 1], nullptr), SKIPLIST_OK);
    EXPECT_EQ(skiplist_engine::batch_width(large, 4096), 1U);
    std::vector<int32_t> again(keys.size());
    recorded.clear();
    recording = true;
    ASSERT_EQ(skiplist_exist_batch(large, keys.data(), keys.size(), nullptr, again.data()),
              SKIPLIST_OK);
    recording = false;
    EXPECT_FALSE(interleaved(recorded)) << "the entry point kept several searches in flight";
    for (size_t i = 0; i < keys.size(); ++i) {
        const bool gone = probes[i] == 2 * static_cast<int64_t>(size - 1);
        ASSERT_EQ(again[i], gone ? SKIPLIST_ERR_NOT_EXIST : statuses[i]) << probes[i];
    }
}

// Grows list with the keys 0, 2, 4, ... (kept in values) until the library
// runs a long batch on it in rounds, and returns its size then.  In key order
// each insertion is quick.
uint32_t grow_until_rounds(skiplist_t *list, std::vector<int64_t> &values)
{
    uint32_t size = 0;
    for (; skiplist_engine::batch_width(list, 4096) == 1; ++size) {
        if (size == values.size()) {
            ADD_FAILURE() << "no size up to " << values.size() << " elements runs in rounds";
            return size;
        }
        values[size] = 2 * static_cast<int64_t>(size);
        EXPECT_EQ(skiplist_insert(list, &values[size], &values[size]), SKIPLIST_OK);
    }
    return size;
}

// A list with concurrent readers keeps its count apart from the record, and
// the choice of how many searches run at once must read that count: past the
// size where a plain list runs a batch in rounds, a concurrent list of the
// same elements does too, as wide, and one element fewer brings both back to
// one by one.
TEST(Batch, AListWithConcurrentReadersChoosesTheWidthOfAPlainOne)
{
    if (test_support::scale() < 1) {
        GTEST_SKIP() << "the long lists are left out of runs at a lowered scale";
    }
    std::vector<int64_t> values(uint32_t{1} << 20);
    fixtures::List plain;
    const uint32_t size = grow_until_rounds(plain, values);
    ASSERT_GT(size, 1U);
    fixtures::List concurrent(0.5, test_support::cmp_i64, SKIPLIST_CONCURRENT_READERS);
    std::vector<const void *> keys;
    std::vector<void *> vals;
    for (uint32_t i = 0; i < size; ++i) {
        keys.push_back(&values[i]);
        vals.push_back(&values[i]);
    }
    size_t inserted = 0;
    ASSERT_EQ(skiplist_insert_sorted(concurrent, keys.data(), vals.data(), size, &inserted),
              SKIPLIST_OK);
    ASSERT_EQ(inserted, size);
    for (const size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{4096}}) {
        EXPECT_EQ(skiplist_engine::batch_width(concurrent, n),
                  skiplist_engine::batch_width(plain, n))
            << n << " keys";
    }
    EXPECT_EQ(skiplist_engine::batch_width(concurrent, 4096), skiplist_engine::batch_max_width());

    ASSERT_EQ(skiplist_erase(plain, &values[size - 1], nullptr), SKIPLIST_OK);
    ASSERT_EQ(skiplist_erase(concurrent, &values[size - 1], nullptr), SKIPLIST_OK);
    EXPECT_EQ(skiplist_engine::batch_width(plain, 4096), 1U);
    EXPECT_EQ(skiplist_engine::batch_width(concurrent, 4096), 1U);
}

// An empty batch reads none of its arrays: every entry point accepts null
// ones for n == 0, and a null list is still refused.
TEST(Batch, AnEmptyBatchNeedsNoArrays)
{
    fixtures::List list;
    EXPECT_EQ(skiplist_exist_batch(list, nullptr, 0, nullptr, nullptr), SKIPLIST_OK);
    EXPECT_EQ(skiplist_lower_bound_batch(list, nullptr, 0, nullptr), SKIPLIST_OK);
    EXPECT_EQ(skiplist_upper_bound_batch(list, nullptr, 0, nullptr), SKIPLIST_OK);
    EXPECT_EQ(skiplist_exist_batch(nullptr, nullptr, 0, nullptr, nullptr), SKIPLIST_ERR_PARAM);
    EXPECT_EQ(skiplist_lower_bound_batch(nullptr, nullptr, 0, nullptr), SKIPLIST_ERR_PARAM);
    EXPECT_EQ(skiplist_upper_bound_batch(nullptr, nullptr, 0, nullptr), SKIPLIST_ERR_PARAM);
}

// The probe whose comparator turns, and the calls made with it.  Every other
// probe is answered truly and not counted.
const void *turning_probe = nullptr;
fixtures::Pairs turning_calls;

int32_t turning_cmp(const void *probe, const void *value)
{
    const int32_t truth = test_support::cmp_i64(probe, value);
    if (probe != turning_probe) {
        return truth;
    }
    turning_calls.emplace_back(key_of(probe), key_of(value));
    return armed_cmp::answer(truth);
}

// A batch's walk keeps the bound of the one-key search: at each level it
// stops, at the latest, in front of the node it stopped in front of one level
// up.  One probe among others in flight has a comparator that turns at its
// f-th call (it answers "after", or "before", whatever the truth), for each f
// up to past its last call; its result and its calls must be those of the
// one-key function with the same comparator, on a list where the entry
// points run in rounds.
TEST(Batch, AWalkInRoundsKeepsTheBoundOfTheOneKeySearch)
{
    if (test_support::scale() < 1) {
        GTEST_SKIP() << "the long list is left out of runs at a lowered scale";
    }
    std::vector<int64_t> values(uint32_t{1} << 20);
    fixtures::List list(0.5, turning_cmp);
    const uint32_t size = grow_until_rounds(list, values);
    ASSERT_GT(skiplist_engine::batch_width(list, 8), 1U);

    // Spread over the list, hits (even) and misses (odd) in turn.
    std::vector<int64_t> probes;
    for (uint32_t i = 0; i < 8; ++i) {
        probes.push_back(2 * static_cast<int64_t>(uint64_t{size} * i / 8) + i % 2);
    }
    std::vector<const void *> keys;
    for (const int64_t &p : probes) {
        keys.push_back(&p);
    }
    enum class Op { exist, lower, upper };
    for (const size_t target : {size_t{0}, size_t{5}}) {
        turning_probe = keys[target];
        for (const Op op : {Op::exist, Op::lower, Op::upper}) {
            for (const armed_cmp::Mode mode :
                 {armed_cmp::Mode::says_after, armed_cmp::Mode::says_before}) {
                for (uint64_t f = 1;; ++f) {
                    SCOPED_TRACE(testing::Message()
                                 << (op == Op::exist ? "exist" : op == Op::lower ? "lower" : "upper")
                                 << (mode == armed_cmp::Mode::says_after ? ", after" : ", before")
                                 << " at call " << f << " of key " << probes[target]);
                    turning_calls.clear();
                    armed_cmp::arm(f, mode);
                    int32_t one_status = kNoStatus;
                    skiplist_iterator_t one{kNoNode};
                    switch (op) {
                    case Op::exist:
                        one_status = skiplist_exist(list, keys[target], nullptr);
                        break;
                    case Op::lower:
                        ASSERT_EQ(skiplist_lower_bound(list, keys[target], &one), SKIPLIST_OK);
                        break;
                    case Op::upper:
                        ASSERT_EQ(skiplist_upper_bound(list, keys[target], &one), SKIPLIST_OK);
                        break;
                    }
                    const fixtures::Pairs alone = turning_calls;

                    turning_calls.clear();
                    armed_cmp::arm(f, mode);
                    std::vector<int32_t> statuses(keys.size(), kNoStatus);
                    std::vector<skiplist_iterator_t> its(keys.size(), skiplist_iterator_t{kNoNode});
                    switch (op) {
                    case Op::exist:
                        ASSERT_EQ(skiplist_exist_batch(list, keys.data(), keys.size(), nullptr,
                                                       statuses.data()),
                                  SKIPLIST_OK);
                        ASSERT_EQ(statuses[target], one_status);
                        break;
                    case Op::lower:
                        ASSERT_EQ(skiplist_lower_bound_batch(list, keys.data(), keys.size(),
                                                             its.data()),
                                  SKIPLIST_OK);
                        ASSERT_EQ(its[target].node, one.node);
                        break;
                    case Op::upper:
                        ASSERT_EQ(skiplist_upper_bound_batch(list, keys.data(), keys.size(),
                                                             its.data()),
                                  SKIPLIST_OK);
                        ASSERT_EQ(its[target].node, one.node);
                        break;
                    }
                    ASSERT_EQ(turning_calls, alone);
                    if (f > alone.size()) {
                        break;  // the comparator never turned: every call has been tried
                    }
                }
            }
        }
    }
    armed_cmp::disarm();
    turning_probe = nullptr;
}

}  // namespace
