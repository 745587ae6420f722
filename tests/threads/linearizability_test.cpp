// SPDX-License-Identifier: MIT
//
// Linearizability of a list made with SKIPLIST_CONCURRENT_WRITERS, checked
// history by history: two to four threads, started together, each make two
// to five calls (insert, erase, exist, update in place and moving, lower
// bound) on two to four keys, recording when each call was invoked and
// returned (one shared counter) and what it got; lincheck.h then looks for
// an order of the calls that keeps their real-time order and explains every
// result on a sequential set.  Thousands of histories, each from a fresh
// random start; a rejected one is printed whole, with the seed.
//
// The harness is shown to see a fault: the same histories run on a set that
// checks for a key and inserts it under two separate lock acquisitions (two
// inserts of one key can both succeed) must be rejected at least once, and
// hand-written histories, a lost update among them, get the verdicts they
// must.
#include "lincheck.h"
#include "test_support.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using lincheck::Call;
using lincheck::Op;
using lincheck::State;
using test_support::cmp_i64;

namespace {

constexpr int kThreads = 4;

// A value: its key first, so that cmp_i64 orders values and probes alike,
// and the id the checker knows it by.
struct Cell {
    int64_t key;
    uint32_t id;
};

// What one history is to be: each thread's calls (their results still to
// come), the start the set is given, and the values, cells[id - 1] for id.
struct Plan {
    State initial;
    std::vector<std::vector<Call>> calls;
    std::vector<Cell> cells;
};

Plan random_plan(std::mt19937_64 &rng)
{
    Plan plan;
    const int threads = 2 + static_cast<int>(rng() % 3);
    const int keys = 2 + static_cast<int>(rng() % 3);
    uint32_t next_id = 0;
    auto new_value = [&](int key) {
        plan.cells.push_back(Cell{key, ++next_id});
        return next_id;
    };
    for (int k = 0; k < keys; ++k) {
        if (rng() % 2 == 0) {
            plan.initial.value[k] = new_value(k);
        }
    }
    plan.calls.resize(static_cast<size_t>(threads));
    for (int t = 0; t < threads; ++t) {
        const int n = 2 + static_cast<int>(rng() % 4);
        for (int i = 0; i < n; ++i) {
            Call c;
            c.thread = t;
            c.key = static_cast<int>(rng() % static_cast<uint64_t>(keys));
            const uint64_t pick = rng() % 20;
            if (pick < 6) {
                c.op = Op::insert;
                c.value = new_value(c.key);
            } else if (pick < 10) {
                c.op = Op::erase;
            } else if (pick < 13) {
                c.op = Op::exist;
            } else if (pick < 17) {
                c.op = Op::update;
                c.to = pick < 15 ? c.key : static_cast<int>(rng() % static_cast<uint64_t>(keys));
                c.value = new_value(c.to);
            } else {
                c.op = Op::lower_bound;
            }
            plan.calls[static_cast<size_t>(t)].push_back(c);
        }
    }
    return plan;
}

uint32_t id_of(const void *value) { return value == nullptr ? 0 : static_cast<const Cell *>(value)->id; }

// The list under test, with a key prefix or none.  Every thread reads
// inside read sections of a handle of its own; modifying calls need none.
class ListTarget {
public:
    explicit ListTarget(skiplist_prefix_t prefix = nullptr)
    {
        skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
        options.cmp = cmp_i64;
        options.flags = SKIPLIST_CONCURRENT_WRITERS;
        options.prefix = prefix;
        made_ = skiplist_create_with(&list_, &options);
    }
    ~ListTarget()
    {
        if (list_ != nullptr) {
            skiplist_destroy(&list_);
        }
    }
    ListTarget(const ListTarget &) = delete;
    ListTarget &operator=(const ListTarget &) = delete;

    int32_t made() const { return made_; }

    // Called on each worker thread before its first call and after its last.
    void attach(int t) { skiplist_reader_create(list_, &readers_[t]); }
    void detach(int t) { skiplist_reader_destroy(&readers_[t]); }

    // Between histories, with every thread waiting: the list emptied and
    // given the plan's start.
    void reset(Plan &plan)
    {
        skiplist_erase_range(list_, nullptr, nullptr, nullptr, nullptr, nullptr);
        skiplist_reclaim(list_, nullptr);
        for (int k = 0; k < lincheck::kMaxKeys; ++k) {
            if (plan.initial.value[k] != 0) {
                Cell *c = &plan.cells[plan.initial.value[k] - 1];
                skiplist_insert(list_, &c->key, c);
            }
        }
    }

