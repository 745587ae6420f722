// SPDX-License-Identifier: MIT
//
// search.h - the one ordered search that every keyed operation starts with,
// and the match test that follows it.  Every mode walks with this code: a
// mode's policy (policy.h) supplies the loads, and a ranked list's positions
// are summed along the same steps.  A walk is a small state that advances
// one comparator call at a time (Walk::step), so a single search runs it to
// the end in a loop, and a batch can hold several walks in flight and
// advance each in turn.
#ifndef SKIPLIST_SEARCH_H
#define SKIPLIST_SEARCH_H

#include "policy.h"

// A function that only prefetches must be inlined into its caller early:
// GCC takes one for a function without effects when it looks at it alone,
// and drops the calls to it.
#if defined(__GNUC__) || defined(__clang__)
#define SKIPLIST_HINT_INLINE __attribute__((always_inline)) inline
#else
#define SKIPLIST_HINT_INLINE inline
#endif

namespace skiplist_engine {

// a when c holds, else b, computed without a branch: for outcomes of the
// comparator, which no predictor can guess.
inline skiplist_node *choose(bool c, skiplist_node *a, skiplist_node *b)
{
    const uintptr_t mask = uintptr_t{0} - static_cast<uintptr_t>(c);
    return reinterpret_cast<skiplist_node *>((reinterpret_cast<uintptr_t>(a) & mask) |
                                             (reinterpret_cast<uintptr_t>(b) & ~mask));
}

// The answer at next, which holder's link at level names: the comparator's,
// cmp(key, value), or on a prefixed list its policy's (the prefixes' where
// they differ).
template <class P>
inline int32_t answer_at(const skiplist_list *list, const typename P::Probe &probe,
                         const skiplist_node *holder, int32_t level, const skiplist_node *next)
{
    if constexpr (P::kPrefixed) {
        return P::order(list, probe, holder, level, next);
    } else {
        static_cast<void>(holder);
        static_cast<void>(level);
        return list->cmp(probe, P::value(next));
    }
}

// c, as a value the optimizer cannot see through: it cannot turn the tests
// that use it back into a branch on what c was computed from.
inline bool as_data(bool c)
{
#if defined(__GNUC__) || defined(__clang__)
    __asm__("" : "+r"(c));
#endif
    return c;
}

// Where a walk starts.  By default at the sentinel on the highest level in
// use.  A finger instead names, for each level from top down to 0, a node the
// walk may start from at that level: a frame that a previous search recorded
// (so nested: nodes[i] is at or after nodes[i + 1], and before nodes[i + 1]'s
// successor at level i + 1), possibly moved on since along the chains.  The
// walk starts at level top from nodes[top]; one level down it continues from
// where it is if it moved at the level above, and from nodes[i] if it did
// not, which is the later of the two.  So it never goes back behind the
// finger, whatever the comparator answers.
//
// In a ranked list whose walk must count positions, ranks[i] is the position
// of nodes[i] in the list as it is now (see Ranks); the walk starts its count
// from there.  Left null, positions are not asked for.
struct Finger {
    const skiplist_node *const *nodes;
    int32_t top;
    const uint32_t *ranks = nullptr;
};

// What a search writes at each level as it leaves it: the node the walk
// reached there, when preds is non-null.
//
// The descent is bounded: at each level the walk stops in front of the node
// it stopped in front of one level up (it still makes that call, and ignores
// its answer).  A consistent comparator stops there anyway, so this changes
// no call and no result; an inconsistent one cannot pull the walk past it.
// So preds[i] is always at or before preds[i - 1] and its successor at level
// i is at or after the candidate: the recorded nodes are nested, and a node
// is linked, and unlinked, at every level it belongs to whatever the
// comparator answers.  A walk that starts from a finger is bounded at its top
// level by the finger's successor one level up, for the same reason.
//
// The walk moves on past a node while cmp(probe, value) > 0 (kUpper false:
// the candidate is the first element that does not order before probe) or
// while it is >= 0 (kUpper true: the first element that orders after
// probe).  The comparator is called once for each node the walk moves to and
// once at each level where it stops in front of an element, never in front of
// the sentinel.
//
// skip, when non-null, is an element the walk steps over as if it were already
// unlinked: a moving update searches for its new key this way, so that it makes
// exactly the calls and records exactly the predecessors of a search after the
// unlinking, while the list is still untouched.
//
// What a step prefetches (see Walk::step and Walk::turn).  Only the hints
// differ: the loads, the comparator calls and the result are the same.
enum class fetch : uint8_t {
    near,   // a walk run alone: what the next step or two read
    ahead,  // a walk of a batch, whose next turn comes after the others' turns
};

// In a ranked list the walk can also count (kCount): rank is the position of
// x, the sum of the spans of the links it took (invariant 7).  That is read
// from nodes the walk has reached, and costs no comparator call.  Stepping
// over skip counts skip's own position too, so ranks stay those of the list
// as it is.  A search that needs no position walks without counting.
//
// A prefixed walk (P::kPrefixed) asks its policy's order() for each answer:
// the prefixes' where they differ, the comparator's where they tie.  It
// keeps the answer for the node it last stopped in front of (at), which is
// the answer at the bound one level down, so it does not ask again there;
// only the bound a finger gives is one it has no answer for yet.  At the end
// at is the answer for the candidate, which the match test takes.
template <bool kPrefixed>
struct WalkAnswer {
};
template <>
struct WalkAnswer<true> {
    int32_t at = 1;            // the answer for next after a stop
    bool bound_known = true;   // whether at is the answer for bound
};

template <class P, bool kUpper = false, bool kCount = P::kRanked>
struct Walk : WalkAnswer<P::kPrefixed> {
    using Probe = typename P::Probe;

