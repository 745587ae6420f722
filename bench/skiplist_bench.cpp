// SPDX-License-Identifier: MIT
//
// skiplist_bench.cpp - the skip list against the ordered containers a user
// would pick instead, measured in pairs: every container of a run is alive at
// once, and each round runs the same block of work on every one of them, in
// a freshly shuffled order, so that whatever else the machine is doing falls
// on all of them alike and the ratio of two times from one round holds even
// when the absolute times drift.  The report takes medians and quartiles of
// those per-round ratios.
//
// Containers, all on the same keys and (but the last) through the same
// out-of-line comparator:
//   skiplist          this tree's library, level factor 0.5, from the shared
//                     library through its C interface
//   skiplist_0.75     the same at factor 0.75
//   skiplist_NAME     another build of the library at factor 0.5 (a git
//                     revision or an edited file; see bench/CMakeLists.txt)
//   std_set, absl_btree_set (when Abseil is installed), sorted_vector (binary
//   search; lookups, seeks and walks only), std_set_native (std::set<uint64_t>
//   with its own <, what plain C++ would write)
//
// Workloads, each a block of work on a container of N elements:
//   lookup_hit / lookup_miss   point lookups of present / absent keys
//   insert     new keys, each timed block undone (untimed) before the next
//   erase      present keys, each timed block put back (untimed)
//   mixed      50% lookup, 25% insert, 25% erase, undone (untimed)
//   walk       forward steps, continuing where the last block stopped
//   seek_hit / seek_miss   lower bound of present / absent keys
//   range      lower bound of a random key, then 16 steps forward
//   build      N inserts into an empty container (once per repetition, so
//              paired by repetition rather than by round)
//   memory     heap bytes and allocation calls per element once built
//
// Each repetition makes new keys and builds every container anew from a seed
// derived from the run's seed, the size and the repetition, so the
// repetitions measure different lists; every skip list of a repetition gets
// the same rand() seed before it is built, so builds of the library compared
// with each other hold the same towers.  The seeds are printed.  Every block
// returns a checksum of what it found, and the containers must agree on it
// in every round, so a container that gives a wrong answer stops the run.
//
// Output: a JSON file of every per-round time, read by scripts/bench_report.py.
#include "alloc_count.h"
#include "bench_api.h"
#include "bench_variants.h"
#include "compare.h"

#include "skiplist.h"

#if defined(SKIPLIST_BENCH_HAVE_ABSL)
#include <absl/container/btree_set.h>
#endif

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// ---- Random numbers and keys ----------------------------------------------------------

// The splitmix64 output function: a bijection on 64-bit words, so distinct
// inputs give distinct keys without a check.
uint64_t mix64(uint64_t z)
{
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
}

struct Rng {
    uint64_t state;
    uint64_t next() { return mix64(state += 0x9e3779b97f4a7c15ULL); }
    size_t below(size_t n) { return static_cast<size_t>(next() % n); }
};

template <class T>
void shuffle(std::vector<T> &v, Rng &rng)
{
    for (size_t i = v.size(); i > 1; --i) {
        std::swap(v[i - 1], v[rng.below(i)]);
    }
}

using Key = const uint64_t *;

// N present and N absent keys, all distinct, in random order.  The
// containers hold pointers into these arrays, which never move.
struct Keys {
    std::vector<uint64_t> present;
    std::vector<uint64_t> absent;
};

Keys make_keys(size_t n, uint64_t seed)
{
    Keys k;
    k.present.resize(n);
    k.absent.resize(n);
    for (size_t i = 0; i < n; ++i) {
        k.present[i] = mix64(seed + i);
        k.absent[i] = mix64(seed + n + i);
    }
    return k;
}

std::vector<Key> pointers_to(const std::vector<uint64_t> &keys)
{
    std::vector<Key> p(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        p[i] = &keys[i];
    }
    return p;
}

// Random work cycles through sequences of at least 2^17 entries, whatever N,
// so that the branch predictor cannot learn them.
size_t sequence_length(size_t n)
{
    size_t len = size_t{1} << 17;
    while (len < n && len < (size_t{1} << 20)) {
        len <<= 1;
    }
    return len;
}

std::vector<Key> random_draws(const std::vector<uint64_t> &keys, size_t len, Rng &rng)
{
    std::vector<Key> probes(len);
    for (auto &p : probes) {
        p = &keys[rng.below(keys.size())];
    }
    return probes;
}

enum class OpKind : uint8_t { lookup, insert, erase };

struct Op {
    OpKind kind;
    Key key;
};

// The mixed workload in blocks: groups of {lookup, lookup, insert, erase} in
// random order, where each insert takes a key absent at that point and each
// erase a present one.  Every block starts from the built key set (the run
// undoes each block after timing it), so the generator undoes its own swaps
// at the end of each block too.  Lookups draw from all 2N keys and hit about
// half the time.
std::vector<Op> mixed_blocks(const Keys &keys, size_t block, size_t total, Rng &rng)
{
    const size_t n = keys.present.size();
    std::vector<Key> in = pointers_to(keys.present);
    std::vector<Key> out = pointers_to(keys.absent);
    std::vector<std::pair<size_t, size_t>> swaps;
    std::vector<Op> ops;
    ops.reserve(total);
    while (ops.size() < total) {
        for (size_t g = 0; g < block / 4; ++g) {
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
            swaps.emplace_back(gone, added);
        }
        for (size_t i = swaps.size(); i-- > 0;) {
            std::swap(in[swaps[i].first], out[swaps[i].second]);
        }
        swaps.clear();
    }
    return ops;
}

