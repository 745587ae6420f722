// SPDX-License-Identifier: MIT
//
// skiplist.cpp - the whole implementation: the list record and node layout,
// the node routines, the level draw, the one ordered search that every element
// operation starts with, the workers behind the exported functions, the entry
// points (which check their arguments and call a worker) and the iterators,
// and last the introspection and structural checker that white-box tests use.
//
// All memory is malloc/free.  Nothing here throws; the comparator may, so
// every operation makes all of its comparisons before it changes the list.
#include "skiplist_internal.h"

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// ---- Layout -------------------------------------------------------------------
//
// A node of level L is one malloc block of L + 2 pointer-sized slots: the
// value, the level-0 backward link, then L forward links.  The level is not
// stored; it is the number of chains the node is linked into.  The sentinel is
// a node of level SKIPLIST_MAX_LEVEL made with the list; its value slot holds
// null, so the end position reads as null.
//
// Invariants, true after every operation:
//  1. At each level i, following forward[i] from the sentinel visits, in
//     strictly ascending comparator order, every element whose level is
//     greater than i, and comes back to the sentinel.  Each level is thus a
//     sub-chain of level 0, and no two elements compare equal.
//  2. Level 0 holds every element and is linked backward as well: each
//     element's backward names its predecessor (the sentinel for the first),
//     and the sentinel's backward names the last element (itself when empty).
//  3. size is the number of element nodes.
//  4. levels is the highest level of any element, or 1 if that is lower; the
//     sentinel's forward links at levels and above point to the sentinel.
//  5. Nodes never move: a node keeps its address from insertion to removal,
//     which is what keeps iterators valid across other operations.
//  6. The list owns its record, its sentinel and its nodes; the caller owns
//     every key and value, which the list never dereferences.

struct skiplist_node {
    void *val;
    skiplist_node *backward;
    // followed, in the same block, by the node's forward links
};

struct skiplist_list {
    skiplist_node *head;
    uint32_t size;
    int32_t levels;
    double factor;
    skiplist_cmp_t cmp;
};

// links() finds the forward links right after the two header slots, and a
// node's block is sized as L + 2 pointer slots: both hold only if the header
// is exactly two pointer-sized slots with no padding.  White-box tests read
// and write nodes and the record through the same layout, so the field order
// is part of what they rely on too.
static_assert(sizeof(skiplist_node) == 2 * sizeof(void *), "node header is two slots");
static_assert(offsetof(skiplist_node, val) == 0, "value is slot 0");
static_assert(offsetof(skiplist_node, backward) == sizeof(void *), "backward link is slot 1");
static_assert(sizeof(skiplist_node *) == sizeof(void *), "links are pointer-sized slots");
static_assert(alignof(skiplist_node) == alignof(skiplist_node *), "links follow without padding");
static_assert(offsetof(skiplist_list, head) == 0, "record fields are in layout order");
static_assert(offsetof(skiplist_list, size) < offsetof(skiplist_list, levels) &&
                  offsetof(skiplist_list, levels) < offsetof(skiplist_list, factor) &&
                  offsetof(skiplist_list, factor) < offsetof(skiplist_list, cmp),
              "record fields are in layout order");

namespace {

constexpr int32_t kMaxLevel = SKIPLIST_MAX_LEVEL;

using Frame = std::array<skiplist_node *, kMaxLevel>;

// The forward links start right after the two header slots.
inline skiplist_node **links(skiplist_node *node)
{
    return reinterpret_cast<skiplist_node **>(reinterpret_cast<unsigned char *>(node) +
                                              sizeof(skiplist_node));
}

inline skiplist_node *next_at(skiplist_node *node, int32_t level) { return links(node)[level]; }

}  // namespace

// ---- Node routines ------------------------------------------------------------

skiplist_node_t *__skiplist_node_create(int32_t level)
{
    const size_t slots = static_cast<size_t>(level) + 2;
    return static_cast<skiplist_node_t *>(std::malloc(slots * sizeof(void *)));
}

void __skiplist_node_destroy(skiplist_node_t *node) { std::free(node); }

// ---- Level draw ---------------------------------------------------------------

