// SPDX-License-Identifier: MIT
//
// ops.cpp - the level draw and the element functions: lookup, insertion,
// erase (by key and by position), update and the seeks.  Each entry point
// checks its arguments, refusing a null required pointer with
// SKIPLIST_ERR_PARAM before anything is read, and runs its operation with
// the policy of the list's mode, inside the Scope of reclaim.h: the search of
// search.h first, every comparison it needs, and only then the change,
// through splice.h and reclaim.h, or on a list of many writers through the
// locked splices of locks.h.  Nothing here throws; a comparator that does
// unwinds through an operation before anything has changed (or locked).
#include "locks.h"
#include "reclaim.h"
#include "search.h"
#include "splice.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

using namespace skiplist_engine;

// ---- Level draw ---------------------------------------------------------------

// Each draw at or above 2147483647.0 * factor adds a level, so factor is the
// chance that growth stops at each step.  The threshold is the literal 2^31 - 1
// rather than RAND_MAX: the draw rule is part of the interface, fixed on that
// number, so a node's level follows from the rand() values alone.  It assumes
// a 31-bit rand(); where RAND_MAX is 32767 every draw falls below it and every
// node is level 1.  The loop has no bound of its own; only the result is
// capped.  A factor above 1, or NaN, never reaches the threshold; a factor of
// exactly 1 only when rand() returns 2147483647.
int32_t skiplist_engine::random_level(const skiplist_t *list)
{
    const double threshold = 2147483647.0 * list->factor;
    int32_t level = 1;
    while (static_cast<double>(std::rand()) >= threshold) {
        if (level < kMaxLevel) {
            ++level;
        }
    }
    return level;
}

// The same rule, over 31-bit draws of a xorshift generator (the top bits of
// xorshift64*), whose state the caller keeps.  skiplist.h gives the generator
// (SKIPLIST_OWN_LEVELS): the levels of a seed are part of the contract.
int32_t skiplist_engine::own_level(const skiplist_t *list, uint64_t *state)
{
    const double threshold = 2147483647.0 * list->factor;
    uint64_t x = *state;
    int32_t level = 1;
    for (;;) {
        x ^= x >> 12;
        x ^= x << 25;
        x ^= x >> 27;
        const auto draw = static_cast<uint32_t>((x * 0x2545F4914F6CDD1DULL) >> 33);
        // As for rand(): grow while the draw is at or above the threshold,
        // so that a NaN factor, for which no comparison holds, stops at once.
        if (!(static_cast<double>(draw) >= threshold)) {
            break;
        }
        if (level < kMaxLevel) {
            ++level;
        }
    }
    *state = x;
    return level;
}


// ---- Many writers ---------------------------------------------------------------
//
// A list of many writers makes each change under the locks of locks.h: the
// same searches, match calls and draws as below, then a locked splice that
// may find its window changed, and then searches again.

// Inserts val by key: the search, the match call, the level draw and the
// allocation (each once), then the locked link; a window that no longer
// holds is searched again.
template <class W>
int32_t skiplist_engine::insert_locked(Scope<W> &scope, const typename W::Probe &probe, void *val)
{
    skiplist_list *const list = scope.list();
    if (full<W>(list)) {
        return SKIPLIST_ERR_NOMEM;
    }
    Window w;
    skiplist_node *node = nullptr;
    int32_t level = 0;
    Backoff backoff;  // between attempts: the writer in the way is nearby
    for (;;) {
        w.fill(list->head);
        if (find<W>(list, probe, w.preds.data(), nullptr, nullptr, nullptr, w.succs.data()).hit) {
            if (node != nullptr) {
                node_destroy<W>(list, node);  // never reachable
            }
            return SKIPLIST_ERR_EXIST;
        }
        if (node == nullptr) {
            node = prepare_node<W>(list, val, scope.draw(), &level, W::key_prefix(probe));
            if (node == nullptr) {
                return SKIPLIST_ERR_NOMEM;
            }
        }
        if (link_locked(scope, w, node, level)) {
            return SKIPLIST_OK;
        }
        backoff.pause();
    }
}

