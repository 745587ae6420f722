// SPDX-License-Identifier: MIT
//
// reclaim.h - what becomes of a node once it is unlinked, and of a function
// given to skiplist_defer, and the scope every modifying call runs in.  Every
// path that removes an element (erase, erase by position, a moving update,
// the range erases) hands the unlinked node to its Scope's discard(), and
// nothing else decides its fate:
//  - on a plain or ranked list its block goes back at once;
//  - on a list with concurrent readers it is retired, and goes back once no
//    reader, nor any other writer's call, can reach it (reclaim.cpp);
//  - on an arena's list (an allocator and no deallocator) nothing goes back
//    one by one: give_back() does nothing there and retire() keeps nothing,
//    so the arena is the recycler that drops every node, not a branch here.
// A deferred function waits as a retired node does (on every list with
// readers, an arena's included, since the value it frees is the caller's).
#ifndef SKIPLIST_RECLAIM_H
#define SKIPLIST_RECLAIM_H

#include "epochs.h"
#include "layout.h"
#include "policy.h"

#include <cstddef>
#include <cstdint>

namespace skiplist_engine {

// A concurrent list's Epochs (and on a list of many writers its writer
// slots), made with the list (false when an allocation fails, nothing held)
// and given back with it, every retired node, deferred function (run first)
// and reader slot included.  Defined in reclaim.cpp.
bool epochs_create(skiplist_list *list, bool many_writers);
void epochs_destroy(skiplist_list *list);

// Puts an unlinked node among those limbo keeps, to be given back once every
// read section and writer's call that could reach it has ended; on an arena's
// list it does nothing.  Defined in reclaim.cpp.
void retire(skiplist_list *list, Limbo &limbo, skiplist_node *node);

// Puts a deferred function among those limbo keeps, to run when a node
// retired at the same time would go back.
void defer_into(const skiplist_list *list, Limbo &limbo, Deferred *d);

// One collection of limbo's batches (reclaim.cpp says what it gives back).
// The caller holds limbo, and on a list of many writers holds it in a slot
// that has published no epoch.
void collect(skiplist_list *list, Limbo &limbo);

// Whether limbo has taken enough since its last collection to make another
// worth its scan of the readers' and writers' epochs.
bool collection_due(const skiplist_list *list, const Limbo &limbo);

// The oldest epoch any limbo of the list keeps something of (0: none), for
// skiplist_reader_lagging.
uint64_t oldest_kept(const skiplist_list *list);

// Collects the limbo of every writer slot that keeps something and that no
// call holds (claiming each for the while): what a thread that stopped
// writing left behind goes back with the others' collections.
void collect_idle(skiplist_list *list);

// A writer slot for one call of the calling thread.  When the thread holds
// one already (a call of its own that a throwing comparator or hook left, or
// the call whose release callback this one runs in), that one, with *own set;
// else the slot the thread picks first, or the next one free, which it then
// holds.  Released by release_slot().
WriterSlot *claim_slot(skiplist_list *list, bool *own);
void release_slot(WriterSlot *slot);

// Whether discard() leaves every node be (an arena's list, whose blocks go
// only with the arena): a removal that has nothing else to do with its nodes
// may then skip them altogether.
inline bool keeps_every_node(const skiplist_list *list) { return !frees_blocks(list); }

// What a modifying call holds while it runs, by the list's mode.
//  - On a plain or ranked list, nothing: levels come from rand() and a
//    removed node goes back at once.
//  - On a list with concurrent readers, the one writer's limbo, collected
//    once the call is over when enough has gathered there.
//  - On a list of many writers, a writer slot for the whole call: when the
//    call walks the list (walks = true), the slot publishes the epoch the
//    call began in, as a reader's section does, so that what it reaches is
//    not given back under it; its limbo takes what the call removes; its
//    generator draws the call's levels; and its count keeps the call's
//    share of the element count.  Once the walk is over the epoch is taken
//    back, and the slot's limbo is collected when it is due.
// A scope is left by leave(), not by a destructor: the library has no
// cleanup for a comparator or hook that throws to run (a frame with one
// would need the C++ runtime, which a C program linking the library does
// not have), and needs none.  Every comparison comes before any change or
// lock, so a throw leaves the list whole; on a list of many writers it
// leaves the thread's slot held with its epoch, which holds removals back
// as a reader stalled in a section does, until that thread's next modifying
// call on the list (but skiplist_defer) takes the slot up again
// (claim_slot()).
template <class P>
class Scope {
public:
    using Policy = P;

