// SPDX-License-Identifier: MIT
//
// reclaim.cpp - the epoch-based reclamation of a list with concurrent readers
// (SKIPLIST_CONCURRENT_READERS or SKIPLIST_CONCURRENT_WRITERS): a removed node
// is retired, and its block goes back only once nothing can still reach it;
// a function given to skiplist_defer waits the same way.  Scope (reclaim.h)
// sends every removed node of such a list here; the readers' side, their
// handles and read sections, is in readers.cpp.  Also the writer slots of a
// list of many writers, and the entry points skiplist_reclaim and
// skiplist_defer.
//
// The scheme.  The list keeps a global epoch, starting at 1, that only
// collections move on.  A reader in a read section has published the epoch
// it saw when the section began, and so has a writer's call on a list of
// many writers, in its slot, while it walks; outside, 0.  What a writer
// removes or defers goes to the limbo it holds (the one writer's, or its
// slot's): first to an open batch, which the next collection tags with the
// global epoch as it is then, read by a read-modify-write, and keeps among
// the tagged batches (oldest first, a few at a time).  Every so many
// retirements, and at each skiplist_reclaim, the writer collects: after a
// full fence it reads every reader's and writer slot's epoch, gives back
// every batch whose tag is older than the oldest epoch it sees (all of them
// when it sees none), and moves the epoch on when the newest batch was
// tagged with the current epoch, so that a section begun after those
// removals shows a later epoch than theirs.
//
// Why that is safe.  Invariants:
//  1. Whatever is in a batch tagged e was unlinked (or deferred) before the
//     read-modify-write that read e; every change of the epoch is a
//     read-modify-write too, so that read, with release order, heads a
//     release sequence that every later epoch continues.
//  2. A retired node's forward and backward links are never changed again,
//     and name nodes that were in the list when it was unlinked, so they
//     were retired later than it, or are still in the list.
//  3. A section (or a writer's call) that began in epoch E > e loaded E with
//     acquire from that release sequence, so by 1 it sees every unlink made
//     before the batch tagged e was: it starts from nodes in the list at or
//     after that point, and by 2 can only reach nodes in batches tagged E or
//     later.  A value erased and then deferred is in a batch tagged e or
//     later as well, so such a section never read it from the list.
//  4. A section's begin stores its epoch and then fences; a collection
//     fences and then loads the epochs.  Of two seq_cst fences one is first:
//     either the collector sees the section's epoch, or the section sees
//     every unlink made before the collector's fence, and so none of the
//     nodes this collection gives back.  A section seen ended (0) ended with
//     a release store that the collector's acquire load reads, so its reads
//     are over.
// So a batch tagged e is out of every reader's reach once each section the
// collector sees began in an epoch after e.  A section seen in an older epoch
// keeps that batch, and every later one; the collector does not wait for it,
// and collects again later.  When the batches are all in use, the newest
// takes the open batch, and its tag moves up to the new one.  While readers
// keep leaving their sections, each collection gives back all but what was
// removed since about the one before, so the memory kept stays a couple of
// collections' worth of removals for each limbo.
#include "reclaim.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

using namespace skiplist_engine;

