// SPDX-License-Identifier: MIT
//
// reclaim.h - what becomes of a node once it is unlinked.  Every path that
// removes an element (erase, erase by position, a moving update, the range
// erases) hands the unlinked node to discard(), and nothing else decides its
// fate:
//  - on a plain or ranked list its block goes back at once;
//  - on a concurrent list it is retired, and goes back once no reader can
//    reach it (reclaim.cpp);
//  - on an arena's list (an allocator and no deallocator) nothing goes back
//    one by one: give_back() does nothing there and retire() keeps nothing,
//    so the arena is the recycler that drops every node, not a branch here.
#ifndef SKIPLIST_RECLAIM_H
#define SKIPLIST_RECLAIM_H

#include "layout.h"
#include "policy.h"

namespace skiplist_engine {

// A concurrent list's Epochs, made with the list (false when the allocation
// fails, nothing held) and given back with it, every retired node and reader
// slot included.  Defined in reclaim.cpp.
bool epochs_create(skiplist_list *list);
void epochs_destroy(skiplist_list *list);

// Puts an unlinked node of a concurrent list among the retired ones, to be
// given back once every read section that could reach it has ended; on an
// arena's list it does nothing.  Defined in reclaim.cpp.
void retire(skiplist_list *list, skiplist_node *node);

// Whether discard() leaves every node be (an arena's list, whose blocks go
// only with the arena): a removal that has nothing else to do with its nodes
// may then skip them altogether.
inline bool keeps_every_node(const skiplist_list *list) { return !frees_blocks(list); }

// Disposes of a node the caller has unlinked from every chain and whose
// value it has read: the node is the list's no longer.
template <class P>
inline void discard(skiplist_list *list, skiplist_node *node)
{
    if constexpr (P::kConcurrentReaders) {
        retire(list, node);
    } else {
        node_destroy<P>(list, node);
    }
}

}  // namespace skiplist_engine

#endif  // SKIPLIST_RECLAIM_H