    // How a call uses its scope: it walks the list (every call but these
    // two), it does not (skiplist_reclaim), or it does not and may run
    // inside another call of the thread (skiplist_defer, from a release
    // callback).
    enum class use : uint8_t { walks, stays, nests };

    explicit Scope(skiplist_list *list, use how = use::walks) : list_(list)
    {
        if constexpr (P::kManyWriters) {
            bool own = false;
            slot_ = claim_slot(list, &own);
            // A slot the thread holds already is the left-over of a call
            // that threw, taken up again, unless this call may run inside
            // another of the thread's: then it is that call's, and this one
            // leaves it to it.
            holds_ = !own || how != use::nests;
            const bool walks = how == use::walks;
            if (walks) {
                store_then_fence(slot_->epoch,
                                 list->epochs->global.load(std::memory_order_acquire));
            } else if (holds_) {
                // A left-over slot's epoch goes with the call that threw.
                slot_->epoch.store(0, std::memory_order_release);
            }
        }
    }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;

    void leave()
    {
        if constexpr (P::kManyWriters) {
            if (!holds_) {
                return;
            }
            // Release: every read of the call is over before a collector that
            // sees the 0 gives back what it read.
            slot_->epoch.store(0, std::memory_order_release);
            if (collection_due(list_, slot_->limbo)) {
                collect(list_, slot_->limbo);
                collect_idle(list_);
            }
            release_slot(slot_);
        } else if constexpr (P::kConcurrentReaders) {
            if (collection_due(list_, list_->epochs->limbo)) {
                collect(list_, list_->epochs->limbo);
            }
        }
    }

    skiplist_list *list() const { return list_; }

    // The level of a new node: from rand(), or from the list's own
    // generator (SKIPLIST_OWN_LEVELS); on a list of many writers from the
    // slot's.
    int32_t draw()
    {
        if constexpr (P::kManyWriters) {
            return own_level(list_, &slot_->draws);
        } else {
            return list_->own_levels ? own_level(list_, &list_->draws) : random_level(list_);
        }
    }

    // Disposes of a node the caller has unlinked from every chain and whose
    // value it has read: the node is the list's no longer.
    void discard(skiplist_node *node)
    {
        if constexpr (P::kConcurrentReaders) {
            retire(list_, limbo(), node);
        } else {
            node_destroy<P>(list_, node);
        }
    }

    // The limbo this call's removals and deferrals go to.
    Limbo &limbo()
    {
        if constexpr (P::kManyWriters) {
            return slot_->limbo;
        } else {
            return list_->epochs->limbo;
        }
    }

    // The slot held (lists of many writers only).
    WriterSlot *slot() const { return slot_; }

    // The call's share of the element count moves by delta; past
    // kCountFlush either way it is handed over to the list's count.
    void count(int64_t delta)
    {
        if constexpr (P::kManyWriters) {
            const int64_t mine = slot_->count.load(std::memory_order_relaxed) + delta;
            if (mine >= kCountFlush || mine <= -kCountFlush) {
                list_->epochs->approx.fetch_add(mine, std::memory_order_relaxed);
                slot_->count.store(0, std::memory_order_relaxed);
            } else {
                slot_->count.store(mine, std::memory_order_relaxed);
            }
        } else {
            static_assert(P::kManyWriters, "other lists keep their count in the splices");
        }
    }

private:
    skiplist_list *list_;
    WriterSlot *slot_ = nullptr;
    bool holds_ = false;  // this call releases the slot when it leaves
};

// Runs a modifying call in its Scope, by the list's mode: plain(scope) on
// every list but one of many writers, locked(scope) there (the locked
// splices of locks.h).
template <class Plain, class Locked>
inline int32_t modify(skiplist_list *list, Plain &&plain, Locked &&locked)
{
    return with_mode(list, [&](auto p) -> int32_t {
        using P = decltype(p);
        Scope<P> scope(list);
        int32_t status;
        if constexpr (P::kManyWriters) {
            status = locked(scope);
        } else {
            status = plain(scope);
        }
        scope.leave();
        return status;
    });
}

}  // namespace skiplist_engine

#endif  // SKIPLIST_RECLAIM_H
