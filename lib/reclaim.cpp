// SPDX-License-Identifier: MIT
//
// reclaim.cpp - the epoch-based reclamation of a list made with
// SKIPLIST_CONCURRENT_READERS: a removed node is retired, and its block goes
// back only once no reader can still reach it.  discard() (reclaim.h) sends
// every removed node of such a list here; the readers' side, their handles
// and read sections, is in readers.cpp.
//
// The scheme.  The list keeps a global epoch, starting at 1, that only the
// writer moves on.  A reader in a read section has published the epoch it
// saw when the section began; a reader outside one has published 0.  The
// writer puts each node it removes into a batch tagged with the epoch of
// that removal (batches are kept oldest first, a few at a time), and every
// so many retirements, and at each skiplist_reclaim, it collects: after a
// full fence it reads every reader's epoch, gives back every batch whose tag
// is older than the oldest epoch it sees (all of them when it sees none),
// and moves the epoch on when the newest batch was filled in the current
// epoch, so that a section begun after those removals shows a later epoch
// than theirs.
//
// Why that is safe.  Invariants:
//  1. A node in a batch tagged e was unlinked before the store that moved
//     the epoch past e (the writer retires only what it has unlinked, and
//     tags a batch with the epoch of its latest retirement).
//  2. A retired node's forward and backward links are never changed again,
//     and name nodes that were in the list when it was unlinked, so they
//     were retired later than it, or are still in the list.
//  3. A reader in a section begun in epoch E loaded E (acquire) from the
//     store that set it, and so sees every unlink made before that store: it
//     starts from nodes in the list at or after that point, and by 1 and 2
//     can only reach nodes in batches tagged E or later.
//  4. A reader's begin stores its epoch and then fences; the writer's
//     collection fences and then loads the readers' epochs.  Of two seq_cst
//     fences one is first: either the writer sees the reader's epoch, or the
//     reader sees every unlink made before the writer's fence, and so none
//     of the nodes this collection gives back.  A reader seen outside a
//     section ended its last one with a release store that the writer's
//     acquire load reads, so that section's reads are over.
// So a batch tagged e is out of every reader's reach once each reader the
// writer sees is outside a section or in an epoch after e.  A reader seen in
// an older epoch keeps that batch, and every later one; the writer does not
// wait for it, and collects again later.  When the batches are all in use,
// a removal joins the newest batch and moves its tag to the current epoch.
// While readers keep leaving their sections, each collection gives back all
// but what was removed since about the one before, so the memory kept stays
// a couple of collections' worth of removals.
#include "reclaim.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

using namespace skiplist_engine;

namespace {

// A collection every kTryEvery retirements, plus two per reader slot, so
// that the scan of the slots costs O(1) per retirement however many readers
// there are, and the retired nodes stay a bounded number of collections'
// worth while readers keep leaving their sections.
constexpr size_t kTryEvery = 64;

Epochs::Batch &batch_at(Epochs *ep, unsigned nth)
{
    return ep->batches[(ep->oldest + nth) % Epochs::kBatches];
}

void give_back_batch(skiplist_list *list, Epochs::Batch &batch)
{
    skiplist_node *node = batch.nodes;
    while (node != nullptr) {
        skiplist_node *const next = *retire_link(node);
        node_destroy<concurrent>(list, node);
        node = next;
    }
    list->epochs->pending -= batch.count;
    batch = Epochs::Batch{};
}

// One collection (see the top of the file).
void collect(skiplist_list *list)
{
    Epochs *const ep = list->epochs;
    ep->since_try = 0;
    if (ep->used == 0) {
        return;
    }
    full_fence(ep->global);
    uint64_t oldest_seen = UINT64_MAX;
    for (skiplist_reader *r = ep->readers.load(std::memory_order_acquire); r != nullptr;
         r = r->next) {
        const uint64_t seen = r->epoch.load(std::memory_order_acquire);
        if (seen != 0 && seen < oldest_seen) {
            oldest_seen = seen;
        }
    }
    while (ep->used != 0 && batch_at(ep, 0).epoch < oldest_seen) {
        give_back_batch(list, batch_at(ep, 0));
        ep->oldest = (ep->oldest + 1) % Epochs::kBatches;
        --ep->used;
    }
    const uint64_t now = ep->global.load(std::memory_order_relaxed);
    if (ep->used != 0 && batch_at(ep, ep->used - 1).epoch == now) {
        ep->global.store(now + 1, std::memory_order_release);
    }
    ep->oldest_epoch.store(ep->used == 0 ? 0 : batch_at(ep, 0).epoch, std::memory_order_relaxed);
}

}  // namespace

// ---- Workers ------------------------------------------------------------------

bool skiplist_engine::epochs_create(skiplist_t *list)
{
    Epochs *const ep = make_aligned<Epochs>(list);
    if (ep == nullptr) {
        return false;
    }
    // No readers, nothing retired, no elements: all zero but the epoch, as 0
    // is a reader's mark for "outside a section".
    ep->global.store(1, std::memory_order_relaxed);
    list->epochs = ep;
    return true;
}

void skiplist_engine::epochs_destroy(skiplist_t *list)
{
    Epochs *const ep = list->epochs;
    for (Epochs::Batch &batch : ep->batches) {
        give_back_batch(list, batch);
    }
    skiplist_reader *r = ep->readers.load(std::memory_order_acquire);
    while (r != nullptr) {
        skiplist_reader *const next = r->next;
        void *const block = r->block;
        r->~skiplist_reader();
        give_back(list->alloc, list->dealloc, list->ctx, block);
        r = next;
    }
    void *const block = ep->block;
    ep->~Epochs();
    give_back(list->alloc, list->dealloc, list->ctx, block);
}

// An arena list never gives a block back, so nothing of it waits.
void skiplist_engine::retire(skiplist_list *list, skiplist_node *node)
{
    if (!frees_blocks(list)) {
        return;
    }
    Epochs *const ep = list->epochs;
    const uint64_t now = ep->global.load(std::memory_order_relaxed);
    // A new batch for a new epoch while the ring has room; else the newest
    // batch takes the node, and its tag moves up to this epoch.
    if (ep->used == 0 ||
        (batch_at(ep, ep->used - 1).epoch != now && ep->used < Epochs::kBatches)) {
        if (++ep->used == 1) {
            ep->oldest_epoch.store(now, std::memory_order_relaxed);
        }
    }
    Epochs::Batch &newest = batch_at(ep, ep->used - 1);
    *retire_link(node) = newest.nodes;
    newest.nodes = node;
    ++newest.count;
    newest.epoch = now;
    ++ep->pending;
    if (++ep->since_try >= kTryEvery + 2 * size_t{ep->slots.load(std::memory_order_relaxed)}) {
        collect(list);
    }
}

// ---- Entry points -------------------------------------------------------------

int32_t skiplist_reclaim(skiplist_t *list, size_t *pending)
{
    if (list == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    size_t left = 0;
    if (list->epochs != nullptr) {
        collect(list);
        left = list->epochs->pending;
    }
    if (pending != nullptr) {
        *pending = left;
    }
    return SKIPLIST_OK;
}
