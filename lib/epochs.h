// SPDX-License-Identifier: MIT
//
// epochs.h - the state a concurrent list keeps for its readers and for the
// nodes it has retired: the data only.  What is done with it (read sections,
// reader slots, retirement and collection) is in concurrent.cpp, behind the
// declarations of reclaim.h; the concurrent policy (policy.h) reads the
// element count kept here.
#ifndef SKIPLIST_EPOCHS_H
#define SKIPLIST_EPOCHS_H

#include "layout.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace skiplist_engine {

// What a concurrent list keeps for its readers and its retired nodes
// (concurrent.cpp says how they are used).  Each group sits on lines of its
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

}  // namespace skiplist_engine

#endif  // SKIPLIST_EPOCHS_H
