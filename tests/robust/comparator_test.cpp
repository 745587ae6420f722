// SPDX-License-Identifier: MIT
//
// The comparator contract from the list's side.  A comparator that breaks it
// (random answers, true answers flipped now and then, a probe that drifts, a
// stored key that changes, constant answers, extreme values) may make the
// order and the answers wrong, but must never cost memory safety or an
// element: a table of such comparators drives the long mixed runs of
// tests/support/model_driver.h, whose checks hold for any comparator (values
// held once or handed back once, walks of exactly size steps both ways over
// the same nodes, every structural invariant but the order, no block lost or
// leaked); under ASan and UBSan a stale link shows up at once.  Key prefixes
// that break theirs (random, in the reverse order, changing for the same key)
// run the same checks on every kind of list, alone and with each lying
// comparator: the prefixes kept must agree wherever a link names a node.  A
// small fixed case shows the fault the bounded search prevents, another that
// a range's end cannot be found before its start.  The batch lookups and
// seeks run under the same comparators and prefixes, several searches in
// flight.  Last, a
// comparator may make read-only calls on its own list.
//
// SKIPLIST_TEST_SCALE and SKIPLIST_TEST_SEED work as in model_test.
#include "model_driver.h"
#include "rand_script.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <iterator>
#include <random>
#include <set>
#include <string>

using fixtures::key_of;