    void run(int t, Call &c, Plan &plan)
    {
        const int64_t key = c.key;
        Cell *cell = c.value == 0 ? nullptr : &plan.cells[c.value - 1];
        void *out = nullptr;
        switch (c.op) {
        case Op::insert:
            c.status = skiplist_insert(list_, &cell->key, cell);
            break;
        case Op::erase:
            c.status = skiplist_erase(list_, &key, &out);
            break;
        case Op::update:
            c.status = skiplist_update(list_, &key, &cell->key, cell, &out);
            break;
        case Op::exist:
            skiplist_read_begin(readers_[t]);
            c.status = skiplist_exist(list_, &key, &out);
            skiplist_read_end(readers_[t]);
            break;
        case Op::lower_bound: {
            skiplist_read_begin(readers_[t]);
            skiplist_iterator_t it{};
            c.status = skiplist_lower_bound(list_, &key, &it);
            out = skiplist_iterator_value(&it);
            c.at = out == nullptr ? lincheck::kEnd : static_cast<int>(static_cast<Cell *>(out)->key);
            skiplist_read_end(readers_[t]);
            break;
        }
        }
        c.out = id_of(out);
    }

private:
    skiplist_t *list_ = nullptr;
    int32_t made_ = SKIPLIST_ERR_PARAM;
    skiplist_reader_t *readers_[kThreads] = {};
};

// A std::map behind one lock: every call is atomic, so every history of it
// is linearizable.  Made racy, it carries the planted fault: its insert
// looks for the key under one acquisition of the lock and inserts it under
// another, lingering between the two until another call arrives there (a
// bounded wait), so two inserts of an absent key can both succeed and the
// first value is lost.  Everything else stays right.
class LockedSet {
public:
    explicit LockedSet(bool racy) : racy_(racy) {}

    void attach(int) {}
    void detach(int) {}

    void reset(Plan &plan)
    {
        items_.clear();
        for (int k = 0; k < lincheck::kMaxKeys; ++k) {
            if (plan.initial.value[k] != 0) {
                items_[k] = &plan.cells[plan.initial.value[k] - 1];
            }
        }
    }

    void run(int, Call &c, Plan &plan)
    {
        Cell *cell = c.value == 0 ? nullptr : &plan.cells[c.value - 1];
        const int64_t key = c.key;
        void *out = nullptr;
        if (c.op == Op::insert && racy_) {
            bool present = false;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                present = items_.count(key) != 0;
            }
            if (present) {
                c.status = SKIPLIST_ERR_EXIST;
            } else {
                window_.fetch_add(1);
                for (int i = 0; i < 64 && window_.load() < 2; ++i) {
                    std::this_thread::yield();
                }
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    items_[key] = cell;
                }
                window_.fetch_sub(1);
                c.status = SKIPLIST_OK;
            }
            c.out = 0;
            return;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        const auto at = items_.find(key);
        switch (c.op) {
        case Op::insert:
            c.status = at == items_.end() ? SKIPLIST_OK : SKIPLIST_ERR_EXIST;
            if (at == items_.end()) {
                items_[key] = cell;
            }
            break;
        case Op::erase:
        case Op::exist:
            c.status = at == items_.end() ? SKIPLIST_ERR_NOT_EXIST : SKIPLIST_OK;
            if (at != items_.end()) {
                out = at->second;
                if (c.op == Op::erase) {
                    items_.erase(at);
                }
            }
            break;
        case Op::update:
            if (at == items_.end()) {
                c.status = SKIPLIST_ERR_NOT_EXIST;
            } else if (c.to != c.key && items_.count(c.to) != 0) {
                c.status = SKIPLIST_ERR_EXIST;
            } else {
                c.status = SKIPLIST_OK;
                out = at->second;
                items_.erase(at);
                items_[c.to] = cell;
            }
            break;
        case Op::lower_bound: {
            const auto lb = items_.lower_bound(key);
            c.status = SKIPLIST_OK;
            out = lb == items_.end() ? nullptr : lb->second;
            c.at = lb == items_.end() ? lincheck::kEnd : static_cast<int>(lb->first);
            break;
        }
        }
        c.out = id_of(out);
    }

private:
    const bool racy_;
    std::mutex mutex_;
    std::map<int64_t, Cell *> items_;
    std::atomic<int> window_{0};
};

