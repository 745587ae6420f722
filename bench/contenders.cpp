// SPDX-License-Identifier: MIT
//
// contenders.cpp - the containers, all on the same keys and (but the last)
// through the same out-of-line comparator:
//   skiplist          this tree's library, level factor 0.5, from the shared
//                     library through its C interface
//   skiplist_prefix   the same made with a key prefix (compare.h): its
//                     searches decide by prefixes where they differ
//   skiplist_concurrent, skiplist_concurrent_prefix
//                     made with SKIPLIST_CONCURRENT_READERS (the second with
//                     the prefix), every read in a read section
//   skiplist_own      this tree's library, factor 0.5, made with
//                     SKIPLIST_OWN_LEVELS and a fixed seed: levels from the
//                     list's own generator, not from rand()
//   skiplist_0.75     the same at factor 0.75
//   skiplist_ranked   this tree's library, factor 0.5, made with
//                     SKIPLIST_RANKED: positions as well
//   skiplist_arena    the same at factor 0.5, every block from a bump arena
//                     of huge pages (mmap, MADV_HUGEPAGE), never given back:
//                     destroying it is skiplist_destroy's O(1) and an munmap
//   skiplist_NAME     another build of the library at factor 0.5 (a git
//                     revision or an edited copy of lib/; see
//                     bench/CMakeLists.txt)
//   std_set           std::set
//   absl_btree_set    absl::btree_set (when Abseil is installed)
//   gnu_pbds_tree     __gnu_pbds::tree, red-black, with order statistics
//                     (when libstdc++'s policy-based containers are there)
//   boost_ranked_unique  Boost.MultiIndex ranked_unique index (when Boost is
//                     installed)
//   sorted_vector     binary search; lookups, seeks and walks only
//   std_set_native    std::set<uint64_t> with its own <, what plain C++
//                     would write
// In the batch workloads the skip lists (of a build that has them) take each
// batch in one call; every other container looks its keys up one by one.
// Each is a class with the operations Holder<C> (workloads.h) calls, and a
// line in all_contenders().
#include "contenders.h"

#include "bench_api.h"
#include "bench_variants.h"
#include "compare.h"
#include "workloads.h"

#include "skiplist.h"

