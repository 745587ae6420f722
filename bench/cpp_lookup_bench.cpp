// SPDX-License-Identifier: MIT
//
// cpp_lookup_bench.cpp - lookups through the C++ layer, skiplist::list, as a
// C++ user writes them: find() by a bare key, hits and misses, for each form
// of comparator the layer takes.  It measures what the layer adds around the
// C library (the probe record and the typed comparison behind the C
// comparator), so it is built once against each version of skiplist.hpp to
// compare (the header comes from the include path; define
// SKIPLIST_BENCH_STATELESS_ONLY for a header that takes only stateless
// comparators) and the binaries are run in turn on one CPU.
//
// Names are find/<comparator>/N:<N>/hit:<1 or 0>, N = 1e3 .. 1e6.  Every list of
// a given N holds the same keys with the same node levels (rand() is seeded
// alike before each build), so two builds of this file search identical
// lists.  Probes cycle through a random sequence of at least 2^17 keys, so
// that the branch predictor cannot learn it.
#include "skiplist.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

namespace {

struct Item {
    int64_t key;
    int64_t payload;
};

inline int sign(int64_t a, int64_t b) { return (a > b) - (a < b); }

// Three-way, probed by a bare key.
struct ByKey {
    using is_three_way = void;
    int operator()(const Item &a, const Item &b) const { return sign(a.key, b.key); }
    int operator()(int64_t k, const Item &b) const { return sign(k, b.key); }
};

// `<` predicate, probed by a bare key on either side.
struct ByKeyLess {
    bool operator()(const Item &a, const Item &b) const { return a.key < b.key; }
    bool operator()(int64_t k, const Item &b) const { return k < b.key; }
    bool operator()(const Item &a, int64_t k) const { return a.key < k; }
};

// For std::less<>, which finds them by argument-dependent lookup.
bool operator<(const Item &a, const Item &b) { return a.key < b.key; }
bool operator<(int64_t k, const Item &b) { return k < b.key; }
bool operator<(const Item &a, int64_t k) { return a.key < k; }

#if !defined(SKIPLIST_BENCH_STATELESS_ONLY)
// Three-way with state: the direction is chosen at run time (ascending here,
// so the lists match the others).
struct ByKeyDirected {
    using is_three_way = void;
    bool descending = false;
    int operator()(const Item &a, const Item &b) const { return (*this)(a.key, b); }
    int operator()(int64_t k, const Item &b) const
    {
        return descending ? sign(b.key, k) : sign(k, b.key);
    }
};
#endif

// splitmix64, so that keys and probes are the same on every platform.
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

constexpr size_t kMinSequence = size_t{1} << 17;

// N objects under the even keys 0, 2, ..., 2N - 2, inserted in a random order;
// hits probe even keys, misses odd ones (each between two elements, or past
// the last).
template <class Compare>
struct Data {
    explicit Data(size_t n) : items(n)
    {
        Rng rng{0x5eed + n};
        for (size_t i = 0; i < n; ++i) {
            items[i] = Item{static_cast<int64_t>(2 * i), static_cast<int64_t>(i)};
        }
        std::vector<Item *> order;
        order.reserve(n);
        for (Item &item : items) {
            order.push_back(&item);
        }
        shuffle(order, rng);
        std::srand(1);
        for (Item *item : order) {
            list.insert(*item);
        }
        const size_t len = std::max(n, kMinSequence);
        for (size_t i = 0; i < len; ++i) {
            const auto k = static_cast<int64_t>(2 * rng.below(n));
            hits.push_back(k);
            misses.push_back(k + 1);
        }
    }

    std::vector<Item> items;
    skiplist::list<Item, Compare> list;
    std::vector<int64_t> hits;
    std::vector<int64_t> misses;
};

// One list per comparator, rebuilt when N changes (the runs of one N are
// registered together).
template <class Compare>
Data<Compare> &data_for(size_t n)
{
    static std::unique_ptr<Data<Compare>> data;
    if (!data || data->items.size() != n) {
        data.reset();
        data = std::make_unique<Data<Compare>>(n);
    }
    return *data;
}

template <class Compare>
void find(benchmark::State &state)
{
    const auto n = static_cast<size_t>(state.range(0));
    const bool hit = state.range(1) != 0;
    Data<Compare> &d = data_for<Compare>(n);
    const std::vector<int64_t> &probes = hit ? d.hits : d.misses;
    size_t i = 0;
    size_t found = 0;
    for (auto _ : state) {
        const Item *item = d.list.find(probes[i]);
        benchmark::DoNotOptimize(item);
        found += item != nullptr ? 1 : 0;
        if (++i == probes.size()) {
            i = 0;
        }
    }
    if (found != (hit ? static_cast<size_t>(state.iterations()) : 0)) {
        state.SkipWithError("a lookup gave the wrong answer");
    }
}

void sizes(benchmark::internal::Benchmark *b)
{
    b->ArgNames({"N", "hit"})->ArgsProduct({{1000, 10000, 100000, 1000000}, {1, 0}});
}

BENCHMARK(find<ByKey>)->Name("find/three_way")->Apply(sizes);
BENCHMARK(find<ByKeyLess>)->Name("find/less")->Apply(sizes);
BENCHMARK(find<std::less<>>)->Name("find/std_less")->Apply(sizes);
#if !defined(SKIPLIST_BENCH_STATELESS_ONLY)
BENCHMARK(find<ByKeyDirected>)->Name("find/stateful")->Apply(sizes);
#endif

}  // namespace

BENCHMARK_MAIN();
