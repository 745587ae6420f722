// SPDX-License-Identifier: MIT
//
// Allocation-failure sweep.  A fixed workload that reaches every allocating
// path (create's record and sentinel, insertion, moving update, sorted
// build) runs again and
// again with the 1st, 2nd, 3rd, ... allocation failing in turn, until a run
// completes with no failure injected.  In every run the operation that met
// the failure returns 3 and leaves the list exactly as it was (same nodes,
// order, values, levels and size) without writing its out-parameter, every
// other operation returns and hands out what the model (model.h) says, the
// invariant checker passes, the list holds exactly its record, sentinel and
// one block per element, and after destroy no block is live.  A sorted build
// that meets the failure returns 3 with exactly the elements before it
// inserted and reported.  The sweep runs on a list made by skiplist_create,
// on one made by skiplist_create_with whose hooks are malloc and free, so the
// failures reach the list through its hooks as well, on ranked lists (whose
// spans the checker verifies after each step, failed ones included), on
// lists with many writers (four blocks of their own, removed nodes given back
// by a reclaim, levels drawn without rand()), and on lists of every kind made
// with a key prefix, whose kept prefixes the checker verifies too.
#include "alloc_hook.h"
#include "list_fixtures.h"
#include "model.h"
#include "rand_script.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

using test_support::cmp_i64;

