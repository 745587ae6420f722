// SPDX-License-Identifier: MIT
//
// alloc.h - blocks from malloc or the list's allocator hooks, and the
// alignment every block must have.  Every block a list takes (the record, its
// nodes, the epochs, a reader slot) comes through take_node_block() and goes
// back through give_back(); an arena's list (an allocator and no
// deallocator) gives nothing back one by one.
#ifndef SKIPLIST_ALLOC_H
#define SKIPLIST_ALLOC_H

#include "layout.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#if defined(__unix__) || defined(__APPLE__)
#include <sched.h>
#else
#include <thread>
#endif

namespace skiplist_engine {

// Gives the processor to another thread for a moment, while a writer waits
// for another's few stores.  On POSIX systems sched_yield(), which the C
// library declares as throwing nothing, so that a wait needs no unwinding
// cleanup (and no C++ runtime: the library needs only the C library).
inline void yield_processor() noexcept
{
#if defined(__unix__) || defined(__APPLE__)
    static_cast<void>(sched_yield());
#else
    std::this_thread::yield();
#endif
}

// One block from an allocator hook, or from malloc when there is none.  The
// record is allocated this way before it exists, by the creation worker.
inline void *take_block(skiplist_alloc_t alloc, void *ctx, size_t bytes)
{
    return alloc != nullptr ? alloc(ctx, bytes) : std::malloc(bytes);
}

// Gives a block back.  A list with an allocator and no deallocator lives in an
// arena that its owner frees as a whole: its blocks are never given back one
// by one.
inline void give_back(skiplist_alloc_t alloc, skiplist_dealloc_t dealloc, void *ctx, void *block)
{
    if (alloc == nullptr) {
        std::free(block);
    } else if (dealloc != nullptr) {
        dealloc(ctx, block);
    }
}

// The alignment the record's and every node's block must have: a ranked
// node's level code takes the low three bits of its backward link, and every
// reader of a backward link masks them.  skiplist.h asks the hooks for it.
constexpr uintptr_t kBlockAlign = 8;
static_assert(alignof(skiplist_list) <= kBlockAlign && alignof(skiplist_node) <= kBlockAlign,
              "the record and the nodes need no more than kBlockAlign");

// A block for the record, a node, the epochs or a reader slot (every block a
// list takes), as take_block() gives it, or null when
// none comes or the hook's block is less aligned than kBlockAlign; such a
// block goes straight back through give_back(), so a misaligned hook fails
// the call as a failed allocation does, rather than breaking the list later.
// malloc's blocks are aligned for every type, so only a hook's are tested,
// and a list on malloc pays nothing on its insertions.
inline void *take_node_block(skiplist_alloc_t alloc, skiplist_dealloc_t dealloc, void *ctx,
                             size_t bytes)
{
    if (alloc == nullptr) {
        return std::malloc(bytes);
    }
    void *const block = alloc(ctx, bytes);
    if (block != nullptr && (reinterpret_cast<uintptr_t>(block) & (kBlockAlign - 1)) != 0) {
        give_back(alloc, dealloc, ctx, block);
        return nullptr;
    }
    return block;
}

// Whether destroying the list must give its blocks back one by one.
inline bool frees_blocks(const skiplist_list *list)
{
    return list->alloc == nullptr || list->dealloc != nullptr;
}

// A T value-initialised (every field zero) in a block from the list's
// allocator, aligned as T asks.  The block is held to the alignment every
// other block of the list is (take_node_block), though T is placed by its own
// alignment inside it, so that a hook that breaks the rule fails here too, as
// skiplist.h says it does for every block.
template <class T>
inline T *make_aligned(const skiplist_list *list)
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

}  // namespace skiplist_engine

#endif  // SKIPLIST_ALLOC_H
