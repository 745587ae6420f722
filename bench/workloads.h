// SPDX-License-Identifier: MIT
//
// workloads.h - the blocks of work the harness times, and Holder<C>, which
// runs each of them on a contender class C.  A workload is one entry of
// kWorkloads; its input is drawn once per repetition (Draws) and consumed a
// block at a time.  harness.h says how to add one.
//
// Workloads, each a block of work on a container of N elements:
//   lookup_hit / lookup_miss   point lookups of present / absent keys
//   insert     new keys, each timed block undone (untimed) before the next
//   erase      present keys, each timed block put back (untimed)
//   mixed      50% lookup, 25% insert, 25% erase, undone (untimed)
//   walk       forward steps, continuing where the last block stopped
//   seek_hit / seek_miss   lower bound of present / absent keys
//   range      lower bound of a random key, then 16 steps forward
//   erase_range_1 / _16 / _1024   erase ranges of 1, 16 or 1024 consecutive
//              present keys, each with one call where the container has one
//              (skip list: skiplist_erase_range; std::set and the B-tree:
//              erase(lower_bound, lower_bound)); per removed element; each
//              timed block put back (untimed)
//   batch_hit_B / batch_miss_B / batch_seek_B   lookups of present / absent
//              keys, lower bounds of present keys, given B at a time (B = 16,
//              256, 4096): a container with batches (contains_batch,
//              seek_batch) takes each batch in one call, the others loop
//   build      N inserts into an empty container (timed by the harness once
//              per repetition, so paired by repetition rather than by round)
//   build_sorted          N keys in ascending order in one call: the skip
//              list's skiplist_insert_sorted, the sets' range constructor
//   build_sorted_singly   the same keys, one insert each, in ascending order
//   destroy    destroying a built container of N, per element
//   memory     heap bytes and allocation calls per element once built
// and, for the contenders with positions (kRank):
//   rank       the number of elements before a present key
//   at         the element at a random position (the key's value modulo N)
//   seek_rank  the lower bound of a present key, then the iterator's
//              position (against seek_hit, what the position costs)
//   between    the number of elements between two present keys (the key and
//              the next one of the block), from two ranks
#ifndef SKIPLIST_BENCH_WORKLOADS_H
#define SKIPLIST_BENCH_WORKLOADS_H

#include "harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <type_traits>
#include <utility>
#include <vector>

