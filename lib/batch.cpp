// SPDX-License-Identifier: MIT
//
// batch.cpp - lookups and seeks of many keys in one call, whose cache misses
// overlap.  Past the caches a search waits on one node after another, each a
// load that depends on the one before.  The searches of different keys do not
// depend on each other, so a batch keeps several walks (search.h) in flight
// and runs them in rotation: a walk's turn (Walk::turn) is one comparator
// call, after which it asks for what its next turns read, and the other
// walks' turns leave those fetches time to arrive.  Each walk is the one
// search, with the batch's prefetch policy (fetch::ahead), so every key gets
// exactly the comparator calls of the one-key function, in the same order;
// only the calls of different keys interleave.
//
// A list that fits in the caches gains nothing from this and a round costs
// some bookkeeping, so below a size, and for very short batches, the keys are
// run one by one through the one-key workers' path.
//
// Read-only, like the one-key lookups: nothing is allocated (the walks live
// on the stack), nothing drawn, the list does not change.
#include "search.h"

#include <cstdlib>

using namespace skiplist_engine;

namespace {

// Walks in flight at most.  Past some tens the misses a core can have
// outstanding, and the pages its first-level TLB maps, are all in use, and a
// rotation only grows longer.
constexpr size_t kMaxWidth = 32;

// A list shorter than this sits mostly in the caches, where a lookup waits on
// few loads and the single search's own prefetches hide them: a batch there
// would only add the cost of its rounds.  The bound is in elements, for
// lists of small nodes and values; a list whose values are large leaves the
// caches sooner, and then only misses the gain below it.
constexpr uint32_t kSmallList = 1u << 17;

// The number of walks in flight for n keys on this list; 1 runs the keys one
// by one.  Even two walks overlap their misses, so only a single key, or a
// list that fits in the caches, runs alone.
size_t width_for(const skiplist_list *list, size_t n)
{
#ifdef SKIPLIST_BATCH_TUNE
    // For tuning the bounds above on a machine at hand; never in a build
    // that is shipped.
    if (const char *env = std::getenv("SKIPLIST_BATCH_WIDTH")) {
        const size_t width = std::strtoul(env, nullptr, 0);
        return width < n ? width : n;
    }
#endif
    if (n < 2 || element_count(list) < kSmallList) {
        return 1;
    }
    return n < kMaxWidth ? n : kMaxWidth;
}

// Runs the search of every non-null keys[i], width of them at once (2 to
// kMaxWidth), and calls found(i, walk, probe) with its ended walk (the
// candidate is in walk.next) and the key's probe, in the order the searches
// end; null keys are passed to skipped(i) instead, in key order
// among themselves.
template <class P, bool kUpper, class Found, class Skipped>
void run(const skiplist_list *list, const void *const *keys, size_t n, size_t width,
         Found &&found, Skipped &&skipped)
{
    // The walks take turns in a fixed rotation over the slots, so that each
    // has a whole round of the others' turns between two of its own.  A walk
    // that ends hands its slot to the next key; once no key is left, the
    // last slot's walk moves into it and the rotation shrinks by one, so that
    // every slot in it holds a walk and a turn tests nothing else.
    struct Slot {
        Walk<P, kUpper, false> walk;  // a batch asks for no position
        typename P::Probe probe;      // made once per key
        size_t key;
    };
    Slot slots[kMaxWidth];
    size_t taken = 0;  // keys[0, taken) are started, done or skipped
    // Starts the next key's walk in s; false when no key is left.
    auto start = [&](Slot &s) {
        while (taken < n && keys[taken] == nullptr) {
            skipped(taken++);
        }
        if (taken == n) {
            return false;
        }
        s.walk = Walk<P, kUpper, false>(list, nullptr);
        s.probe = P::probe(list, keys[taken]);
        s.key = taken++;
        return true;
    };

    Slot *end = slots;  // the rotation is [slots, end)
    while (end < slots + width && start(*end)) {
        ++end;
    }
    if (end == slots) {
        return;
    }
    for (Slot *s = slots;; s = s + 1 >= end ? slots : s + 1) {
        if (!s->walk.template turn<fetch::ahead>(list, s->probe)) {
            found(s->key, s->walk, s->probe);
            if (!start(*s)) {
                *s = *--end;
                if (end == slots) {
                    return;
                }
            }
        }
    }
}

template <class P>
void exist_batch_as(const skiplist_list *list, const void *const *keys, size_t n, void **vals,
                    int32_t *statuses, size_t width)
{
    run<P, false>(
        list, keys, n, width,
        [&](size_t i, const auto &walk, const typename P::Probe &probe) {
            if (matched<P>(list, walk, probe)) {
                if (vals != nullptr) {
                    vals[i] = P::value(walk.next);
                }
                statuses[i] = SKIPLIST_OK;
            } else {
                statuses[i] = SKIPLIST_ERR_NOT_EXIST;
            }
        },
        [&](size_t i) { statuses[i] = SKIPLIST_ERR_PARAM; });
}

size_t chosen(const skiplist_list *list, size_t n, size_t width)
{
    width = width == 0 ? width_for(list, n) : width;
    return width < kMaxWidth ? width : kMaxWidth;
}

// Both seek batches: one by one through the one-key worker of the same bound,
// or in rounds.
template <bool kUpper>
void seek_batch(const skiplist_list *list, const void *const *keys, size_t n,
                skiplist_iterator_t *its, size_t width)
{
    width = chosen(list, n, width);
    if (width <= 1) {
        for (size_t i = 0; i < n; ++i) {
            (kUpper ? skiplist_engine::upper_bound : skiplist_engine::lower_bound)(list, keys[i],
                                                                                   &its[i]);
        }
        return;
    }
    // The entry points refuse a batch with a null key before it starts.
    with_mode(list, [&](auto p) {
        run<decltype(p), kUpper>(
            list, keys, n, width,
            [&](size_t i, const auto &walk, const auto & /*probe*/) { its[i].node = walk.next; },
            [](size_t) {});
    });
}

}  // namespace