// ---- The containers ---------------------------------------------------------------------

// The comparator as a "less" for the C++ containers.  The pointer is read at
// run time from the other translation unit, so the compiler cannot see
// through it any more than it can in the skip list.
struct PtrLess {
    bench_cmp_fn fn;
    bool operator()(Key a, Key b) const { return fn(a, b) < 0; }
};

class SkipList {
public:
    static constexpr bool kModifiable = true;

    SkipList(const bench_skiplist_api *api, double factor) : api_(api)
    {
        if (api_->create(&list_, factor, bench_comparator()) != SKIPLIST_OK) {
            std::abort();
        }
    }
    ~SkipList() { api_->destroy(&list_); }
    SkipList(const SkipList &) = delete;
    SkipList &operator=(const SkipList &) = delete;

    bool seekable() const { return api_->lower_bound != nullptr; }
    bool insert(Key k) { return api_->insert(list_, k, const_cast<uint64_t *>(k)) == SKIPLIST_OK; }
    bool contains(Key k) const { return api_->exist(list_, k, nullptr) == SKIPLIST_OK; }
    bool erase(Key k) { return api_->erase(list_, k, nullptr) == SKIPLIST_OK; }

    uint64_t seek(Key k) const
    {
        skiplist_iterator_t it;
        skiplist_iterator_t end;
        api_->lower_bound(list_, k, &it);
        api_->end(list_, &end);
        return api_->iterator_equal(&it, &end) != 0 ? 0 : value(it);
    }
    uint64_t range(Key k, size_t steps) const
    {
        skiplist_iterator_t it;
        skiplist_iterator_t end;
        api_->lower_bound(list_, k, &it);
        api_->end(list_, &end);
        uint64_t sum = 0;
        for (size_t i = 0; i <= steps && api_->iterator_equal(&it, &end) == 0; ++i) {
            sum += value(it);
            if (i < steps) {
                api_->iterator_next(&it);
            }
        }
        return sum;
    }
    uint64_t walk(uint64_t *cursor, size_t steps) const
    {
        skiplist_iterator_t it;
        skiplist_iterator_t end;
        api_->lower_bound(list_, cursor, &it);
        api_->end(list_, &end);
        uint64_t sum = 0;
        for (size_t i = 0; i < steps; ++i) {
            if (api_->iterator_equal(&it, &end) != 0) {
                api_->begin(list_, &it);
            }
            sum += value(it);
            api_->iterator_next(&it);
        }
        *cursor = api_->iterator_equal(&it, &end) != 0 ? 0 : value(it);
        return sum;
    }

private:
    uint64_t value(const skiplist_iterator_t &it) const
    {
        return *static_cast<const uint64_t *>(api_->iterator_value(&it));
    }

    const bench_skiplist_api *api_;
    skiplist_t *list_ = nullptr;
};

// The ordered-set interface shared by std::set and absl::btree_set; Deref
// turns an element into its key value and Probe a key pointer into what the
// set's lookups take.
template <class Set, class Deref, class Probe>
class OrderedSet {
public:
    static constexpr bool kModifiable = true;

    explicit OrderedSet(Set set) : set_(std::move(set)) {}

    bool seekable() const { return true; }
    bool insert(Key k) { return set_.insert(Probe{}(k)).second; }
    bool contains(Key k) const { return set_.find(Probe{}(k)) != set_.end(); }
    bool erase(Key k) { return set_.erase(Probe{}(k)) == 1; }

    uint64_t seek(Key k) const
    {
        auto it = set_.lower_bound(Probe{}(k));
        return it == set_.end() ? 0 : Deref{}(*it);
    }
    uint64_t range(Key k, size_t steps) const
    {
        auto it = set_.lower_bound(Probe{}(k));
        uint64_t sum = 0;
        for (size_t i = 0; i <= steps && it != set_.end(); ++i) {
            sum += Deref{}(*it);
            if (i < steps) {
                ++it;
            }
        }
        return sum;
    }
    uint64_t walk(uint64_t *cursor, size_t steps) const
    {
        auto it = set_.lower_bound(Probe{}(cursor));
        uint64_t sum = 0;
        for (size_t i = 0; i < steps; ++i) {
            if (it == set_.end()) {
                it = set_.begin();
            }
            sum += Deref{}(*it);
            ++it;
        }
        *cursor = it == set_.end() ? 0 : Deref{}(*it);
        return sum;
    }

private:
    Set set_;
};