    skiplist_node *x;      // the last node reached at this level
    skiplist_node *next;   // the node compared last, or the sentinel
    skiplist_node *bound;  // where the walk stops at this level at the latest
    int32_t level;
    uint32_t rank = 0;     // when counting: the position of x

    // An unstarted walk, for a batch's slots: it is given a started walk
    // before any other use.
    Walk() = default;

    Walk(const skiplist_list *list, const Finger *from)
    {
        skiplist_node *const head = list->head;
        next = head;
        if (from == nullptr) {
            x = head;
            bound = head;
            level = P::levels(list) - 1;
        } else {
            level = from->top;
            x = const_cast<skiplist_node *>(from->nodes[level]);
            bound = level + 1 < P::levels(list)
                        ? P::link(const_cast<skiplist_node *>(from->nodes[level + 1]), level + 1)
                        : head;
            if constexpr (P::kPrefixed) {
                this->bound_known = false;
            }
            if constexpr (kCount) {
                if (from->ranks != nullptr) {
                    rank = from->ranks[level];
                }
            }
        }
    }

    // One step along this level: looks at x's successor, calling the
    // comparator unless it is the sentinel.  Returns true when the walk moved
    // on to it, false when it stops in front of it (then next is the node it
    // stopped in front of).
    //
    // Before the comparator call the step prefetches what the next steps read,
    // so that the fetches overlap the call, which waits on the value it
    // compares:
    //  - the successor of the compared node at this level (the call says "move
    //    on") and the successor of x one level down (it says "stop here");
    //  - the line that the stop candidate's value points to: that node was
    //    itself prefetched a step earlier, so its value slot is in cache by
    //    now, and the comparator reads that line first if the walk stops;
    //  - a step further on, the stop candidate after a move (the compared
    //    node's link one level down) and after a second stop (x's link two
    //    levels down), so that whichever it becomes, its value slot is in
    //    cache a step later.
    // The move candidate's value is not prefetched: its node is still on its
    // way, and a load that waits for it would hold up the walk when it stops
    // instead.  Every address comes from a node in cache or a node the walk
    // has reached.  These are hints only: a prefetch reads nothing into the
    // program and cannot fault, not even on a value the caller has protected,
    // and no comparison changes.
    //
    // A walk of a batch (fetch::ahead) prefetches nothing here: its turn()
    // asks for what it reads next once the answer is in, a whole round of
    // the other walks' turns ahead.
    //
    // A prefixed step reads the answer where its policy keeps the prefix,
    // and prefetches what that policy's next steps read (hint()).
    template <fetch F = fetch::near>
    bool step(const skiplist_list *list, const Probe &probe, const skiplist_node *skip)
    {
        const int32_t i = level;
        next = P::link(x, i);
        [[maybe_unused]] const skiplist_node *stepped_over = nullptr;
        // The node whose link at i names next: a prefixed list may keep
        // next's prefix there.
        [[maybe_unused]] const skiplist_node *holder = x;
        // A link is never null, so next == skip only for a non-null skip; the
        // test says so, and a walk given no skip then has no path that loads
        // through a null node (an optimizer that keeps such a path, as a
        // sanitizer build's does, warns of a read outside any object).
        if (skip != nullptr && next == skip) {
            if constexpr (kCount) {
                stepped_over = next;
            }
            holder = next;
            next = P::link(next, i);
        }
        if (next == list->head) {
            return false;
        }
#if defined(__GNUC__) || defined(__clang__)
        if constexpr (F == fetch::near && P::kPrefixed) {
            hint(x, i, next);
        } else if constexpr (F == fetch::near) {
            __builtin_prefetch(P::link(next, i));
            if constexpr (kCount) {
                // A move reads next's span, in front of it, maybe on the line
                // before.  next is at level i, so its block holds at least i
                // spans: the address is inside it.
                if (i > 0) {
                    __builtin_prefetch(reinterpret_cast<const unsigned char *>(next) -
                                       sizeof(uint32_t) * static_cast<size_t>(i));
                }
            }
            if (i > 0) {
                // Reading below's value slot brings below in as well.
                const skiplist_node *const below = P::link(x, i - 1);
                __builtin_prefetch(P::value(below));
                __builtin_prefetch(P::link(next, i - 1));
                if (i > 1) {
                    __builtin_prefetch(P::link(x, i - 2));
                }
            }
        }
#endif
        int32_t r;
        if constexpr (P::kPrefixed && F == fetch::ahead && !kCount) {
            // A prefixed batch takes the bound's test as data as well: the
            // prefixes answer, the comparator only on a tie anywhere but at
            // a bound whose answer is had, and that answer is taken by a
            // select rather than a branch that every other turn would get
            // wrong.
            const bool known = as_data(next == bound) & this->bound_known;
            r = P::by_prefix(probe, P::next_prefix(holder, i, next));
            if (r == 0 && !known) {
                r = list->cmp(probe.key, P::value(next));
            }
            r = known ? this->at : r;
        } else {
            if constexpr (P::kPrefixed) {
                // The answer there is had already; what comes after a stop
                // is fetched all the same.
                if (next == bound && this->bound_known) {
                    return false;
                }
            }
            r = answer_at<P>(list, probe, holder, i, next);
        }
        if constexpr (F == fetch::ahead && !kCount) {
            // A batch takes the answer as data (see turn()).  A walk run
            // alone branches on it instead: while the answer is awaited, the
            // processor runs ahead along the guessed way, and its loads there
            // are fetches the walk would otherwise wait for.  The two tests
            // are combined without a short circuit, and the comparator's one
            // is hidden from the optimizer, which would otherwise branch on
            // it: then every other turn of a batch is a misprediction.
            const bool on = as_data(kUpper ? r >= 0 : r > 0) & (next != bound);
            if constexpr (P::kPrefixed) {
                this->at = on ? this->at : r;
            }
            x = choose(on, next, x);
            return on;
        }
        const bool move = !(kUpper ? r < 0 : r <= 0) && next != bound;
        if (!move) {
            if constexpr (P::kPrefixed) {
                this->at = r;
            }
            return false;
        }
        if constexpr (kCount) {
            // Read once the walk moves: x is in cache, and so is skip.
            rank += P::span(x, i) + (stepped_over != nullptr ? P::span(stepped_over, i) : 0U);
        }
        x = next;
        return true;
    }