// Each draw at or above 2147483647.0 * factor adds a level, so factor is the
// chance that growth stops at each step.  The threshold is the literal 2^31 - 1
// rather than RAND_MAX: the draw rule is part of the interface, fixed on that
// number, so a node's level follows from the rand() values alone.  It assumes
// a 31-bit rand(); where RAND_MAX is 32767 every draw falls below it and every
// node is level 1.  The loop has no bound of its own; only the result is
// capped.  A factor above 1, or NaN, never reaches the threshold; a factor of
// exactly 1 only when rand() returns 2147483647.
int32_t __skiplist_random_level(const skiplist_t *list)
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

// ---- The search ---------------------------------------------------------------

namespace {

// Walks from the top level in use down to level 0 and returns the candidate:
// the first element in front of which the walk stops, or the sentinel.  The
// walk moves on past a node while cmp(probe, value) > 0 (kUpper false: the
// candidate is the first element that does not order before probe) or while
// it is >= 0 (kUpper true: the first element that orders after probe).  With
// preds, records at each level i the last node the walk reached there.  The
// comparator is called once for each node the walk moves to and once at each
// level where it stops in front of an element, never in front of the
// sentinel.
//
// The descent is bounded: at each level the walk stops in front of the node
// it stopped in front of one level up (it still makes that call, and ignores
// its answer).  A consistent comparator stops there anyway, so this changes
// no call and no result; an inconsistent one cannot pull the walk past it.
// So preds[i] is always at or before preds[i - 1] and its successor at level
// i is at or after the candidate: the recorded nodes are nested, and a node
// is linked, and unlinked, at every level it belongs to whatever the
// comparator answers.
//
// skip, when non-null, is an element the walk steps over as if it were already
// unlinked: a moving update searches for its new key this way, so that it makes
// exactly the calls and records exactly the predecessors of a search after the
// unlinking, while the list is still untouched.
//
// Before each comparator call the walk prefetches what the next steps read, so
// that the fetches overlap the call, which waits on the value it compares:
//  - the successor of the compared node at this level (the call says "move
//    on") and the successor of x one level down (it says "stop here");
//  - the line that the stop candidate's value points to: that node was itself
//    prefetched a step earlier, so its value slot is in cache by now, and the
//    comparator reads that line first if the walk stops;
//  - a step further on, the stop candidate after a move (the compared node's
//    link one level down) and after a second stop (x's link two levels down),
//    so that whichever it becomes, its value slot is in cache a step later.
// The move candidate's value is not prefetched: its node is still on its way,
// and a load that waits for it would hold up the walk when it stops instead.
// Every address comes from a node in cache or a node the walk has reached.
// These are hints only: a prefetch reads nothing into the program and cannot
// fault, not even on a value the caller has protected, and no comparison
// changes.
template <bool kUpper = false>
inline skiplist_node *search(const skiplist_list *list, const void *probe, skiplist_node **preds,
                             const skiplist_node *skip)
{
    skiplist_node *const head = list->head;
    const skiplist_cmp_t cmp = list->cmp;
    skiplist_node *x = head;
    skiplist_node *next = head;
    skiplist_node *bound = head;
    for (int32_t i = list->levels - 1; i >= 0; --i) {
        for (;;) {
            next = next_at(x, i);
            if (next == skip) {
                next = next_at(next, i);
            }
            if (next == head) {
                break;
            }
#if defined(__GNUC__) || defined(__clang__)
            __builtin_prefetch(next_at(next, i));
            if (i > 0) {
                // Reading below's value slot brings below in as well.
                const skiplist_node *const below = next_at(x, i - 1);
                __builtin_prefetch(below->val);
                __builtin_prefetch(next_at(next, i - 1));
                if (i > 1) {
                    __builtin_prefetch(next_at(x, i - 2));
                }
            }
#endif
            const int32_t r = cmp(probe, next->val);
            if ((kUpper ? r < 0 : r <= 0) || next == bound) {
                break;
            }
            x = next;
        }
        bound = next;
        if (preds != nullptr) {
            preds[i] = x;
        }
    }
    return next;
}

// Whether node is an element that holds key.  Any comparator answer but 0 is
// a miss, for every operation alike: an inconsistent comparator must not make
// erase remove, or update move, an element that does not match the key.
inline bool holds(const skiplist_list *list, const skiplist_node *node, const void *key)
{
    return node != list->head && list->cmp(key, node->val) == 0;
}

// Draws a level and allocates a node for val.  Returns null (and draws no
// more) when the allocation fails; the list is not touched either way.
inline skiplist_node *prepare_node(const skiplist_list *list, void *val, int32_t *level_out)
{
    const int32_t level = __skiplist_random_level(list);
    skiplist_node *node = __skiplist_node_create(level);
    if (node != nullptr) {
        node->val = val;
        *level_out = level;
    }
    return node;
}

// Links a prepared node after the recorded predecessors.  Cannot fail.
inline void link_node(skiplist_list *list, Frame &preds, skiplist_node *node, int32_t level)
{
    if (level > list->levels) {
        for (int32_t i = list->levels; i < level; ++i) {
            preds[static_cast<size_t>(i)] = list->head;
        }
        list->levels = level;
    }
    skiplist_node *const successor = next_at(preds[0], 0);
    skiplist_node **node_links = links(node);
    for (int32_t i = 0; i < level; ++i) {
        skiplist_node **pred_links = links(preds[static_cast<size_t>(i)]);
        node_links[i] = pred_links[i];
        pred_links[i] = node;
    }
    node->backward = preds[0];
    successor->backward = node;
    ++list->size;
}

// Unlinks element t, given the predecessors its search recorded.  Every level
// in use is visited: t's level is not stored, and the test against t is what
// tells where it is linked.  Then the empty top levels are given up.
inline void unlink_node(skiplist_list *list, const Frame &preds, skiplist_node *t)
{
    skiplist_node **t_links = links(t);
    for (int32_t i = 0; i < list->levels; ++i) {
        skiplist_node **pred_links = links(preds[static_cast<size_t>(i)]);
        if (pred_links[i] == t) {
            pred_links[i] = t_links[i];
        }
    }
    t_links[0]->backward = t->backward;
    skiplist_node *const head = list->head;
    while (list->levels > 1 && next_at(head, list->levels - 1) == head) {
        --list->levels;
    }
    --list->size;
}

}  // namespace