struct DerefPtr {
    uint64_t operator()(Key p) const { return *p; }
};
struct KeepPtr {
    Key operator()(Key p) const { return p; }
};
struct DerefValue {
    uint64_t operator()(uint64_t v) const { return v; }
};
struct LoadValue {
    uint64_t operator()(Key p) const { return *p; }
};

using StdSetBase = OrderedSet<std::set<Key, PtrLess>, DerefPtr, KeepPtr>;
struct StdSet : StdSetBase {
    StdSet() : StdSetBase(std::set<Key, PtrLess>(PtrLess{bench_comparator()})) {}
};
#if defined(SKIPLIST_BENCH_HAVE_ABSL)
using BtreeSetBase = OrderedSet<absl::btree_set<Key, PtrLess>, DerefPtr, KeepPtr>;
struct BtreeSet : BtreeSetBase {
    BtreeSet() : BtreeSetBase(absl::btree_set<Key, PtrLess>(PtrLess{bench_comparator()})) {}
};
#endif
using NativeSetBase = OrderedSet<std::set<uint64_t>, DerefValue, LoadValue>;
struct NativeSet : NativeSetBase {
    NativeSet() : NativeSetBase(std::set<uint64_t>()) {}
};

// Sorted pointers searched with std::lower_bound and, for a lookup, one
// equality test: the fewest comparisons an ordered lookup can make.  It is
// built once and never changed, so it takes no part in the modifying
// workloads.
class SortedVector {
public:
    static constexpr bool kModifiable = false;

    bool seekable() const { return true; }
    void build(const std::vector<uint64_t> &keys)
    {
        v_ = pointers_to(keys);
        std::sort(v_.begin(), v_.end(), less_);
    }
    bool insert(Key) { return false; }
    bool erase(Key) { return false; }
    bool contains(Key k) const
    {
        auto it = std::lower_bound(v_.begin(), v_.end(), k, less_);
        return it != v_.end() && less_.fn(k, *it) == 0;
    }
    uint64_t seek(Key k) const
    {
        auto it = std::lower_bound(v_.begin(), v_.end(), k, less_);
        return it == v_.end() ? 0 : **it;
    }
    uint64_t range(Key k, size_t steps) const
    {
        auto it = std::lower_bound(v_.begin(), v_.end(), k, less_);
        uint64_t sum = 0;
        for (size_t i = 0; i <= steps && it != v_.end(); ++i, ++it) {
            sum += **it;
        }
        return sum;
    }
    uint64_t walk(uint64_t *cursor, size_t steps) const
    {
        auto it = std::lower_bound(v_.begin(), v_.end(), cursor, less_);
        uint64_t sum = 0;
        for (size_t i = 0; i < steps; ++i) {
            if (it == v_.end()) {
                it = v_.begin();
            }
            sum += **it;
            ++it;
        }
        *cursor = it == v_.end() ? 0 : **it;
        return sum;
    }

private:
    PtrLess less_{bench_comparator()};
    std::vector<Key> v_;
};

// ---- Workloads -----------------------------------------------------------------------------

enum class Workload { lookup_hit, lookup_miss, insert, erase, mixed, walk, seek_hit, seek_miss, range };

struct WorkloadInfo {
    Workload id;
    const char *name;
    bool modifies;  // needs a container that can change
    bool seeks;     // needs a container that can seek
};

constexpr WorkloadInfo kWorkloads[] = {
    {Workload::lookup_hit, "lookup_hit", false, false},
    {Workload::lookup_miss, "lookup_miss", false, false},
    {Workload::insert, "insert", true, false},
    {Workload::erase, "erase", true, false},
    {Workload::mixed, "mixed", true, false},
    {Workload::walk, "walk", false, true},
    {Workload::seek_hit, "seek_hit", false, true},
    {Workload::seek_miss, "seek_miss", false, true},
    {Workload::range, "range", false, true},
};

constexpr size_t kRangeSteps = 16;

// One block of work: the keys (or mixed operations) it runs on.
struct Block {
    const Key *keys = nullptr;
    const Op *ops = nullptr;
    size_t count = 0;
};

// What every container offers the runner: one call per block, so that the
// virtual dispatch costs once a block and the loops inside are the
// container's own.
class Container {
public:
    virtual ~Container() = default;
    virtual bool modifiable() const = 0;
    virtual bool seekable() const = 0;
    virtual void build(const std::vector<uint64_t> &keys) = 0;
    // Runs the block, returning a checksum that every container must match.
    virtual uint64_t run(Workload w, const Block &b, uint64_t *cursor) = 0;
    // Puts the keys back as they were before run() of an insert, erase or
    // mixed block.
    virtual void undo(Workload w, const Block &b) = 0;
};

template <class C>
class Holder final : public Container {
public:
    template <class... Args>
    explicit Holder(Args &&...args) : c_(std::forward<Args>(args)...)
    {
    }

    bool modifiable() const override { return C::kModifiable; }
    bool seekable() const override { return c_.seekable(); }

    void build(const std::vector<uint64_t> &keys) override
    {
        if constexpr (C::kModifiable) {
            for (const uint64_t &k : keys) {
                if (!c_.insert(&k)) {
                    std::fprintf(stderr, "skiplist_bench: a build insert failed\n");
                    std::exit(1);
                }
            }
        } else {
            c_.build(keys);
        }
    }

