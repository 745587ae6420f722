// SPDX-License-Identifier: MIT
//
// locks.h - how a list of many writers (SKIPLIST_CONCURRENT_WRITERS) is
// changed: the node locks, and the splices made under them, in the manner of
// the optimistic ("lazy") skip list of Herlihy, Lev, Luchangco and Shavit.  A
// writer searches without locks, with the one walk of search.h that readers
// use too; then it locks the nodes whose links it changes, checks that what
// its search recorded still holds, and only then changes the list, or, when
// another writer got there first, unlocks and searches again.  Readers take
// no lock and look at no state word: the links alone say what they see.
//
// Why locks rather than marked links (Harris, Fraser).  A lock-free list must
// make each change one compare-and-swap, which a backward link beside the
// forward one does not allow without helping schemes that every reader would
// pay for; under locks, the backward link of a node is set by whoever holds
// its predecessor, in the same critical section as the forward link.  A node
// is locked only for a few stores, and only the nodes next to a change are,
// so writers far apart never meet, and the searches, which are most of the
// work, run without any.
//
// Invariants (with those of layout.h, which hold whenever no writer holds a
// lock, and of reclaim.cpp):
//  1. A node's forward link at level i, and the backward link of its
//     successor at level 0, change only under the node's lock, after the
//     writer has checked, under that lock, that the node is not marked and
//     that the link is the one its search recorded.  So a marked node's
//     links never change again, and no node is linked in front of one.
//  2. A node being inserted is locked by its writer from before it is
//     reachable until it is linked at every level: whoever locks it as a
//     predecessor finds it whole.
//  3. Locks are taken in the list's descending order (a node before those
//     that precede it; a new node, which no one else can reach, first), or
//     by try_lock, which never waits while holding others: so no two
//     writers wait for each other in a circle.
//  4. The comparator is called only before a writer takes its first lock:
//     one that throws leaves no lock held.
//  5. A node's kMarked is set by the one writer that removes it, under its
//     lock, before it unlinks it; kGone once it is off level 0.  A writer
//     that finds a node marked waits for kGone (another writer's few stores)
//     and searches again.
#ifndef SKIPLIST_LOCKS_H
#define SKIPLIST_LOCKS_H

#include "policy.h"
#include "reclaim.h"
#include "search.h"
#include "splice.h"

#include <cstddef>
#include <cstdint>

namespace skiplist_engine {

// ---- Node locks ----------------------------------------------------------------

// A short wait: a pause hint while spinning, and after a while a yield, so
// that a writer preempted inside its critical section gets to finish (and a
// run under valgrind, which runs one thread at a time, goes on).
class Backoff {
public:
    void pause()
    {
        if (++spins_ < 64) {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        } else {
            yield_processor();
        }
    }

private:
    unsigned spins_ = 0;
};

inline bool try_lock(const skiplist_node *node)
{
    uint32_t *const word = writers::state_word(node);
    return (__atomic_load_n(word, __ATOMIC_RELAXED) & writers::kLock) == 0 &&
           (__atomic_fetch_or(word, writers::kLock, __ATOMIC_ACQUIRE) & writers::kLock) == 0;
}

inline void lock(const skiplist_node *node)
{
    Backoff wait;
    while (!try_lock(node)) {
        wait.pause();
    }
}

inline void unlock(const skiplist_node *node)
{
    __atomic_fetch_and(writers::state_word(node), ~writers::kLock, __ATOMIC_RELEASE);
}

// Sets state bits of a node the caller holds locked.
inline void set_state(const skiplist_node *node, uint32_t bits)
{
    __atomic_fetch_or(writers::state_word(node), bits, __ATOMIC_RELEASE);
}

inline bool marked(const skiplist_node *node)
{
    return (writers::state(node) & writers::kMarked) != 0;
}

// Waits until another writer has set bits on node (invariant 5).
inline void wait_for(const skiplist_node *node, uint32_t bits)
{
    Backoff wait;
    while ((writers::state(node) & bits) == 0) {
        wait.pause();
    }
}

// The nodes one splice holds locked, each once.  The caller gives them up by
// release(), on every way out: the engine keeps no destructor that unwinding
// would have to run (reclaim.h, Scope, says why), and between taking and
// releasing them it calls nothing that can throw.
class Held {
public:
    Held() = default;
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;