namespace {

// ---- Comparators that break the contract ---------------------------------------

struct LiarState {
    uint64_t calls = 0;
    std::mt19937_64 rng;
    int64_t step = 1;  // the unit of a drift: about one key gap
};
LiarState liar_state;

int32_t truth(int64_t probe, int64_t value) { return probe < value ? -1 : (probe > value ? 1 : 0); }

struct Liar {
    const char *name;
    int32_t (*answer)(int64_t probe, int64_t value);
};

// The answers depend on the count of calls made so far, so the same pair is
// answered differently from one call to the next.
const Liar kLiars[] = {
    {"random answers",
     [](int64_t, int64_t) { return static_cast<int32_t>(liar_state.rng() % 3) - 1; }},
    {"random extreme answers",
     [](int64_t, int64_t) {
         static const int32_t answers[] = {INT32_MIN, -1, 0, 1, INT32_MAX};
         return answers[liar_state.rng() % 5];
     }},
    {"the true answer flipped on every 3rd call",
     [](int64_t p, int64_t v) { return liar_state.calls % 3 == 0 ? -truth(p, v) : truth(p, v); }},
    {"the true answer flipped on every 17th call",
     [](int64_t p, int64_t v) {
         return liar_state.calls % 17 == 0 ? -truth(p, v) : truth(p, v);
     }},
    {"the order inverted on odd calls",
     [](int64_t p, int64_t v) { return liar_state.calls % 2 == 1 ? -truth(p, v) : truth(p, v); }},
    {"a probe that drifts",
     [](int64_t p, int64_t v) {
         const auto drift = static_cast<int64_t>((liar_state.calls / 64) % 9) - 4;
         return truth(p + drift * liar_state.step, v);
     }},
    {"stored keys that change while in the list",
     [](int64_t p, int64_t v) {
         const bool moved = v % 7 == 0 && (liar_state.calls / 500) % 2 == 1;
         return truth(p, moved ? v + 5 * liar_state.step : v);
     }},
    {"always 1", [](int64_t, int64_t) { return int32_t{1}; }},
    {"always -1", [](int64_t, int64_t) { return int32_t{-1}; }},
    {"always 0", [](int64_t, int64_t) { return int32_t{0}; }},
    {"INT32_MIN and INT32_MAX for the true signs",
     [](int64_t p, int64_t v) {
         const int32_t t = truth(p, v);
         return t < 0 ? INT32_MIN : (t > 0 ? INT32_MAX : 0);
     }},
};

const Liar *liar = nullptr;

int32_t lying_cmp(const void *probe, const void *value)
{
    ++liar_state.calls;
    return liar->answer(key_of(probe), key_of(value));
}

// ---- Key prefixes that break the contract ---------------------------------------

// A prefix is taken from keys only, once per key a call is given, and the
// list keeps the one an element was inserted with: a liar's answers reach
// the list as the prefixes it keeps and those of the probes it compares
// with them.  Each ties often, so that a lying comparator has its say too.
struct PrefixLiarState {
    uint64_t calls = 0;
    std::mt19937_64 rng;
};
PrefixLiarState prefix_state;

struct PrefixLiar {
    const char *name;
    skiplist_prefix_t prefix;
};

const PrefixLiar kPrefixLiars[] = {
    {"random prefixes", [](const void *) -> uint64_t { return prefix_state.rng() % 8; }},
    {"prefixes in the reverse order",
     [](const void *key) -> uint64_t { return ~test_support::prefix_i64_coarse(key); }},
    {"a prefix that changes for the same key",
     [](const void *key) -> uint64_t {
         ++prefix_state.calls;
         return test_support::prefix_i64_coarse(key) + (prefix_state.calls / 32) % 3;
     }},
};

// The driver's checks alone: they hold whatever the comparator answers.  The
// order is left out of the structural check, and every out-parameter is
// asked for, since no model can tell which value an erase will remove.
class HostileRun : public model::Driver {
public:
    HostileRun(const model::Config &config, uint64_t seed, uint32_t salt, uint64_t ops,
               uint64_t batch, skiplist_cmp_t cmp = lying_cmp)
        : Driver(config, seed, salt, ops, cmp, skiplist_engine::order::ignored, true, batch)
    {
    }
};

// Starts the liars' state of a run afresh.
void start_liars(const Liar *comparator, uint64_t seed, const model::Config &config)
{
    liar = comparator;
    liar_state.calls = 0;
    liar_state.rng.seed(seed);
    liar_state.step = config.key_range / 48;
    prefix_state.calls = 0;
    prefix_state.rng.seed(seed ^ 0x9E3779B97F4A7C15U);
}

TEST(HostileComparator, NoAnswerCostsMemoryOrAnElement)
{
    // Dense keys, where the lies land on few elements, and a wider range,
    // whose longer runs build lists of hundreds of elements and more levels
    // (and, checked whole less often, cost about as much).
    struct Run {
        model::Config config;
        uint64_t ops;
        uint64_t batch;
    };
    // Ranked lists too, at both factors: their spans and positions must stay
    // exact whatever the answers (the driver asks for positions after every
    // operation and the checker verifies every span).  And lists with many
    // writers, whose erases lock and check the predecessors their search
    // found, which a lie can make other than the element's.
    const Run runs[] = {
        {{0.5, "0.5", 48, 40}, 3000, 8},
        {{0.5, "0.5", 4096, 800}, 8000, 32},
        {{0.25, "0.25", 48, 40}, 3000, 8},
        {{0.25, "0.25", 4096, 800}, 8000, 32},
        {{0.5, "0.5", 48, 40, SKIPLIST_RANKED}, 3000, 8},
        {{0.25, "0.25", 4096, 800, SKIPLIST_RANKED}, 8000, 32},
        {{0.5, "0.5", 48, 40, SKIPLIST_CONCURRENT_WRITERS}, 3000, 8},
        {{0.25, "0.25", 4096, 800, SKIPLIST_CONCURRENT_WRITERS}, 8000, 32},
    };
    const uint64_t seed = test_support::seed_or(20261223);
    SCOPED_TRACE(test_support::seed_trace(seed));
    uint64_t total = 0;
    uint32_t salt = 0;
    for (const Liar &l : kLiars) {
        SCOPED_TRACE(l.name);
        for (const Run &r : runs) {
            const model::Config &config = r.config;
            SCOPED_TRACE(testing::Message() << "factor " << config.factor_name << ", keys below "
                                            << config.key_range << ", "
                                            << fixtures::kind_name(config.flags));
            liar = &l;
            liar_state.calls = 0;
            liar_state.rng.seed(seed + salt);
            liar_state.step = config.key_range / 48;
            HostileRun run(config, seed, salt++, test_support::scaled(r.ops), r.batch);
            total += run.run();
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    std::printf("[ hostile  ] %" PRIu64 " operations checked under lying comparators\n", total);
    RecordProperty("operations", std::to_string(total));
}

// Lying prefixes on lists of every kind, the checks the same: first each under
// the true comparator, on dense and wider keys, then each with every lying
// comparator, on dense keys, the kind taking turns.  The kept prefixes are
// checked to agree wherever a link names a node, whatever the liar answered.
TEST(HostileComparator, NoPrefixCostsMemoryOrAnElement)
{
    struct Run {
        model::Config config;
        uint64_t ops;
        uint64_t batch;
    };
    const uint32_t kinds[] = {0, SKIPLIST_RANKED, SKIPLIST_CONCURRENT_READERS,
                              SKIPLIST_CONCURRENT_WRITERS};
    const uint64_t seed = test_support::seed_or(20270102);
    SCOPED_TRACE(test_support::seed_trace(seed));
    uint64_t total = 0;
    uint32_t salt = 0;
    for (const PrefixLiar &p : kPrefixLiars) {
        SCOPED_TRACE(p.name);
        for (const uint32_t kind : kinds) {
            const Run runs[] = {{{0.5, "0.5", 48, 40, kind, p.prefix}, 3000, 8},
                                {{0.25, "0.25", 4096, 800, kind, p.prefix}, 6000, 32}};
            for (const Run &r : runs) {
                SCOPED_TRACE(testing::Message()
                             << "the true comparator, factor " << r.config.factor_name
                             << ", keys below " << r.config.key_range << ", "
                             << fixtures::kind_name(kind));
                start_liars(nullptr, seed + salt, r.config);
                HostileRun run(r.config, seed, salt++, test_support::scaled(r.ops), r.batch,
                               test_support::cmp_i64);
                total += run.run();
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
        uint32_t turn = 0;
        for (const Liar &l : kLiars) {
            const uint32_t kind = kinds[turn++ % std::size(kinds)];
            SCOPED_TRACE(testing::Message() << l.name << ", " << fixtures::kind_name(kind));
            const model::Config config{0.5, "0.5", 48, 40, kind, p.prefix};
            start_liars(&l, seed + salt, config);
            HostileRun run(config, seed, salt++, test_support::scaled(2000), 8);
            total += run.run();
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    std::printf("[ hostile  ] %" PRIu64 " operations checked under lying prefixes\n", total);
    RecordProperty("operations", std::to_string(total));
}

// ---- Batches under lying comparators ------------------------------------------------

// The same runs, with batch lookups and seeks at every whole-list check, at
// several numbers of searches in flight: whatever the comparator answers,
// each key's status is 0 or 5, a value is written only for a 0 and names a
// value the list holds, a position is the end or an element, nothing is
// written past the batch, and every search ends.
class HostileBatchRun : public HostileRun {
public:
    using HostileRun::HostileRun;

private:
    void expect_whole(const std::vector<void *> &forward) override
    {
        const std::set<const void *> held(forward.begin(), forward.end());
        const size_t n = 1 + done_++ % 40;
        std::vector<int64_t> cells(n);
        std::vector<const void *> keys(n);
        for (size_t i = 0; i < n; ++i) {
            cells[i] = forward.empty() || i % 2 == 0
                           ? static_cast<int64_t>(liar_state.rng() % 4096)
                           : key_of(forward[liar_state.rng() % forward.size()]);
            keys[i] = &cells[i];
        }
        void *const unwritten = model::kCanary;
        skiplist_node_t *const no_node = reinterpret_cast<skiplist_node_t *>(uintptr_t{0xBAD0});
        for (const size_t width : {size_t{1}, size_t{3}, skiplist_engine::batch_max_width()}) {
            SCOPED_TRACE(testing::Message() << n << " keys, " << width << " in flight");
            std::vector<void *> vals(n + 1, unwritten);
            std::vector<int32_t> statuses(n + 1, -1);
            skiplist_engine::exist_batch(list(), keys.data(), n, vals.data(), statuses.data(),
                                         width);
            for (size_t i = 0; i < n; ++i) {
                if (statuses[i] == SKIPLIST_OK) {
                    ASSERT_EQ(held.count(vals[i]), 1U) << "key " << i << ": not a held value";
                } else {
                    ASSERT_EQ(statuses[i], SKIPLIST_ERR_NOT_EXIST) << "key " << i;
                    ASSERT_EQ(vals[i], unwritten) << "key " << i;
                }
            }
            ASSERT_EQ(vals[n], unwritten);
            ASSERT_EQ(statuses[n], -1);
            for (const bool upper : {false, true}) {
                std::vector<skiplist_iterator_t> its(n + 1, skiplist_iterator_t{no_node});
                (upper ? skiplist_engine::upper_bound_batch : skiplist_engine::lower_bound_batch)(
                    list(), keys.data(), n, its.data(), width);
                for (size_t i = 0; i < n; ++i) {
                    const void *value = skiplist_iterator_value(&its[i]);
                    ASSERT_TRUE(value == nullptr || held.count(value) == 1)
                        << "key " << i << ": the seek lands on no element";
                }
                ASSERT_EQ(its[n].node, no_node);
            }
        }
    }

    uint64_t done_ = 0;
};

TEST(HostileComparator, BatchesStayInBoundsWhateverTheAnswers)
{
    const model::Config config{0.5, "0.5", 4096, 800};
    const uint64_t seed = test_support::seed_or(20261224);
    SCOPED_TRACE(test_support::seed_trace(seed));
    uint32_t salt = 0;
    for (const Liar &l : kLiars) {
        SCOPED_TRACE(l.name);
        liar = &l;
        liar_state.calls = 0;
        liar_state.rng.seed(seed + salt);
        liar_state.step = config.key_range / 48;
        HostileBatchRun run(config, seed, salt++, test_support::scaled(3000), 32);
        run.run();
        if (HasFatalFailure()) {
            return;
        }
    }
    // Lying prefixes under the true comparator, on every kind of list: the
    // batches take each key's prefix once and walk by it.
    for (const PrefixLiar &p : kPrefixLiars) {
        for (const uint32_t kind : {0U, unsigned{SKIPLIST_RANKED},
                                    unsigned{SKIPLIST_CONCURRENT_READERS},
                                    unsigned{SKIPLIST_CONCURRENT_WRITERS}}) {
            SCOPED_TRACE(testing::Message() << p.name << ", " << fixtures::kind_name(kind));
            const model::Config prefixed{0.5, "0.5", 4096, 800, kind, p.prefix};
            start_liars(nullptr, seed + salt, prefixed);
            HostileBatchRun run(prefixed, seed, salt++, test_support::scaled(1500), 32,
                                test_support::cmp_i64);
            run.run();
            if (HasFatalFailure()) {
                return;
            }
        }
    }
}

// ---- One lie, shown by hand ------------------------------------------------------

// Answers (50, 40) with "before" on its first call, truthfully otherwise: an
// erase of 50 sees 40 as after the probe at level 1 and before it at level 0.
uint64_t lies_left = 0;

int32_t lies_once_about_40(const void *probe, const void *value)
{
    if (key_of(probe) == 50 && key_of(value) == 40 && lies_left > 0) {
        --lies_left;
        return -1;
    }
    return test_support::cmp_i64(probe, value);
}

// level 2:  H -> 20 -> H
// level 1:  H -> 20 -> 40 -> 50 -> H
// level 0:  H -> 10 -> 20 -> 30 -> 40 -> 50 -> H
// The erase stops in front of 40 at level 1.  A walk that went on past 40 at
// level 0 would find 50, unlink it there, but not at level 1, where the node
// recorded (20) does not point at it: 40 would keep a link to the freed node
// and the lookup after it would read freed memory.  The walk stops in front
// of 40 at level 0 too, so the erase finds no match and nothing is unlinked.
TEST(HostileComparator, ALieBetweenTwoLevelsUnlinksNothingHalfway)
{
    const uint64_t live_before = alloc_hook::live();
    fixtures::Cells cells;
    {
        fixtures::List list(0.5, lies_once_about_40);
        ASSERT_NO_FATAL_FAILURE(fixtures::build_known(
            list, cells, {{10, 1}, {20, 3}, {30, 1}, {40, 2}, {50, 2}}));
        const fixtures::Snapshot before = fixtures::snapshot(list);

        lies_left = 1;
        void *out = model::kCanary;
        EXPECT_EQ(skiplist_erase(list, cells(50), &out), SKIPLIST_ERR_NOT_EXIST);
        EXPECT_EQ(lies_left, 0U) << "the lie was never told";
        EXPECT_EQ(out, model::kCanary);
        EXPECT_EQ(fixtures::snapshot(list), before);
        EXPECT_TRUE(list_sound(list));

        void *found = nullptr;
        ASSERT_EQ(skiplist_exist(list, cells(50), &found), SKIPLIST_OK);
        EXPECT_EQ(key_of(found), 50);
        ASSERT_EQ(skiplist_erase(list, cells(50), &out), SKIPLIST_OK);
        EXPECT_EQ(out, found);
        EXPECT_EQ(fixtures::forward_keys(list), (std::vector<int64_t>{10, 20, 30, 40}));
        EXPECT_TRUE(list_sound(list));
    }
    EXPECT_EQ(alloc_hook::live(), live_before);
}

// Answers "before" for every question about the probe 45, truthfully otherwise.
int32_t says_45_is_first(const void *probe, const void *value)
{
    return key_of(probe) == 45 ? -1 : test_support::cmp_i64(probe, value);
}

// A range whose end's search, run alone, would stop in front of the first
// element (10), before the range's start (40): relinking from the start's
// predecessors to the end's would then unlink the wrong nodes, at some levels
// only.  The end's search starts from the start's frame (its calls are pinned
// in unit/bulk_test), and the walk that counts the range stops at the
// sentinel rather than take an end behind the start, so the end is the start:
// nothing is removed and nothing is broken.
TEST(HostileComparator, ARangeEndNeverComesBeforeItsStart)
{
    const uint64_t live_before = alloc_hook::live();
    fixtures::Cells cells;
    {
        fixtures::List list(0.5, says_45_is_first);
        ASSERT_NO_FATAL_FAILURE(fixtures::build_known(list, cells, fixtures::five_over_three()));
        const fixtures::Snapshot before = fixtures::snapshot(list);
        std::vector<void *> released;
        uint32_t erased = 99;
        ASSERT_EQ(skiplist_erase_range(
                      list, cells(35), cells(45),
                      [](void *ctx, void *v) { static_cast<std::vector<void *> *>(ctx)->push_back(v); },
                      &released, &erased),
                  SKIPLIST_OK);
        EXPECT_EQ(erased, 0U);
        EXPECT_TRUE(released.empty());
        EXPECT_EQ(fixtures::snapshot(list), before);
        EXPECT_TRUE(list_sound(list));
        // Without the lie the same range holds 40.
        ASSERT_EQ(skiplist_erase_range(list, cells(35), cells(46), nullptr, nullptr, &erased),
                  SKIPLIST_OK);
        EXPECT_EQ(erased, 1U);
        EXPECT_EQ(fixtures::forward_keys(list), (std::vector<int64_t>{10, 20, 30, 50}));
        EXPECT_TRUE(list_sound(list));
    }
    EXPECT_EQ(alloc_hook::live(), live_before);
}

// ---- Read-only calls from inside the comparator ----------------------------------

struct Reentry {
    const skiplist_t *list = nullptr;
    uint32_t size = 0;  // the size the list has during the current operation
    bool inside = false;
    uint64_t nested = 0;
};
Reentry reentry;

// Before answering, asks the list it orders about itself: its size and
// comparator, whether the stored value is found (a nested search, answered
// without further nesting), where a seek for the probe lands, and one step of
// an iterator.
int32_t asking_cmp(const void *probe, const void *value)
{
    if (!reentry.inside && reentry.list != nullptr) {
        reentry.inside = true;
        ++reentry.nested;
        const skiplist_t *list = reentry.list;
        uint32_t size = 0;
        EXPECT_EQ(skiplist_size(list, &size), SKIPLIST_OK);
        EXPECT_EQ(size, reentry.size);
        skiplist_cmp_t cmp = nullptr;
        EXPECT_EQ(skiplist_getcmp(list, &cmp), SKIPLIST_OK);
        EXPECT_EQ(cmp, &asking_cmp);
        void *found = nullptr;
        EXPECT_EQ(skiplist_exist(list, value, &found), SKIPLIST_OK);
        EXPECT_EQ(found, value);
        skiplist_iterator_t it{}, end{};
        EXPECT_EQ(skiplist_lower_bound(list, probe, &it), SKIPLIST_OK);
        EXPECT_EQ(skiplist_end(list, &end), SKIPLIST_OK);
        if (skiplist_iterator_equal(&it, &end) == 0) {
            EXPECT_LE(key_of(probe), key_of(skiplist_iterator_value(&it)));
        }
        EXPECT_EQ(skiplist_begin(list, &it), SKIPLIST_OK);
        skiplist_iterator_next(&it);
        reentry.inside = false;
    }
    return test_support::cmp_i64(probe, value);
}

void read_only_calls_from_inside(uint32_t flags)
{
    fixtures::Cells cells;
    fixtures::List list(0.5, asking_cmp, flags);
    reentry = Reentry{};
    reentry.list = list;
    std::set<int64_t> model;
    auto sync = [&] { reentry.size = static_cast<uint32_t>(model.size()); };

    for (int64_t i = 0; i < 64; ++i) {
        const int64_t key = (i * 37) % 64;
        sync();
        ASSERT_EQ(skiplist_insert(list, cells(key), cells(key)), SKIPLIST_OK) << key;
        model.insert(key);
    }
    sync();
    EXPECT_EQ(skiplist_insert(list, cells(5), cells(5)), SKIPLIST_ERR_EXIST);
    for (int64_t key = -1; key <= 64; ++key) {
        EXPECT_EQ(skiplist_exist(list, cells(key), nullptr),
                  model.count(key) != 0 ? SKIPLIST_OK : SKIPLIST_ERR_NOT_EXIST)
            << key;
    }
    skiplist_iterator_t it{};
    EXPECT_EQ(skiplist_upper_bound(list, cells(20), &it), SKIPLIST_OK);
    EXPECT_EQ(key_of(skiplist_iterator_value(&it)), 21);
    void *out = nullptr;
    EXPECT_EQ(skiplist_update(list, cells(10), cells(10), cells(10), &out), SKIPLIST_OK);
    EXPECT_EQ(skiplist_update(list, cells(11), cells(100), cells(100), &out), SKIPLIST_OK);
    model.erase(11);
    model.insert(100);
    EXPECT_EQ(skiplist_update(list, cells(12), cells(13), cells(13), &out), SKIPLIST_ERR_EXIST);
    for (int64_t key = 0; key < 64; key += 2) {
        sync();
        ASSERT_EQ(skiplist_erase(list, cells(key), &out), SKIPLIST_OK) << key;
        EXPECT_EQ(key_of(out), key);
        model.erase(key);
    }
    reentry.list = nullptr;

    EXPECT_GT(reentry.nested, 0U);
    EXPECT_EQ(fixtures::forward_keys(list), std::vector<int64_t>(model.begin(), model.end()));
    EXPECT_TRUE(list_sound(list));
}

// On a list with many writers as well, whose modifying calls hold a writer's
// slot while the comparator's reads run.
TEST(ComparatorContract, ReadOnlyCallsOnTheSameListFromInside)
{
    for (const uint32_t flags : {0U, unsigned{SKIPLIST_CONCURRENT_WRITERS}}) {
        SCOPED_TRACE(fixtures::kind_name(flags));
        read_only_calls_from_inside(flags);
    }
}

}  // namespace