// A reusable barrier for a fixed number of threads.  Waiters yield, so that
// under a scheduler that runs one thread at a time the others get to arrive.
class Barrier {
public:
    explicit Barrier(int n) : n_(n) {}
    void wait()
    {
        const uint64_t generation = generation_.load(std::memory_order_acquire);
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == n_) {
            arrived_.store(0, std::memory_order_relaxed);
            generation_.fetch_add(1, std::memory_order_release);
            return;
        }
        while (generation_.load(std::memory_order_acquire) == generation) {
            std::this_thread::yield();
        }
    }

private:
    const int n_;
    std::atomic<int> arrived_{0};
    std::atomic<uint64_t> generation_{0};
};

// Runs histories on a target with kThreads workers that stay for the
// harness's life; each history starts every thread it uses at one barrier.
template <class Target>
class Harness {
public:
    explicit Harness(Target &target) : target_(target)
    {
        for (int t = 0; t < kThreads; ++t) {
            workers_.emplace_back([this, t] { work(t); });
        }
    }
    ~Harness()
    {
        stop_ = true;
        start_.wait();
        for (std::thread &w : workers_) {
            w.join();
        }
    }
    Harness(const Harness &) = delete;
    Harness &operator=(const Harness &) = delete;

    // Runs plan's calls and returns them with their results and times.
    std::vector<Call> run(Plan &plan)
    {
        plan_ = &plan;
        target_.reset(plan);
        start_.wait();
        end_.wait();
        std::vector<Call> history;
        for (const std::vector<Call> &calls : plan.calls) {
            history.insert(history.end(), calls.begin(), calls.end());
        }
        return history;
    }

private:
    void work(int t)
    {
        target_.attach(t);
        for (;;) {
            start_.wait();
            if (stop_) {
                break;
            }
            if (static_cast<size_t>(t) < plan_->calls.size()) {
                for (Call &c : plan_->calls[static_cast<size_t>(t)]) {
                    c.invoked = clock_.fetch_add(1) + 1;
                    target_.run(t, c, *plan_);
                    c.returned = clock_.fetch_add(1) + 1;
                }
            }
            end_.wait();
        }
        target_.detach(t);
    }

    Target &target_;
    Barrier start_{kThreads + 1};
    Barrier end_{kThreads + 1};
    // Written by the main thread before the start barrier, read by the
    // workers after it.
    Plan *plan_ = nullptr;
    bool stop_ = false;
    std::atomic<uint64_t> clock_{0};
    std::vector<std::thread> workers_;
};

// Whether two calls of different threads overlap in time.
bool overlaps(const std::vector<Call> &history)
{
    for (const Call &a : history) {
        for (const Call &b : history) {
            if (a.thread != b.thread && a.invoked < b.returned && b.invoked < a.returned) {
                return true;
            }
        }
    }
    return false;
}

struct Tally {
    uint64_t histories = 0;
    uint64_t overlapping = 0;
    uint64_t rejected = 0;
    std::string first_rejected;
};

// Runs up to n random histories on target, for at most a time bound, and
// stops early at the first rejection when stop_at_rejection.
template <class Target>
Tally run_histories(Target &target, uint64_t seed, uint64_t n, bool stop_at_rejection,
                    const lincheck::Options &options = lincheck::Options{})
{
    std::mt19937_64 rng(seed);
    Harness<Target> harness(target);
    Tally tally;
    // Far more than any run takes; only a machine stalled for good meets it.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (tally.histories < n && std::chrono::steady_clock::now() < give_up) {
        Plan plan = random_plan(rng);
        const std::vector<Call> history = harness.run(plan);
        ++tally.histories;
        tally.overlapping += overlaps(history) ? 1 : 0;
        const lincheck::Verdict verdict = lincheck::check(history, plan.initial, options);
        if (!verdict.linearizable) {
            if (tally.rejected++ == 0) {
                tally.first_rejected = verdict.why;
            }
            if (stop_at_rejection) {
                break;
            }
        }
    }
    return tally;
}

// A key prefix that pairs the histories' keys: 0 and 1 share one, 2 and 3
// another, so a search decides some steps by the prefix kept in front of a
// node and calls the comparator on the others.  (The suite's coarse prefix
// would tie on every one of these few keys.)
uint64_t prefix_pairs(const void *key) { return test_support::prefix_i64(key) >> 1; }

struct ListKind {
    const char *name;
    skiplist_prefix_t prefix;
};