namespace bench {

enum class Workload {
    lookup_hit,
    lookup_miss,
    insert,
    erase,
    mixed,
    walk,
    seek_hit,
    seek_miss,
    range,
    batch_hit_16,
    batch_hit_256,
    batch_hit_4096,
    batch_miss_16,
    batch_miss_256,
    batch_miss_4096,
    batch_seek_16,
    batch_seek_256,
    batch_seek_4096,
    rank,
    at,
    seek_rank,
    between,
    erase_range_1,
    erase_range_16,
    erase_range_1024
};

// The keys each range of an erase_range workload covers (0 for the others).
size_t range_width(Workload w);

// The keys per call of a batch workload, 0 for the others.
size_t batch_size(Workload w);
constexpr size_t kMaxBatch = 4096;

struct WorkloadInfo {
    Workload id;
    const char *name;
    unsigned needs;  // Cap bits a contender must have to run it
    bool modifies() const { return (needs & kModify) != 0; }
};

// In the order the harness runs them and the results list them.
extern const WorkloadInfo kWorkloads[];
extern const size_t kWorkloadCount;

constexpr size_t kRangeSteps = 16;

enum class OpKind : uint8_t { lookup, insert, erase };

struct Op {
    OpKind kind;
    Key key;
};

// One block of work: the keys (or mixed operations) it runs on.
struct Block {
    const Key *keys = nullptr;
    const Op *ops = nullptr;
    size_t count = 0;
};

// The input of every workload for one repetition.  make_draws() draws them
// in a fixed order from the repetition's generator, so a given seed gives
// every workload the same keys from one run to the next.
struct Draws {
    std::vector<Key> hits;
    std::vector<Key> misses;
    std::vector<Key> seek_hits;
    std::vector<Key> seek_misses;
    std::vector<Key> range_starts;
    std::vector<Key> new_keys;
    std::vector<Key> old_keys;
    std::vector<Op> mixed;
    std::vector<Key> rank_keys;
    std::vector<Key> positions;
    std::vector<Key> seek_rank_keys;
    std::vector<Key> between_keys;
    // Per width (1, 16, 1024): blocks of ranges, each range its keys in
    // ascending order, no two ranges of a block overlapping.  Empty when the
    // width is too large beside N.
    std::vector<Key> ranges[3];
    // One sequence per batch workload, in kWorkloads order, so that no batch
    // workload runs on keys another workload has just brought into the
    // caches.
    std::vector<std::vector<Key>> batches;
};

// seq: length of the random sequences; change_block: block size of the
// workloads that change the container.
Draws make_draws(const Keys &keys, size_t seq, size_t change_block, Rng &rng);

// Where a workload's blocks come from: at most one of keys and ops is set
// (neither for walk), count is the block's size.
struct Input {
    const std::vector<Key> *keys = nullptr;
    const std::vector<Op> *ops = nullptr;
    size_t count = 0;
};

// block: the harness's block size (--block).
Input input_of(Workload w, const Draws &d, size_t block, size_t change_block);

// Whether the checksum the contenders agreed on is what every container must
// answer for a block of count operations (e.g. every hit found).
bool right_answer(Workload w, uint64_t sum, size_t count);

// What every contender offers the harness: one call per block, so that the
// virtual dispatch costs once a block and the loops inside are the
// contender's own.
class Container {
public:
    virtual ~Container() = default;
    virtual unsigned caps() const = 0;
    virtual void build(const std::vector<Key> &keys) = 0;
    // Runs the block, returning a checksum that every container must match.
    virtual uint64_t run(Workload w, const Block &b, uint64_t *cursor) = 0;
    // Puts the keys back as they were before run() of an insert, erase or
    // mixed block.
    virtual void undo(Workload w, const Block &b) = 0;
    // Builds the empty container from sorted keys, in one call (bulk) or by
    // one insert each; false when it has no such call.
    virtual bool build_sorted(const SortedInput &in, bool bulk) = 0;
};

// Whether C takes a batch of lookups and seeks in one call.
template <class C, class = void>
struct has_batch : std::false_type {};
template <class C>
struct has_batch<C, std::void_t<decltype(std::declval<const C &>().contains_batch(nullptr, 0))>>
    : std::true_type {};

// Whether C has positions (see Holder below); the calls are compiled only
// for such a C.
template <class C, class = void>
struct has_rank : std::false_type {};
template <class C>
struct has_rank<C, std::void_t<decltype(std::declval<const C &>().rank(std::declval<Key>()))>>
    : std::true_type {};

// Whether C is built once from all keys (build()) rather than by inserts.
template <class C, class = void>
struct has_build : std::false_type {};
template <class C>
struct has_build<C, std::void_t<decltype(std::declval<C &>().build(std::declval<const std::vector<Key> &>()))>>
    : std::true_type {};

// Whether C has a one-call sorted build, and a range erase.
template <class C, class = void>
struct has_build_sorted : std::false_type {};
template <class C>
struct has_build_sorted<C, std::void_t<decltype(std::declval<C &>().build_sorted(std::declval<const SortedInput &>()))>>
    : std::true_type {};
template <class C, class = void>
struct has_erase_range : std::false_type {};
template <class C>
struct has_erase_range<C, std::void_t<decltype(std::declval<C &>().erase_range(std::declval<const Key *>(), size_t{}))>>
    : std::true_type {};

// The workloads on a contender class C.  C provides caps() and the
// operations its caps promise: contains(Key); with kModify insert(Key) and
// erase(Key) (true when they changed the set); with kSeek seek(Key),
// range(Key, steps) and walk(cursor, steps) (sums of the values met; a walk
// starts at the lower bound of *cursor, wraps at the end and leaves in
// *cursor the value it stopped in front of, 0 at the end); with kRank size(),
// rank(Key) (elements before the key), at(index) (the value there) and
// seek_rank(Key) (the position of the lower bound's iterator).  The harness only
// runs a workload on C when caps() has all its needs, so a case whose
// operation C lacks is never reached: guard it with if constexpr.
template <class C>
class Holder final : public Container {
public:
    template <class... Args>
    explicit Holder(Args &&...args) : c_(std::forward<Args>(args)...)
    {
    }