    // A turn of a batch's walk: one step and, when it stops, the way one
    // level down, or the end of the walk at level 0 (false; the candidate is
    // in next).  The walk is the same as step() and descend() make it, but
    // the answers of a search are as likely one way as the other, so no
    // predictor guesses them: a batch, which runs turns of different walks
    // one after the other, takes the outcome as data rather than as a
    // branch.
    //
    // Then the turn asks for what the walk's next turns read, which the
    // other walks' turns leave time to arrive: the value of the node it
    // compares next (whose node the turn before asked for), and the nodes it
    // may compare in the turn after, one for each answer: the next one's
    // successor at this level (it moves on) and x's successor one level down
    // (it stops), each with the line of its link at that level, which can lie
    // past the line of its value slot.  Every address is read from x, which
    // the walk has reached, or from a node asked for a turn ago; at level 0
    // the node one level down is x's successor there again, asked for twice.
    // Hints only, like those of step(); the sentinel's value slot holds null.
    template <fetch F>
    bool turn(const skiplist_list *list, const Probe &probe)
    {
        const bool moved = step<F>(list, probe, nullptr);
        bound = choose(moved, bound, next);
        level -= static_cast<int32_t>(!moved);
        if (level < 0) {
            // The walk stopped at level 0 and is over: nothing to fetch.
            level = 0;
            return false;
        }
#if defined(__GNUC__) || defined(__clang__)
        skiplist_node *const candidate = P::link(x, level);
        const int32_t down = level > 0 ? level - 1 : 0;
        skiplist_node *const lower = P::link(x, down);
        if constexpr (P::kLinkSlots > 1) {
            // With the prefix beside the links the next turn decides from x
            // alone, so what a later turn reads is the pair of the node it
            // may move onto: the candidate's here or, after a stop, the one
            // below.  Both are named by x, which the walk has reached; no
            // node still on its way is read.
            __builtin_prefetch(P::link_slot(candidate, level));
            __builtin_prefetch(P::link_slot(lower, down));
            __builtin_prefetch(P::link_slot(candidate, down));
        } else {
            if constexpr (!P::kPrefixed) {
                __builtin_prefetch(P::value(candidate));
            }
            skiplist_node *const further = P::link(candidate, level);
            __builtin_prefetch(further);
            __builtin_prefetch(P::link_slot(further, level));
            __builtin_prefetch(lower);
            __builtin_prefetch(P::link_slot(lower, down));
        }
#endif
        return true;
    }