namespace {

// A collection every kTryEvery retirements, plus two per reader slot and
// writer slot in use, so that the scan of the slots costs O(1) per
// retirement however many there are, and the retired nodes stay a bounded
// number of collections' worth while readers keep leaving their sections.
constexpr size_t kTryEvery = 64;

Limbo::Batch &batch_at(Limbo &limbo, unsigned nth)
{
    return limbo.batches[(limbo.oldest + nth) % Limbo::kBatches];
}

unsigned bits_set(uint64_t bits)
{
    unsigned n = 0;
    for (; bits != 0; bits &= bits - 1) {
        ++n;
    }
    return n;
}

// Gives back a batch's nodes and runs its deferred functions, each record's
// block going back after its function has run.
void give_back_batch(skiplist_list *list, Limbo &limbo, Limbo::Batch &batch)
{
    with_mode(list, [list, &batch](auto p) {
        using P = decltype(p);
        if constexpr (P::kConcurrentReaders) {
            skiplist_node *node = batch.nodes;
            while (node != nullptr) {
                skiplist_node *const next = *retire_link(node);
                node_destroy<P>(list, node);
                node = next;
            }
        }
    });
    Deferred *d = batch.deferred;
    while (d != nullptr) {
        Deferred *const next = d->next;
        d->fn(d->arg);
        give_back(list->alloc, list->dealloc, list->ctx, d);
        d = next;
    }
    limbo.pending.store(limbo.pending.load(std::memory_order_relaxed) - batch.count,
                        std::memory_order_relaxed);
    batch = Limbo::Batch{};
}

// Moves the open batch among the tagged ones, tagged with the epoch as it is
// now (invariant 1): a batch of its own while the ring has room, else into
// the newest batch, whose tag moves up.
void seal(skiplist_list *list, Limbo &limbo)
{
    Limbo::Batch &open = limbo.open;
    if (open.nodes == nullptr && open.deferred == nullptr) {
        return;
    }
    const uint64_t now = list->epochs->global.fetch_add(0, std::memory_order_acq_rel);
    if (limbo.used == 0 || (batch_at(limbo, limbo.used - 1).epoch != now &&
                            limbo.used < Limbo::kBatches)) {
        ++limbo.used;
        batch_at(limbo, limbo.used - 1) = open;
    } else {
        Limbo::Batch &newest = batch_at(limbo, limbo.used - 1);
        if (open.nodes != nullptr) {
            skiplist_node *last = open.nodes;
            while (*retire_link(last) != nullptr) {
                last = *retire_link(last);
            }
            *retire_link(last) = newest.nodes;
            newest.nodes = open.nodes;
        }
        if (open.deferred != nullptr) {
            Deferred *last = open.deferred;
            while (last->next != nullptr) {
                last = last->next;
            }
            last->next = newest.deferred;
            newest.deferred = open.deferred;
        }
        newest.count += open.count;
    }
    batch_at(limbo, limbo.used - 1).epoch = now;
    open = Limbo::Batch{};
}

// Tags what limbo holds open with the current epoch and moves the epoch on,
// so that no section begun after this holds it back: what skiplist_defer
// promises of a deferred function, at the price of two read-modify-writes of
// the epoch per call.  Once the ring is full, the open batch joins the
// newest, which then waits for sections begun before this call as well.
void close_epoch(skiplist_list *list, Limbo &limbo)
{
    seal(list, limbo);
    uint64_t now = batch_at(limbo, limbo.used - 1).epoch;
    static_cast<void>(list->epochs->global.compare_exchange_strong(
        now, now + 1, std::memory_order_acq_rel, std::memory_order_relaxed));
}

// The oldest epoch a read section or a walking writer's call shows, or
// UINT64_MAX when none does.
uint64_t oldest_seen(const Epochs *ep)
{
    uint64_t oldest = UINT64_MAX;
    for (skiplist_reader *r = ep->readers.load(std::memory_order_acquire); r != nullptr;
         r = r->next) {
        const uint64_t seen = r->epoch.load(std::memory_order_acquire);
        if (seen != 0 && seen < oldest) {
            oldest = seen;
        }
    }
    each_writer_slot(ep, [&oldest](const WriterSlot &w, unsigned) {
        const uint64_t seen = w.epoch.load(std::memory_order_acquire);
        if (seen != 0 && seen < oldest) {
            oldest = seen;
        }
    });
    return oldest;
}

// Each limbo of the list, the one writer's and every writer slot's.  The
// caller must own each it touches beyond reading its atomics.
template <class E, class F>  // E: Epochs or const Epochs
void each_limbo(E *ep, F &&f)
{
    f(ep->limbo);
    each_writer_slot(ep, [&f](auto &w, unsigned) { f(w.limbo); });
}

// What a limbo keeps before its next collection has no tag yet; it will be
// tagged with the current epoch or a later one, so until then the current
// one stands for it, for skiplist_reader_lagging.
void note_kept(const skiplist_list *list, Limbo &limbo)
{
    if (limbo.oldest_epoch.load(std::memory_order_relaxed) == 0) {
        limbo.oldest_epoch.store(list->epochs->global.load(std::memory_order_relaxed),
                                 std::memory_order_relaxed);
    }
}

// The block of a list's writer slots, placed at the alignment they ask.
constexpr size_t kSlotsBytes = sizeof(WriterSlot) * kWriterSlots + alignof(WriterSlot);

}  // namespace

// ---- Workers ------------------------------------------------------------------

void skiplist_engine::collect(skiplist_list *list, Limbo &limbo)
{
    Epochs *const ep = list->epochs;
    limbo.since_try = 0;
    seal(list, limbo);
    if (limbo.used != 0) {
        full_fence(ep->global);
        const uint64_t oldest = oldest_seen(ep);
        while (limbo.used != 0 && batch_at(limbo, 0).epoch < oldest) {
            give_back_batch(list, limbo, batch_at(limbo, 0));
            limbo.oldest = (limbo.oldest + 1) % Limbo::kBatches;
            --limbo.used;
        }
        uint64_t now = ep->global.load(std::memory_order_relaxed);
        if (limbo.used != 0 && batch_at(limbo, limbo.used - 1).epoch == now) {
            // Another collector may have moved it on already; once is enough.
            static_cast<void>(ep->global.compare_exchange_strong(now, now + 1,
                                                                 std::memory_order_acq_rel,
                                                                 std::memory_order_relaxed));
        }
    }
    limbo.oldest_epoch.store(limbo.used == 0 ? 0 : batch_at(limbo, 0).epoch,
                             std::memory_order_relaxed);
}

