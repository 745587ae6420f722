// SPDX-License-Identifier: MIT
//
// skiplist_bench.cpp - the skip list against the ordered containers a user
// would pick instead, on the same keys and through the same out-of-line
// comparator: std::set and (when available) absl::btree_set over pointers,
// binary search over a sorted std::vector as the floor for lookups, and
// std::set<uint64_t> with its native comparison as what a C++ user would
// write.  The skip list is used through its C interface from the shared
// library, as users get it.
//
// Workloads, each at N = 1e3 .. 1e6 (and 1e7 with --large):
//   insert      N distinct random keys into an empty container
//   lookup_hit  / lookup_miss   random probes of present / absent keys
//   erase       every element, in random order
//   walk        one full forward walk
//   mixed       50% lookup, 25% insert, 25% erase at constant size
// Names are <workload>/<container>/<N>; the time of a run is per iteration
// and the "ops" counter says how many operations one iteration makes.
//
// Sequences of random work are at least 2^17 long, whatever N, so that the
// branch predictor cannot learn them: lookups and mixed cycle through such a
// sequence, insert and erase rotate through enough distinct orders of the
// keys.  Building and tearing down happen outside the timed region (insert
// and erase time themselves manually).  The insert run also builds once with
// the counting allocator on and reports heap bytes and allocation calls per
// element.
#include "alloc_count.h"
#include "compare.h"

#include "skiplist.h"

#include <benchmark/benchmark.h>

#if defined(SKIPLIST_BENCH_HAVE_ABSL)
#include <absl/container/btree_set.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <numeric>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- Keys and random sequences --------------------------------------------------

constexpr size_t kMinSequence = size_t{1} << 17;

uint64_t bench_seed()
{
    const char *env = std::getenv("SKIPLIST_BENCH_SEED");
    return env != nullptr && *env != '\0' ? std::strtoull(env, nullptr, 0) : 20261222;
}

// splitmix64: a small, good generator that is the same on every platform.
struct Rng {
    uint64_t state;
    uint64_t next()
    {
        uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
};

template <class T>
void shuffle(std::vector<T> &v, Rng &rng)
{
    for (size_t i = v.size(); i > 1; --i) {
        std::swap(v[i - 1], v[rng.below(i)]);
    }
}

// The keys of one size: N present and N absent, all distinct, in random
// order.  The containers hold pointers into these arrays, so they never move.
struct KeySet {
    std::vector<uint64_t> present;
    std::vector<uint64_t> absent;
};

const KeySet &keys_for(size_t n)
{
    static std::map<size_t, std::unique_ptr<KeySet>> cache;
    auto &slot = cache[n];
    if (!slot) {
        Rng rng{bench_seed() ^ (n * 0x2545f4914f6cdd1dULL)};
        std::vector<uint64_t> all(2 * n);
        for (;;) {
            for (auto &k : all) {
                k = rng.next();
            }
            std::vector<uint64_t> sorted = all;
            std::sort(sorted.begin(), sorted.end());
            if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) {
                break;
            }
        }
        slot = std::make_unique<KeySet>();
        slot->present.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
        slot->absent.assign(all.begin() + static_cast<std::ptrdiff_t>(n), all.end());
    }
    return *slot;
}

size_t sequence_length(size_t n)
{
    size_t len = kMinSequence;
    while (len < n && len < (size_t{1} << 20)) {
        len <<= 1;
    }
    return len;
}

// A power-of-two long sequence of random probes drawn from keys.
std::vector<const uint64_t *> probes_from(const std::vector<uint64_t> &keys, uint64_t salt)
{
    Rng rng{bench_seed() ^ salt ^ keys.size()};
    std::vector<const uint64_t *> probes(sequence_length(keys.size()));
    for (auto &p : probes) {
        p = &keys[rng.below(keys.size())];
    }
    return probes;
}