    // What a prefixed step fetches before its answer: what the next steps
    // read, wherever the answer leads.  With the prefix beside the links,
    // the answer comes from x, in cache, and every node the walk can move to
    // next is named there (x's successor here or, after stops, below); the
    // walk itself reads that node as it moves onto it, so the step reaches a
    // move further: it reads the nodes it may move onto (next, and x's
    // successor one level down), which a step earlier asked for, and fetches
    // the pairs their links lead to, the nodes of the move after, as an
    // unprefixed step fetches the successor of the node it compares; and
    // the pair of x's successor two levels down, for a walk that stops
    // twice.  With the prefix in the node, the answer waits on next's own
    // line, as an unprefixed step waits on its value: the step fetches as an
    // unprefixed one does, but asks for the node below rather than the value
    // behind it.  The fetches are hints; the loads that find their addresses
    // read nodes of the list only, each linked at the level read.
    SKIPLIST_HINT_INLINE static void hint([[maybe_unused]] skiplist_node *at,
                                          [[maybe_unused]] int32_t i,
                                          [[maybe_unused]] skiplist_node *to)
    {
#if defined(__GNUC__) || defined(__clang__)
        if constexpr (P::kLinkSlots > 1) {
            __builtin_prefetch(P::link_slot(P::link(to, i), i));
            if (i > 0) {
                skiplist_node *const below = P::link(at, i - 1);
                __builtin_prefetch(P::link_slot(P::link(below, i - 1), i - 1));
                __builtin_prefetch(P::link_slot(P::link(to, i - 1), i - 1));
                if (i > 1) {
                    __builtin_prefetch(P::link_slot(P::link(at, i - 2), i - 2));
                }
            }
        } else {
            __builtin_prefetch(P::link(to, i));
            if (i > 0) {
                __builtin_prefetch(P::link(at, i - 1));
                __builtin_prefetch(P::link(to, i - 1));
                if (i > 1) {
                    __builtin_prefetch(P::link(at, i - 2));
                }
            }
        }
        if constexpr (kCount) {
            if (i > 0) {
                __builtin_prefetch(reinterpret_cast<const unsigned char *>(to) -
                                   sizeof(uint32_t) * static_cast<size_t>(i));
            }
        }
#endif
    }