    bool has(const skiplist_node *node) const
    {
        for (size_t i = 0; i < n_; ++i) {
            if (nodes_[i] == node) {
                return true;
            }
        }
        return false;
    }
    // Locks node unless it is held already.
    void take(skiplist_node *node)
    {
        if (!has(node)) {
            lock(node);
            nodes_[n_++] = node;
        }
    }
    // The same by try_lock: false, holding what it held, when another has it.
    bool try_take(skiplist_node *node)
    {
        if (has(node)) {
            return true;
        }
        if (!try_lock(node)) {
            return false;
        }
        nodes_[n_++] = node;
        return true;
    }
    void release()
    {
        while (n_ > 0) {
            unlock(nodes_[--n_]);
        }
    }

private:
    // A move holds its element, its new node and two frames.
    skiplist_node *nodes_[2 * kMaxLevel + 2] = {};
    size_t n_ = 0;
};

// What a search recorded for a splice on a list of many writers: at each level
// the last node reached there and the node it stopped in front of, head for
// both at every level above the walk's top (fill() sets that before each
// search), so that a level that was empty then is checked to be empty still.
struct Window {
    Frame preds;
    Frame succs;
    void fill(skiplist_node *head)
    {
        preds.fill(head);
        succs.fill(head);
    }
};

// Raises the levels in use to at least level (never lowers them: layout.h,
// invariant 4).
inline void raise_levels(skiplist_list *list, int32_t level)
{
    int32_t now = slot::load_relaxed(&list->levels);
    while (now < level &&
           !__atomic_compare_exchange_n(&list->levels, &now, level, true, __ATOMIC_RELAXED,
                                        __ATOMIC_RELAXED)) {
    }
}

// Whether, under the locks held, the window still holds at level i for a
// node to go in between preds[i] and succs[i]: neither is claimed for removal
// and nothing came between them.  skip, when non-null, is an element the
// caller unlinks first in the same critical section (a moving update's).
inline bool still_open(const Window &w, int32_t i, const skiplist_node *skip = nullptr)
{
    skiplist_node *const pred = w.preds[static_cast<size_t>(i)];
    skiplist_node *const succ = w.succs[static_cast<size_t>(i)];
    skiplist_node *next = writers::link(pred, i);
    if (skip != nullptr && next == skip) {
        next = writers::link(next, i);
    }
    return next == succ && !marked(pred) && !marked(succ);
}

// Links a prepared node of the given level into the window, its levels
// bottom-up and the successor's backward link last, as link_node() does
// (splice.h), under the locks of the node and of its predecessors.  Returns
// false, having changed nothing, when the window no longer holds.
inline void link_held(skiplist_list *list, const Window &w, skiplist_node *node, int32_t level)
{
    raise_levels(list, level);
    writers::set_back(node, w.preds[0]);
    for (int32_t i = 0; i < level; ++i) {
        writers::set_link(node, i, w.succs[static_cast<size_t>(i)]);
    }
    for (int32_t i = 0; i < level; ++i) {
        writers::set_link(w.preds[static_cast<size_t>(i)], i, node);
    }
    writers::set_back(w.succs[0], node);
    set_state(node, writers::kLinked);
}

// W is the list's policy: writers, or its prefixed form, which keeps the
// prefix in the node, so that its links are the same single slots.
template <class W>
inline bool link_locked(Scope<W> &scope, const Window &w, skiplist_node *node, int32_t level)
{
    Held held;
    held.take(node);  // no one else can reach it yet (invariant 3)
    for (int32_t i = 0; i < level; ++i) {
        held.take(w.preds[static_cast<size_t>(i)]);
        if (!still_open(w, i)) {
            held.release();
            return false;
        }
    }
    link_held(scope.list(), w, node, level);
    held.release();
    scope.count(1);
    return true;
}

// What claim() made of a node.
enum class claimed : uint8_t {
    yes,   // the caller holds it locked and marked, still in the list
    gone,  // another writer removed it (it is off level 0 by now)
};

// Claims an element for removal: locks it and marks it, unless another writer
// has, in which case it waits until that one has unlinked it.  A node that is
// reachable is linked at every level by the time its lock is had (invariant 2).
inline claimed claim(const skiplist_node *node)
{
    lock(node);
    if (marked(node)) {
        unlock(node);
        wait_for(node, writers::kGone);
        return claimed::gone;
    }
    set_state(node, writers::kMarked);
    return claimed::yes;
}

// Whether, under the locks held, preds are still the predecessors of t at
// each of its levels.
inline bool still_before(const Frame &preds, const skiplist_node *t, int32_t level)
{
    for (int32_t i = 0; i < level; ++i) {
        skiplist_node *const pred = preds[static_cast<size_t>(i)];
        if (marked(pred) || writers::link(pred, i) != t) {
            return false;
        }
    }
    return true;
}

// Unlinks t, which the caller holds claimed, from the top level down, and
// sets its successor's backward link, under the locks of t's predecessors.
inline void unlink_held(const Frame &preds, skiplist_node *t, int32_t level)
{
    for (int32_t i = level - 1; i >= 0; --i) {
        writers::set_link(preds[static_cast<size_t>(i)], i, writers::link(t, i));
    }
    writers::set_back(writers::link(t, 0), preds[0]);
    set_state(t, writers::kGone);
}

// Unlinks t, claimed by the caller, given a frame that should be its
// predecessors (a search's, or the frame of the element before), and gives
// up t's lock.  Where the frame no longer holds, it is found again by
// identity, with no comparator call: first along level 0 from where it was,
// then, if that does not hold either, from the sentinel (a predecessor of t
// removed meanwhile leaves no shorter way).  preds is left the frame t had,
// which is that of t's successor, at t's levels, once t is gone.
template <class W>
inline void unlink_claimed(Scope<W> &scope, Frame &preds, skiplist_node *t)
{
    skiplist_list *const list = scope.list();
    const int32_t level = writers::level_of(t);
    for (int attempt = 0;; ++attempt) {
        {
            Held held;
            for (int32_t i = 0; i < level; ++i) {
                held.take(preds[static_cast<size_t>(i)]);
            }
            if (still_before(preds, t, level)) {
                unlink_held(preds, t, level);
                held.release();
                scope.count(-1);
                unlock(t);
                return;
            }
            held.release();
        }
        Frame from = preds;
        uint32_t steps = 0;
        if (attempt != 0 || marked(from[0]) || !walk_frame<writers>(list, from, t, preds, steps)) {
            // t is in the list and stays there while claimed, so the walk
            // from the sentinel reaches it.
            static_cast<void>(frame_of<writers>(list, t, preds));
        }
    }
}

// Inserts val by key on a list of many writers (ops.cpp): what
// skiplist_insert does there, and the sorted build for each of its elements.
template <class W>
int32_t insert_locked(Scope<W> &scope, const typename W::Probe &probe, void *val);

}  // namespace skiplist_engine

#endif  // SKIPLIST_LOCKS_H