// Enough distinct random orders of the present keys that one run of insert
// or erase sees at least kMinSequence operations before an order repeats.
std::vector<std::vector<const uint64_t *>> orders_of(const std::vector<uint64_t> &keys,
                                                     uint64_t salt)
{
    Rng rng{bench_seed() ^ salt ^ keys.size()};
    const size_t count = std::max<size_t>(1, (kMinSequence + keys.size() - 1) / keys.size());
    std::vector<std::vector<const uint64_t *>> orders(count);
    for (auto &order : orders) {
        order.resize(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            order[i] = &keys[i];
        }
        shuffle(order, rng);
    }
    return orders;
}

enum class OpKind : uint8_t { lookup, insert, erase };

struct Op {
    OpKind kind;
    const uint64_t *key;
};

// The mixed workload: groups of {lookup, lookup, insert, erase} in random
// order, where each insert takes an absent key and each erase a present one,
// so the size stays within one of N.  The second half undoes the first in
// reverse, so the sequence leaves the container as it found it and can be
// replayed endlessly.  Lookups draw from all 2N keys and hit about half the
// time.
std::vector<Op> mixed_sequence(const KeySet &keys)
{
    const size_t n = keys.present.size();
    Rng rng{bench_seed() ^ 0x6d69786564ULL ^ n};
    std::vector<const uint64_t *> in(n);
    std::vector<const uint64_t *> out(n);
    for (size_t i = 0; i < n; ++i) {
        in[i] = &keys.present[i];
        out[i] = &keys.absent[i];
    }
    const size_t half = sequence_length(n) / 2;
    std::vector<Op> ops;
    ops.reserve(2 * half);
    while (ops.size() < half) {
        const size_t gone = rng.below(n);
        const size_t added = rng.below(n);
        Op group[4] = {
            {OpKind::lookup, rng.below(2) != 0 ? in[rng.below(n)] : out[rng.below(n)]},
            {OpKind::lookup, rng.below(2) != 0 ? in[rng.below(n)] : out[rng.below(n)]},
            {OpKind::insert, out[added]},
            {OpKind::erase, in[gone]},
        };
        for (size_t i = 4; i > 1; --i) {
            std::swap(group[i - 1], group[rng.below(i)]);
        }
        ops.insert(ops.end(), group, group + 4);
        std::swap(in[gone], out[added]);
    }
    for (size_t i = ops.size(); i-- > 0;) {
        Op undo = ops[i];
        if (undo.kind == OpKind::insert) {
            undo.kind = OpKind::erase;
        } else if (undo.kind == OpKind::erase) {
            undo.kind = OpKind::insert;
        }
        ops.push_back(undo);
    }
    return ops;
}

// ---- The containers, behind one small interface -----------------------------------

// The comparator as a "less" for the C++ containers.  The pointer is read at
// run time from the other translation unit, so the compiler cannot see
// through it any more than it can in the skip list.
struct PtrLess {
    bench_cmp_fn fn;
    bool operator()(const uint64_t *a, const uint64_t *b) const { return fn(a, b) < 0; }
};

double g_factor = 0.5;  // the level factor of the skip list being built next

class SkipList {
public:
    SkipList()
    {
        // The same levels on every build, so that repetitions compare alike.
        std::srand(1);
        if (skiplist_create(&list_, g_factor, bench_comparator()) != SKIPLIST_OK) {
            std::abort();
        }
    }
    ~SkipList() { skiplist_destroy(&list_); }
    SkipList(const SkipList &) = delete;
    SkipList &operator=(const SkipList &) = delete;

    bool insert(const uint64_t *k)
    {
        return skiplist_insert(list_, k, const_cast<uint64_t *>(k)) == SKIPLIST_OK;
    }
    bool contains(const uint64_t *k) const { return skiplist_exist(list_, k, nullptr) == SKIPLIST_OK; }
    bool erase(const uint64_t *k) { return skiplist_erase(list_, k, nullptr) == SKIPLIST_OK; }
    uintptr_t walk() const
    {
        uintptr_t sum = 0;
        skiplist_iterator_t it;
        skiplist_iterator_t end;
        skiplist_begin(list_, &it);
        skiplist_end(list_, &end);
        while (skiplist_iterator_equal(&it, &end) == 0) {
            sum += reinterpret_cast<uintptr_t>(skiplist_iterator_value(&it));
            skiplist_iterator_next(&it);
        }
        return sum;
    }

private:
    skiplist_t *list_ = nullptr;
};

