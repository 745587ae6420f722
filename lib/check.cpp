// SPDX-License-Identifier: MIT
//
// check.cpp - introspection for white-box tests, and the structural checker
// that walks a whole list and tests every invariant of layout.h.  Nothing here
// is exported from the shared library.
#include "policy.h"

#include <cstdarg>
#include <cstdio>

using namespace skiplist_engine;

int32_t skiplist_engine::level_count(const skiplist_t *list) { return list->levels; }

const skiplist_node_t *skiplist_engine::sentinel(const skiplist_t *list) { return list->head; }

int32_t skiplist_engine::node_level(const skiplist_t *list, const skiplist_node_t *node)
{
    skiplist_node *const head = list->head;
    if (node == head) {
        return kMaxLevel;
    }
    const auto link = [list](skiplist_node *x, int32_t i) {
        return with_mode(list, [x, i](auto p) { return decltype(p)::link(x, i); });
    };
    int32_t level = 0;
    for (int32_t i = 0; i < kMaxLevel; ++i) {
        skiplist_node *x = link(head, i);
        while (x != head && x != node) {
            x = link(x, i);
        }
        if (x != node) {
            break;
        }
        level = i + 1;
    }
    return level;
}

namespace {

#if defined(__GNUC__) || defined(__clang__)
__attribute__((format(printf, 3, 4)))
#endif
int32_t fail(char *why, size_t why_len, const char *fmt, ...)
{
    if (why != nullptr && why_len > 0) {
        va_list args;
        va_start(args, fmt);
        // The report is cut to the caller's buffer; what did not fit is not needed.
        static_cast<void>(std::vsnprintf(why, why_len, fmt, args));
        va_end(args);
    }
    return 0;
}

// Invariant 7, for a list whose other invariants hold: each node's level code
// against the chains it is in, and each span against the level-0 steps its
// link covers.  R is the list's policy (ranked, or its prefixed form).
template <class R>
int32_t check_spans(const skiplist_t *list, char *why, size_t why_len)
{
    const auto next_at = [](skiplist_node *x, int32_t i) { return R::link(x, i); };
    skiplist_node *const head = list->head;
    if (ranked::code(head) != R::kLinkCode || ranked::level_of(head) != kMaxLevel) {
        return fail(why, why_len, "sentinel level code is not %ld", static_cast<long>(kMaxLevel));
    }
    // A node on the chain of level i has a level above i: so no code is below
    // the true level, and with equal sums no code is above it either.
    long coded = 0;
    long linked = 0;
    long index = 0;
    for (skiplist_node *x = next_at(head, 0); x != head; x = next_at(x, 0), ++index) {
        // The layout's bit, and 1 for a level-1 node.
        const uintptr_t code = ranked::code(x) & ~R::kLinkCode;
        if ((ranked::code(x) & R::kLinkCode) != R::kLinkCode ||
            (code != 0 && code != ranked::kLevelOne)) {
            return fail(why, why_len, "element %ld: level code %lu is neither 0 nor 1", index,
                        static_cast<unsigned long>(ranked::code(x)));
        }
        const int32_t level = ranked::level_of(x);
        if (level < 1 || level > kMaxLevel || (code == 0 && level < 2)) {
            return fail(why, why_len, "element %ld: level code says %ld", index,
                        static_cast<long>(level));
        }
        coded += level;
    }
    for (int32_t i = 0; i < list->levels; ++i) {
        long position = 0;
        skiplist_node *below = head;  // the level-0 walk, at position
        long chain = 0;
        for (skiplist_node *x = head;;) {
            skiplist_node *const to = next_at(x, i);
            long steps = 0;
            do {
                below = next_at(below, 0);
                ++steps;
            } while (below != to);
            if (x != head && ranked::level_of(x) <= i) {
                return fail(why, why_len, "element %ld: level code says %ld but it is at level %ld",
                            position - 1, static_cast<long>(ranked::level_of(x)),
                            static_cast<long>(i));
            }
            if (static_cast<long>(ranked::span(x, i)) != steps) {
                if (x == head) {
                    return fail(why, why_len, "level %ld: sentinel span is %lu, not %ld",
                                static_cast<long>(i),
                                static_cast<unsigned long>(ranked::span(x, i)), steps);
                }
                return fail(why, why_len, "level %ld: span of element %ld is %lu, not %ld",
                            static_cast<long>(i), position - 1,
                            static_cast<unsigned long>(ranked::span(x, i)), steps);
            }
            chain += steps;
            position += steps;
            linked += x != head ? 1 : 0;
            if (to == head) {
                break;
            }
            x = to;
        }
        if (chain != static_cast<long>(list->size) + 1) {
            return fail(why, why_len, "level %ld: spans add up to %ld, not size + 1",
                        static_cast<long>(i), chain);
        }
    }
    if (linked != coded) {
        return fail(why, why_len, "level codes add up to %ld but elements are linked %ld times",
                    coded, linked);
    }
    return 1;
}

// On a list of many writers with no writer inside a call: every node
// unlocked, linked and not claimed, and its stored level the number of
// chains it is in (each node on chain i stores a level above i, and the
// stored levels add up to the chains' lengths, as check_spans() tests the
// level codes).
template <class W>
int32_t check_states(const skiplist_t *list, char *why, size_t why_len)
{
    const auto next_at = [](skiplist_node *x, int32_t i) { return W::link(x, i); };
    skiplist_node *const head = list->head;
    if (writers::state(head) != ((uint32_t{kMaxLevel} << writers::kLevelShift) | writers::kLinked)) {
        return fail(why, why_len, "sentinel state word is wrong");
    }
    long stored = 0;
    long index = 0;
    for (skiplist_node *x = next_at(head, 0); x != head; x = next_at(x, 0), ++index) {
        const uint32_t bits = writers::state(x) & ((1U << writers::kLevelShift) - 1);
        if (bits != writers::kLinked) {
            return fail(why, why_len, "element %ld: state bits %lu, not linked alone", index,
                        static_cast<unsigned long>(bits));
        }
        stored += writers::level_of(x);
    }
    long linked = 0;
    for (int32_t i = 0; i < kMaxLevel; ++i) {
        for (skiplist_node *x = next_at(head, i); x != head; x = next_at(x, i), ++linked) {
            if (writers::level_of(x) <= i) {
                return fail(why, why_len, "level %ld holds a node of stored level %ld",
                            static_cast<long>(i), static_cast<long>(writers::level_of(x)));
            }
        }
    }
    if (stored != linked) {
        return fail(why, why_len, "stored levels add up to %ld but elements are linked %ld times",
                    stored, linked);
    }
    return 1;
}

// Invariant 8, on a prefixed list whose other invariants hold: at every level
// the prefix kept for each node where its predecessor there names it is the
// one kept at level 0; with the order checked, the prefixes never go down
// along level 0, and each is value_prefix of its value when that is given.
template <class P>
int32_t check_prefixes(const skiplist_t *list, bool ordered, skiplist_prefix_t value_prefix,
                       char *why, size_t why_len)
{
    skiplist_node *const head = list->head;
    if constexpr (P::kLinkSlots > 1) {
        for (int32_t i = 0; i < kMaxLevel; ++i) {
            for (skiplist_node *x = head; P::link(x, i) != head; x = P::link(x, i)) {
                skiplist_node *const to = P::link(x, i);
                if (P::pairs(x)[i].prefix != P::prefix_at(to)) {
                    return fail(why, why_len, "level %ld keeps another prefix for a node than level 0",
                                static_cast<long>(i));
                }
            }
        }
    }
    long index = 0;
    uint64_t last = 0;
    for (skiplist_node *x = P::link(head, 0); x != head; x = P::link(x, 0), ++index) {
        const uint64_t kept = P::prefix_at(x);
        if (ordered && index > 0 && kept < last) {
            return fail(why, why_len, "element %ld: its prefix is below the one before", index);
        }
        if (ordered && value_prefix != nullptr && value_prefix(P::value(x)) != kept) {
            return fail(why, why_len, "element %ld: the prefix kept is not its value's", index);
        }
        last = kept;
    }
    return 1;
}

template <class P>
int32_t check_as(const skiplist_t *list, skiplist_cmp_t value_cmp, char *why, size_t why_len,
                 skiplist_engine::order order_check, skiplist_prefix_t value_prefix)
{
    const auto next_at = [](skiplist_node *x, int32_t i) { return P::link(x, i); };
    const skiplist_cmp_t order = value_cmp != nullptr ? value_cmp : list->cmp;
    skiplist_node *const head = list->head;
    if (list->levels < 1 || list->levels > kMaxLevel) {
        return fail(why, why_len, "levels %ld out of range", static_cast<long>(list->levels));
    }
    if (head->val != nullptr) {
        return fail(why, why_len, "sentinel value slot is not null");
    }

    // Level 0: order, backward links and count.  The walk is bounded so that a
    // cycle that misses the sentinel is reported, not followed forever.  With
    // the order ignored the comparator is not called at all.
    const bool ordered = order_check == skiplist_engine::order::checked;
    const long size = static_cast<long>(P::size(list));
    const long limit = size + 1;
    long count = 0;
    skiplist_node *prev = head;
    for (skiplist_node *x = next_at(head, 0); x != head; x = next_at(x, 0)) {
        if (++count > limit) {
            return fail(why, why_len, "level 0 holds more than size %ld elements", size);
        }
        if (P::back(x) != prev) {
            return fail(why, why_len, "element %ld: backward link is wrong", count - 1);
        }
        if (ordered && prev != head) {
            const int32_t r = order(prev->val, x->val);
            if (r == 0) {
                return fail(why, why_len, "level 0: elements %ld and %ld are equal", count - 2,
                            count - 1);
            }
            if (r > 0) {
                return fail(why, why_len, "level 0: elements %ld and %ld are out of order",
                            count - 2, count - 1);
            }
        }
        prev = x;
    }
    if (P::back(head) != prev) {
        return fail(why, why_len, "sentinel backward link is not the last element");
    }
    if (count != size) {
        return fail(why, why_len, "size is %ld but level 0 holds %ld elements", size, count);
    }

    // Higher levels: each is a sub-chain of the level below it, hence ordered
    // and made only of elements; the highest non-empty level fixes levels.
    int32_t highest = 0;
    for (int32_t i = 1; i < kMaxLevel; ++i) {
        skiplist_node *below = next_at(head, i - 1);
        for (skiplist_node *x = next_at(head, i); x != head; x = next_at(x, i)) {
            while (below != head && below != x) {
                below = next_at(below, i - 1);
            }
            if (below != x) {
                return fail(why, why_len, "level %ld is not a sub-chain of level %ld",
                            static_cast<long>(i), static_cast<long>(i - 1));
            }
            highest = i;
            below = next_at(below, i - 1);
        }
    }
    const int32_t expected = highest + 1;
    constexpr bool levels_only_grow = P::kManyWriters;
    if (levels_only_grow ? list->levels < expected : list->levels != expected) {
        return fail(why, why_len, "levels is %ld but the highest level in use is %ld",
                    static_cast<long>(list->levels), static_cast<long>(expected));
    }
    for (int32_t i = list->levels; i < kMaxLevel; ++i) {
        if (next_at(head, i) != head) {
            return fail(why, why_len, "sentinel link at level %ld is not the sentinel",
                        static_cast<long>(i));
        }
    }
    if constexpr (P::kPrefixed) {
        if (check_prefixes<P>(list, ordered, value_prefix, why, why_len) == 0) {
            return 0;
        }
    } else {
        static_cast<void>(value_prefix);
    }
    if constexpr (P::kRanked) {
        return check_spans<P>(list, why, why_len);
    } else if constexpr (P::kManyWriters) {
        return check_states<P>(list, why, why_len);
    } else {
        return 1;
    }
}

}  // namespace

int32_t skiplist_engine::check(const skiplist_t *list, skiplist_cmp_t value_cmp, char *why,
                               size_t why_len, skiplist_engine::order order_check,
                               skiplist_prefix_t value_prefix)
{
    if (list == nullptr || list->head == nullptr) {
        return fail(why, why_len, "null list or sentinel");
    }
    return with_mode(list, [&](auto p) {
        return check_as<decltype(p)>(list, value_cmp, why, why_len, order_check, value_prefix);
    });
}