#if defined(SKIPLIST_BENCH_HAVE_ABSL)
#include <absl/container/btree_set.h>
#endif
#if defined(SKIPLIST_BENCH_HAVE_PBDS)
#include <ext/pb_ds/assoc_container.hpp>
#include <ext/pb_ds/tree_policy.hpp>
#endif
#if defined(SKIPLIST_BENCH_HAVE_BOOST)
#include <boost/multi_index/identity.hpp>
#include <boost/multi_index/ranked_index.hpp>
#include <boost/multi_index_container.hpp>
#endif

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace bench {
namespace {

// The comparator as a "less" for the C++ containers.  The pointer is read at
// run time from the other translation unit, so the compiler cannot see
// through it any more than it can in the skip list.
struct PtrLess {
    bench_cmp_fn fn;
    bool operator()(Key a, Key b) const { return fn(a, b) < 0; }
};

// An example arena for skiplist_create_with: one reservation of address
// space, backed by huge pages where the kernel grants them, handed out in
// pointer-aligned pieces from the front and released as a whole.  The
// reservation is far larger than any run needs; MAP_NORESERVE commits only
// the pages touched.
class HugePageArena {
public:
    HugePageArena()
    {
        void *p = mmap(nullptr, kReserve, PROT_READ | PROT_WRITE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) {
            std::abort();
        }
        madvise(p, kReserve, MADV_HUGEPAGE);
        base_ = static_cast<unsigned char *>(p);
    }
    ~HugePageArena() { munmap(base_, kReserve); }
    HugePageArena(const HugePageArena &) = delete;
    HugePageArena &operator=(const HugePageArena &) = delete;

    static void *alloc(void *ctx, size_t size)
    {
        auto *a = static_cast<HugePageArena *>(ctx);
        size = (size + alignof(void *) - 1) & ~(alignof(void *) - 1);
        if (size > kReserve - a->used_) {
            return nullptr;
        }
        void *p = a->base_ + a->used_;
        a->used_ += size;
        return p;
    }

private:
    static constexpr size_t kReserve = size_t{32} << 30;
    unsigned char *base_ = nullptr;
    size_t used_ = 0;
};

const bench_skiplist_api *this_build();

// A plain list of this tree's build that keeps the key prefix (compare.h)
// of every element and walks by it.
skiplist_options_t prefix_options()
{
    skiplist_options_t o = SKIPLIST_OPTIONS_INIT;
    o.cmp = bench_comparator();
    o.prefix = bench_prefix();
    return o;
}

// A plain list of this tree's build that draws its levels from a generator
// of its own (SKIPLIST_OWN_LEVELS), from the same seed in every repetition,
// rather than from rand() and its lock.
skiplist_options_t own_levels_options()
{
    skiplist_options_t o = SKIPLIST_OPTIONS_INIT;
    o.cmp = bench_comparator();
    o.flags = SKIPLIST_OWN_LEVELS;
    o.seed = 20261222;
    return o;
}

class SkipList {
public:
    SkipList(const bench_skiplist_api *api, double factor) : api_(api)
    {
        if (api_->create(&list_, factor, bench_comparator()) != SKIPLIST_OK) {
            std::abort();
        }
    }
    // This tree's build with options: SKIPLIST_RANKED, or a prefix.
    SkipList(const bench_skiplist_api *api, const skiplist_options_t &options) : api_(api)
    {
        if (skiplist_create_with(&list_, &options) != SKIPLIST_OK) {
            std::abort();
        }
    }
    // This tree's build in a huge-page arena.
    explicit SkipList(std::unique_ptr<HugePageArena> arena)
        : api_(this_build()), arena_(std::move(arena))
    {
        skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
        options.cmp = bench_comparator();
        options.alloc = HugePageArena::alloc;
        options.ctx = arena_.get();
        if (skiplist_create_with(&list_, &options) != SKIPLIST_OK) {
            std::abort();
        }
    }
    ~SkipList() { api_->destroy(&list_); }
    SkipList(const SkipList &) = delete;
    SkipList &operator=(const SkipList &) = delete;

    // A build older than 1.1 has no seek, one older than 1.2 no range erase.
    unsigned caps() const
    {
        return kModify | (api_->lower_bound != nullptr ? kSeek : 0U) |
               (api_->erase_range != nullptr ? kRange : 0U);
    }

    // The range's last key plus one bounds it, as an absent key does.
    uint64_t erase_range(const Key *keys, size_t k)
    {
        const uint64_t last = *keys[k - 1];
        const uint64_t to = last + 1;
        uint32_t erased = 0;
        api_->erase_range(list_, keys[0], last == UINT64_MAX ? nullptr : &to, nullptr, nullptr,
                          &erased);
        return erased;
    }
    bool build_sorted(const SortedInput &in)
    {
        if (api_->insert_sorted == nullptr) {
            return false;
        }
        size_t inserted = 0;
        if (api_->insert_sorted(list_, in.c_keys, in.c_vals, in.keys->size(), &inserted) !=
            SKIPLIST_OK) {
            std::abort();
        }
        return true;
    }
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

    // A batch of lookups or seeks in one call; a build without batches
    // (api_->exist_batch null) looks the keys up one by one.  Batches are
    // at most kMaxBatch keys (workloads.h).
    uint64_t contains_batch(const Key *keys, size_t n) const
    {
        if (api_->exist_batch == nullptr) {
            uint64_t found = 0;
            for (size_t i = 0; i < n; ++i) {
                found += contains(keys[i]) ? 1 : 0;
            }
            return found;
        }
        const void *probes[kMaxBatch];
        std::copy(keys, keys + n, probes);
        int32_t statuses[kMaxBatch];
        api_->exist_batch(list_, probes, n, nullptr, statuses);
        uint64_t found = 0;
        for (size_t i = 0; i < n; ++i) {
            found += statuses[i] == SKIPLIST_OK ? 1 : 0;
        }
        return found;
    }
    uint64_t seek_batch(const Key *keys, size_t n) const
    {
        if (api_->lower_bound_batch == nullptr) {
            uint64_t sum = 0;
            for (size_t i = 0; i < n; ++i) {
                sum += seek(keys[i]);
            }
            return sum;
        }
        const void *probes[kMaxBatch];
        std::copy(keys, keys + n, probes);
        skiplist_iterator_t its[kMaxBatch];
        skiplist_iterator_t end;
        api_->lower_bound_batch(list_, probes, n, its);
        api_->end(list_, &end);
        uint64_t sum = 0;
        for (size_t i = 0; i < n; ++i) {
            sum += api_->iterator_equal(&its[i], &end) != 0 ? 0 : value(its[i]);
        }
        return sum;
    }

protected:
    uint64_t value(const skiplist_iterator_t &it) const
    {
        return *static_cast<const uint64_t *>(api_->iterator_value(&it));
    }

    const bench_skiplist_api *api_;
    std::unique_ptr<HugePageArena> arena_;  // declared first, so released after the list
    skiplist_t *list_ = nullptr;
};

// A ranked list: positions from this tree's build (no other build has them).
class RankedSkipList : public SkipList {
public:
    RankedSkipList() : SkipList(this_build_api(), ranked_options()) {}

    unsigned caps() const { return SkipList::caps() | kRank; }
    uint64_t size() const
    {
        uint32_t n = 0;
        skiplist_size(list_, &n);
        return n;
    }
    uint64_t rank(Key k) const
    {
        uint32_t r = 0;
        skiplist_rank(list_, k, &r);
        return r;
    }
    uint64_t at(size_t index) const
    {
        skiplist_iterator_t it;
        skiplist_at(list_, static_cast<uint32_t>(index), &it);
        return value(it);
    }
    uint64_t seek_rank(Key k) const
    {
        skiplist_iterator_t it;
        uint32_t r = 0;
        skiplist_lower_bound(list_, k, &it);
        skiplist_iterator_rank(list_, &it, &r);
        return r;
    }

private:
    static const bench_skiplist_api *this_build_api();
    static skiplist_options_t ranked_options()
    {
        skiplist_options_t o = SKIPLIST_OPTIONS_INIT;
        o.cmp = bench_comparator();
        o.flags = SKIPLIST_RANKED;
        return o;
    }
};

// This tree's list made with SKIPLIST_CONCURRENT_READERS, used as a reader
// would use it: every lookup, seek and walk in a read section of a reader
// handle of its own; insertions and erasures as the writer makes them.  It
// measures what the mode costs one thread beside the ordinary list.
class ConcurrentSkipList {
public:
    explicit ConcurrentSkipList(double factor, bench_prefix_fn prefix = nullptr)
    {
        skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
        options.factor = factor;
        options.cmp = bench_comparator();
        options.prefix = prefix;
        options.flags = SKIPLIST_CONCURRENT_READERS;
        if (skiplist_create_with(&list_, &options) != SKIPLIST_OK ||
            skiplist_reader_create(list_, &reader_) != SKIPLIST_OK) {
            std::abort();
        }
        plain_ = std::make_unique<Borrowed>(list_);
    }
    ~ConcurrentSkipList()
    {
        skiplist_reader_destroy(&reader_);
        skiplist_destroy(&list_);
    }
    ConcurrentSkipList(const ConcurrentSkipList &) = delete;
    ConcurrentSkipList &operator=(const ConcurrentSkipList &) = delete;

    unsigned caps() const { return kModify | kSeek; }
    bool insert(Key k) { return skiplist_insert(list_, k, const_cast<uint64_t *>(k)) == SKIPLIST_OK; }
    bool erase(Key k) { return skiplist_erase(list_, k, nullptr) == SKIPLIST_OK; }
    bool contains(Key k) const
    {
        const Section s(reader_);
        return skiplist_exist(list_, k, nullptr) == SKIPLIST_OK;
    }
    uint64_t seek(Key k) const
    {
        const Section s(reader_);
        return plain_->seek(k);
    }
    uint64_t range(Key k, size_t steps) const
    {
        const Section s(reader_);
        return plain_->range(k, steps);
    }
    uint64_t walk(uint64_t *cursor, size_t steps) const
    {
        const Section s(reader_);
        return plain_->walk(cursor, steps);
    }
    uint64_t contains_batch(const Key *keys, size_t n) const
    {
        const Section s(reader_);
        return plain_->contains_batch(keys, n);
    }
    uint64_t seek_batch(const Key *keys, size_t n) const
    {
        const Section s(reader_);
        return plain_->seek_batch(keys, n);
    }

private:
    // The ordinary contender's seeks and walks, on this list.
    class Borrowed {
    public:
        explicit Borrowed(skiplist_t *list) : list_(list) {}
        uint64_t seek(Key k) const
        {
            skiplist_iterator_t it;
            skiplist_lower_bound(list_, k, &it);
            const void *v = skiplist_iterator_value(&it);
            return v == nullptr ? 0 : *static_cast<const uint64_t *>(v);
        }
        uint64_t range(Key k, size_t steps) const
        {
            skiplist_iterator_t it;
            skiplist_lower_bound(list_, k, &it);
            uint64_t sum = 0;
            for (size_t i = 0; i <= steps; ++i) {
                const void *v = skiplist_iterator_value(&it);
                if (v == nullptr) {
                    break;
                }
                sum += *static_cast<const uint64_t *>(v);
                if (i < steps) {
                    skiplist_iterator_next(&it);
                }
            }
            return sum;
        }
        uint64_t walk(uint64_t *cursor, size_t steps) const
        {
            skiplist_iterator_t it;
            skiplist_lower_bound(list_, cursor, &it);
            uint64_t sum = 0;
            for (size_t i = 0; i < steps; ++i) {
                if (skiplist_iterator_value(&it) == nullptr) {
                    skiplist_begin(list_, &it);
                }
                sum += *static_cast<const uint64_t *>(skiplist_iterator_value(&it));
                skiplist_iterator_next(&it);
            }
            const void *v = skiplist_iterator_value(&it);
            *cursor = v == nullptr ? 0 : *static_cast<const uint64_t *>(v);
            return sum;
        }

        uint64_t contains_batch(const Key *keys, size_t n) const
        {
            const void *probes[kMaxBatch];
            std::copy(keys, keys + n, probes);
            int32_t statuses[kMaxBatch];
            skiplist_exist_batch(list_, probes, n, nullptr, statuses);
            return static_cast<uint64_t>(
                std::count(statuses, statuses + n, int32_t{SKIPLIST_OK}));
        }
        uint64_t seek_batch(const Key *keys, size_t n) const
        {
            const void *probes[kMaxBatch];
            std::copy(keys, keys + n, probes);
            skiplist_iterator_t its[kMaxBatch];
            skiplist_lower_bound_batch(list_, probes, n, its);
            uint64_t sum = 0;
            for (size_t i = 0; i < n; ++i) {
                const void *v = skiplist_iterator_value(&its[i]);
                sum += v == nullptr ? 0 : *static_cast<const uint64_t *>(v);
            }
            return sum;
        }

    private:
        skiplist_t *list_;
    };
    struct Section {
        skiplist_reader_t *reader;
        explicit Section(skiplist_reader_t *r) : reader(r) { skiplist_read_begin(reader); }
        ~Section() { skiplist_read_end(reader); }
        Section(const Section &) = delete;
        Section &operator=(const Section &) = delete;
    };

    skiplist_t *list_ = nullptr;
    skiplist_reader_t *reader_ = nullptr;
    std::unique_ptr<Borrowed> plain_;
};

// The ordered-set interface shared by std::set, absl::btree_set,
// __gnu_pbds::tree and a Boost.MultiIndex ordered index; Deref turns an
// element into its key value and Probe a key pointer into what the set's
// lookups take.
template <class Set, class Deref, class Probe>
class OrderedSet {
public:
    explicit OrderedSet(Set set) : set_(std::move(set)) {}

    unsigned caps() const { return kModify | kSeek; }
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

protected:
    const Set &set() const { return set_; }
    Set &set() { return set_; }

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

// A range [keys[0], keys[k - 1]] erased from a set of key pointers in one
// call, bounded as the skip list's is; and a build from sorted keys by the
// range constructor.
template <class Set>
uint64_t erase_key_range(Set &set, const Key *keys, size_t k)
{
    const uint64_t last = *keys[k - 1];
    const uint64_t to = last + 1;
    const size_t before = set.size();
    set.erase(set.lower_bound(keys[0]), last == UINT64_MAX ? set.end() : set.lower_bound(&to));
    return before - set.size();
}

using StdSetBase = OrderedSet<std::set<Key, PtrLess>, DerefPtr, KeepPtr>;
struct StdSet : StdSetBase {
    StdSet() : StdSetBase(std::set<Key, PtrLess>(PtrLess{bench_comparator()})) {}
    unsigned caps() const { return kModify | kSeek | kRange; }
    uint64_t erase_range(const Key *keys, size_t k) { return erase_key_range(set(), keys, k); }
    bool build_sorted(const SortedInput &in)
    {
        set() = std::set<Key, PtrLess>(in.keys->begin(), in.keys->end(), PtrLess{bench_comparator()});
        return true;
    }
};
#if defined(SKIPLIST_BENCH_HAVE_ABSL)
using BtreeSetBase = OrderedSet<absl::btree_set<Key, PtrLess>, DerefPtr, KeepPtr>;
struct BtreeSet : BtreeSetBase {
    BtreeSet() : BtreeSetBase(absl::btree_set<Key, PtrLess>(PtrLess{bench_comparator()})) {}
    unsigned caps() const { return kModify | kSeek | kRange; }
    uint64_t erase_range(const Key *keys, size_t k) { return erase_key_range(set(), keys, k); }
    bool build_sorted(const SortedInput &in)
    {
        set() = absl::btree_set<Key, PtrLess>(in.keys->begin(), in.keys->end(),
                                              PtrLess{bench_comparator()});
        return true;
    }
};
#endif
#if defined(SKIPLIST_BENCH_HAVE_PBDS)
using PbdsTree = __gnu_pbds::tree<Key, __gnu_pbds::null_type, PtrLess, __gnu_pbds::rb_tree_tag,
                                  __gnu_pbds::tree_order_statistics_node_update>;
using PbdsSetBase = OrderedSet<PbdsTree, DerefPtr, KeepPtr>;
// Positions by order_of_key and find_by_order; it has no position of an
// iterator, so seek_rank asks for the order of the key the seek found.
struct PbdsSet : PbdsSetBase {
    PbdsSet() : PbdsSetBase(PbdsTree(PtrLess{bench_comparator()})) {}
    unsigned caps() const { return PbdsSetBase::caps() | kRank; }
    uint64_t size() const { return set().size(); }
    uint64_t rank(Key k) const { return set().order_of_key(k); }
    uint64_t at(size_t index) const { return **set().find_by_order(index); }
    uint64_t seek_rank(Key k) const
    {
        auto it = set().lower_bound(k);
        return it == set().end() ? set().size() : set().order_of_key(*it);
    }
};
#endif
#if defined(SKIPLIST_BENCH_HAVE_BOOST)
using RankedIndex = boost::multi_index::multi_index_container<
    Key, boost::multi_index::indexed_by<
             boost::multi_index::ranked_unique<boost::multi_index::identity<Key>, PtrLess>>>;
using RankedSetBase = OrderedSet<RankedIndex, DerefPtr, KeepPtr>;
struct RankedSet : RankedSetBase {
    RankedSet()
        : RankedSetBase(RankedIndex(RankedIndex::ctor_args_list(
              boost::make_tuple(boost::multi_index::identity<Key>(), PtrLess{bench_comparator()}))))
    {
    }
    unsigned caps() const { return RankedSetBase::caps() | kRank; }
    uint64_t size() const { return set().size(); }
    uint64_t rank(Key k) const { return set().lower_bound_rank(k); }
    uint64_t at(size_t index) const { return **set().nth(index); }
    uint64_t seek_rank(Key k) const { return set().rank(set().lower_bound(k)); }
};
#endif
using NativeSetBase = OrderedSet<std::set<uint64_t>, DerefValue, LoadValue>;
struct NativeSet : NativeSetBase {
    NativeSet() : NativeSetBase(std::set<uint64_t>()) {}
};

// Sorted pointers searched with std::lower_bound and, for a lookup, one
// equality test: the fewest comparisons an ordered lookup can make.  It is
// built once and never changed, so it takes no part in the modifying
// workloads (the harness never calls its insert and erase, which exist only
// so that Holder's modifying cases compile).
class SortedVector {
public:
    unsigned caps() const { return kSeek; }
    void build(const std::vector<Key> &keys)
    {
        v_ = keys;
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

const bench_skiplist_api *this_build()
{
    static const bench_skiplist_api api = {
        skiplist_create,         skiplist_destroy,    skiplist_insert, skiplist_exist,
        skiplist_erase,          skiplist_lower_bound, skiplist_begin, skiplist_end,
        skiplist_iterator_equal, skiplist_iterator_value, skiplist_iterator_next,
        skiplist_erase_range,    skiplist_insert_sorted,
        skiplist_exist_batch,    skiplist_lower_bound_batch,
    };
    return &api;
}

const bench_skiplist_api *RankedSkipList::this_build_api() { return this_build(); }

}  // namespace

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
    contenders.push_back({"skiplist_prefix", "skiplist, factor 0.5, key prefix", true,
                          [] { return std::make_unique<Holder<SkipList>>(this_build(), prefix_options()); }});
    contenders.push_back({"skiplist_own", "skiplist, factor 0.5, own level draws", true,
                          [] { return std::make_unique<Holder<SkipList>>(this_build(), own_levels_options()); }});
#define SKIPLIST_BENCH_ADD_VARIANT(name, source, commit, getter)                                        \
    contenders.push_back({"skiplist_" #name, std::string("skiplist ") + #name + ", factor 0.5", true, \
                          [] { return std::make_unique<Holder<SkipList>>(getter(), 0.5); }});
    SKIPLIST_BENCH_VARIANTS(SKIPLIST_BENCH_ADD_VARIANT)
#undef SKIPLIST_BENCH_ADD_VARIANT
    contenders.push_back({"skiplist_concurrent", "skiplist, concurrent readers, in read sections", true,
                          [] { return std::make_unique<Holder<ConcurrentSkipList>>(0.5); }});
    contenders.push_back({"skiplist_concurrent_prefix", "skiplist, concurrent readers, key prefix, in read sections",
                          true, [] { return std::make_unique<Holder<ConcurrentSkipList>>(0.5, bench_prefix()); }});
    contenders.push_back({"skiplist_0.75", "skiplist, factor 0.75", true,
                          [] { return std::make_unique<Holder<SkipList>>(this_build(), 0.75); }});
    contenders.push_back({"skiplist_ranked", "skiplist, factor 0.5, ranked", true,
                          [] { return std::make_unique<Holder<RankedSkipList>>(); }});
    contenders.push_back({"skiplist_arena", "skiplist, factor 0.5, in a bump arena of huge pages", true,
                          [] { return std::make_unique<Holder<SkipList>>(std::make_unique<HugePageArena>()); }});
    contenders.push_back({"std_set", "std::set, same comparator", false,
                          [] { return std::make_unique<Holder<StdSet>>(); }});
#if defined(SKIPLIST_BENCH_HAVE_ABSL)
    contenders.push_back({"absl_btree_set", "absl::btree_set, same comparator", false,
                          [] { return std::make_unique<Holder<BtreeSet>>(); }});
#endif
#if defined(SKIPLIST_BENCH_HAVE_PBDS)
    contenders.push_back({"gnu_pbds_tree", "__gnu_pbds::tree with order statistics, same comparator", false,
                          [] { return std::make_unique<Holder<PbdsSet>>(); }});
#endif
#if defined(SKIPLIST_BENCH_HAVE_BOOST)
    contenders.push_back({"boost_ranked_unique", "Boost.MultiIndex ranked_unique, same comparator", false,
                          [] { return std::make_unique<Holder<RankedSet>>(); }});
#endif
    contenders.push_back({"sorted_vector", "sorted std::vector + lower_bound", false,
                          [] { return std::make_unique<Holder<SortedVector>>(); }});
    contenders.push_back({"std_set_native", "std::set<uint64_t>, native <", false,
                          [] { return std::make_unique<Holder<NativeSet>>(); }});
    return contenders;
}

}  // namespace bench