class EveryHistoryOfManyWriters : public ::testing::TestWithParam<ListKind> {};

TEST_P(EveryHistoryOfManyWriters, IsLinearizable)
{
    const uint64_t seed = test_support::seed_or(0x11ea);
    SCOPED_TRACE(test_support::seed_trace(seed));
    ListTarget list(GetParam().prefix);
    ASSERT_EQ(list.made(), SKIPLIST_OK);
    // A moving update refused with 4 saw both keys present at one instant
    // (the checker's default), not one and then the other.
    const lincheck::Options options;
    const Tally tally = run_histories(list, seed, test_support::scaled(4000), false, options);
    EXPECT_EQ(tally.rejected, 0u) << tally.first_rejected;
    EXPECT_GT(tally.histories, 0u);
    std::printf("%llu histories, %llu with calls of two threads overlapping\n",
                static_cast<unsigned long long>(tally.histories),
                static_cast<unsigned long long>(tally.overlapping));
}

INSTANTIATE_TEST_SUITE_P(
    Linearizability, EveryHistoryOfManyWriters,
    ::testing::Values(ListKind{"WithoutAPrefix", nullptr},
                      ListKind{"WithAKeyPrefix", prefix_pairs}),
    [](const ::testing::TestParamInfo<ListKind> &info) { return std::string(info.param.name); });

TEST(Linearizability, ASetThatChecksAndInsertsUnderTwoLocksIsCaught)
{
    const uint64_t seed = test_support::seed_or(0x11ea);
    SCOPED_TRACE(test_support::seed_trace(seed));
    LockedSet racy(true);
    // Not scaled down: the bound is how long the fault may hide, and the
    // run stops at the first rejection.
    const Tally tally = run_histories(racy, seed, 20000, true);
    EXPECT_EQ(tally.rejected, 1u) << "the checker accepted " << tally.histories
                                  << " histories of a set that loses inserts";
    std::printf("rejected after %llu histories:\n%s\n",
                static_cast<unsigned long long>(tally.histories), tally.first_rejected.c_str());
}

// The same histories on the set whose every call holds the lock throughout
// are all accepted: the harness's times and the checker's model never make
// a right answer wrong.  (That calls overlap at all is shown by the racy
// set's being caught: a history of calls one after another is always
// explained.)
TEST(Linearizability, ASetBehindOneLockIsAlwaysAccepted)
{
    const uint64_t seed = test_support::seed_or(0x11ea);
    SCOPED_TRACE(test_support::seed_trace(seed));
    LockedSet locked(false);
    const Tally tally = run_histories(locked, seed, test_support::scaled(2000), false);
    EXPECT_EQ(tally.rejected, 0u) << tally.first_rejected;
}

// Hand-written histories and the verdict each must get.
struct Written {
    const char *what;
    State initial;
    std::vector<Call> calls;
    bool linearizable;
    bool refused_move_apart = false;
};

Call call(int thread, Op op, int key, uint64_t invoked, uint64_t returned, int32_t status,
          uint32_t out = 0, uint32_t value = 0, int to_or_at = lincheck::kEnd)
{
    Call c;
    c.thread = thread;
    c.op = op;
    c.key = key;
    c.value = value;
    c.status = status;
    c.out = out;
    c.invoked = invoked;
    c.returned = returned;
    if (op == Op::update) {
        c.to = to_or_at;
    } else {
        c.at = to_or_at;
    }
    return c;
}

State holding(int key, uint32_t id)
{
    State s;
    s.value[key] = id;
    return s;
}