bool skiplist_engine::collection_due(const skiplist_list *list, const Limbo &limbo)
{
    const Epochs *const ep = list->epochs;
    const size_t slots = size_t{ep->slots.load(std::memory_order_relaxed)} +
                         bits_set(ep->writers_used.load(std::memory_order_relaxed));
    return limbo.since_try >= kTryEvery + 2 * slots;
}

bool skiplist_engine::epochs_create(skiplist_t *list, bool many_writers)
{
    Epochs *const ep = make_aligned<Epochs>(list);
    if (ep == nullptr) {
        return false;
    }
    // No readers, nothing retired, no elements: all zero but the epoch, as 0
    // is a reader's mark for "outside a section".
    ep->global.store(1, std::memory_order_relaxed);
    if (many_writers) {
        void *const block = take_node_block(list->alloc, list->dealloc, list->ctx, kSlotsBytes);
        if (block == nullptr) {
            void *const ep_block = ep->block;
            ep->~Epochs();
            give_back(list->alloc, list->dealloc, list->ctx, ep_block);
            return false;
        }
        void *at = block;
        size_t space = kSlotsBytes;
        auto *const slots = static_cast<WriterSlot *>(
            std::align(alignof(WriterSlot), sizeof(WriterSlot) * kWriterSlots, at, space));
        for (unsigned i = 0; i < kWriterSlots; ++i) {
            WriterSlot *const w = new (slots + i) WriterSlot();
            w->draws = seed_state(list->draws, i + 1);
        }
        ep->writers = slots;
        ep->writers_block = block;
    }
    list->epochs = ep;
    return true;
}

void skiplist_engine::epochs_destroy(skiplist_t *list)
{
    Epochs *const ep = list->epochs;
    each_limbo(ep, [list](Limbo &limbo) {
        give_back_batch(list, limbo, limbo.open);
        for (Limbo::Batch &batch : limbo.batches) {
            give_back_batch(list, limbo, batch);
        }
    });
    skiplist_reader *r = ep->readers.load(std::memory_order_acquire);
    while (r != nullptr) {
        skiplist_reader *const next = r->next;
        void *const block = r->block;
        r->~skiplist_reader();
        give_back(list->alloc, list->dealloc, list->ctx, block);
        r = next;
    }
    if (ep->writers != nullptr) {
        for (unsigned i = 0; i < kWriterSlots; ++i) {
            ep->writers[i].~WriterSlot();
        }
        give_back(list->alloc, list->dealloc, list->ctx, ep->writers_block);
    }
    void *const block = ep->block;
    ep->~Epochs();
    give_back(list->alloc, list->dealloc, list->ctx, block);
}

// An arena list never gives a block back, so no node of it waits.
void skiplist_engine::retire(skiplist_list *list, Limbo &limbo, skiplist_node *node)
{
    if (!frees_blocks(list)) {
        return;
    }
    *retire_link(node) = limbo.open.nodes;
    limbo.open.nodes = node;
    ++limbo.open.count;
    limbo.pending.store(limbo.pending.load(std::memory_order_relaxed) + 1,
                        std::memory_order_relaxed);
    ++limbo.since_try;
    note_kept(list, limbo);
}

void skiplist_engine::defer_into(const skiplist_list *list, Limbo &limbo, Deferred *d)
{
    d->next = limbo.open.deferred;
    limbo.open.deferred = d;
    ++limbo.since_try;
    note_kept(list, limbo);
}

// A thread's identity: the address of a byte of its own, which no other
// thread running shares (it is never read or written).  And the slot it last
// took on each of a few lists: hints, each checked against the slot's owner
// before use, so a list destroyed since, or another at the same address,
// only misses them.
namespace {
thread_local unsigned char thread_tag;
struct LastSlot {
    const skiplist_list *list;
    unsigned index;
};
constexpr unsigned kHints = 8;
thread_local LastSlot last_slots[kHints];

LastSlot &hint_for(const skiplist_list *list)
{
    return last_slots[(reinterpret_cast<uintptr_t>(list) / alignof(skiplist_list)) % kHints];
}

bool held_by(const WriterSlot &w, const void *me)
{
    return w.taken.load(std::memory_order_acquire) != 0 &&
           w.owner.load(std::memory_order_relaxed) == me;
}
}  // namespace