    unsigned caps() const override { return c_.caps(); }

    void build(const std::vector<Key> &keys) override
    {
        if constexpr (has_build<C>::value) {
            c_.build(keys);
        } else {
            for (Key k : keys) {
                if (!c_.insert(k)) {
                    std::fprintf(stderr, "skiplist_bench: a build insert failed\n");
                    std::exit(1);
                }
            }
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
        case Workload::batch_hit_16:
        case Workload::batch_hit_256:
        case Workload::batch_hit_4096:
        case Workload::batch_miss_16:
        case Workload::batch_miss_256:
        case Workload::batch_miss_4096:
            for (size_t i = 0; i < b.count;) {
                const size_t n = std::min(batch_size(w), b.count - i);
                if constexpr (has_batch<C>::value) {
                    sum += c_.contains_batch(b.keys + i, n);
                } else {
                    for (size_t j = 0; j < n; ++j) {
                        sum += c_.contains(b.keys[i + j]) ? 1 : 0;
                    }
                }
                i += n;
            }
            break;
        case Workload::batch_seek_16:
        case Workload::batch_seek_256:
        case Workload::batch_seek_4096:
            for (size_t i = 0; i < b.count;) {
                const size_t n = std::min(batch_size(w), b.count - i);
                if constexpr (has_batch<C>::value) {
                    sum += c_.seek_batch(b.keys + i, n);
                } else {
                    for (size_t j = 0; j < n; ++j) {
                        sum += c_.seek(b.keys[i + j]);
                    }
                }
                i += n;
            }
            break;
        case Workload::erase_range_1:
        case Workload::erase_range_16:
        case Workload::erase_range_1024:
            if constexpr (has_erase_range<C>::value) {
                const size_t k = range_width(w);
                for (size_t i = 0; i + k <= b.count; i += k) {
                    sum += c_.erase_range(b.keys + i, k);
                }
            }
            break;
        case Workload::rank:
        case Workload::at:
        case Workload::seek_rank:
        case Workload::between:
            if constexpr (has_rank<C>::value) {
                sum = run_ranked(w, b);
            }
            break;
        }
        return sum;
    }

    bool build_sorted(const SortedInput &in, bool bulk) override
    {
        if (bulk) {
            if constexpr (has_build_sorted<C>::value) {
                return c_.build_sorted(in);
            }
            return false;
        }
        if ((c_.caps() & kModify) == 0) {
            return false;
        }
        for (Key k : *in.keys) {
            if (!c_.insert(k)) {
                std::fprintf(stderr, "skiplist_bench: a sorted build insert failed\n");
                std::exit(1);
            }
        }
        return true;
    }

    void undo(Workload w, const Block &b) override
    {
        bool ok = true;
        if (w == Workload::insert) {
            for (size_t i = 0; i < b.count; ++i) {
                ok = c_.erase(b.keys[i]) && ok;
            }
        } else if (w == Workload::erase || range_width(w) != 0) {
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
    uint64_t run_ranked(Workload w, const Block &b) const
    {
        uint64_t sum = 0;
        const uint64_t n = c_.size();
        for (size_t i = 0; i < b.count; ++i) {
            switch (w) {
            case Workload::rank:
                sum += c_.rank(b.keys[i]);
                break;
            case Workload::at:
                sum += c_.at(static_cast<size_t>(*b.keys[i] % n));
                break;
            case Workload::seek_rank:
                sum += c_.seek_rank(b.keys[i]);
                break;
            case Workload::between: {
                const uint64_t lo = c_.rank(b.keys[i]);
                const uint64_t hi = c_.rank(b.keys[i + 1 < b.count ? i + 1 : 0]);
                sum += hi > lo ? hi - lo : lo - hi;
                break;
            }
            default:
                break;
            }
        }
        return sum;
    }

    C c_;
};

}  // namespace bench

#endif  // SKIPLIST_BENCH_WORKLOADS_H
