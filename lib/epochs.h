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

namespace skiplist_engine {

// What a concurrent list keeps for its readers and its retired nodes
// (reclaim.cpp says how they are used).  Each group sits on lines of its
// own, two lines apart, since some processors fetch lines in adjacent pairs.
constexpr size_t kEpochsLine = 128;

struct alignas(kEpochsLine) Epochs {
    // Read by every read_begin, written by the writer at each advance.
    std::atomic<uint64_t> global;
    // The registry of reader slots, pushed onto by reader_create on any
    // thread, and how many there are.
    alignas(kEpochsLine) std::atomic<skiplist_reader *> readers;
    std::atomic<uint32_t> slots;
    // The writer's: the retired nodes in batches, oldest first, in a ring
    // of kBatches; the epoch of the oldest batch, published for
    // skiplist_reader_lagging on any thread (0: none kept); and the element
    // count, kept here rather than in the record, whose line every search
    // reads, so that the writer's every change does not take that line from
    // the readers.
    struct Batch {
        skiplist_node *nodes;  // linked through their retire links
        size_t count;
        uint64_t epoch;  // the epoch of the batch's latest retirement
    };
    static constexpr unsigned kBatches = 4;
    alignas(kEpochsLine) Batch batches[kBatches];
    unsigned oldest;  // index of the oldest batch
    unsigned used;    // batches in use, from oldest on
    size_t pending;   // nodes in all batches
    size_t since_try;  // retirements since the last attempt
    std::atomic<uint64_t> oldest_epoch;
    uint32_t size;  // loaded and stored atomically
    void *block;    // where the block that holds this starts
};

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
