// SPDX-License-Identifier: MIT
//
// concurrent.cpp - what lets readers run on a list made with
// SKIPLIST_CONCURRENT_READERS while one writer changes it: the reader handles
// and their read sections, and the epoch-based reclamation that gives a
// removed node's block back only once no reader can still reach it.  The
// walks and splices themselves are the ones every list uses, through the
// concurrent policy of policy.h; reclaim.h declares what of this file the
// layers below call.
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
//
// Reader handles.  A handle is its slot's address with the slot's generation
// (the number of times the slot was given up, modulo the slot alignment) in
// its low bits, so a copy kept past skiplist_reader_destroy no longer
// matches its slot, even once the slot has a new owner, and is refused: it
// can neither join nor end the new owner's sections.  The generation wraps,
// so this catches a stale handle as a rule, not always; the header says so.
#include "reclaim.h"

#include <atomic>
#include <memory>
#include <new>
#include <type_traits>

using namespace skiplist_engine;

namespace {

// A slot on lines of its own: readers write only their own slot, so the read
// path shares no written line between readers.
constexpr size_t kLine = kEpochsLine;

#if defined(__SANITIZE_THREAD__)
#define SKIPLIST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SKIPLIST_TSAN 1
#endif
#endif

// Stores v to slot and then fences (seq_cst), for invariant 4 above.
// ThreadSanitizer does not model fences (GCC refuses them under it), so its
// builds make the store a seq_cst exchange instead, a full barrier on the
// processors they run on.
template <class T>
void store_then_fence(std::atomic<T> &slot, T v)
{
#ifdef SKIPLIST_TSAN
    static_cast<void>(slot.exchange(v, std::memory_order_seq_cst));
#else
    slot.store(v, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

// The writer's side: a seq_cst fence, or under ThreadSanitizer a seq_cst
// read-modify-write that leaves the global epoch as it is.
inline void full_fence(std::atomic<uint64_t> &global)
{
#ifdef SKIPLIST_TSAN
    static_cast<void>(global.fetch_add(0, std::memory_order_seq_cst));
#else
    static_cast<void>(global);
    std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
}

}  // namespace

// A reader's slot.  Slots are never given back before the list: a handle
// destroyed leaves its slot free for the next one, so the slots are as many
// as the most handles held at once.
struct alignas(kLine) skiplist_reader {
    std::atomic<uint64_t> epoch;  // 0 outside a read section
    uint32_t depth;               // nesting of read sections; the owner's alone
    std::atomic<uint32_t> taken;  // 1 while a handle owns the slot
    // Below kLine; moved on by each destroy, before the slot is freed, so
    // that a handle made before then no longer matches.
    std::atomic<uint32_t> generation;
    skiplist_reader *next;  // the registry; set before the slot is published
    const skiplist_list *list;
    void *block;  // where the slot's block starts
};
static_assert(alignof(skiplist_reader) == kLine, "a handle's low bits carry the generation");

namespace {

// A collection every kTryEvery retirements, plus two per reader slot, so
// that the scan of the slots costs O(1) per retirement however many readers
// there are, and the retired nodes stay a bounded number of collections'
// worth while readers keep leaving their sections.
constexpr size_t kTryEvery = 64;

// A T value-initialised (every field zero) in a block from the list's
// allocator, aligned as T asks.  The block is held to the alignment every
// other block of the list is (take_node_block), though T is placed by its own
// alignment inside it, so that a hook that breaks the rule fails here too, as
// skiplist.h says it does for every block.
template <class T>
T *make_aligned(const skiplist_list *list)
{
    const size_t bytes = sizeof(T) + alignof(T);
    void *const block = take_node_block(list->alloc, list->dealloc, list->ctx, bytes);
    if (block == nullptr) {
        return nullptr;
    }
    void *at = block;
    size_t space = bytes;
    T *const t = new (std::align(alignof(T), sizeof(T), at, space)) T();
    t->block = block;
    return t;
}

// A handle from a slot and the slot's current generation: an address inside
// the slot, as the generation is below the slot's size.
skiplist_reader_t *handle_of(skiplist_reader *r)
{
    return reinterpret_cast<skiplist_reader_t *>(reinterpret_cast<unsigned char *>(r) +
                                                 r->generation.load(std::memory_order_relaxed));
}

// The slot behind a handle, or null when the handle is stale: its slot has
// been given up since it was made.  Only the slot's own line is read.
template <class Slot>  // skiplist_reader, or const skiplist_reader
Slot *slot_of(Slot *handle)
{
    using Byte = std::conditional_t<std::is_const_v<Slot>, const unsigned char, unsigned char>;
    const uintptr_t tag = reinterpret_cast<uintptr_t>(handle) & (kLine - 1);
    Slot *const r = reinterpret_cast<Slot *>(reinterpret_cast<Byte *>(handle) - tag);
    if (r->generation.load(std::memory_order_relaxed) != tag ||
        r->taken.load(std::memory_order_relaxed) == 0) {
        return nullptr;
    }
    return r;
}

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

int32_t skiplist_reader_create(const skiplist_t *list, skiplist_reader_t **reader)
{
    if (list == nullptr || reader == nullptr || !takes_readers(list)) {
        return SKIPLIST_ERR_PARAM;
    }
    Epochs *const ep = list->epochs;
    for (skiplist_reader *r = ep->readers.load(std::memory_order_acquire); r != nullptr;
         r = r->next) {
        uint32_t free_slot = 0;
        if (r->taken.load(std::memory_order_relaxed) == 0 &&
            r->taken.compare_exchange_strong(free_slot, 1, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
            *reader = handle_of(r);
            return SKIPLIST_OK;
        }
    }
    skiplist_reader *const r = make_aligned<skiplist_reader>(list);
    if (r == nullptr) {
        *reader = nullptr;
        return SKIPLIST_ERR_NOMEM;
    }
    r->taken.store(1, std::memory_order_relaxed);
    r->list = list;
    skiplist_reader *head = ep->readers.load(std::memory_order_relaxed);
    do {
        r->next = head;
    } while (!ep->readers.compare_exchange_weak(head, r, std::memory_order_release,
                                                std::memory_order_relaxed));
    ep->slots.fetch_add(1, std::memory_order_relaxed);
    *reader = handle_of(r);
    return SKIPLIST_OK;
}

int32_t skiplist_reader_destroy(skiplist_reader_t **reader)
{
    if (reader == nullptr || *reader == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    skiplist_reader *const r = slot_of(*reader);
    if (r == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    r->depth = 0;
    r->epoch.store(0, std::memory_order_release);
    const uint32_t next = (r->generation.load(std::memory_order_relaxed) + 1) % kLine;
    r->generation.store(next, std::memory_order_relaxed);
    // Release: whoever takes the slot next sees it outside a section, and
    // its new generation.
    r->taken.store(0, std::memory_order_release);
    *reader = nullptr;
    return SKIPLIST_OK;
}

int32_t skiplist_read_begin(skiplist_reader_t *reader)
{
    skiplist_reader *const r = reader == nullptr ? nullptr : slot_of(reader);
    if (r == nullptr || r->depth == UINT32_MAX) {
        return SKIPLIST_ERR_PARAM;
    }
    if (r->depth++ == 0) {
        const uint64_t now = r->list->epochs->global.load(std::memory_order_acquire);
        store_then_fence(r->epoch, now);
    }
    return SKIPLIST_OK;
}

int32_t skiplist_read_end(skiplist_reader_t *reader)
{
    skiplist_reader *const r = reader == nullptr ? nullptr : slot_of(reader);
    if (r == nullptr || r->depth == 0) {
        return SKIPLIST_ERR_PARAM;
    }
    if (--r->depth == 0) {
        // Release: the section's reads are over before a writer that sees
        // the 0 gives back what they read.
        r->epoch.store(0, std::memory_order_release);
    }
    return SKIPLIST_OK;
}

int32_t skiplist_reader_lagging(const skiplist_reader_t *reader, int32_t *lagging)
{
    const skiplist_reader *const r = reader == nullptr ? nullptr : slot_of(reader);
    if (r == nullptr || lagging == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    const uint64_t mine = r->epoch.load(std::memory_order_relaxed);
    const uint64_t oldest = r->list->epochs->oldest_epoch.load(std::memory_order_relaxed);
    *lagging = (mine != 0 && oldest != 0 && mine <= oldest) ? 1 : 0;
    return SKIPLIST_OK;
}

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
