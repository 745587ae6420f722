// SPDX-License-Identifier: MIT
//
// harness.h - what the paired benchmark is built from: keys and the random
// numbers that draw them, the capabilities a contender declares, and the
// record of one contender.  The harness (harness.cpp) times blocks of work in
// shuffled rounds, checks that every contender of a workload gives the same
// answer, and writes the JSON that scripts/bench_report.py reads; the
// contenders live in contenders.cpp and the workloads in workloads.cpp.
//
// Adding a workload (workloads.h, workloads.cpp):
//   1. an enumerator in Workload and a row in kWorkloads: its name in the
//      results, and the capabilities (Cap bits) a contender needs to run it.
//      Only contenders whose caps() include all of them run it, and the
//      agreement check holds among those; a workload that no selected
//      contender can run is left out of the results.
//   2. its input: a vector in Draws, drawn in make_draws() AFTER the existing
//      ones (so the keys of the other workloads stay what they were), and a
//      case in input_of() that says which vector and how many per block.
//   3. a case in Holder<C>::run() returning a checksum of what it found, and
//      one in undo() when it changes the container.  When it calls an
//      operation only some contenders have, guard the call with
//      `if constexpr` on a trait that detects the member (as has_build in
//      workloads.h does), so that the others still compile; the harness
//      never runs the case on a contender whose caps() lack the bit.
//   4. what every contender must answer, whatever they agree on, in
//      right_answer(); and its title in scripts/bench_report.py's WORKLOADS.
// A new operation only some contenders offer (ranks, batches...) takes a new
// Cap bit; the contenders that have it add the bit to their caps().
//
// Adding a contender (contenders.cpp):
//   1. a class with the operations of the workloads it can run (insert,
//      contains, erase, seek, range, walk; or build() for one built once)
//      ordering by PtrLess, the out-of-line comparator, and `unsigned caps()
//      const` saying which Cap bits it has.  OrderedSet<> fits anything with
//      std::set's interface.
//   2. a line in all_contenders(): key (name in the results, [a-z0-9_.]),
//      label, and a maker of Holder<YourClass>.
//   3. a contender from an optional library: find it in bench/CMakeLists.txt
//      beside absl and Boost (a STATUS line either way, a compile definition
//      SKIPLIST_BENCH_HAVE_X when found), and wrap the class and its line in
//      #if defined(SKIPLIST_BENCH_HAVE_X).
//
// Another executable (the multi-threaded benchmark): its own main in its own
// .cpp, made with skiplist_bench_add_executable() in bench/CMakeLists.txt
// (which gives it the comparator's translation unit, the library and the
// build settings); it can reuse this header and compare.h, and its optional
// peers (oneTBB: find_package(TBB), TBB::tbb) follow the pattern above.
#ifndef SKIPLIST_BENCH_HARNESS_H
#define SKIPLIST_BENCH_HARNESS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace bench {

// ---- Random numbers and keys ----------------------------------------------------------

// The splitmix64 output function: a bijection on 64-bit words, so distinct
// inputs give distinct keys without a check.
inline uint64_t mix64(uint64_t z)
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

// A key as every container holds it: a pointer to a uint64_t, or for the
// word keys (compare.h) to the first 8 bytes of a padded text.  The value
// behind it is what the sums of seeks, ranges and walks add up.
using Key = const uint64_t *;

// N present and N absent keys, all distinct, in random order.  The
// containers hold pointers into store, which never moves once made.
struct Keys {
    std::vector<uint64_t> store;
    std::vector<Key> present;
    std::vector<Key> absent;
};

// N random 64-bit numbers present and N absent.
Keys make_keys(size_t n, uint64_t seed);

// The distinct words of a text (the runs of ASCII letters and digits, as
// the wordfreq example splits it), in ascending order.
std::vector<std::string> read_vocabulary(const std::string &path);

// N present and N absent keys drawn from the vocabulary: distinct words while
// it has 2N of them, otherwise all of its words and, for the rest, distinct
// pairs of its words joined by '_'.
Keys make_word_keys(size_t n, uint64_t seed, const std::vector<std::string> &vocabulary);

// Random work cycles through sequences of at least 2^17 entries, whatever N,
// so that the branch predictor cannot learn them.
size_t sequence_length(size_t n);

std::vector<Key> random_draws(const std::vector<Key> &keys, size_t len, Rng &rng);

// ---- Contenders -----------------------------------------------------------------------

// What a contender can do beyond lookups, one bit each.  A workload names the
// bits it needs (kWorkloads); a contender's caps() names the bits it has.
enum Cap : unsigned {
    kModify = 1U << 0,  // insert and erase one key
    kSeek = 1U << 1,    // lower bound and forward steps from it
    kRange = 1U << 2,   // erase every key of a range [from, to) at once
    kRank = 1U << 3,    // positions: rank of a key, element at a position,
                        // position of an iterator
};

class Container;  // workloads.h

// A sorted build's input: the keys in ascending order, and the same as the
// arrays of keys and values the C interface takes, made before the clock
// starts.
struct SortedInput {
    const std::vector<Key> *keys;
    const void *const *c_keys;
    void *const *c_vals;
};

struct Contender {
    std::string key;    // name in the results
    std::string label;  // for people
    bool is_skiplist;   // gets the repetition's rand() seed before its build
    std::function<std::unique_ptr<Container>()> make;
};

// Another build of the library measured beside this tree's (see
// bench/CMakeLists.txt, SKIPLIST_BENCH_COMPARE).
struct VariantInfo {
    const char *name;
    const char *source;
    const char *commit;
};

}  // namespace bench

#endif  // SKIPLIST_BENCH_HARNESS_H