template int32_t skiplist_engine::insert_locked(Scope<writers> &, const writers::Probe &, void *);
template int32_t skiplist_engine::insert_locked(Scope<writers_prefixed> &,
                                                const writers_prefixed::Probe &, void *);

namespace {

template <class P> int32_t exist_as(const skiplist_list *list, const void *key, void **val_out)
{
    const Found f = find<P>(list, P::probe(list, key), nullptr);
    if (!f.hit) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    if (val_out != nullptr) {
        *val_out = P::value(f.node);
    }
    return SKIPLIST_OK;
}

// ---- Many writers ---------------------------------------------------------------
//
// A list of many writers makes each change under the locks of locks.h: the
// same searches, match calls and draws as below, then a locked splice that
// may find its window changed, and then searches again.

// Erases the element equal to key: the search and the match call, then the
// claim and the locked unlink.  An element another writer is removing is
// waited for, and searched for again, so that a key present throughout the
// call is never reported absent.
template <class W> int32_t erase_locked(Scope<W> &scope, const void *key, void **val_out)
{
    skiplist_list *const list = scope.list();
    const typename W::Probe probe = W::probe(list, key);
    Frame preds;
    for (;;) {
        // Levels above the walk's top stay the sentinel's: the element may
        // be linked there by now (locks.h, Window).
        preds.fill(list->head);
        const Found f = find<W>(list, probe, preds.data());
        skiplist_node *const t = f.node;
        if (!f.hit) {
            return SKIPLIST_ERR_NOT_EXIST;
        }
        if (claim(t) == claimed::gone) {
            continue;
        }
        void *const val = writers::value(t);
        unlink_claimed(scope, preds, t);
        if (val_out != nullptr) {
            *val_out = val;
        }
        scope.discard(t);
        return SKIPLIST_OK;
    }
}

// Erases the element at t by identity (skiplist_erase_at): the search with key
// first, the fast way to t's predecessors, or else the walk of frame_of(),
// which also tells that t is an element of this list before anything of t
// is touched; then the claim.  A t that another writer removed meanwhile is
// no longer an element (5).
template <class W>
int32_t erase_at_locked(Scope<W> &scope, const void *key, skiplist_iterator_t *it, void **val_out)
{
    skiplist_list *const list = scope.list();
    skiplist_node *const t = it->node;
    Frame preds;
    preds.fill(list->head);
    if (search<W>(list, W::probe(list, key), preds.data()) != t &&
        !frame_of<W>(list, t, preds)) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    if (claim(t) == claimed::gone) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    void *const val = writers::value(t);
    skiplist_node *const after = writers::link(t, 0);
    unlink_claimed(scope, preds, t);
    if (val_out != nullptr) {
        *val_out = val;
    }
    it->node = after;
    scope.discard(t);
    return SKIPLIST_OK;
}


// Whether t and m, a neighbour that update_locked() read from t's links,
// are both in the list and next to each other, at one instant: the instant
// of a refusal (4).  Under t's lock t's forward link cannot change, and t
// cannot go; m before t is locked too (descending order), since m's own
// lock guards its forward link and its removal.
bool still_neighbours(skiplist_node *t, skiplist_node *m, bool m_before)
{
    lock(t);
    bool ok = !marked(t);
    if (ok && m_before) {
        lock(m);
        ok = writers::link(m, 0) == t && (writers::state(m) & writers::kGone) == 0;
        unlock(m);
    } else if (ok) {
        ok = writers::link(t, 0) == m;
    }
    unlock(t);
    return ok;
}

// A move holds both places before it changes either: its element, claimed
// under a lock taken while it holds nothing else, then by try_lock (locks.h,
// invariant 3) the new node, the element's predecessors and those of the new
// place; when any is held by another writer, or a window no longer holds, it
// lets everything go, waits a moment and starts again from the search.  So
// once it begins to change the list nothing can fail: the element is
// unlinked and the new node linked in one critical section.  An in-place
// update stores the new value under the element's lock.
template <class W>
int32_t update_locked(Scope<W> &scope, const void *old_key, const void *new_key, void *new_val,
                      void **old_val_out)
{
    skiplist_list *const list = scope.list();
    const typename W::Probe old_probe = W::probe(list, old_key);
    typename W::Probe new_probe{};
    bool new_probe_made = false;
    Frame old_preds;
    Window w;
    skiplist_node *node = nullptr;
    int32_t level = 0;
    Backoff backoff;
    // The node prepared for a move goes back unused when the call ends
    // another way; it was never reachable.
    const auto done = [&](int32_t status) {
        if (node != nullptr) {
            node_destroy<W>(list, node);
        }
        return status;
    };
    for (;;) {
        old_preds.fill(list->head);
        const Found f = find<W>(list, old_probe, old_preds.data());
        skiplist_node *const t = f.node;
        if (!f.hit) {
            return done(SKIPLIST_ERR_NOT_EXIST);
        }
        if (!new_probe_made) {
            new_probe = W::probe(list, new_key);
            new_probe_made = true;
        }
        skiplist_node *const before = writers::back(t);
        skiplist_node *const after = writers::link(t, 0);
        const bool before_holds = holds<W>(list, before, new_probe);
        if (before_holds || holds<W>(list, after, new_probe)) {
            if (!still_neighbours(t, before_holds ? before : after, before_holds)) {
                continue;  // one of them moved meanwhile: look again
            }
            return done(SKIPLIST_ERR_EXIST);
        }
        if (holds<W>(list, t, new_probe)) {
            lock(t);
            if (marked(t)) {
                unlock(t);
                wait_for(t, writers::kGone);
                continue;
            }
            void *const old_val = writers::value(t);
            writers::set_value(t, new_val);
            unlock(t);
            if (old_val_out != nullptr) {
                *old_val_out = old_val;
            }
            return done(SKIPLIST_OK);
        }
        w.fill(list->head);
        if (find<W>(list, new_probe, w.preds.data(), t, nullptr, nullptr, w.succs.data()).hit) {
            // Refused for a state the list had at one instant: the element
            // found first is still unclaimed after the second search, so it
            // was there all along, and with it the element that holds
            // new_key, at some instant of that search.  Claimed meanwhile,
            // it sends the call back to its searches.
            if (marked(t)) {
                wait_for(t, writers::kGone);
                continue;
            }
            return done(SKIPLIST_ERR_EXIST);
        }
        if (node == nullptr) {
            node = prepare_node<W>(list, new_val, scope.draw(), &level, W::key_prefix(new_probe));
            if (node == nullptr) {
                return SKIPLIST_ERR_NOMEM;
            }
        }
        lock(t);
        if (marked(t)) {
            unlock(t);
            wait_for(t, writers::kGone);
            continue;
        }
        const int32_t t_level = writers::level_of(t);
        void *const old_val = writers::value(t);
        bool moved = false;
        {
            Held held;
            bool ok = held.try_take(node);
            for (int32_t i = 0; ok && i < t_level; ++i) {
                ok = held.try_take(old_preds[static_cast<size_t>(i)]);
            }
            for (int32_t i = 0; ok && i < level; ++i) {
                ok = held.try_take(w.preds[static_cast<size_t>(i)]);
            }
            ok = ok && still_before(old_preds, t, t_level);
            for (int32_t i = 0; ok && i < level; ++i) {
                ok = still_open(w, i, t);
            }
            if (ok) {
                set_state(t, writers::kMarked);
                unlink_held(old_preds, t, t_level);
                link_held(list, w, node, level);
                moved = true;
            }
            held.release();
            unlock(t);
        }
        if (moved) {
            if (old_val_out != nullptr) {
                *old_val_out = old_val;
            }
            scope.discard(t);
            return SKIPLIST_OK;
        }
        backoff.pause();
    }
}

// ---- Every other list -----------------------------------------------------------

template <class P> int32_t insert_as(Scope<P> &scope, const void *key, void *val)
{
    skiplist_list *const list = scope.list();
    if (full<P>(list)) {
        return SKIPLIST_ERR_NOMEM;
    }
    Splice<P> preds;
    const typename P::Probe probe = P::probe(list, key);
    if (find<P>(list, probe, preds.nodes.data(), nullptr, nullptr, preds.ranks_or_null()).hit) {
        return SKIPLIST_ERR_EXIST;
    }
    int32_t level = 0;
    const uint64_t prefix = P::key_prefix(probe);
    skiplist_node *node = prepare_node<P>(list, val, scope.draw(), &level, prefix);
    if (node == nullptr) {
        return SKIPLIST_ERR_NOMEM;
    }
    link_node<P>(list, preds.nodes, node, level, preds.ranks_or_null(), prefix);
    return SKIPLIST_OK;
}

// Unlinks t, hands its value out and gives its node back (on a concurrent
// list: retires it, see reclaim.cpp).
template <class P>
void remove_node(Scope<P> &scope, const Frame &preds, skiplist_node *t, void **val_out)
{
    unlink_node<P>(scope.list(), preds, t);
    if (val_out != nullptr) {
        *val_out = P::value(t);
    }
    scope.discard(t);
}

template <class P> int32_t erase_as(Scope<P> &scope, const void *key, void **val_out)
{
    skiplist_list *const list = scope.list();
    Frame preds;
    const Found f = find<P>(list, P::probe(list, key), preds.data());
    if (!f.hit) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    remove_node<P>(scope, preds, f.node, val_out);
    return SKIPLIST_OK;
}

// The element is taken by identity, never by the comparator's answers: the
// search with key is only the fast way to its predecessors, and when it does
// not end in front of that very node, the walk of frame_of() finds them.  The
// search's calls are made in full first, so a comparator that throws leaves
// the list whole.
template <class P>
int32_t erase_at_as(Scope<P> &scope, const void *key, skiplist_iterator_t *it, void **val_out)
{
    skiplist_list *const list = scope.list();
    skiplist_node *const t = it->node;
    Frame preds;
    if (search<P>(list, P::probe(list, key), preds.data()) != t && !frame_of<P>(list, t, preds)) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    skiplist_node *const after = P::link(t, 0);
    remove_node<P>(scope, preds, t, val_out);
    it->node = after;
    return SKIPLIST_OK;
}

// A move is decided in full before the list is touched: the search for
// new_key (stepping over t), the duplicate test, the level draw and the
// allocation all come first, so a failure of any of them, or a comparator
// that throws, leaves the element where it was under its old value.
template <class P>
int32_t update_as(Scope<P> &scope, const void *old_key, const void *new_key, void *new_val,
                  void **old_val_out)
{
    skiplist_list *const list = scope.list();
    Splice<P> old_preds;
    const Found f = find<P>(list, P::probe(list, old_key), old_preds.nodes.data(), nullptr,
                            nullptr, old_preds.ranks_or_null());
    skiplist_node *const t = f.node;
    if (!f.hit) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    const typename P::Probe new_probe = P::probe(list, new_key);
    // The neighbours are the only elements that a value kept at t's place can
    // equal without being out of order.  Testing them first refuses such a
    // new key even when it also equals t (a comparator whose equality is not
    // transitive, such as a tolerance), so an in-place replacement never
    // leaves two equal neighbours.
    if (holds<P>(list, P::back(t), new_probe) || holds<P>(list, P::link(t, 0), new_probe)) {
        return SKIPLIST_ERR_EXIST;
    }
    if (holds<P>(list, t, new_probe)) {
        if (old_val_out != nullptr) {
            *old_val_out = P::value(t);
        }
        P::set_value(t, new_val);
        return SKIPLIST_OK;
    }

    Splice<P> new_preds;
    if (find<P>(list, new_probe, new_preds.nodes.data(), t, nullptr, new_preds.ranks_or_null())
            .hit) {
        return SKIPLIST_ERR_EXIST;
    }
    int32_t level = 0;
    const uint64_t prefix = P::key_prefix(new_probe);
    skiplist_node *node = prepare_node<P>(list, new_val, scope.draw(), &level, prefix);
    if (node == nullptr) {
        return SKIPLIST_ERR_NOMEM;
    }

    // From here on nothing can fail.  new_preds never names t, and at any
    // level that unlinking t empties they hold the sentinel, so they stay
    // right for the list without t.  Their positions were counted with t in
    // the list, at old_preds.ranks[0] + 1.
    if constexpr (P::kRanked) {
        new_preds.drop_position(old_preds.ranks[0] + 1, list->levels);
    }
    remove_node<P>(scope, old_preds.nodes, t, old_val_out);
    link_node<P>(list, new_preds.nodes, node, level, new_preds.ranks_or_null(), prefix);
    return SKIPLIST_OK;
}

}  // namespace