template <class Set>
class PtrSet {
public:
    bool insert(const uint64_t *k) { return set_.insert(k).second; }
    bool contains(const uint64_t *k) const { return set_.find(k) != set_.end(); }
    bool erase(const uint64_t *k) { return set_.erase(k) == 1; }
    uintptr_t walk() const
    {
        uintptr_t sum = 0;
        for (const uint64_t *p : set_) {
            sum += reinterpret_cast<uintptr_t>(p);
        }
        return sum;
    }

private:
    Set set_{PtrLess{bench_comparator()}};
};

using StdSet = PtrSet<std::set<const uint64_t *, PtrLess>>;
#if defined(SKIPLIST_BENCH_HAVE_ABSL)
using BtreeSet = PtrSet<absl::btree_set<const uint64_t *, PtrLess>>;
#endif

class NativeSet {
public:
    bool insert(const uint64_t *k) { return set_.insert(*k).second; }
    bool contains(const uint64_t *k) const { return set_.find(*k) != set_.end(); }
    bool erase(const uint64_t *k) { return set_.erase(*k) == 1; }
    uintptr_t walk() const
    {
        uintptr_t sum = 0;
        for (uint64_t v : set_) {
            sum += static_cast<uintptr_t>(v);
        }
        return sum;
    }

private:
    std::set<uint64_t> set_;
};

// Sorted pointers, searched with lower_bound and one equality test, the
// fewest comparisons an ordered lookup can make.  Only lookups and the walk.
class SortedVector {
public:
    void build(const std::vector<uint64_t> &keys)
    {
        v_.resize(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            v_[i] = &keys[i];
        }
        std::sort(v_.begin(), v_.end(), less_);
    }
    bool contains(const uint64_t *k) const
    {
        auto it = std::lower_bound(v_.begin(), v_.end(), k, less_);
        return it != v_.end() && less_.fn(k, *it) == 0;
    }
    uintptr_t walk() const
    {
        uintptr_t sum = 0;
        for (const uint64_t *p : v_) {
            sum += reinterpret_cast<uintptr_t>(p);
        }
        return sum;
    }

private:
    PtrLess less_{bench_comparator()};
    std::vector<const uint64_t *> v_;
};

template <class C>
std::unique_ptr<C> build(const std::vector<uint64_t> &keys)
{
    auto c = std::make_unique<C>();
    for (const uint64_t &k : keys) {
        c->insert(&k);
    }
    return c;
}

template <>
std::unique_ptr<SortedVector> build<SortedVector>(const std::vector<uint64_t> &keys)
{
    auto c = std::make_unique<SortedVector>();
    c->build(keys);
    return c;
}

// Google Benchmark calls a benchmark function again for every trial count of
// iterations and every repetition; building a container of 1e6 elements each
// time would dominate the run.  Read-only workloads (and mixed, which always
// leaves the container as it found it) share one built container per
// workload, size and level factor instead.
template <class C>
C &shared_container(const char *workload, const std::vector<uint64_t> &keys, double factor)
{
    static std::map<std::pair<std::string, std::pair<size_t, double>>, std::unique_ptr<C>> cache;
    auto &slot = cache[{workload, {keys.size(), factor}}];
    if (!slot) {
        slot = build<C>(keys);
    }
    return *slot;
}

// ---- Workloads ------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

void set_ops(benchmark::State &state, size_t ops_per_iteration)
{
    state.counters["ops"] = static_cast<double>(ops_per_iteration);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * ops_per_iteration));
}