TEST(Linearizability, TheCheckerGivesHandWrittenHistoriesTheirVerdicts)
{
    constexpr int32_t ok = SKIPLIST_OK;
    constexpr int32_t exist = SKIPLIST_ERR_EXIST;
    constexpr int32_t absent = SKIPLIST_ERR_NOT_EXIST;
    const std::vector<Written> table = {
        {"two overlapping inserts of one key both succeed (a lost update)",
         State{},
         {call(0, Op::insert, 0, 1, 4, ok, 0, 1), call(1, Op::insert, 0, 2, 3, ok, 0, 2)},
         false},
        {"the same inserts, one refused",
         State{},
         {call(0, Op::insert, 0, 1, 4, ok, 0, 1), call(1, Op::insert, 0, 2, 3, exist, 0, 2)},
         true},
        {"a lookup overlapping an insert misses, then an erase takes the value",
         State{},
         {call(0, Op::insert, 0, 1, 4, ok, 0, 1), call(1, Op::exist, 0, 2, 3, absent),
          call(1, Op::erase, 0, 5, 6, ok, 1)},
         true},
        {"a lookup begun after an insert returned misses",
         State{},
         {call(0, Op::insert, 0, 1, 2, ok, 0, 1), call(1, Op::exist, 0, 3, 4, absent)},
         false},
        {"an erase hands back a value that was replaced before it began",
         holding(0, 1),
         {call(0, Op::update, 0, 1, 2, ok, 1, 2, 0), call(1, Op::erase, 0, 3, 4, ok, 1)},
         false},
        {"a moving update seen under the old key, then the new",
         holding(0, 1),
         {call(0, Op::update, 0, 1, 6, ok, 1, 2, 1), call(1, Op::exist, 0, 2, 3, ok, 1),
          call(1, Op::exist, 1, 4, 5, ok, 2)},
         true},
        {"a moving update seen under the new key, then the old",
         holding(0, 1),
         {call(0, Op::update, 0, 1, 6, ok, 1, 2, 1), call(1, Op::exist, 1, 2, 3, ok, 2),
          call(1, Op::exist, 0, 4, 5, ok, 1)},
         false},
        {"a lookup and a seek overlapping a moving update find it under neither key",
         holding(0, 1),
         {call(0, Op::update, 0, 1, 8, ok, 1, 2, 1), call(1, Op::exist, 0, 2, 3, ok, 1),
          call(1, Op::lower_bound, 0, 4, 5, ok, 0, 0, lincheck::kEnd),
          call(1, Op::exist, 1, 6, 7, ok, 2)},
         true},
        {"an insert at a moving update's new key succeeds while the update runs",
         holding(0, 1),
         {call(0, Op::update, 0, 1, 4, ok, 1, 2, 1), call(1, Op::insert, 1, 2, 3, ok, 0, 3)},
         false},
        {"a lower bound lands on an element erased before it began",
         holding(1, 1),
         {call(0, Op::erase, 1, 1, 2, ok, 1), call(1, Op::lower_bound, 0, 3, 4, ok, 1, 0, 1)},
         false},
        {"a lower bound overlapping the erase lands on it",
         holding(1, 1),
         {call(0, Op::erase, 1, 1, 4, ok, 1), call(1, Op::lower_bound, 0, 2, 3, ok, 1, 0, 1)},
         true},
        {"an update in place hands back a value other than the one it replaced",
         holding(0, 1),
         {call(0, Op::update, 0, 1, 2, ok, 3, 2, 0)},
         false},
        {"a moving update onto a present key succeeds",
         [] {
             State s = holding(0, 1);
             s.value[1] = 2;
             return s;
         }(),
         {call(0, Op::update, 0, 1, 2, ok, 1, 3, 1)},
         false},
        {"a move refused for a new key taken only once its old key was gone",
         holding(2, 1),
         {call(0, Op::update, 2, 1, 4, ok, 1, 2, 0), call(1, Op::update, 2, 2, 5, exist, 0, 3, 0)},
         false},
        {"the same, with a refusal's two keys seen apart",
         holding(2, 1),
         {call(0, Op::update, 2, 1, 4, ok, 1, 2, 0), call(1, Op::update, 2, 2, 5, exist, 0, 3, 0)},
         true,
         true},
        {"a move refused with neither key ever present, its keys seen apart",
         State{},
         {call(0, Op::update, 2, 1, 2, exist, 0, 3, 0)},
         false,
         true},
        {"two erases of one element both succeed",
         holding(0, 1),
         {call(0, Op::erase, 0, 1, 4, ok, 1), call(1, Op::erase, 0, 2, 3, ok, 1)},
         false},
        {"an insert and an erase of one key, each thread's answers explained only by "
         "interleaving them",
         State{},
         {call(0, Op::insert, 0, 1, 10, ok, 0, 1), call(1, Op::erase, 0, 2, 9, ok, 1),
          call(2, Op::insert, 0, 3, 8, ok, 0, 2), call(3, Op::exist, 0, 11, 12, ok, 2)},
         true},
    };
    for (const Written &w : table) {
        lincheck::Options options;
        options.refused_move_apart = w.refused_move_apart;
        const lincheck::Verdict verdict = lincheck::check(w.calls, w.initial, options);
        EXPECT_EQ(verdict.linearizable, w.linearizable) << w.what << "\n" << verdict.why;
    }
}

}  // namespace