// ---- Workers ------------------------------------------------------------------

int32_t __skiplist_create(skiplist_t **list_out, double factor, skiplist_cmp_t cmp)
{
    auto *list = static_cast<skiplist_list *>(std::malloc(sizeof(skiplist_list)));
    if (list == nullptr) {
        *list_out = nullptr;
        return SKIPLIST_ERR_NOMEM;
    }
    skiplist_node *head = __skiplist_node_create(kMaxLevel);
    if (head == nullptr) {
        std::free(list);
        *list_out = nullptr;
        return SKIPLIST_ERR_NOMEM;
    }
    head->val = nullptr;
    head->backward = head;
    for (int32_t i = 0; i < kMaxLevel; ++i) {
        links(head)[i] = head;
    }
    list->head = head;
    list->size = 0;
    list->levels = 1;
    list->factor = factor;
    list->cmp = cmp;
    *list_out = list;
    return SKIPLIST_OK;
}

int32_t __skiplist_exist(const skiplist_t *list, const void *key, void **val_out)
{
    skiplist_node *cand = search(list, key, nullptr, nullptr);
    if (!holds(list, cand, key)) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    if (val_out != nullptr) {
        *val_out = cand->val;
    }
    return SKIPLIST_OK;
}

int32_t __skiplist_insert(skiplist_t *list, const void *key, void *val)
{
    // The count is 32 bits wide; a list that holds UINT32_MAX elements takes
    // no more rather than wrap it to 0.
    if (list->size == UINT32_MAX) {
        return SKIPLIST_ERR_NOMEM;
    }
    Frame preds;
    skiplist_node *cand = search(list, key, preds.data(), nullptr);
    if (holds(list, cand, key)) {
        return SKIPLIST_ERR_EXIST;
    }
    int32_t level = 0;
    skiplist_node *node = prepare_node(list, val, &level);
    if (node == nullptr) {
        return SKIPLIST_ERR_NOMEM;
    }
    link_node(list, preds, node, level);
    return SKIPLIST_OK;
}

int32_t __skiplist_erase(skiplist_t *list, const void *key, void **val_out)
{
    Frame preds;
    skiplist_node *cand = search(list, key, preds.data(), nullptr);
    if (!holds(list, cand, key)) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    unlink_node(list, preds, cand);
    if (val_out != nullptr) {
        *val_out = cand->val;
    }
    __skiplist_node_destroy(cand);
    return SKIPLIST_OK;
}

// Seeking is the search and nothing else: no match test, no draw, no change.
int32_t __skiplist_lower_bound(const skiplist_t *list, const void *key, skiplist_iterator_t *it)
{
    it->node = search<false>(list, key, nullptr, nullptr);
    return SKIPLIST_OK;
}