template <class C>
void bm_insert(benchmark::State &state, double factor)
{
    g_factor = factor;
    const KeySet &keys = keys_for(static_cast<size_t>(state.range(0)));
    const size_t n = keys.present.size();
    const auto orders = orders_of(keys.present, 0x696e73);

    // One counted build: what the container holds once the keys are in.
    alloc_count_start();
    auto counted = std::make_unique<C>();
    for (const uint64_t &k : keys.present) {
        counted->insert(&k);
    }
    const alloc_count held = alloc_count_stop();
    counted.reset();

    size_t round = 0;
    size_t failed = 0;
    for (auto _ : state) {
        auto c = std::make_unique<C>();
        const auto &order = orders[round++ % orders.size()];
        const auto t0 = Clock::now();
        for (const uint64_t *k : order) {
            failed += c->insert(k) ? 0 : 1;
        }
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        benchmark::DoNotOptimize(c.get());
    }
    if (failed != 0) {
        state.SkipWithError("an insertion of a new key failed");
    }
    set_ops(state, n);
    if (alloc_count_available() != 0) {
        state.counters["heap_bytes_per_elem"] = static_cast<double>(held.footprint) / n;
        state.counters["allocs_per_elem"] = static_cast<double>(held.allocs) / n;
    }
}

template <class C>
void bm_erase(benchmark::State &state, double factor)
{
    g_factor = factor;
    const KeySet &keys = keys_for(static_cast<size_t>(state.range(0)));
    const auto orders = orders_of(keys.present, 0x657261);
    size_t round = 0;
    size_t failed = 0;
    for (auto _ : state) {
        auto c = build<C>(keys.present);
        const auto &order = orders[round++ % orders.size()];
        const auto t0 = Clock::now();
        for (const uint64_t *k : order) {
            failed += c->erase(k) ? 0 : 1;
        }
        const auto t1 = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        benchmark::DoNotOptimize(c.get());
    }
    if (failed != 0) {
        state.SkipWithError("an erase of a present key failed");
    }
    set_ops(state, keys.present.size());
}

template <class C>
void bm_lookup(benchmark::State &state, double factor, bool hit)
{
    g_factor = factor;
    const KeySet &keys = keys_for(static_cast<size_t>(state.range(0)));
    C *const c = &shared_container<C>(hit ? "hit" : "miss", keys.present, factor);
    const auto probes = probes_from(hit ? keys.present : keys.absent, hit ? 0x686974 : 0x6d6973);
    const size_t mask = probes.size() - 1;
    size_t i = 0;
    size_t found = 0;
    for (auto _ : state) {
        const bool f = c->contains(probes[i]);
        benchmark::DoNotOptimize(f);
        found += f ? 1 : 0;
        i = (i + 1) & mask;
    }
    if (found != (hit ? static_cast<size_t>(state.iterations()) : 0)) {
        state.SkipWithError("a lookup gave the wrong answer");
    }
    set_ops(state, 1);
}

template <class C>
void bm_walk(benchmark::State &state, double factor)
{
    g_factor = factor;
    const KeySet &keys = keys_for(static_cast<size_t>(state.range(0)));
    const C *const c = &shared_container<C>("walk", keys.present, factor);
    for (auto _ : state) {
        benchmark::DoNotOptimize(c->walk());
    }
    set_ops(state, keys.present.size());
}

template <class C>
void bm_mixed(benchmark::State &state, double factor)
{
    g_factor = factor;
    const KeySet &keys = keys_for(static_cast<size_t>(state.range(0)));
    C *const c = &shared_container<C>("mixed", keys.present, factor);
    static std::map<size_t, std::vector<Op>> sequences;
    auto &ops = sequences[keys.present.size()];
    if (ops.empty()) {
        ops = mixed_sequence(keys);
    }
    const size_t mask = ops.size() - 1;
    size_t i = 0;
    size_t failed = 0;
    auto step = [&] {
        const Op &op = ops[i];
        switch (op.kind) {
        case OpKind::lookup:
            benchmark::DoNotOptimize(c->contains(op.key));
            break;
        case OpKind::insert:
            failed += c->insert(op.key) ? 0 : 1;
            break;
        case OpKind::erase:
            failed += c->erase(op.key) ? 0 : 1;
            break;
        }
        i = (i + 1) & mask;
    };
    for (auto _ : state) {
        step();
    }
    // Untimed: finish the cycle, which puts the container back as it was.
    while (i != 0) {
        step();
    }
    if (failed != 0) {
        state.SkipWithError("an insert or erase in the mixed sequence failed");
    }
    set_ops(state, 1);
}