    uint64_t run(Workload w, const Block &b, uint64_t *cursor) override
    {
        uint64_t sum = 0;
        switch (w) {
        case Workload::lookup_hit:
        case Workload::lookup_miss:
            for (size_t i = 0; i < b.count; ++i) {
                sum += c_.contains(b.keys[i]) ? 1 : 0;
            }
            break;
        case Workload::insert:
            for (size_t i = 0; i < b.count; ++i) {
                sum += c_.insert(b.keys[i]) ? 1 : 0;
            }
            break;
        case Workload::erase:
            for (size_t i = 0; i < b.count; ++i) {
                sum += c_.erase(b.keys[i]) ? 1 : 0;
            }
            break;
        case Workload::mixed:
            // Lookups found in the low half, changes made in the high half.
            for (size_t i = 0; i < b.count; ++i) {
                const Op &op = b.ops[i];
                switch (op.kind) {
                case OpKind::lookup:
                    sum += c_.contains(op.key) ? 1 : 0;
                    break;
                case OpKind::insert:
                    sum += c_.insert(op.key) ? uint64_t{1} << 32 : 0;
                    break;
                case OpKind::erase:
                    sum += c_.erase(op.key) ? uint64_t{1} << 32 : 0;
                    break;
                }
            }
            break;
        case Workload::walk:
            sum = c_.walk(cursor, b.count);
            break;
        case Workload::seek_hit:
        case Workload::seek_miss:
            for (size_t i = 0; i < b.count; ++i) {
                sum += c_.seek(b.keys[i]);
            }
            break;
        case Workload::range:
            for (size_t i = 0; i < b.count; ++i) {
                sum += c_.range(b.keys[i], kRangeSteps);
            }
            break;
        }
        return sum;
    }

    void undo(Workload w, const Block &b) override
    {
        bool ok = true;
        if (w == Workload::insert) {
            for (size_t i = 0; i < b.count; ++i) {
                ok = c_.erase(b.keys[i]) && ok;
            }
        } else if (w == Workload::erase) {
            for (size_t i = 0; i < b.count; ++i) {
                ok = c_.insert(b.keys[i]) && ok;
            }
        } else if (w == Workload::mixed) {
            for (size_t i = b.count; i-- > 0;) {
                const Op &op = b.ops[i];
                if (op.kind == OpKind::insert) {
                    ok = c_.erase(op.key) && ok;
                } else if (op.kind == OpKind::erase) {
                    ok = c_.insert(op.key) && ok;
                }
            }
        }
        if (!ok) {
            std::fprintf(stderr, "skiplist_bench: undoing a block failed\n");
            std::exit(1);
        }
    }

private:
    C c_;
};

// ---- What is measured ----------------------------------------------------------------------

struct Contender {
    std::string key;    // name in the results
    std::string label;  // for people
    bool is_skiplist;
    std::function<std::unique_ptr<Container>()> make;
};

const bench_skiplist_api *this_build()
{
    static const bench_skiplist_api api = {
        skiplist_create,         skiplist_destroy,    skiplist_insert, skiplist_exist,
        skiplist_erase,          skiplist_lower_bound, skiplist_begin, skiplist_end,
        skiplist_iterator_equal, skiplist_iterator_value, skiplist_iterator_next,
    };
    return &api;
}

struct VariantInfo {
    const char *name;
    const char *source;
    const char *commit;
};

std::vector<VariantInfo> variants()
{
    std::vector<VariantInfo> v;
#define SKIPLIST_BENCH_ADD_VARIANT(name, source, commit, getter) v.push_back({#name, source, commit});
    SKIPLIST_BENCH_VARIANTS(SKIPLIST_BENCH_ADD_VARIANT)
#undef SKIPLIST_BENCH_ADD_VARIANT
    return v;
}

std::vector<Contender> all_contenders()
{
    std::vector<Contender> contenders;
    contenders.push_back({"skiplist", "skiplist, factor 0.5", true,
                     [] { return std::make_unique<Holder<SkipList>>(this_build(), 0.5); }});
#define SKIPLIST_BENCH_ADD_VARIANT(name, source, commit, getter)                                   \
    contenders.push_back({"skiplist_" #name, std::string("skiplist ") + #name + ", factor 0.5", true, \
                     [] { return std::make_unique<Holder<SkipList>>(getter(), 0.5); }});
    SKIPLIST_BENCH_VARIANTS(SKIPLIST_BENCH_ADD_VARIANT)
#undef SKIPLIST_BENCH_ADD_VARIANT
    contenders.push_back({"skiplist_0.75", "skiplist, factor 0.75", true,
                     [] { return std::make_unique<Holder<SkipList>>(this_build(), 0.75); }});
    contenders.push_back({"std_set", "std::set, same comparator", false,
                     [] { return std::make_unique<Holder<StdSet>>(); }});
#if defined(SKIPLIST_BENCH_HAVE_ABSL)
    contenders.push_back({"absl_btree_set", "absl::btree_set, same comparator", false,
                     [] { return std::make_unique<Holder<BtreeSet>>(); }});
#endif
    contenders.push_back({"sorted_vector", "sorted std::vector + lower_bound", false,
                     [] { return std::make_unique<Holder<SortedVector>>(); }});
    contenders.push_back({"std_set_native", "std::set<uint64_t>, native <", false,
                     [] { return std::make_unique<Holder<NativeSet>>(); }});
    return contenders;
}