namespace {

enum class Kind { Insert, Exist, Erase, Update, InsertSorted, EraseRange };

struct Step {
    Kind kind;
    int64_t a;
    int64_t b;  // update: the new key; sorted build: the count; range: the end
};

// A sorted build's keys: count of them from a, three apart.
std::vector<int64_t> sorted_keys(const Step &step)
{
    std::vector<int64_t> keys;
    for (int64_t j = 0; j < step.b; ++j) {
        keys.push_back(step.a + 3 * j);
    }
    return keys;
}

// Built so that every kind of outcome is met: fresh and duplicate inserts,
// hits and misses, in-place updates, moves forward, backward, to either end
// and next door, refused moves (4 and 5), erasing half of the elements, and
// growing again by inserts that are each moved at once.
std::vector<Step> workload()
{
    std::vector<Step> steps;
    for (int64_t i = 0; i < 24; ++i) {
        steps.push_back({Kind::Insert, (i * 37) % 100, 0});
    }
    const Step tail[] = {
        {Kind::Insert, 74, 0},  {Kind::Exist, 11, 0},   {Kind::Exist, 12, 0},
        {Kind::Update, 11, 11}, {Kind::Update, 11, 13}, {Kind::Update, 0, 99},
        {Kind::Update, 99, -5}, {Kind::Update, 13, 14}, {Kind::Update, 48, 85},
        {Kind::Update, 49, 50}, {Kind::Update, 22, 23}, {Kind::Update, -5, -5},
        {Kind::Erase, 48, 0},   {Kind::Erase, 49, 0},   {Kind::Insert, 48, 0},
    };
    steps.insert(steps.end(), std::begin(tail), std::end(tail));
    for (int64_t i = 0; i < 24; i += 2) {
        steps.push_back({Kind::Erase, (i * 37) % 100, 0});
    }
    for (int64_t k = 100; k < 108; ++k) {
        steps.push_back({Kind::Insert, k, 0});
        steps.push_back({Kind::Update, k, 200 - k});
    }
    // Sorted builds after the last element, into a gap a range erase made,
    // and over a present key (stopping at 4 after two), and range erases
    // between two keys and to the end.
    const Step bulk[] = {
        {Kind::InsertSorted, 300, 6}, {Kind::EraseRange, 10, 40},
        {Kind::InsertSorted, 11, 9},  {Kind::InsertSorted, 294, 5},
        {Kind::EraseRange, 250, 0},   {Kind::InsertSorted, 251, 4},
    };
    steps.insert(steps.end(), std::begin(bulk), std::end(bulk));
    return steps;
}

struct RunResult {
    uint64_t failures = 0;         // injected, all within library calls
    uint64_t allocations = 0;      // malloc calls made
    uint64_t expected_allocs = 0;  // what the model says the run allocates
    uint64_t draws = 0;            // rand() calls made
};

void *hook_alloc(void *, size_t size) { return std::malloc(size); }
void hook_dealloc(void *, void *block) { std::free(block); }

// A sorted build or a range erase, checked against the model, which it then
// follows.
void run_bulk(skiplist_t *list, const Step &step, fixtures::Cells &cells,
              std::map<int64_t, int64_t *> &model, uint64_t failures_before,
              const fixtures::Snapshot &before, RunResult &result)
{
    if (step.kind == Kind::EraseRange) {
        int64_t from = step.a;
        int64_t to = step.b;
        uint32_t erased = 0;
        const std::vector<void *> expected =
            model::range_values(model, &from, step.b == 0 ? nullptr : &to);
        EXPECT_EQ(skiplist_erase_range(list, &from, step.b == 0 ? nullptr : &to, nullptr,
                                       nullptr, &erased),
                  SKIPLIST_OK);
        EXPECT_EQ(alloc_hook::failures(), failures_before) << "a range erase allocated";
        EXPECT_EQ(erased, expected.size());
        for (void *v : expected) {
            model.erase(*static_cast<int64_t *>(v));
        }
        return;
    }
    const std::vector<int64_t> keys = sorted_keys(step);
    std::vector<const void *> ks;
    std::vector<void *> vs;
    for (int64_t k : keys) {
        ks.push_back(cells(k));
        vs.push_back(cells(k));
    }
    const model::SortedBuild build = model::sorted_build(model, keys);
    const uint64_t calls_before = alloc_hook::calls();
    size_t inserted = 99;
    const int32_t status =
        skiplist_insert_sorted(list, ks.data(), vs.data(), ks.size(), &inserted);
    if (alloc_hook::failures() != failures_before) {
        ++result.failures;
        EXPECT_EQ(status, SKIPLIST_ERR_NOMEM);
        EXPECT_LT(inserted, build.inserted) << "the failure met no element to insert";
        EXPECT_EQ(alloc_hook::calls() - calls_before, inserted + 1)
            << "the build went on past the failed allocation";
    } else {
        EXPECT_EQ(status, build.status);
        EXPECT_EQ(inserted, build.inserted);
    }
    result.expected_allocs += inserted;
    for (size_t j = 0; j < inserted && j < keys.size(); ++j) {
        model[keys[j]] = static_cast<int64_t *>(vs[j]);
    }
    if (inserted == 0) {
        EXPECT_EQ(fixtures::snapshot(list), before);
    }
}

// One run of the workload with the k-th allocation failing (0: none), on a
// list made with the given flags and key prefix, through the hooks or not
// (none of them: by skiplist_create).
RunResult run_workload(double factor, uint32_t flags, uint64_t fail_at, bool hooks,
                       skiplist_prefix_t prefix)
{
    RunResult result;
    fixtures::Cells cells;
    std::map<int64_t, int64_t *> model;
    const uint64_t base_live = alloc_hook::live();

    alloc_hook::Scope scope;
    std::srand(7);
    rand_script::play({});  // counts the draws from here
    alloc_hook::fail_nth(fail_at);

    // Creation, retried after an injected failure so that the rest of the
    // workload runs in every sweep step.
    skiplist_t *list = nullptr;
    for (;;) {
        const uint64_t before = alloc_hook::failures();
        skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
        options.factor = factor;
        options.cmp = cmp_i64;
        options.flags = flags;
        options.prefix = prefix;
        if (hooks) {
            options.alloc = hook_alloc;
            options.dealloc = hook_dealloc;
        }
        const int32_t status = hooks || flags != 0 || prefix != nullptr
                                   ? skiplist_create_with(&list, &options)
                                   : skiplist_create(&list, factor, cmp_i64);
        if (alloc_hook::failures() == before) {
            EXPECT_EQ(status, SKIPLIST_OK);
            break;
        }
        ++result.failures;
        EXPECT_EQ(status, SKIPLIST_ERR_NOMEM) << "create";
        EXPECT_EQ(list, nullptr) << "create";
        EXPECT_EQ(alloc_hook::live(), base_live) << "a failed create holds memory";
    }
    result.expected_allocs += fixtures::own_blocks(flags);
    if (list == nullptr) {
        ADD_FAILURE() << "no list";
        return result;
    }

    int64_t probe = 0;
    int64_t probe2 = 0;
    size_t index = 0;
    for (const Step &step : workload()) {
        SCOPED_TRACE(testing::Message() << "step " << index++);
        const fixtures::Snapshot before = fixtures::snapshot(list);
        const uint64_t failures_before = alloc_hook::failures();
        probe = step.a;
        probe2 = step.b;
        int32_t status = 0;
        int32_t expected = SKIPLIST_OK;
        bool allocates = false;
        int64_t *cell = nullptr;
        void *const canary = &probe2;  // never a stored value
        void *out = canary;
        auto at = model.find(step.a);
        if (step.kind == Kind::InsertSorted || step.kind == Kind::EraseRange) {
            run_bulk(list, step, cells, model, failures_before, before, result);
        }
        switch (step.kind) {
        case Kind::InsertSorted:
        case Kind::EraseRange:
            break;
        case Kind::Insert:
            cell = cells(step.a);
            status = skiplist_insert(list, &probe, cell);
            expected = model::insert_status(model, step.a);
            allocates = true;
            break;
        case Kind::Exist:
            status = skiplist_exist(list, &probe, &out);
            expected = model::lookup_status(model, step.a);
            break;
        case Kind::Erase:
            status = skiplist_erase(list, &probe, &out);
            expected = model::lookup_status(model, step.a);
            break;
        case Kind::Update:
            cell = cells(step.b);
            status = skiplist_update(list, &probe, &probe2, cell, &out);
            expected = model::update_status(model, step.a, step.b);
            allocates = step.b != step.a;
            break;
        }

        if (step.kind == Kind::InsertSorted || step.kind == Kind::EraseRange) {
            // Checked by run_bulk().
        } else if (alloc_hook::failures() != failures_before) {
            ++result.failures;
            EXPECT_TRUE(allocates && expected == SKIPLIST_OK)
                << "an operation that should not allocate met the failure";
            EXPECT_EQ(status, SKIPLIST_ERR_NOMEM);
            EXPECT_EQ(fixtures::snapshot(list), before) << "a failed operation changed the list";
            EXPECT_EQ(out, canary) << "a failed operation wrote its out-parameter";
        } else {
            EXPECT_EQ(status, expected);
            void *const handed = model::handed_out(model, step.a, status);
            EXPECT_EQ(out, step.kind != Kind::Insert && handed != nullptr ? handed : canary);
            if (status == SKIPLIST_OK) {
                if (allocates) {
                    ++result.expected_allocs;
                }
                if (step.kind == Kind::Insert) {
                    model[step.a] = cell;
                } else if (step.kind == Kind::Erase) {
                    model.erase(at);
                } else if (step.kind == Kind::Update) {
                    model.erase(at);
                    model[step.b] = cell;
                }
            }
        }
        EXPECT_TRUE(list_sound(list, nullptr, prefix));
        std::vector<void *> values;
        for (const auto &kv : model) {
            values.push_back(kv.second);
        }
        EXPECT_EQ(fixtures::forward_values(list), values);
        if (fixtures::keeps_removed(flags)) {
            // No reader, no other call: a reclaim gives every removed node
            // back, and allocates nothing.
            const uint64_t failures = alloc_hook::failures();
            size_t pending = SIZE_MAX;
            EXPECT_EQ(skiplist_reclaim(list, &pending), SKIPLIST_OK);
            EXPECT_EQ(pending, 0U) << "removed nodes kept with no reader";
            EXPECT_EQ(alloc_hook::failures(), failures) << "a reclaim allocated";
        }
        EXPECT_EQ(alloc_hook::live() - base_live, fixtures::own_blocks(flags) + model.size())
            << "the list holds more or fewer blocks than its own and its nodes";
        if (::testing::Test::HasFailure()) {
            break;
        }
    }
    result.allocations = alloc_hook::calls();
    result.draws = rand_script::draws();
    EXPECT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
    EXPECT_EQ(alloc_hook::live(), base_live) << "blocks still live after destroy";
    return result;
}

TEST(AllocationFailure, SweepEveryAllocationOfAWorkload)
{
    struct Kind {
        double factor;
        uint32_t flags;
        bool hooks;
        skiplist_prefix_t prefix = nullptr;
    };
    // Prefixed lists of every kind too, whose nodes keep the key's prefix
    // (beside each link, or in front of the node): exact, and coarse, under
    // which near keys tie.
    constexpr skiplist_prefix_t exact = test_support::prefix_i64;
    constexpr skiplist_prefix_t coarse = test_support::prefix_i64_coarse;
    const Kind kinds[] = {{0.5, 0, false},
                          {0.25, 0, false},
                          {0.5, 0, true},
                          {0.25, 0, true},
                          {0.5, SKIPLIST_RANKED, false},
                          {0.25, SKIPLIST_RANKED, false},
                          {0.5, SKIPLIST_CONCURRENT_WRITERS, false},
                          {0.25, SKIPLIST_CONCURRENT_WRITERS, true},
                          {0.5, 0, false, exact},
                          {0.25, 0, true, coarse},
                          {0.5, SKIPLIST_RANKED, false, coarse},
                          {0.25, SKIPLIST_RANKED, true, exact},
                          {0.5, SKIPLIST_CONCURRENT_READERS, false, exact},
                          {0.25, SKIPLIST_CONCURRENT_READERS, true, coarse},
                          {0.5, SKIPLIST_CONCURRENT_WRITERS, false, coarse},
                          {0.25, SKIPLIST_CONCURRENT_WRITERS, true, exact}};
    uint64_t swept = 0;
    for (const Kind &kind : kinds) {
        const double factor = kind.factor;
        const uint32_t flags = kind.flags;
        const bool hooks = kind.hooks;
        SCOPED_TRACE(testing::Message()
                     << "factor " << factor << ", " << fixtures::kind_name(flags)
                     << (hooks ? ", through the hooks" : "")
                     << (kind.prefix == exact ? ", exact prefix"
                                              : kind.prefix == coarse ? ", coarse prefix" : ""));
        uint64_t k = 1;
        for (;; ++k) {
            SCOPED_TRACE(testing::Message() << "failing allocation " << k);
            const RunResult r = run_workload(factor, flags, k, hooks, kind.prefix);
            ASSERT_FALSE(HasFailure());
            if (r.failures == 0) {
                // The clean run: every allocation was reached and failed once
                // in an earlier run, and the run made exactly the
                // allocations the model predicts.
                EXPECT_EQ(r.allocations, k - 1);
                EXPECT_EQ(r.allocations, r.expected_allocs);
                // Each node's level is drawn, at least once, before its
                // allocation: from rand(), or on a list with many writers
                // from its own generator, never from rand().
                if ((flags & SKIPLIST_CONCURRENT_WRITERS) != 0) {
                    EXPECT_EQ(r.draws, 0U) << "a list with many writers drew from rand()";
                } else {
                    EXPECT_GE(r.draws, r.allocations - fixtures::own_blocks(flags));
                }
                break;
            }
            ASSERT_EQ(r.failures, 1U);
        }
        swept += k - 1;
    }
    std::printf("[ sweep    ] %" PRIu64 " allocation failure points swept\n", swept);
    RecordProperty("failure_points", std::to_string(swept));
}

}  // namespace