// ---- Registration -----------------------------------------------------------------------

struct Peer {
    const char *name;
    double factor;  // used by the skip list only
    void (*insert)(benchmark::State &, double);
    void (*erase)(benchmark::State &, double);
    void (*lookup)(benchmark::State &, double, bool);
    void (*walk)(benchmark::State &, double);
    void (*mixed)(benchmark::State &, double);
};

template <class C>
constexpr Peer peer(const char *name, double factor)
{
    return {name, factor, bm_insert<C>, bm_erase<C>, bm_lookup<C>, bm_walk<C>, bm_mixed<C>};
}

constexpr Peer lookup_only(const char *name)
{
    return {name, 0.0, nullptr, nullptr, bm_lookup<SortedVector>, bm_walk<SortedVector>, nullptr};
}

void register_all(const std::vector<int64_t> &sizes)
{
    const Peer peers[] = {
        peer<SkipList>("skiplist_0.5", 0.5),
        peer<SkipList>("skiplist_0.75", 0.75),
        peer<StdSet>("std_set", 0.0),
#if defined(SKIPLIST_BENCH_HAVE_ABSL)
        peer<BtreeSet>("absl_btree_set", 0.0),
#endif
        peer<NativeSet>("std_set_native", 0.0),
        lookup_only("sorted_vector"),
    };
    auto add = [&](const std::string &workload, const Peer &p, auto fn, bool manual) {
        for (int64_t n : sizes) {
            auto *b = benchmark::RegisterBenchmark((workload + "/" + p.name).c_str(), fn)->Arg(n);
            b->Unit(benchmark::kNanosecond);
            if (manual) {
                b->UseManualTime();
            }
        }
    };
    for (const Peer &p : peers) {
        const double f = p.factor;
        if (p.insert != nullptr) {
            add("insert", p, [p, f](benchmark::State &s) { p.insert(s, f); }, true);
        }
        add("lookup_hit", p, [p, f](benchmark::State &s) { p.lookup(s, f, true); }, false);
        add("lookup_miss", p, [p, f](benchmark::State &s) { p.lookup(s, f, false); }, false);
        if (p.erase != nullptr) {
            add("erase", p, [p, f](benchmark::State &s) { p.erase(s, f); }, true);
        }
        add("walk", p, [p, f](benchmark::State &s) { p.walk(s, f); }, false);
        if (p.mixed != nullptr) {
            add("mixed", p, [p, f](benchmark::State &s) { p.mixed(s, f); }, false);
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    bool large = false;
    const char *env = std::getenv("SKIPLIST_BENCH_LARGE");
    if (env != nullptr && *env != '\0' && std::strcmp(env, "0") != 0) {
        large = true;
    }
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--large") == 0) {
            large = true;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    std::vector<int64_t> sizes = {1000, 10000, 100000, 1000000};
    if (large) {
        sizes.push_back(10000000);
    }
    register_all(sizes);
    benchmark::AddCustomContext("skiplist_link", "shared library, C interface");
    benchmark::AddCustomContext("alloc_counting", alloc_count_available() != 0 ? "yes" : "no");
#if defined(__clang__)
    benchmark::AddCustomContext("compiler", "clang " __clang_version__);
#elif defined(__GNUC__)
    benchmark::AddCustomContext("compiler", "g++ " __VERSION__);
#endif
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