// ---- Options ---------------------------------------------------------------------------------

struct SizePlan {
    size_t n;
    int reps;
    int rounds;
};

struct Options {
    std::vector<SizePlan> sizes;
    std::vector<std::string> structures;  // empty: all
    std::vector<std::string> workloads;   // empty: all
    uint64_t seed = 20261222;
    std::string out = "bench-results.json";
    std::vector<std::pair<std::string, std::string>> context;
    size_t block = 1024;
    int reps_override = 0;
    int rounds_override = 0;
};

// Repetitions and rounds per size: more lists where one list is a small
// sample of the layouts a list can take, fewer where building is slow.
SizePlan default_plan(size_t n)
{
    if (n <= 10000) {
        return {n, 9, 60};
    }
    if (n <= 100000) {
        return {n, 7, 60};
    }
    if (n <= 1000000) {
        return {n, 5, 40};
    }
    return {n, 2, 40};
}

std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, sep)) {
        if (!item.empty()) {
            out.push_back(item);
        }
    }
    return out;
}

[[noreturn]] void usage(const char *why)
{
    std::fprintf(stderr,
                 "skiplist_bench: %s\n"
                 "usage: skiplist_bench [--sizes 1e3,1e4,...] [--reps R] [--rounds K]\n"
                 "         [--structures a,b,...] [--workloads a,b,...] [--block B]\n"
                 "         [--seed S] [--out FILE] [--context KEY=VALUE]... [--quick]\n",
                 why);
    std::exit(2);
}

Options parse(int argc, char **argv)
{
    Options o;
    std::vector<size_t> sizes = {1000, 10000, 100000, 1000000, 10000000};
    if (const char *env = std::getenv("SKIPLIST_BENCH_SEED"); env != nullptr && *env != '\0') {
        o.seed = std::strtoull(env, nullptr, 0);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(("missing value after " + arg).c_str());
            }
            return argv[++i];
        };
        if (arg == "--sizes") {
            sizes.clear();
            for (const auto &s : split(value(), ',')) {
                sizes.push_back(static_cast<size_t>(std::strtod(s.c_str(), nullptr)));
            }
        } else if (arg == "--reps") {
            o.reps_override = std::atoi(value().c_str());
        } else if (arg == "--rounds") {
            o.rounds_override = std::atoi(value().c_str());
        } else if (arg == "--structures") {
            o.structures = split(value(), ',');
        } else if (arg == "--workloads") {
            o.workloads = split(value(), ',');
        } else if (arg == "--block") {
            o.block = static_cast<size_t>(std::strtoull(value().c_str(), nullptr, 0));
        } else if (arg == "--seed") {
            o.seed = std::strtoull(value().c_str(), nullptr, 0);
        } else if (arg == "--out") {
            o.out = value();
        } else if (arg == "--context") {
            const std::string kv = value();
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) {
                usage("--context takes KEY=VALUE");
            }
            o.context.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (arg == "--quick") {
            sizes = {1000};
            o.reps_override = 1;
            o.rounds_override = 3;
        } else {
            usage(("unknown argument " + arg).c_str());
        }
    }
    for (size_t n : sizes) {
        if (n < 64) {
            usage("sizes must be at least 64");
        }
        SizePlan p = default_plan(n);
        if (o.reps_override > 0) {
            p.reps = o.reps_override;
        }
        if (o.rounds_override > 0) {
            p.rounds = o.rounds_override;
        }
        o.sizes.push_back(p);
    }
    if (o.block < 16) {
        usage("--block must be at least 16");
    }
    return o;
}

bool selected(const std::vector<std::string> &wanted, const std::string &name)
{
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
}

// ---- The machine -----------------------------------------------------------------------------

std::string read_file(const std::string &path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

std::string json_string(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string cpu_model()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown";
}

// The caches of the CPU the run is on, as the kernel reports them.
std::string caches_json(int cpu)
{
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        const std::string dir =
            "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cache/index" + std::to_string(i);
        const std::string level = read_file(dir + "/level");
        if (level.empty()) {
            break;
        }
        if (i != 0) {
            out += ", ";
        }
        out += "{\"level\": " + level + ", \"type\": " + json_string(read_file(dir + "/type")) +
               ", \"size\": " + json_string(read_file(dir + "/size")) +
               ", \"shared_cpus\": " + json_string(read_file(dir + "/shared_cpu_list")) + "}";
    }
    return out + "]";
}

std::string affinity()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return "unknown";
    }
    std::string out;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) {
            out += (out.empty() ? "" : ",") + std::to_string(c);
        }
    }
    return out;
}

