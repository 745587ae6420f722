// SPDX-License-Identifier: MIT
//
// concurrent.cpp - what lets readers run on a list made with
// SKIPLIST_CONCURRENT_READERS while one writer changes it: the reader handles
// and their read sections, and the epoch-based reclamation that gives a
// removed node's block back only once no reader can still reach it.  The
// walks and splices themselves are the ones every list uses, through the
// concurrent policy of node.h.
//
// The scheme.  The list keeps a global epoch, starting at 1.  A reader in a
// read section has published the epoch it saw when the section began; a
// reader outside one has published 0.  The writer puts each node it removes
// on the retired list of the current epoch, and every so many retirements
// tries to advance the epoch: after a full fence it reads every reader's
// epoch, and when each is 0 or the current one, it gives back the nodes
// retired one epoch earlier and moves the epoch on.  Two retired lists are
// enough, the current epoch's and the one before.
//
// Why that is safe.  Invariants:
//  1. A node retired in epoch e was unlinked before the store that moved the
//     epoch past e (the writer retires only what it has unlinked).
//  2. A retired node's forward and backward links are never changed again,
//     and name nodes that were in the list when it was unlinked, so they
//     were retired later than it, or are still in the list.
//  3. A reader in a section begun in epoch E loaded E (acquire) from the
//     store that set it, and so sees every unlink made before that store: it
//     starts from nodes in the list at or after that point, and by 2 can only
//     reach nodes retired in epoch E or later.
//  4. A reader's begin stores its epoch and then fences; the writer's attempt
//     fences and then loads the readers' epochs.  Of two seq_cst fences one
//     is first: either the writer sees the reader's epoch, or the reader sees
//     every unlink made before the writer's fence, and so none of the nodes
//     this attempt gives back.
// So when every reader the writer sees is outside a section or in epoch E,
// the nodes retired in E - 1 are out of every reader's reach: they are given
// back, and the epoch becomes E + 1.  A reader seen in an older epoch makes
// the attempt fail; the writer does not wait for it, and tries again later.
#include "node.h"

#include <atomic>
#include <memory>
#include <new>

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
    skiplist_reader *next;        // the registry; set before the slot is published
    const skiplist_list *list;
    void *block;  // where the slot's block starts
};

namespace {

// An attempt every kTryEvery retirements, plus two per reader slot, so that
// the scan of the slots costs O(1) per retirement however many readers there
// are, and the retired nodes stay a bounded number of attempts' worth while
// readers keep leaving their sections.
constexpr size_t kTryEvery = 64;

// A T value-initialised (every field zero) in a block from the list's
// allocator, aligned as T asks.
template <class T>
T *make_aligned(const skiplist_list *list)
{
    const size_t bytes = sizeof(T) + alignof(T);
    void *const block = take_block(list->alloc, list->ctx, bytes);
    if (block == nullptr) {
        return nullptr;
    }
    void *at = block;
    size_t space = bytes;
    T *const t = new (std::align(alignof(T), sizeof(T), at, space)) T();
    t->block = block;
    return t;
}

void give_back_retired(skiplist_list *list, unsigned parity)
{
    Epochs *const ep = list->epochs;
    skiplist_node *node = ep->retired[parity];
    while (node != nullptr) {
        skiplist_node *const next = *retire_link(node);
        __skiplist_node_destroy(list, node);
        node = next;
    }
    ep->retired[parity] = nullptr;
    ep->pending[parity] = 0;
}

// One attempt to advance the epoch (see the top of the file).  Returns
// whether it advanced.
bool try_advance(skiplist_list *list)
{
    Epochs *const ep = list->epochs;
    full_fence(ep->global);
    const uint64_t now = ep->global.load(std::memory_order_relaxed);
    for (skiplist_reader *r = ep->readers.load(std::memory_order_acquire); r != nullptr;
         r = r->next) {
        const uint64_t seen = r->epoch.load(std::memory_order_acquire);
        if (seen != 0 && seen != now) {
            return false;
        }
    }
    give_back_retired(list, static_cast<unsigned>((now + 1) & 1));
    ep->global.store(now + 1, std::memory_order_release);
    return true;
}

}  // namespace

// ---- Workers ------------------------------------------------------------------

bool __skiplist_epochs_create(skiplist_t *list)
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

void __skiplist_epochs_destroy(skiplist_t *list)
{
    Epochs *const ep = list->epochs;
    give_back_retired(list, 0);
    give_back_retired(list, 1);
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
void __skiplist_retire(skiplist_list *list, skiplist_node *node)
{
    if (!frees_blocks(list)) {
        return;
    }
    Epochs *const ep = list->epochs;
    const auto parity = static_cast<unsigned>(ep->global.load(std::memory_order_relaxed) & 1);
    *retire_link(node) = ep->retired[parity];
    ep->retired[parity] = node;
    ++ep->pending[parity];
    if (++ep->since_try >= kTryEvery + 2 * size_t{ep->slots.load(std::memory_order_relaxed)}) {
        ep->since_try = 0;
        try_advance(list);
    }
}

// ---- Entry points -------------------------------------------------------------

int32_t skiplist_reader_create(const skiplist_t *list, skiplist_reader_t **reader)
{
    if (list == nullptr || reader == nullptr || list->kind != mode::concurrent) {
        return SKIPLIST_ERR_PARAM;
    }
    Epochs *const ep = list->epochs;
    for (skiplist_reader *r = ep->readers.load(std::memory_order_acquire); r != nullptr;
         r = r->next) {
        uint32_t free_slot = 0;
        if (r->taken.load(std::memory_order_relaxed) == 0 &&
            r->taken.compare_exchange_strong(free_slot, 1, std::memory_order_acquire,
                                             std::memory_order_relaxed)) {
            *reader = r;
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
    *reader = r;
    return SKIPLIST_OK;
}

int32_t skiplist_reader_destroy(skiplist_reader_t **reader)
{
    if (reader == nullptr || *reader == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    skiplist_reader *const r = *reader;
    r->depth = 0;
    r->epoch.store(0, std::memory_order_release);
    r->taken.store(0, std::memory_order_release);
    *reader = nullptr;
    return SKIPLIST_OK;
}

int32_t skiplist_read_begin(skiplist_reader_t *reader)
{
    if (reader == nullptr || reader->depth == UINT32_MAX) {
        return SKIPLIST_ERR_PARAM;
    }
    if (reader->depth++ == 0) {
        const uint64_t now = reader->list->epochs->global.load(std::memory_order_acquire);
        store_then_fence(reader->epoch, now);
    }
    return SKIPLIST_OK;
}

int32_t skiplist_read_end(skiplist_reader_t *reader)
{
    if (reader == nullptr || reader->depth == 0) {
        return SKIPLIST_ERR_PARAM;
    }
    if (--reader->depth == 0) {
        reader->epoch.store(0, std::memory_order_release);
    }
    return SKIPLIST_OK;
}

// Two advances give back everything retired before the call: the first the
// previous epoch's nodes, the second the current one's.
int32_t skiplist_reclaim(skiplist_t *list, size_t *pending)
{
    if (list == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    size_t left = 0;
    if (list->epochs != nullptr) {
        if (frees_blocks(list) && try_advance(list)) {
            try_advance(list);
        }
        list->epochs->since_try = 0;
        left = list->epochs->pending[0] + list->epochs->pending[1];
    }
    if (pending != nullptr) {
        *pending = left;
    }
    return SKIPLIST_OK;
}