// The slot the thread holds already, if it does (its hint, or else a scan of
// the slots in use); else the slot the thread's identity picks first, then
// the next ones in turn; after a round of slots all held, the thread yields
// before the next round.  A call holds a slot only while it runs, so one
// comes free.
WriterSlot *skiplist_engine::claim_slot(skiplist_list *list, bool *own)
{
    Epochs *const ep = list->epochs;
    const void *const me = &thread_tag;
    LastSlot &hint = hint_for(list);
    *own = true;
    if (hint.list == list) {
        // The slot the thread last took on this list is the only one it can
        // still hold there.
        if (held_by(ep->writers[hint.index], me)) {
            return &ep->writers[hint.index];
        }
    } else {
        // The hint is another list's (or none): a slot held here, if any,
        // is found by looking.
        WriterSlot *held = nullptr;
        each_writer_slot(ep, [&](WriterSlot &w, unsigned j) {
            if (held_by(w, me)) {
                hint = LastSlot{list, j};
                held = &w;
            }
            return held != nullptr;
        });
        if (held != nullptr) {
            return held;
        }
    }
    *own = false;
    const auto id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(me));
    unsigned i = static_cast<unsigned>((id * 0x9E3779B97F4A7C15ULL) >> 58) % kWriterSlots;
    for (unsigned tries = 1;; ++tries) {
        WriterSlot &w = ep->writers[i];
        if (take_free(w.taken)) {
            w.owner.store(me, std::memory_order_relaxed);
            hint = LastSlot{list, i};
            const uint64_t bit = uint64_t{1} << i;
            if ((ep->writers_used.load(std::memory_order_relaxed) & bit) == 0) {
                // Before the slot publishes an epoch: a collector that
                // fences after it scans the slot (invariant 4).
                ep->writers_used.fetch_or(bit, std::memory_order_seq_cst);
            }
            return &w;
        }
        i = (i + 1) % kWriterSlots;
        if (tries % kWriterSlots == 0) {
            yield_processor();
        }
    }
}

void skiplist_engine::collect_idle(skiplist_list *list)
{
    each_writer_slot(list->epochs, [list](WriterSlot &w, unsigned) {
        if (w.limbo.oldest_epoch.load(std::memory_order_relaxed) != 0 && take_free(w.taken)) {
            collect(list, w.limbo);
            release_slot(&w);
        }
    });
}

void skiplist_engine::release_slot(WriterSlot *slot)
{
    slot->owner.store(nullptr, std::memory_order_relaxed);
    // Release: the next holder sees the slot's limbo and count as left.
    slot->taken.store(0, std::memory_order_release);
}

// ---- Entry points -------------------------------------------------------------

int32_t skiplist_reclaim(skiplist_t *list, size_t *pending)
{
    if (list == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    size_t left = 0;
    with_mode(list, [list, &left](auto p) {
        using P = decltype(p);
        if constexpr (P::kManyWriters) {
            // Its own slot, and every other one no call holds: a slot whose
            // thread has stopped writing still gives back what it kept.
            Epochs *const ep = list->epochs;
            Scope<P> scope(list, Scope<P>::use::stays);
            collect(list, scope.limbo());
            collect_idle(list);
            scope.leave();
            each_limbo(ep, [&left](const Limbo &limbo) {
                left += limbo.pending.load(std::memory_order_relaxed);
            });
        } else if constexpr (P::kConcurrentReaders) {
            collect(list, list->epochs->limbo);
            left = list->epochs->limbo.pending.load(std::memory_order_relaxed);
        }
    });
    if (pending != nullptr) {
        *pending = left;
    }
    return SKIPLIST_OK;
}

int32_t skiplist_defer(skiplist_t *list, skiplist_deferred_t fn, void *arg)
{
    if (list == nullptr || fn == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return with_mode(list, [list, fn, arg](auto p) {
        using P = decltype(p);
        if constexpr (P::kConcurrentReaders) {
            auto *const d = static_cast<Deferred *>(
                take_node_block(list->alloc, list->dealloc, list->ctx, sizeof(Deferred)));
            if (d == nullptr) {
                return SKIPLIST_ERR_NOMEM;
            }
            d->fn = fn;
            d->arg = arg;
            Scope<P> scope(list, Scope<P>::use::nests);
            defer_into(list, scope.limbo(), d);
            close_epoch(list, scope.limbo());
            scope.leave();
        } else {
            fn(arg);
        }
        return SKIPLIST_OK;
    });
}

// The oldest epoch a limbo of the list keeps a batch of (0: none), for
// skiplist_reader_lagging.
uint64_t skiplist_engine::oldest_kept(const skiplist_list *list)
{
    uint64_t oldest = 0;
    each_limbo(static_cast<const Epochs *>(list->epochs), [&oldest](const Limbo &limbo) {
        const uint64_t e = limbo.oldest_epoch.load(std::memory_order_relaxed);
        if (e != 0 && (oldest == 0 || e < oldest)) {
            oldest = e;
        }
    });
    return oldest;
}