// How much of the process's anonymous memory the kernel backs with huge
// pages right now, in KiB (0 when it cannot tell): it shows whether
// GLIBC_TUNABLES=glibc.malloc.hugetlb=1 took effect.
long anon_huge_kib()
{
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("AnonHugePages:", 0) == 0) {
            return std::strtol(line.c_str() + 14, nullptr, 10);
        }
    }
    return 0;
}

std::string now_utc()
{
    const std::time_t t = std::time(nullptr);
    char buf[32];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// ---- The run ---------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Series {
    std::string workload;
    size_t n;
    int rep;
    uint64_t seed;
    size_t ops;  // operations per block
    std::vector<std::pair<std::string, std::vector<double>>> ns_per_op;  // per container, per round
};

struct Memory {
    size_t n;
    std::string key;
    double bytes_per_elem;
    double allocs_per_elem;
};

struct Built {
    const Contender *contender;
    std::unique_ptr<Container> c;
    uint64_t cursor = 0;
};

[[noreturn]] void disagree(const char *workload, size_t n, int rep, int round, const std::string &a,
                           const std::string &b)
{
    std::fprintf(stderr,
                 "skiplist_bench: %s at N=%zu, repetition %d, round %d: %s and %s disagree\n",
                 workload, n, rep, round, a.c_str(), b.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char **argv)
{
    const Options opt = parse(argc, argv);
    const auto run_start = Clock::now();
    const std::string load_before = read_file("/proc/loadavg");
    const std::string started = now_utc();

    std::vector<Contender> contenders;
    for (Contender &s : all_contenders()) {
        if (selected(opt.structures, s.key)) {
            contenders.push_back(std::move(s));
        }
    }
    if (std::none_of(contenders.begin(), contenders.end(), [](const Contender &s) { return s.key == "std_set"; })) {
        usage("std_set must be among the structures: every ratio is taken against it");
    }
    std::vector<WorkloadInfo> workloads;
    for (const WorkloadInfo &w : kWorkloads) {
        if (selected(opt.workloads, w.name)) {
            workloads.push_back(w);
        }
    }
    const bool time_builds = selected(opt.workloads, "build");

    std::vector<Series> series;
    std::vector<Memory> memory;
    long huge_kib = 0;  // the most memory seen in huge pages, once all is built
    Rng order_rng{mix64(opt.seed ^ 0x6f72646572ULL)};

    std::printf("skiplist_bench: seed %" PRIu64 ", block %zu, %zu containers\n", opt.seed,
                opt.block, contenders.size());
    for (const SizePlan &plan : opt.sizes) {
        const size_t n = plan.n;
        // Blocks that change the container stay small beside N, so that its
        // size stays within a few percent of N.
        const size_t change_block = std::max<size_t>(16, std::min(opt.block, n / 16)) & ~size_t{3};
        const size_t seq = sequence_length(n);
        std::vector<double> build_ns(contenders.size() * static_cast<size_t>(plan.reps), 0.0);
        for (int rep = 0; rep < plan.reps; ++rep) {
            const uint64_t seed = mix64(opt.seed ^ mix64(n) ^ mix64(0x726570ULL + static_cast<uint64_t>(rep)));
            const auto t_rep = Clock::now();
            std::printf("N=%zu repetition %d/%d: seed %" PRIu64 " ...", n, rep + 1, plan.reps, seed);
            std::fflush(stdout);
            Rng rng{seed};
            const Keys keys = make_keys(n, seed);
            const auto level_seed = static_cast<unsigned>(rng.next() & 0x7fffffffU);

            // Build every container, in a shuffled order; the first
            // repetition also counts what each takes from the heap.
            std::vector<Built> built;
            for (const Contender &s : contenders) {
                built.push_back({&s, nullptr, 0});
            }
            std::vector<size_t> build_order(built.size());
            for (size_t i = 0; i < build_order.size(); ++i) {
                build_order[i] = i;
            }
            shuffle(build_order, order_rng);
            for (size_t i : build_order) {
                Built &b = built[i];
                b.c = b.contender->make();
                if (b.contender->is_skiplist) {
                    std::srand(level_seed);
                }
                const bool count = rep == 0;
                if (count) {
                    alloc_count_start();
                }
                const auto t0 = Clock::now();
                b.c->build(keys.present);
                const double secs = seconds_since(t0);
                if (count) {
                    const alloc_count held = alloc_count_stop();
                    if (alloc_count_available() != 0) {
                        memory.push_back({n, b.contender->key, static_cast<double>(held.footprint) / n,
                                          static_cast<double>(held.allocs) / n});
                    }
                }
                build_ns[static_cast<size_t>(rep) * contenders.size() + i] = secs * 1e9 / n;
            }

            huge_kib = std::max(huge_kib, anon_huge_kib());

            // The work every round draws its next block from.
            const std::vector<Key> hits = random_draws(keys.present, seq, rng);
            const std::vector<Key> misses = random_draws(keys.absent, seq, rng);
            const std::vector<Key> seek_hits = random_draws(keys.present, seq, rng);
            const std::vector<Key> seek_misses = random_draws(keys.absent, seq, rng);
            const std::vector<Key> range_starts = random_draws(keys.absent, seq, rng);
            std::vector<Key> new_keys = pointers_to(keys.absent);
            shuffle(new_keys, rng);
            std::vector<Key> old_keys = pointers_to(keys.present);
            shuffle(old_keys, rng);
            const std::vector<Op> mixed = mixed_blocks(keys, change_block, seq, rng);

            const size_t range_block = std::max<size_t>(1, opt.block / kRangeSteps);
            const size_t walk_block = opt.block * 8;
            struct Plan {
                WorkloadInfo info;
                const std::vector<Key> *keys;
                const std::vector<Op> *ops;
                size_t count;
                size_t next = 0;
                std::vector<size_t> members;  // indices into built
                std::vector<std::vector<double>> times;
            };
            std::vector<Plan> plans;
            for (const WorkloadInfo &w : workloads) {
                Plan p{w, nullptr, nullptr, opt.block, 0, {}, {}};
                switch (w.id) {
                case Workload::lookup_hit: p.keys = &hits; break;
                case Workload::lookup_miss: p.keys = &misses; break;
                case Workload::insert: p.keys = &new_keys; p.count = change_block; break;
                case Workload::erase: p.keys = &old_keys; p.count = change_block; break;
                case Workload::mixed: p.ops = &mixed; p.count = change_block; break;
                case Workload::walk: p.count = walk_block; break;
                case Workload::seek_hit: p.keys = &seek_hits; break;
                case Workload::seek_miss: p.keys = &seek_misses; break;
                case Workload::range: p.keys = &range_starts; p.count = range_block; break;
                }
                for (size_t i = 0; i < built.size(); ++i) {
                    const Container &c = *built[i].c;
                    if ((!w.modifies || c.modifiable()) && (!w.seeks || c.seekable())) {
                        p.members.push_back(i);
                    }
                }
                p.times.resize(p.members.size());
                plans.push_back(std::move(p));
            }

            // Round 0 warms up and is not recorded.
            for (int round = 0; round <= plan.rounds; ++round) {
                for (Plan &p : plans) {
                    Block block;
                    block.count = p.count;
                    if (p.keys != nullptr) {
                        const size_t len = p.keys->size();
                        if (p.next + p.count > len) {
                            p.next = 0;
                        }
                        block.keys = p.keys->data() + p.next;
                    } else if (p.ops != nullptr) {
                        if (p.next + p.count > p.ops->size()) {
                            p.next = 0;
                        }
                        block.ops = p.ops->data() + p.next;
                    }
                    p.next += p.count;

                    std::vector<size_t> order(p.members.size());
                    for (size_t i = 0; i < order.size(); ++i) {
                        order[i] = i;
                    }
                    shuffle(order, order_rng);
                    uint64_t expected = 0;
                    size_t first = SIZE_MAX;
                    for (size_t slot : order) {
                        Built &b = built[p.members[slot]];
                        const auto t0 = Clock::now();
                        const uint64_t sum = b.c->run(p.info.id, block, &b.cursor);
                        const auto t1 = Clock::now();
                        if (p.info.modifies) {
                            b.c->undo(p.info.id, block);
                        }
                        if (first == SIZE_MAX) {
                            first = slot;
                            expected = sum;
                        } else if (sum != expected) {
                            disagree(p.info.name, n, rep, round, b.contender->key,
                                     built[p.members[first]].contender->key);
                        }
                        if (round > 0) {
                            p.times[slot].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                                                    static_cast<double>(p.count));
                        }
                    }
                    // Answers every container must give, whatever they agree on.
                    const uint64_t whole = p.count;
                    const bool right =
                        (p.info.id == Workload::lookup_hit && expected == whole) ||
                        (p.info.id == Workload::lookup_miss && expected == 0) ||
                        ((p.info.id == Workload::insert || p.info.id == Workload::erase) && expected == whole) ||
                        (p.info.id == Workload::mixed && (expected >> 32) == whole / 2) ||
                        (!p.info.modifies && p.info.id != Workload::lookup_hit &&
                         p.info.id != Workload::lookup_miss);
                    if (!right) {
                        std::fprintf(stderr, "skiplist_bench: %s at N=%zu gave a wrong answer\n",
                                     p.info.name, n);
                        return 1;
                    }
                }
            }
            for (Plan &p : plans) {
                Series s{p.info.name, n, rep, seed, p.count, {}};
                for (size_t slot = 0; slot < p.members.size(); ++slot) {
                    s.ns_per_op.emplace_back(built[p.members[slot]].contender->key, std::move(p.times[slot]));
                }
                series.push_back(std::move(s));
            }
            built.clear();
            std::printf(" %.1f s\n", seconds_since(t_rep));
            std::fflush(stdout);
        }
        // Build times: the counting repetition is left out when there are others.
        if (time_builds) {
            for (int rep = plan.reps > 1 ? 1 : 0; rep < plan.reps; ++rep) {
                Series s{"build", n, rep, 0, n, {}};
                for (size_t i = 0; i < contenders.size(); ++i) {
                    if (contenders[i].key == "sorted_vector") {
                        continue;  // a sort, not N inserts
                    }
                    s.ns_per_op.push_back(
                        {contenders[i].key, {build_ns[static_cast<size_t>(rep) * contenders.size() + i]}});
                }
                series.push_back(std::move(s));
            }
        }
    }

    // ---- Results ----
    std::ofstream out(opt.out);
    if (!out) {
        std::fprintf(stderr, "skiplist_bench: cannot write %s\n", opt.out.c_str());
        return 1;
    }
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    const int cpu = sched_getcpu();
    out << "{\n  \"context\": {\n";
    out << "    \"started\": " << json_string(started) << ",\n";
    out << "    \"seconds\": " << seconds_since(run_start) << ",\n";
    out << "    \"host\": " << json_string(host) << ",\n";
    out << "    \"cpu_model\": " << json_string(cpu_model()) << ",\n";
    out << "    \"online_cpus\": " << sysconf(_SC_NPROCESSORS_ONLN) << ",\n";
    out << "    \"affinity\": " << json_string(affinity()) << ",\n";
    out << "    \"caches\": " << caches_json(cpu < 0 ? 0 : cpu) << ",\n";
    out << "    \"memory_kib\": " << sysconf(_SC_PHYS_PAGES) * (sysconf(_SC_PAGESIZE) / 1024) << ",\n";
    out << "    \"loadavg_before\": " << json_string(load_before) << ",\n";
    out << "    \"loadavg_after\": " << json_string(read_file("/proc/loadavg")) << ",\n";
    out << "    \"thp\": " << json_string(read_file("/sys/kernel/mm/transparent_hugepage/enabled")) << ",\n";
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    out << "    \"anon_huge_kib_max\": " << huge_kib << ",\n";
    out << "    \"glibc_tunables\": " << json_string(tunables != nullptr ? tunables : "") << ",\n";
#if defined(__clang__)
    out << "    \"compiler\": " << json_string("clang " __clang_version__) << ",\n";
#elif defined(__GNUC__)
    out << "    \"compiler\": " << json_string("g++ " __VERSION__) << ",\n";
#endif
    out << "    \"seed\": " << opt.seed << ",\n";
    out << "    \"block\": " << opt.block << ",\n";
    out << "    \"range_steps\": " << kRangeSteps << ",\n";
    out << "    \"alloc_counting\": " << (alloc_count_available() != 0 ? "true" : "false") << ",\n";
    out << "    \"variants\": [";
    bool first = true;
    for (const VariantInfo &v : variants()) {
        out << (first ? "" : ", ") << "{\"name\": " << json_string(v.name)
            << ", \"source\": " << json_string(v.source) << ", \"commit\": " << json_string(v.commit)
            << "}";
        first = false;
    }
    out << "],\n    \"plan\": [";
    first = true;
    for (const SizePlan &p : opt.sizes) {
        out << (first ? "" : ", ") << "{\"n\": " << p.n << ", \"reps\": " << p.reps
            << ", \"rounds\": " << p.rounds << "}";
        first = false;
    }
    out << "]";
    for (const auto &kv : opt.context) {
        out << ",\n    " << json_string(kv.first) << ": " << json_string(kv.second);
    }
    out << "\n  },\n  \"structures\": [";
    first = true;
    for (const Contender &s : contenders) {
        out << (first ? "" : ", ") << "{\"key\": " << json_string(s.key)
            << ", \"label\": " << json_string(s.label) << "}";
        first = false;
    }
    out << "],\n  \"memory\": [";
    first = true;
    for (const Memory &m : memory) {
        out << (first ? "\n" : ",\n") << "    {\"n\": " << m.n << ", \"structure\": " << json_string(m.key)
            << ", \"bytes_per_elem\": " << m.bytes_per_elem << ", \"allocs_per_elem\": " << m.allocs_per_elem
            << "}";
        first = false;
    }
    out << "\n  ],\n  \"series\": [";
    first = true;
    char num[32];
    for (const Series &s : series) {
        out << (first ? "\n" : ",\n") << "    {\"workload\": " << json_string(s.workload) << ", \"n\": " << s.n
            << ", \"rep\": " << s.rep << ", \"seed\": " << s.seed << ", \"ops\": " << s.ops
            << ", \"ns_per_op\": {";
        bool first_c = true;
        for (const auto &c : s.ns_per_op) {
            out << (first_c ? "" : ", ") << json_string(c.first) << ": [";
            for (size_t i = 0; i < c.second.size(); ++i) {
                std::snprintf(num, sizeof num, "%.2f", c.second[i]);
                out << (i == 0 ? "" : ",") << num;
            }
            out << "]";
            first_c = false;
        }
        out << "}}";
        first = false;
    }
    out << "\n  ]\n}\n";
    out.close();
    std::printf("skiplist_bench: wrote %s (%.0f s)\n", opt.out.c_str(), seconds_since(run_start));
    return 0;
}
