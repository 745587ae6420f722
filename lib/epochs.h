// SPDX-License-Identifier: MIT
//
// epochs.h - the state a concurrent list keeps for its readers and for the
// nodes it has retired, the reader slots, and the fences that pair a
// reader's begin with the writer's collection.  What is done with them is in
// readers.cpp (handles and read sections) and reclaim.cpp (retirement and
// collection, behind the declarations of reclaim.h); the concurrent policy
// (policy.h) reads the element count kept here.
#ifndef SKIPLIST_EPOCHS_H
#define SKIPLIST_EPOCHS_H

#include "layout.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace skiplist_engine {

// A function waiting to run (skiplist_defer): one block of its own from the
// list's allocator, linked into a batch beside the retired nodes.
struct Deferred {
    Deferred *next;
    skiplist_deferred_t fn;
    void *arg;
};

// What a concurrent list keeps for its readers and its retired nodes
// (reclaim.cpp says how they are used).  Each group sits on lines of its
// own, two lines apart, since some processors fetch lines in adjacent pairs.
constexpr size_t kEpochsLine = 128;

// Removed nodes and deferred functions that wait for readers, in the hands
// of one writer at a time: those of the current stretch of its calls, not
// yet tagged (open), then batches, each tagged with an epoch no earlier than
// its latest removal, oldest first, in a ring of kBatches.
struct Limbo {
    struct Batch {
        skiplist_node *nodes;  // linked through their retire links
        Deferred *deferred;
        size_t count;    // nodes
        uint64_t epoch;  // see reclaim.cpp, invariant 1
    };
    static constexpr unsigned kBatches = 4;
    Batch open;
    Batch batches[kBatches];
    unsigned oldest;   // index of the oldest batch
    unsigned used;     // batches in use, from oldest on
    size_t since_try;  // retirements and deferrals since the last collection
    // Nodes kept in open and every batch, and the epoch of the oldest batch
    // (0: none kept), both read from other threads (skiplist_reclaim on a
    // list of many writers, skiplist_reader_lagging), so atomic.
    std::atomic<size_t> pending;
    std::atomic<uint64_t> oldest_epoch;
};

// The slot of one modifying call on a list of many writers, held from the
// call's start to its end (reclaim.h, Scope): the epoch it has published
// while it walks, as a reader does, the removals it makes, its share of the
// element count and the generator its level draws come from.  Each call
// takes the slot its thread's id picks, or the next free one.
struct alignas(kEpochsLine) WriterSlot {
    std::atomic<uint64_t> epoch;  // 0 outside a call
    std::atomic<uint32_t> taken;  // 1 while a call holds the slot
    // The holding thread's identity (reclaim.cpp), so that a thread whose
    // call a throwing comparator cut short finds its slot again.
    std::atomic<const void *> owner;
    // The count of this slot's insertions less its erasures since the last
    // time it was added to Epochs::approx (at most kCountFlush either way).
    std::atomic<int64_t> count;
    uint64_t draws;  // the generator's state
    Limbo limbo;
};

struct alignas(kEpochsLine) Epochs {
    // Read by every read_begin, moved on by a collection.
    std::atomic<uint64_t> global;
    // The registry of reader slots, pushed onto by reader_create on any
    // thread, and how many there are.
    alignas(kEpochsLine) std::atomic<skiplist_reader *> readers;
    std::atomic<uint32_t> slots;
    // The single writer's removals, on a list of concurrent readers; and the
    // element count, kept here rather than in the record, whose line every
    // search reads, so that the writer's every change does not take that
    // line from the readers.
    alignas(kEpochsLine) Limbo limbo;
    uint32_t size;  // loaded and stored atomically
    // A list of many writers: its slots (kWriterSlots of them), a bit for
    // each slot ever held (so scans and sums skip the others), and the part
    // of the element count the slots have handed over.
    alignas(kEpochsLine) WriterSlot *writers;
    void *writers_block;  // where the slots' block starts
    std::atomic<uint64_t> writers_used;
    std::atomic<int64_t> approx;
    void *block;  // where the block that holds this starts
};

constexpr unsigned kWriterSlots = 64;
static_assert(kWriterSlots <= 64, "one bit of writers_used per slot");

// Calls f(slot, index) for each writer slot ever held (the bits of
// writers_used), in index order; an f that returns bool stops the round by
// returning true.  E is Epochs or const Epochs.
template <class E, class F>
inline void each_writer_slot(E *ep, F &&f)
{
    uint64_t used = ep->writers_used.load(std::memory_order_acquire);
    for (unsigned i = 0; used != 0; ++i, used >>= 1) {
        if ((used & 1U) == 0) {
            continue;
        }
        if constexpr (std::is_same_v<decltype(f(ep->writers[i], i)), bool>) {
            if (f(ep->writers[i], i)) {
                return;
            }
        } else {
            f(ep->writers[i], i);
        }
    }
}

// Takes a slot (a reader's or a writer's) whose taken flag is 0, with
// acquire order, so that the taker sees the slot as its last holder left
// it; false when another holds it or takes it first.
inline bool take_free(std::atomic<uint32_t> &taken)
{
    uint32_t free_slot = 0;
    return taken.load(std::memory_order_relaxed) == 0 &&
           taken.compare_exchange_strong(free_slot, 1, std::memory_order_acquire,
                                         std::memory_order_relaxed);
}

#if defined(__SANITIZE_THREAD__)
#define SKIPLIST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define SKIPLIST_TSAN 1
#endif
#endif

// Stores v to slot and then fences (seq_cst), for invariant 4 of reclaim.cpp.
// ThreadSanitizer does not model fences (GCC refuses them under it), so its
// builds make the store a seq_cst exchange instead, a full barrier on the
// processors they run on.
template <class T>
inline void store_then_fence(std::atomic<T> &slot, T v)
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

}  // namespace skiplist_engine

// A reader's slot.  Slots are never given back before the list: a handle
// destroyed leaves its slot free for the next one, so the slots are as many
// as the most handles held at once.
struct alignas(skiplist_engine::kEpochsLine) skiplist_reader {
    std::atomic<uint64_t> epoch;  // 0 outside a read section
    uint32_t depth;               // nesting of read sections; the owner's alone
    std::atomic<uint32_t> taken;  // 1 while a handle owns the slot
    // Below the slot's size; moved on by each destroy, before the slot is
    // freed, so that a handle made before then no longer matches.
    std::atomic<uint32_t> generation;
    skiplist_reader *next;  // the registry; set before the slot is published
    const skiplist_list *list;
    void *block;  // where the slot's block starts
};
static_assert(alignof(skiplist_reader) == skiplist_engine::kEpochsLine,
              "a handle's low bits carry the generation");

#endif  // SKIPLIST_EPOCHS_H