int32_t __skiplist_upper_bound(const skiplist_t *list, const void *key, skiplist_iterator_t *it)
{
    it->node = search<true>(list, key, nullptr, nullptr);
    return SKIPLIST_OK;
}

// A move is decided in full before the list is touched: the search for
// new_key (stepping over t), the duplicate test, the level draw and the
// allocation all come first, so a failure of any of them, or a comparator
// that throws, leaves the element where it was under its old value.
int32_t __skiplist_update(skiplist_t *list, const void *old_key, const void *new_key,
                          void *new_val, void **old_val_out)
{
    Frame old_preds;
    skiplist_node *t = search(list, old_key, old_preds.data(), nullptr);
    if (!holds(list, t, old_key)) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    // The neighbours are the only elements that a value kept at t's place can
    // equal without being out of order.  Testing them first refuses such a
    // new key even when it also equals t (a comparator whose equality is not
    // transitive, such as a tolerance), so an in-place replacement never
    // leaves two equal neighbours.
    if (holds(list, t->backward, new_key) || holds(list, next_at(t, 0), new_key)) {
        return SKIPLIST_ERR_EXIST;
    }
    if (holds(list, t, new_key)) {
        if (old_val_out != nullptr) {
            *old_val_out = t->val;
        }
        t->val = new_val;
        return SKIPLIST_OK;
    }

    Frame new_preds;
    skiplist_node *cand = search(list, new_key, new_preds.data(), t);
    if (holds(list, cand, new_key)) {
        return SKIPLIST_ERR_EXIST;
    }
    int32_t level = 0;
    skiplist_node *node = prepare_node(list, new_val, &level);
    if (node == nullptr) {
        return SKIPLIST_ERR_NOMEM;
    }

    // From here on nothing can fail.  new_preds never names t, and at any
    // level that unlinking t empties they hold the sentinel, so they stay
    // right for the list without t.
    unlink_node(list, old_preds, t);
    if (old_val_out != nullptr) {
        *old_val_out = t->val;
    }
    __skiplist_node_destroy(t);
    link_node(list, new_preds, node, level);
    return SKIPLIST_OK;
}

// ---- Entry points: lifecycle and queries --------------------------------------

