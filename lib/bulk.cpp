// SPDX-License-Identifier: MIT
//
// bulk.cpp - the operations on many elements at once, with their entry points:
// erasing a range (between two keys, or between two positions taken by
// identity) and building from sorted input.  Both are written over the search
// of search.h and the accessors of the list's mode, so every mode gets them
// through its policy.  As everywhere in the engine, every comparison and
// allocation a change depends on is made before that change: a range is found
// in full before anything is unlinked, and a sorted build links each element
// only once its own calls and its allocation have succeeded.
#include "locks.h"
#include "reclaim.h"
#include "search.h"
#include "splice.h"


using namespace skiplist_engine;

namespace {

// ---- Ranges -------------------------------------------------------------------
//
// A range is given by two frames: a, the predecessors of its first node (so
// the range starts at a[0]'s successor at level 0), and b, the predecessors
// of the node it stops in front of, its end (an element or the sentinel).
// Both are nested, b[i] is a[i] or after it at every level, and the nodes
// linked at level i inside the range are exactly those after a[i] up to and
// including b[i].  An empty range has b == a.

// Unlinks the count nodes of the range (a, b), which stops in front of end,
// and hands each removed value to release before giving its block back.
// Levels are relinked from the top down, as unlink_node() does.  The list is
// whole (links, backward link, size and levels) before the first release.
template <class P>
void remove_range(Scope<P> &scope, const Frame &a, const Frame &b, skiplist_node *end,
                  uint32_t count, skiplist_release_t release, void *ctx)
{
    skiplist_list *const list = scope.list();
    if (count == 0) {
        return;
    }
    skiplist_node *const first = P::link(a[0], 0);
    if constexpr (P::kRanked) {
        // At each level a[i]'s link comes to cover what it covered, then the
        // spans of the range's nodes there (up to the first node after the
        // range), less the count steps that go.
        for (int32_t i = list->levels - 1; i >= 1; --i) {
            const auto s = static_cast<size_t>(i);
            uint32_t covered = P::span(a[s], i);
            if (b[s] != a[s]) {
                for (skiplist_node *z = P::link(a[s], i);; z = P::link(z, i)) {
                    covered += P::span(z, i);
                    if (z == b[s]) {
                        break;
                    }
                }
            }
            P::set_span(a[s], i, covered - count);
        }
    }
    for (int32_t i = list->levels - 1; i >= 0; --i) {
        const auto s = static_cast<size_t>(i);
        if (b[s] != a[s]) {
            copy_link<P>(a[s], i, b[s]);
        }
    }
    P::set_back(end, a[0]);
    P::set_size(list, P::size(list) - count);
    skiplist_node *const head = list->head;
    while (list->levels > 1 && P::link(head, list->levels - 1) == head) {
        P::set_levels(list, list->levels - 1);
    }

    // The removed nodes still link to one another at level 0 (the last to
    // end); nothing else reaches them now but the readers of a concurrent
    // list, which is why the scope's discard() (reclaim.h) gives each back (or
    // retires it).
    if (release == nullptr && keeps_every_node(list)) {
        return;
    }
    skiplist_node *z = first;
    for (uint32_t n = 0; n < count; ++n) {
        skiplist_node *const next = P::link(z, 0);
        if (release != nullptr) {
            release(ctx, P::value(z));
        }
        scope.discard(z);
        z = next;
    }
}

template <class P>
int32_t erase_range_as(Scope<P> &scope, const void *from_key, const void *to_key,
                       skiplist_release_t release, void *ctx, uint32_t *erased)
{
    skiplist_list *const list = scope.list();
    Frame a;
    if (from_key == nullptr) {
        a.fill(list->head);
    } else {
        search<P>(list, P::probe(list, from_key), a.data());
    }
    // The end's walk starts from a at the top level, so it never goes back
    // behind the start, whatever the comparator answers: the end is the
    // start or after it, and walk_frame() reaches it.
    skiplist_node *end = list->head;
    if (to_key != nullptr) {
        const Finger from_a{a.data(), list->levels - 1};
        end = search<P>(list, P::probe(list, to_key), nullptr, nullptr, &from_a);
    }
    // walk_frame() cannot fail here; were it to, nothing would be removed rather
    // than a wrong range.
    Frame b;
    uint32_t count;
    if (!walk_frame<P>(list, a, end, b, count)) {
        count = 0;
    }
    remove_range<P>(scope, a, b, end, count, release, ctx);
    if (erased != nullptr) {
        *erased = count;
    }
    return SKIPLIST_OK;
}

template <class W>
int32_t erase_held_range(Scope<W> &scope, Frame &frame, skiplist_node *first, skiplist_node *last,
                         skiplist_release_t release, void *ctx, uint32_t *erased);

// The range is taken by identity: first_key's search is only the fast way to
// the predecessors of first's node, and when it does not lead to that very
// node, frame_of() finds them.  The end is found by the walk over the range
// itself, which the count needs anyway, so it costs no comparator call and
// needs no key.  On a list of many writers, the range goes one element at a
// time from there (erase_held_range()).
template <class P>
int32_t erase_range_at_as(Scope<P> &scope, const void *first_key, skiplist_node *first,
                          skiplist_node *last, skiplist_release_t release, void *ctx,
                          uint32_t *erased)
{
    skiplist_list *const list = scope.list();
    if (first == last) {
        if (erased != nullptr) {
            *erased = 0;
        }
        return SKIPLIST_OK;
    }
    // From the end nothing follows, so no other position is after it.
    if (first == list->head) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    Frame a;
    if constexpr (P::kManyWriters) {
        a.fill(list->head);  // levels above the walk's top stay the sentinel's
    }
    if (search<P>(list, P::probe(list, first_key), a.data()) != first &&
        !frame_of<P>(list, first, a)) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    if constexpr (P::kManyWriters) {
        return erase_held_range(scope, a, first, last, release, ctx, erased);
    } else {
        Frame b;
        uint32_t count;
        if (!walk_frame<P>(list, a, last, b, count)) {
            return SKIPLIST_ERR_NOT_EXIST;
        }
        remove_range<P>(scope, a, b, last, count, release, ctx);
        if (erased != nullptr) {
            *erased = count;
        }
        return SKIPLIST_OK;
    }
}

// ---- Sorted build --------------------------------------------------------------

// The answer of a sorted build's order test, (key, the previous value): on
// a prefixed list the prefixes' where the key's differs from the previous
// key's, which the previous node keeps.
template <class P>
int32_t after(const skiplist_list *list, const typename P::Probe &probe,
              [[maybe_unused]] uint64_t previous, const void *value)
{
    if constexpr (P::kPrefixed) {
        return P::answer(list, probe, previous, value);
    } else {
        return list->cmp(probe, value);
    }
}
//
// The finger is the frame of the last insertion with the new node put in at
// its levels: finger.nodes[i] is the node for i below its level and the
// recorded predecessor above, so it is nested like any recorded frame.  The next key,
// which orders after that node, starts from it: a climb finds the lowest
// level h whose successor from the finger does not order before the key (or
// the top level), and the search runs from the finger at level h, which is
// never behind it.
template <class P>
int32_t insert_sorted_as(Scope<P> &scope, const void *const *keys, void *const *vals, size_t n,
                         size_t *inserted)
{
    skiplist_list *const list = scope.list();
    skiplist_node *const head = list->head;
    if (inserted != nullptr) {
        *inserted = 0;
    }
    // The finger: at each level the last node linked there so far.  A ranked
    // list's build also keeps the position of each finger node; the nodes of
    // a finger are at or before every insertion that follows, so their
    // positions stand.
    Splice<P> finger{};
    finger.nodes.fill(head);
    Splice<P> preds{};
    uint64_t previous = 0;  // on a prefixed list, the previous key's prefix
    for (size_t j = 0; j < n; ++j) {
        if (full<P>(list)) {
            return SKIPLIST_ERR_NOMEM;
        }
        const typename P::Probe probe = P::probe(list, keys[j]);
#if defined(__GNUC__) || defined(__clang__)
        // The key kAhead elements on, and the value it is compared with
        // first (the one before it): both are the caller's, read only by the
        // comparator, and in a large input each is a miss that its call would
        // wait on and that no sequential prefetcher foresees.  kAhead is far
        // enough for the miss to arrive while the elements in between are
        // linked.  Hints only: they cannot fault, even on memory the caller
        // has protected.
        constexpr size_t kAhead = 16;
        if (j + kAhead < n) {
            __builtin_prefetch(keys[j + kAhead]);
            __builtin_prefetch(vals[j + kAhead - 1]);
        }
#endif
        // The search records preds[0..h]; above h the finger's nodes stand.
        Found found{};
        int32_t h = list->levels - 1;
        if (j == 0) {
            found = find<P>(list, probe, preds.nodes.data(), nullptr, nullptr,
                            preds.ranks_or_null());
        } else {
            // The previous value is in the list by now: a key equal to it is
            // present (4, as for any element already there); one that orders
            // before it breaks the order the input promised (2).
            const int32_t after_previous = after<P>(list, probe, previous, vals[j - 1]);
            if (after_previous == 0) {
                return SKIPLIST_ERR_EXIST;
            }
            if (after_previous < 0) {
                return SKIPLIST_ERR_PARAM;
            }
            h = 0;
            while (h < list->levels - 1) {
                skiplist_node *const at = finger.nodes[static_cast<size_t>(h)];
                skiplist_node *const s = P::link(at, h);
                if (s == head || answer_at<P>(list, probe, at, h, s) <= 0) {
                    break;
                }
                ++h;
            }
            const Finger from_f{finger.nodes.data(), h, finger.ranks_or_null()};
            found = find<P>(list, probe, preds.nodes.data(), nullptr, &from_f,
                            preds.ranks_or_null());
        }
        if (found.hit) {
            return SKIPLIST_ERR_EXIST;
        }
        int32_t level = 0;
        previous = P::key_prefix(probe);
        skiplist_node *const node =
            prepare_node<P>(list, vals[j], scope.draw(), &level, previous);
        if (node == nullptr) {
            return SKIPLIST_ERR_NOMEM;
        }
        // The finger with the search's frame in place of its levels up to h
        // is the node's frame at every level (a ranked link counts one step
        // more at every level in use, so it needs them all), and its start
        // points are not needed again.  A level the node opens holds the
        // sentinel there, as link_node() wants.  Only the levels the search
        // recorded are copied (level 0 alone when the keys come after all the
        // list holds), not the node's levels: a loop as long as the drawn
        // level ends where no branch predictor can guess.
        for (int32_t i = 0; i <= h; ++i) {
            finger.nodes[static_cast<size_t>(i)] = preds.nodes[static_cast<size_t>(i)];
            if constexpr (P::kRanked) {
                finger.ranks[static_cast<size_t>(i)] = preds.ranks[static_cast<size_t>(i)];
            }
        }
        link_node<P>(list, finger.nodes, node, level, finger.ranks_or_null(), previous);
        for (int32_t i = 0; i < level; ++i) {
            finger.nodes[static_cast<size_t>(i)] = node;
            if constexpr (P::kRanked) {
                finger.ranks[static_cast<size_t>(i)] = preds.ranks[0] + 1;
            }
        }
        if (inserted != nullptr) {
            *inserted = j + 1;
        }
    }
    return SKIPLIST_OK;
}

// ---- Many writers ---------------------------------------------------------------
//
// On a list of many writers other writers change a range while it is erased.
// Its elements are removed one at a time,
// each claimed and unlinked under locks as an erase is (locks.h), walking
// from one to the next: a claimed element's link at level 0 names the one
// after it, which no writer can change while it is claimed, and an element
// another writer removed first names, by its frozen link, the one that
// followed it then, when every node that stays in the list from then on
// and lies between them was already there.  So the walk never goes back,
// and never passes a node that stays in the list for the whole walk: an
// element present all along, nor the end of a range of positions, which is
// held locked (it cannot go) while the elements before it go.

// Removes the claimed z (frame: its predecessors, as unlink_claimed takes
// them), hands its value to release and gives it to the scope.  Returns what
// followed it.
template <class W>
skiplist_node *take_claimed(Scope<W> &scope, Frame &frame, skiplist_node *z,
                            skiplist_release_t release, void *ctx)
{
    void *const val = writers::value(z);
    skiplist_node *const next = writers::link(z, 0);
    unlink_claimed(scope, frame, z);
    if (release != nullptr) {
        release(ctx, val);
    }
    scope.discard(z);
    return next;
}

// Removes, one at a time, every element the walk from first reaches up to
// the first that ends(z) says ends the range, or the end of the list.  frame
// is first's predecessors, as a search recorded them.  ends() is called on
// each element before it is claimed, with no lock held (it may be the
// comparator).
template <class W, class Ends>
uint32_t remove_until(Scope<W> &scope, Frame &frame, skiplist_node *first, Ends &&ends,
                      skiplist_release_t release, void *ctx)
{
    skiplist_node *const head = scope.list()->head;
    uint32_t count = 0;
    for (skiplist_node *z = first; z != head && !ends(z);) {
        if (claim(z) == claimed::gone) {
            z = writers::link(z, 0);
            continue;
        }
        z = take_claimed(scope, frame, z, release, ctx);
        ++count;
    }
    return count;
}

// Holds end (unless it is the end of the list) for a range of positions:
// false when another writer has claimed it meanwhile, once that one has
// unlinked it.
bool pin(const skiplist_list *list, const skiplist_node *end)
{
    if (end == list->head) {
        return true;
    }
    lock(end);
    if (marked(end)) {
        unlock(end);
        wait_for(end, writers::kGone);
        return false;
    }
    return true;
}

void unpin(const skiplist_list *list, const skiplist_node *end)
{
    if (end != list->head) {
        unlock(end);
    }
}

// Whether a walk along level 0 from node, by identity, meets end before the
// sentinel (end may be the sentinel itself).
bool leads_to(const skiplist_list *list, const skiplist_node *node, const skiplist_node *end)
{
    for (const skiplist_node *z = node; z != end;
         z = writers::link(const_cast<skiplist_node *>(z), 0)) {
        if (z == list->head) {
            return false;
        }
    }
    return true;
}

// [from_key, to_key): the search for from_key, then, for each element the
// walk from its candidate reaches, (to_key, element) before the element is
// claimed, the first that does not answer more than 0 ending the range.  The
// end cannot be found first and held, as a range of positions is: other
// writers link elements of keys past to_key in front of it meanwhile, and no
// lock keeps out an insertion already past its checks.  Every comparison
// comes before the change it decides, with no lock held: a comparator that
// throws leaves the list whole, with the elements before it removed and
// handed to release.
template <class W>
int32_t erase_range_locked(Scope<W> &scope, const void *from_key, const void *to_key,
                           skiplist_release_t release, void *ctx, uint32_t *erased)
{
    skiplist_list *const list = scope.list();
    skiplist_node *const head = list->head;
    Frame frame;
    frame.fill(head);
    skiplist_node *const first = from_key == nullptr
                                     ? writers::link(head, 0)
                                     : search<W>(list, W::probe(list, from_key), frame.data());
    typename W::Probe to_probe{};
    if (to_key != nullptr) {
        to_probe = W::probe(list, to_key);
    }
    const uint32_t count = remove_until(
        scope, frame, first,
        [list, to_key, &to_probe](skiplist_node *z) {
            return to_key != nullptr && answer_for<W>(list, to_probe, z) <= 0;
        },
        release, ctx);
    if (erased != nullptr) {
        *erased = count;
    }
    return SKIPLIST_OK;
}

// The range of positions [first, last), whose start erase_range_at_as()
// has found as on any list: last is held, and the range is there when a
// walk from first meets it, as on any list.
template <class W>
int32_t erase_held_range(Scope<W> &scope, Frame &frame, skiplist_node *first, skiplist_node *last,
                         skiplist_release_t release, void *ctx, uint32_t *erased)
{
    skiplist_list *const list = scope.list();
    // last's state word is touched only once last is known to be this list's.
    if (!leads_to(list, first, last) || !pin(list, last)) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    if (!leads_to(list, first, last)) {
        unpin(list, last);
        return SKIPLIST_ERR_NOT_EXIST;
    }
    // The caller has seen first lead to last, which stays; a walk from first
    // meets every node that stays (see above), so it ends there.
    const uint32_t count = remove_until(
        scope, frame, first, [last](const skiplist_node *z) { return z == last; }, release, ctx);
    unpin(list, last);
    if (erased != nullptr) {
        *erased = count;
    }
    return SKIPLIST_OK;
}

// The sorted build: each element inserted as skiplist_insert does, once it
// is known to order after the one before.
template <class W>
int32_t insert_sorted_locked(Scope<W> &scope, const void *const *keys, void *const *vals,
                             size_t n, size_t *inserted)
{
    uint64_t previous = 0;
    for (size_t j = 0; j < n; ++j) {
        const typename W::Probe probe = W::probe(scope.list(), keys[j]);
        if (j > 0) {
            const int32_t after_previous = after<W>(scope.list(), probe, previous, vals[j - 1]);
            if (after_previous == 0) {
                return SKIPLIST_ERR_EXIST;
            }
            if (after_previous < 0) {
                return SKIPLIST_ERR_PARAM;
            }
        }
        previous = W::key_prefix(probe);
        const int32_t status = insert_locked(scope, probe, vals[j]);
        if (status != SKIPLIST_OK) {
            return status;
        }
        if (inserted != nullptr) {
            *inserted = j + 1;
        }
    }
    return SKIPLIST_OK;
}

}  // namespace