// ---- Workers ------------------------------------------------------------------
//
// One by one, each key goes through the one-key worker itself, so that a
// batch on a list in the caches costs what the loop of one-key calls would.

void skiplist_engine::exist_batch(const skiplist_t *list, const void *const *keys, size_t n,
                                  void **vals, int32_t *statuses, size_t width)
{
    width = chosen(list, n, width);
    if (width <= 1) {
        for (size_t i = 0; i < n; ++i) {
            statuses[i] =
                keys[i] == nullptr
                    ? SKIPLIST_ERR_PARAM
                    : skiplist_engine::exist(list, keys[i], vals != nullptr ? &vals[i] : nullptr);
        }
        return;
    }
    with_mode(list,
              [&](auto p) { exist_batch_as<decltype(p)>(list, keys, n, vals, statuses, width); });
}

void skiplist_engine::lower_bound_batch(const skiplist_t *list, const void *const *keys, size_t n,
                                        skiplist_iterator_t *its, size_t width)
{
    seek_batch<false>(list, keys, n, its, width);
}

void skiplist_engine::upper_bound_batch(const skiplist_t *list, const void *const *keys, size_t n,
                                        skiplist_iterator_t *its, size_t width)
{
    seek_batch<true>(list, keys, n, its, width);
}

size_t skiplist_engine::batch_width(const skiplist_t *list, size_t n) { return width_for(list, n); }

size_t skiplist_engine::batch_max_width() { return kMaxWidth; }

// ---- Entry points -------------------------------------------------------------

int32_t skiplist_exist_batch(const skiplist_t *list, const void *const *keys, size_t n,
                             void **vals, int32_t *statuses)
{
    if (list == nullptr || (n > 0 && (keys == nullptr || statuses == nullptr))) {
        return SKIPLIST_ERR_PARAM;
    }
    skiplist_engine::exist_batch(list, keys, n, vals, statuses);
    return SKIPLIST_OK;
}

namespace {

// A seek batch has no status per key, so a null key refuses the whole call,
// before any search starts.
bool bound_batch_ok(const skiplist_t *list, const void *const *keys, size_t n,
                    const skiplist_iterator_t *its)
{
    if (list == nullptr || (n > 0 && (keys == nullptr || its == nullptr))) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (keys[i] == nullptr) {
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t skiplist_lower_bound_batch(const skiplist_t *list, const void *const *keys, size_t n,
                                   skiplist_iterator_t *its)
{
    if (!bound_batch_ok(list, keys, n, its)) {
        return SKIPLIST_ERR_PARAM;
    }
    skiplist_engine::lower_bound_batch(list, keys, n, its);
    return SKIPLIST_OK;
}

int32_t skiplist_upper_bound_batch(const skiplist_t *list, const void *const *keys, size_t n,
                                   skiplist_iterator_t *its)
{
    if (!bound_batch_ok(list, keys, n, its)) {
        return SKIPLIST_ERR_PARAM;
    }
    skiplist_engine::upper_bound_batch(list, keys, n, its);
    return SKIPLIST_OK;
}