int32_t skiplist_create(skiplist_t **list, double factor, skiplist_cmp_t cmp)
{
    if (list == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    // Two refusing tests, so that NaN (false for both) is accepted and values
    // just above 1, such as 1.000001, pass.
    if (factor <= 1e-6) {
        return SKIPLIST_ERR_PARAM;
    }
    if (factor - 1.0 >= 1e-6) {
        return SKIPLIST_ERR_PARAM;
    }
    if (cmp == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return __skiplist_create(list, factor, cmp);
}

int32_t skiplist_destroy(skiplist_t **list)
{
    if (list == nullptr || *list == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    skiplist_list *l = *list;
    skiplist_node *const head = l->head;
    skiplist_node *node = next_at(head, 0);
    while (node != head) {
        skiplist_node *next = next_at(node, 0);
        __skiplist_node_destroy(node);
        node = next;
    }
    __skiplist_node_destroy(head);
    std::free(l);
    *list = nullptr;
    return SKIPLIST_OK;
}

int32_t skiplist_size(const skiplist_t *list, uint32_t *size)
{
    if (list == nullptr || size == nullptr) {
        if (size != nullptr) {
            *size = 0;
        }
        return SKIPLIST_ERR_PARAM;
    }
    *size = list->size;
    return SKIPLIST_OK;
}

int32_t skiplist_getcmp(const skiplist_t *list, skiplist_cmp_t *cmp)
{
    if (list == nullptr || cmp == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    *cmp = list->cmp;
    return SKIPLIST_OK;
}

// ---- Entry points: elements ----------------------------------------------------

int32_t skiplist_exist(const skiplist_t *list, const void *key, void **val)
{
    if (list == nullptr || key == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return __skiplist_exist(list, key, val);
}

int32_t skiplist_insert(skiplist_t *list, const void *key, void *val)
{
    if (list == nullptr || key == nullptr || val == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return __skiplist_insert(list, key, val);
}

int32_t skiplist_erase(skiplist_t *list, const void *key, void **val)
{
    if (list == nullptr || key == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return __skiplist_erase(list, key, val);
}

int32_t skiplist_update(skiplist_t *list, const void *old_key, const void *new_key, void *new_val,
                        void **old_val)
{
    if (list == nullptr || old_key == nullptr || new_key == nullptr || new_val == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return __skiplist_update(list, old_key, new_key, new_val, old_val);
}

// ---- Entry points: seek --------------------------------------------------------

int32_t skiplist_lower_bound(const skiplist_t *list, const void *key, skiplist_iterator_t *it)
{
    if (list == nullptr || key == nullptr || it == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return __skiplist_lower_bound(list, key, it);
}

int32_t skiplist_upper_bound(const skiplist_t *list, const void *key, skiplist_iterator_t *it)
{
    if (list == nullptr || key == nullptr || it == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return __skiplist_upper_bound(list, key, it);
}

// ---- Iterators ----------------------------------------------------------------

int32_t skiplist_iterator_create(skiplist_iterator_t *it)
{
    (void)it;
    return SKIPLIST_OK;
}

int32_t skiplist_begin(const skiplist_t *list, skiplist_iterator_t *it)
{
    if (list == nullptr || it == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    const int32_t status = skiplist_iterator_create(it);
    if (status == SKIPLIST_OK) {
        it->node = next_at(list->head, 0);
    }
    return status;
}

int32_t skiplist_end(const skiplist_t *list, skiplist_iterator_t *it)
{
    if (list == nullptr || it == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    const int32_t status = skiplist_iterator_create(it);
    if (status == SKIPLIST_OK) {
        it->node = list->head;
    }
    return status;
}

int32_t skiplist_iterator_equal(const skiplist_iterator_t *a, const skiplist_iterator_t *b)
{
    return a->node == b->node ? 1 : 0;
}

void skiplist_iterator_assign(skiplist_iterator_t *dst, const skiplist_iterator_t *src)
{
    dst->node = src->node;
}

void *skiplist_iterator_value(const skiplist_iterator_t *it) { return it->node->val; }

void skiplist_iterator_next(skiplist_iterator_t *it) { it->node = next_at(it->node, 0); }

void skiplist_iterator_prev(skiplist_iterator_t *it) { it->node = it->node->backward; }

void skiplist_iterator_destroy(skiplist_iterator_t *it) { (void)it; }

// ---- Introspection and the structural checker (tests only) --------------------

int32_t __skiplist_levels(const skiplist_t *list) { return list->levels; }

const skiplist_node_t *__skiplist_head(const skiplist_t *list) { return list->head; }

int32_t __skiplist_node_level(const skiplist_t *list, const skiplist_node_t *node)
{
    skiplist_node *const head = list->head;
    if (node == head) {
        return kMaxLevel;
    }
    int32_t level = 0;
    for (int32_t i = 0; i < kMaxLevel; ++i) {
        skiplist_node *x = next_at(head, i);
        while (x != head && x != node) {
            x = next_at(x, i);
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

}  // namespace

int32_t __skiplist_check(const skiplist_t *list, skiplist_cmp_t value_cmp, char *why,
                         size_t why_len, __skiplist_order order_check)
{
    if (list == nullptr || list->head == nullptr) {
        return fail(why, why_len, "null list or sentinel");
    }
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
    const bool ordered = order_check == __skiplist_order::checked;
    const long limit = static_cast<long>(list->size) + 1;
    long count = 0;
    skiplist_node *prev = head;
    for (skiplist_node *x = next_at(head, 0); x != head; x = next_at(x, 0)) {
        if (++count > limit) {
            return fail(why, why_len, "level 0 holds more than size %ld elements",
                        static_cast<long>(list->size));
        }
        if (x->backward != prev) {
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
    if (head->backward != prev) {
        return fail(why, why_len, "sentinel backward link is not the last element");
    }
    if (count != static_cast<long>(list->size)) {
        return fail(why, why_len, "size is %ld but level 0 holds %ld elements",
                    static_cast<long>(list->size), count);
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
    if (list->levels != expected) {
        return fail(why, why_len, "levels is %ld but the highest level in use is %ld",
                    static_cast<long>(list->levels), static_cast<long>(expected));
    }
    for (int32_t i = list->levels; i < kMaxLevel; ++i) {
        if (next_at(head, i) != head) {
            return fail(why, why_len, "sentinel link at level %ld is not the sentinel",
                        static_cast<long>(i));
        }
    }
    return 1;
}