    // After a stop: the node stopped in front of bounds the level below.
    // Returns false at level 0, where the walk is over and next is the
    // candidate.
    bool descend(const Finger *from)
    {
        if (level == 0) {
            return false;
        }
        bound = next;
        if constexpr (P::kPrefixed) {
            this->bound_known = true;
        }
        if (from != nullptr && x == from->nodes[level]) {
            x = const_cast<skiplist_node *>(from->nodes[level - 1]);
            if constexpr (kCount) {
                if (from->ranks != nullptr) {
                    rank = from->ranks[level - 1];
                }
            }
        }
        --level;
        return true;
    }
};

// Runs a whole walk and returns the candidate.  On a list of many writers a
// non-null succs receives at each level the node the walk stopped in front of
// there (what the locked splices of locks.h check is still next); no other
// list's walk records it.
template <class W, class P>
inline W run_walk(const skiplist_list *list, const typename P::Probe &probe, skiplist_node **preds,
                  const skiplist_node *skip, const Finger *from, uint32_t *ranks,
                  [[maybe_unused]] skiplist_node **succs)
{
    W w(list, from);
    do {
        while (w.step(list, probe, skip)) {
        }
        if (preds != nullptr) {
            preds[w.level] = w.x;
        }
        if constexpr (P::kManyWriters) {
            if (succs != nullptr) {
                succs[w.level] = w.next;
            }
        }
        if (ranks != nullptr) {
            ranks[w.level] = w.rank;
        }
    } while (w.descend(from));
    return w;
}

// What a search found: the candidate, and whether it holds the key (for
// find() only).
struct Found {
    skiplist_node *node;
    bool hit;
};

// Runs a whole search and returns its walk as it ended: the candidate, the
// first element in front of which the walk stops at level 0, or the
// sentinel, is in next.  In a ranked list, a non-null ranks receives at each
// level the position of the node recorded there (so ranks[0] is the number
// of elements before the candidate), and the walk counts only then; in any
// other list it is ignored.
template <class P, bool kUpper, class F>
inline decltype(auto) walk_to(const skiplist_list *list, const typename P::Probe &probe,
                              skiplist_node **preds, const skiplist_node *skip,
                              const Finger *from, uint32_t *ranks, skiplist_node **succs,
                              F &&with)
{
    if constexpr (P::kRanked) {
        if (ranks != nullptr) {
            return with(run_walk<Walk<P, kUpper, true>, P>(list, probe, preds, skip, from, ranks,
                                                           succs));
        }
    }
    return with(run_walk<Walk<P, kUpper, false>, P>(list, probe, preds, skip, from, nullptr,
                                                    succs));
}

// The search alone: its candidate.
template <class P, bool kUpper = false>
inline skiplist_node *search(const skiplist_list *list, const typename P::Probe &probe,
                             skiplist_node **preds, const skiplist_node *skip = nullptr,
                             const Finger *from = nullptr, uint32_t *ranks = nullptr,
                             skiplist_node **succs = nullptr)
{
    return walk_to<P, kUpper>(list, probe, preds, skip, from, ranks, succs,
                              [](const auto &w) { return w.next; });
}

// The answer for an element reached without its walk (a neighbour, a range's
// next element): the comparator's, cmp(key, value), or on a prefixed list
// the prefixes' where they differ.
template <class P>
inline int32_t answer_for(const skiplist_list *list, const typename P::Probe &probe,
                          const skiplist_node *node)
{
    if constexpr (P::kPrefixed) {
        return P::answer(list, probe, P::prefix_at(node), P::value(node));
    } else {
        return list->cmp(probe, P::value(node));
    }
}

// Whether node is an element that holds the probe's key.  Any answer but 0
// is a miss, for every operation alike: an inconsistent comparator must not
// make erase remove, or update move, an element that does not match the key.
// On a prefixed list the answer is the prefixes' where they differ, so the
// comparator is called only where they tie.
template <class P>
inline bool holds(const skiplist_list *list, skiplist_node *node, const typename P::Probe &probe)
{
    return node != list->head && answer_for<P>(list, probe, node) == 0;
}

// The match test of a walk that has ended: whether its candidate holds the
// key.  A prefixed walk has the answer for its candidate already (at), and
// asks nothing more; any other list's makes the match call.
template <class P, class W>
inline bool matched(const skiplist_list *list, const W &w, const typename P::Probe &probe)
{
    if constexpr (P::kPrefixed) {
        return w.next != list->head && w.at == 0;
    } else {
        return holds<P>(list, w.next, probe);
    }
}

// The search and its match test.
template <class P>
inline Found find(const skiplist_list *list, const typename P::Probe &probe, skiplist_node **preds,
                  const skiplist_node *skip = nullptr, const Finger *from = nullptr,
                  uint32_t *ranks = nullptr, skiplist_node **succs = nullptr)
{
    if constexpr (P::kPrefixed) {
        return walk_to<P, false>(list, probe, preds, skip, from, ranks, succs, [&](const auto &w) {
            return Found{w.next, matched<P>(list, w, probe)};
        });
    } else {
        skiplist_node *const cand = search<P>(list, probe, preds, skip, from, ranks, succs);
        return Found{cand, holds<P>(list, cand, probe)};
    }
}

// The one-key searches as functions (ops.cpp), called by their entry points
// and by the batch workers, which run their keys through them one by one on a
// short list; they trust their arguments.  They stay out of line: inlined
// into an entry point beside its argument checks, the walk is given other
// registers and runs slower on a list in the caches.
#if defined(__GNUC__) || defined(__clang__)
#define SKIPLIST_OUT_OF_LINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define SKIPLIST_OUT_OF_LINE __declspec(noinline)
#else
#define SKIPLIST_OUT_OF_LINE
#endif
SKIPLIST_OUT_OF_LINE int32_t exist(const skiplist_t *list, const void *key, void **val_out);
SKIPLIST_OUT_OF_LINE int32_t lower_bound(const skiplist_t *list, const void *key,
                                         skiplist_iterator_t *it);
SKIPLIST_OUT_OF_LINE int32_t upper_bound(const skiplist_t *list, const void *key,
                                         skiplist_iterator_t *it);

}  // namespace skiplist_engine

#endif  // SKIPLIST_SEARCH_H