// ---- One-key searches ---------------------------------------------------------
//
// Also the batch workers' path when they run their keys one by one
// (search.h declares them).

int32_t skiplist_engine::exist(const skiplist_t *list, const void *key, void **val_out)
{
    return with_mode(list, [&](auto p) { return exist_as<decltype(p)>(list, key, val_out); });
}

// Seeking is the search and nothing else: no match test, no draw, no change.
int32_t skiplist_engine::lower_bound(const skiplist_t *list, const void *key,
                                     skiplist_iterator_t *it)
{
    it->node = with_mode(list, [&](auto p) {
        using P = decltype(p);
        return search<P, false>(list, P::probe(list, key), nullptr);
    });
    return SKIPLIST_OK;
}

int32_t skiplist_engine::upper_bound(const skiplist_t *list, const void *key,
                                     skiplist_iterator_t *it)
{
    it->node = with_mode(list, [&](auto p) {
        using P = decltype(p);
        return search<P, true>(list, P::probe(list, key), nullptr);
    });
    return SKIPLIST_OK;
}

// ---- Entry points -------------------------------------------------------------

int32_t skiplist_exist(const skiplist_t *list, const void *key, void **val)
{
    if (list == nullptr || key == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return skiplist_engine::exist(list, key, val);
}

int32_t skiplist_insert(skiplist_t *list, const void *key, void *val)
{
    if (list == nullptr || key == nullptr || val == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return modify(
        list, [&](auto &scope) { return insert_as(scope, key, val); },
        [&](auto &scope) {
            using W = typename std::remove_reference_t<decltype(scope)>::Policy;
            return insert_locked(scope, W::probe(list, key), val);
        });
}

int32_t skiplist_erase(skiplist_t *list, const void *key, void **val)
{
    if (list == nullptr || key == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return modify(
        list, [&](auto &scope) { return erase_as(scope, key, val); },
        [&](auto &scope) { return erase_locked(scope, key, val); });
}

int32_t skiplist_erase_at(skiplist_t *list, const void *key, skiplist_iterator_t *it, void **val)
{
    if (list == nullptr || key == nullptr || it == nullptr || it->node == list->head) {
        return SKIPLIST_ERR_PARAM;
    }
    return modify(
        list, [&](auto &scope) { return erase_at_as(scope, key, it, val); },
        [&](auto &scope) { return erase_at_locked(scope, key, it, val); });
}

int32_t skiplist_update(skiplist_t *list, const void *old_key, const void *new_key, void *new_val,
                        void **old_val)
{
    if (list == nullptr || old_key == nullptr || new_key == nullptr || new_val == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return modify(
        list, [&](auto &scope) { return update_as(scope, old_key, new_key, new_val, old_val); },
        [&](auto &scope) {
            return update_locked(scope, old_key, new_key, new_val, old_val);
        });
}

int32_t skiplist_lower_bound(const skiplist_t *list, const void *key, skiplist_iterator_t *it)
{
    if (list == nullptr || key == nullptr || it == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return skiplist_engine::lower_bound(list, key, it);
}

int32_t skiplist_upper_bound(const skiplist_t *list, const void *key, skiplist_iterator_t *it)
{
    if (list == nullptr || key == nullptr || it == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return skiplist_engine::upper_bound(list, key, it);
}