// ---- Entry points -------------------------------------------------------------

int32_t skiplist_erase_range(skiplist_t *list, const void *from_key, const void *to_key,
                             skiplist_release_t release, void *ctx, uint32_t *erased)
{
    if (list == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return modify(
        list,
        [&](auto &scope) { return erase_range_as(scope, from_key, to_key, release, ctx, erased); },
        [&](auto &scope) {
            return erase_range_locked(scope, from_key, to_key, release, ctx, erased);
        });
}

int32_t skiplist_erase_range_at(skiplist_t *list, const void *first_key,
                                const skiplist_iterator_t *first, const skiplist_iterator_t *last,
                                skiplist_release_t release, void *ctx, uint32_t *erased)
{
    if (list == nullptr || first == nullptr || last == nullptr ||
        (first_key == nullptr && first->node != list->head)) {
        return SKIPLIST_ERR_PARAM;
    }
    return with_mode(list, [&](auto p) {
        Scope<decltype(p)> scope(list);
        const int32_t status =
            erase_range_at_as(scope, first_key, first->node, last->node, release, ctx, erased);
        scope.leave();
        return status;
    });
}

// Every pointer is checked before the first call, so a refused build makes
// none and changes nothing.
int32_t skiplist_insert_sorted(skiplist_t *list, const void *const *keys, void *const *vals,
                               size_t n, size_t *inserted)
{
    if (inserted != nullptr) {
        *inserted = 0;
    }
    if (list == nullptr || (n > 0 && (keys == nullptr || vals == nullptr))) {
        return SKIPLIST_ERR_PARAM;
    }
    for (size_t j = 0; j < n; ++j) {
        if (keys[j] == nullptr || vals[j] == nullptr) {
            return SKIPLIST_ERR_PARAM;
        }
    }
    return modify(
        list, [&](auto &scope) { return insert_sorted_as(scope, keys, vals, n, inserted); },
        [&](auto &scope) {
            return insert_sorted_locked(scope, keys, vals, n, inserted);
        });
}
