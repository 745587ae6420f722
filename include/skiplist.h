/* SPDX-License-Identifier: MIT */
/*
 * skiplist.h - an ordered set of caller-owned values, kept in a skip list.
 *
 * Conventions
 * -----------
 * Ownership.  The caller owns its handle variable, every key, every value and
 *   the storage of every iterator.  A list owns its record, its sentinel node
 *   and one node per element.  Keys are read only through the comparator and
 *   only during the call that receives them; they are never stored.  Values are
 *   stored as pointers and handed back unchanged; the list never reads through
 *   them, copies them or frees them.
 *
 * Statuses.  Every function that can fail returns an int32_t status:
 *   SKIPLIST_OK (0), SKIPLIST_ERR_PARAM (2), SKIPLIST_ERR_NOMEM (3),
 *   SKIPLIST_ERR_EXIST (4), SKIPLIST_ERR_NOT_EXIST (5).  1 is never returned.
 *   Nothing is printed, logged or aborted: the status is the only report.
 *
 * Null rules.  A null required pointer is refused with SKIPLIST_ERR_PARAM and
 *   nothing is changed.  Optional out-parameters (marked "may be null") are
 *   written only when non-null, and only on success.  Two exceptions:
 *   skiplist_create() writes NULL through its out-parameter when an
 *   allocation fails, and skiplist_size() writes 0 through a non-null size
 *   when it refuses a null list, and skiplist_insert_sorted() writes its
 *   count on every return.  The iterator functions that do not return a
 *   status make no checks: they must be given valid iterators.
 *
 * Comparator.  cmp(probe, value) receives the probe (the key given to the
 *   current call) first and a stored value second, and returns a negative,
 *   zero or positive number as the probe orders before, equal to or after the
 *   value; only the sign is used.  It must give the same answer for the same
 *   pair for the whole life of the list.  One that does not (a stateful
 *   comparator, a key changed while its element is in the list, a bug) can
 *   make the order, and so the answers of lookups and seeks, wrong; it cannot
 *   make the list lose an element, hold one twice, hand back a value twice,
 *   keep a freed node, leak, crash or loop, and skiplist_destroy() still frees
 *   every block.  The comparator must not modify the list it is called for
 *   (inserting, erasing or updating from inside it is undefined); read-only
 *   calls on that list from inside it are allowed.  Every comparison is made
 *   before the list is changed, so a comparator that throws (a C++ caller's
 *   may) leaves the list whole.
 *
 * Comparator calls.  Which calls each operation makes is part of the
 *   contract.  Every keyed operation starts with the search: from the highest
 *   level in use down to level 0, the walk moves along a level while the
 *   comparator, given the probe and the next node's value, answers more than
 *   0 (for skiplist_upper_bound: 0 or more), then steps down.  It calls the
 *   comparator once for each node it moves to and once at each level where it
 *   stops in front of an element; stopping in front of the end costs no call.
 *   The candidate is the element the walk stopped in front of at level 0.
 *   Then:
 *   - skiplist_exist, skiplist_erase: one call, (key, candidate), unless the
 *     candidate is the end; it must answer 0 for a match.
 *   - skiplist_insert: the same match call (4 when it answers 0), then the
 *     level draw.
 *   - skiplist_lower_bound, skiplist_upper_bound, skiplist_rank: the search
 *     alone (skiplist_rank's is that of skiplist_lower_bound).
 *   - skiplist_at, skiplist_iterator_rank: none.
 *   - skiplist_update: the search and the match call with old_key; then, with
 *     new_key, the candidate's predecessor and successor (each skipped when it
 *     is the end) and the candidate itself; then, when the element moves, a
 *     second search with new_key that steps over the element, and its match
 *     call.
 *   - skiplist_erase_range, skiplist_erase_range_at, skiplist_insert_sorted:
 *     see each function; they start from the search and its frame as well.
 *   An operation on an empty list calls the comparator not at all.
 *
 * Levels.  A new node starts at level 1; while rand(), as a double, is at
 *   least 2147483647.0 * factor, it gains a level and rand() is drawn again.
 *   The first draw below that threshold stops the loop; the level is then
 *   capped at SKIPLIST_MAX_LEVEL.  So the factor is the chance that growth
 *   stops at each step, and an insertion draws about 1 / factor values (a
 *   factor of 1e-5 costs about 100 000 draws per insertion).  The threshold
 *   assumes a 31-bit rand(), as glibc's and most others are: where RAND_MAX
 *   is 32767 every node would be level 1.  The library never seeds rand();
 *   only insertions and updates that move an element draw from it, and only
 *   once their comparisons have found the key free.
 *
 * Thread safety.  The library has no threads, locks or global state of its
 *   own.  Any number of threads may make read-only calls on one list at once
 *   (skiplist_size, skiplist_getcmp, skiplist_exist, skiplist_lower_bound,
 *   skiplist_upper_bound, skiplist_rank, skiplist_at, skiplist_begin,
 *   skiplist_end and the iterator functions, skiplist_iterator_rank
 *   included) if the comparator is safe to call concurrently.  A call that
 *   modifies a list (insert, erase, update, the range and sorted
 *   operations, destroy) must not overlap any
 *   other call on that list.  Distinct lists may be used from distinct
 *   threads as far as the C library's rand() is thread-safe (glibc's is),
 *   since insertions into every list draw from it.
 *
 * Versions.  SKIPLIST_VERSION_* give the version of this header; the
 *   functions of version 1.0 carry the symbol version SKIPLIST_1, those added
 *   in 1.1 (the seek functions) SKIPLIST_1.1, those added in 1.2 (marked
 *   "Since 1.2") SKIPLIST_1.2, so a program that uses them refuses to load
 *   against an older library.
 *
 * Memory.  A list made by skiplist_create() takes its blocks from malloc()
 *   and gives them back to free(); skiplist_create_with() can name other
 *   allocator hooks, or an arena.
 */
#ifndef SKIPLIST_H
#define SKIPLIST_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && !defined(SKIPLIST_STATIC)
#  if defined(SKIPLIST_BUILDING)
#    define SKIPLIST_API __declspec(dllexport)
#  else
#    define SKIPLIST_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__) || defined(__clang__)
#  define SKIPLIST_API __attribute__((visibility("default")))
#else
#  define SKIPLIST_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header; the build reads the library's version from
 * here.  SKIPLIST_VERSION_NUMBER is major * 10000 + minor * 100 + patch. */
#define SKIPLIST_VERSION_MAJOR 1
#define SKIPLIST_VERSION_MINOR 2
#define SKIPLIST_VERSION_PATCH 0
#define SKIPLIST_VERSION_NUMBER \
    (SKIPLIST_VERSION_MAJOR * 10000 + SKIPLIST_VERSION_MINOR * 100 + SKIPLIST_VERSION_PATCH)

/* The highest level a node can have, and the level of the sentinel. */
#define SKIPLIST_MAX_LEVEL 32

enum {
    SKIPLIST_OK            = 0, /* the operation was carried out */
    SKIPLIST_ERR_PARAM     = 2, /* a required pointer is null, or the factor is out of range */
    SKIPLIST_ERR_NOMEM     = 3, /* an allocation failed; nothing was changed */
    SKIPLIST_ERR_EXIST     = 4, /* an element equal to the key is already present */
    SKIPLIST_ERR_NOT_EXIST = 5  /* no element compares equal to the key */
};

/* The record's tag is skiplist_list, not skiplist: in C++ the name skiplist
 * belongs to the namespace of skiplist.hpp. */
typedef struct skiplist_list skiplist_t;        /* opaque list record */
typedef struct skiplist_node skiplist_node_t;   /* opaque node */

/* A caller-held position: an element, or the end (the sentinel).  Copying it
 * copies the position; it owns nothing. */
typedef struct skiplist_iterator { skiplist_node_t *node; } skiplist_iterator_t;

/* Returns <0, 0 or >0 as probe orders before, equal to or after value. */
typedef int32_t (*skiplist_cmp_t)(const void *probe, const void *value);

/* Allocator hooks (see skiplist_options_t).  alloc returns a block of at least
 * size bytes, aligned for any pointer and a double, or NULL when it cannot;
 * dealloc takes back a block that alloc returned.  ctx is the options' ctx. */
typedef void *(*skiplist_alloc_t)(void *ctx, size_t size);
typedef void (*skiplist_dealloc_t)(void *ctx, void *block);

/* Receives each value that a range erase removes, with the ctx given to the
 * call.  It is called once the list is whole again, in the elements' order,
 * and may make read-only calls on the list (not modify it).  It must return:
 * a C++ caller's must not throw, since the nodes not yet visited would be
 * lost. */
typedef void (*skiplist_release_t)(void *ctx, void *value);

/* What skiplist_create_with() makes a list from.  Fill it with
 * SKIPLIST_OPTIONS_INIT, then set what differs:
 *
 *   skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
 *   options.cmp = my_cmp;
 *
 * size     sizeof(skiplist_options_t) as the caller was compiled with it
 *          (SKIPLIST_OPTIONS_INIT sets it).  Later versions add fields at
 *          the end only; the library reads the first size bytes and takes
 *          the defaults for fields past them, so a record from an older
 *          caller keeps working.  A size smaller than this version's first
 *          record is refused, and so is a larger one whose bytes past the
 *          fields this library knows are not all zero (a field it cannot
 *          honour).
 * factor   the level factor, as for skiplist_create(); 0.5 by default.
 * cmp      the comparator; required.
 * flags    0, or the SKIPLIST_* flags below or'ed together; an unknown bit
 *          is refused, and so is a combination no list can honour.
 * alloc, dealloc, ctx
 *          where every block of the list (its record, its sentinel and its
 *          nodes) comes from and goes back to.  Both null (the default):
 *          malloc and free, exactly as skiplist_create().  alloc set and
 *          dealloc null: an arena that the caller frees as a whole; the list
 *          never gives a block back, and skiplist_destroy() does not walk
 *          the list (O(1)).  dealloc set without alloc is refused.  The
 *          hooks are called only from inside the list's functions, on the
 *          calling thread, and must not call back into the list. */
typedef struct skiplist_options {
    size_t size;
    double factor;
    skiplist_cmp_t cmp;
    uint32_t flags;
    skiplist_alloc_t alloc;
    skiplist_dealloc_t dealloc;
    void *ctx;
} skiplist_options_t;

/* The defaults: this version's size, factor 0.5, no comparator, no flags,
 * malloc and free. */
#define SKIPLIST_OPTIONS_INIT { sizeof(skiplist_options_t), 0.5, NULL, 0, NULL, NULL, NULL }

/* Flags for skiplist_options_t.flags. */

/* A ranked list: each forward link also keeps how many elements it steps
 * over, so that skiplist_rank(), skiplist_at() and skiplist_iterator_rank()
 * answer in O(log n).  Every other function makes on a ranked list the
 * comparator calls, level draws and statuses it makes on any list, and keeps
 * the counts exact whatever happens, a failed allocation or a comparator
 * that throws or lies included.  What it costs: a node of level L >= 2 takes
 * 4 * L bytes more (its level and counts, rounded up to 8), a level-1 node
 * nothing; insertion, erasure and moving updates adjust one count per level
 * in use.  Its blocks must be 8-aligned (what
 * malloc returns is), and it holds at most UINT32_MAX - 1 elements (an
 * insertion beyond returns 3).  It cannot be combined with the
 * concurrent-readers flag (0x2), which is refused with 2: linking or
 * unlinking an element changes the counts of several links, one store at a
 * time, and a reader running alongside without a lock could add up a path
 * while it is half changed and report a position that never was.
 * Since 1.2. */
#define SKIPLIST_RANKED 0x1u

/* ---- Lifecycle and queries ------------------------------------------------ */

/* Creates an empty list ordered by cmp, whose node levels are drawn with the
 * level factor (the chance that a node stops growing at each level; 0.5 gives
 * levels 1, 2, 3 with chances 1/2, 1/4, 1/8).  The factor is refused when
 * factor <= 1e-6 or factor - 1.0 >= 1e-6 (in double arithmetic); any other
 * value is accepted, NaN included, since both comparisons are false for it.
 * A factor of 1 makes almost every node level 1 (a node grows only on a draw
 * of 2147483647), one just above 1, or NaN, every node.
 *   0 (OK):    *list receives the new handle.
 *   2 (PARAM): list is null, the factor is out of range, or cmp is null;
 *              *list is left as it was.
 *   3 (NOMEM): an allocation failed; *list receives NULL, nothing is held. */
SKIPLIST_API int32_t skiplist_create(skiplist_t **list, double factor, skiplist_cmp_t cmp);

/* Creates an empty list as options say (see skiplist_options_t).  Lists made
 * this way make the same comparator calls and level draws as those of
 * skiplist_create(), and with both hooks null the same allocations.
 *   0 (OK):    *list receives the new handle.
 *   2 (PARAM): list or options is null, options->size is too small or
 *              names fields this library cannot honour, the factor is out of
 *              range, cmp is null, a flag is unknown, SKIPLIST_RANKED is
 *              given with the concurrent-readers flag (0x2), or dealloc is
 *              set without alloc; nothing is allocated and *list is left as
 *              it was.
 *   3 (NOMEM): an allocation failed; *list receives NULL, nothing is held
 *              (what an arena gave stays the arena's).
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_create_with(skiplist_t **list, const skiplist_options_t *options);

/* Releases the list behind *list and sets *list to NULL.  The stored values
 * are not touched; a caller whose values own resources walks or erases the
 * elements first.  A list in an arena (alloc without dealloc) gives nothing
 * back and is released in O(1).
 *   0 (OK):    released.
 *   2 (PARAM): list or *list is null. */
SKIPLIST_API int32_t skiplist_destroy(skiplist_t **list);

/* Writes the number of elements through size.
 *   0 (OK):    *size holds the count.
 *   2 (PARAM): list or size is null; a non-null size receives 0. */
SKIPLIST_API int32_t skiplist_size(const skiplist_t *list, uint32_t *size);

/* Writes the comparator given at creation through cmp.
 *   0 (OK):    *cmp holds the very pointer given to skiplist_create.
 *   2 (PARAM): list or cmp is null; nothing is written. */
SKIPLIST_API int32_t skiplist_getcmp(const skiplist_t *list, skiplist_cmp_t *cmp);

/* ---- Elements --------------------------------------------------------------- */

/* Looks up the element equal to key; val may be null.
 *   0 (OK):        found; a non-null val receives its value.
 *   2 (PARAM):     list or key is null.
 *   5 (NOT_EXIST): no element equals key; val is not written. */
SKIPLIST_API int32_t skiplist_exist(const skiplist_t *list, const void *key, void **val);

/* Inserts val, placed by key.  The key only positions the element and is not
 * kept: later probes are compared with val, so val must compare (as the
 * comparator's second argument) the way key does.  One allocation.
 *   0 (OK):    inserted.
 *   2 (PARAM): list, key or val is null.
 *   3 (NOMEM): the node could not be allocated, or the list already holds
 *              UINT32_MAX elements (a ranked list UINT32_MAX - 1); the list is
 *              unchanged.
 *   4 (EXIST): an element equal to key is present; the list is unchanged. */
SKIPLIST_API int32_t skiplist_insert(skiplist_t *list, const void *key, void *val);

/* Removes the element equal to key; val may be null.  Allocates nothing.
 *   0 (OK):        removed; a non-null val receives its value, which still
 *                  belongs to the caller.
 *   2 (PARAM):     list or key is null.
 *   5 (NOT_EXIST): no element equals key; nothing is changed. */
SKIPLIST_API int32_t skiplist_erase(skiplist_t *list, const void *key, void **val);

/* Removes the element that *it names, whatever the comparator answers and
 * whatever became of the element's key.  key is the element's key: the
 * search with it finds the element in O(log n), and the node is then taken
 * by identity; when the search does not lead to that very node (a comparator
 * that lies, a key changed while its element was in the list) the node is
 * found by a walk along the list that makes no comparator call, O(n).
 * Comparator calls: those of the search alone (see Comparator calls).
 * Allocates nothing.
 *   0 (OK):        removed; *it moves to the element that followed it (or to
 *                  the end), and a non-null val receives the removed value.
 *   2 (PARAM):     list, key or it is null, or *it is the end; nothing is
 *                  changed.
 *   5 (NOT_EXIST): *it names no element of this list; nothing is changed,
 *                  and the node it names is never read.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_erase_at(skiplist_t *list, const void *key, skiplist_iterator_t *it,
                                       void **val);

/* Removes every element from the lower bound of from_key up to, not
 * including, the lower bound of to_key: the elements the search with
 * from_key does not pass over, up to the first one the search with to_key
 * stops in front of.  A null from_key starts at the first element, a null
 * to_key runs to the end, so (NULL, NULL) empties the list.  The range is
 * empty when to_key does not order after from_key; the end is never before
 * the start, whatever the comparator answers.  Each removed value goes to
 * release (may be null) in order, with ctx, after the list is whole again
 * (see skiplist_release_t); its node is given back to the list's allocator
 * (an arena: nothing).  erased (may be null) receives the number removed.
 * O(log n + k) for k removed; allocates nothing.
 * Comparator calls: the search with from_key (none when it is null), then a
 * search with to_key that starts from the first search's frame at the top
 * level (none when to_key is null): at the top level it starts from the node
 * the first search left there, one level down it goes on from where it is
 * if it moved, else from the first search's node there.  From a null
 * from_key that second search is the ordinary one.  No match call.
 *   0 (OK):    done (possibly nothing); a non-null erased holds the count.
 *   2 (PARAM): list is null; erased is not written.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_erase_range(skiplist_t *list, const void *from_key,
                                          const void *to_key, skiplist_release_t release,
                                          void *ctx, uint32_t *erased);

/* Removes the elements from the one *first names up to, not including, the
 * one *last names (to the end when *last is the end), taken by identity:
 * whatever the comparator answers and whatever became of the keys, exactly
 * those nodes go.  first_key is the key of *first's element: its search finds
 * the element's predecessors in O(log n); when it does not lead to that very
 * node they are found by a walk along the list that makes no comparator
 * call, O(n).  The end of the range is found by the walk over the range
 * itself (which counts it), by identity, so no key is needed for *last.
 * Removed values go to release as for skiplist_erase_range, and erased (may
 * be null) receives their number.  O(log n + k) when first_key leads to its
 * element; allocates nothing.  *first and *last are not changed; iterators
 * at removed elements become invalid, one at *last stays valid.
 * Comparator calls: the search with first_key alone, or none at all when
 * *first and *last are the same position.
 *   0 (OK):        removed (nothing when *first equals *last); a non-null
 *                  erased holds the count.
 *   2 (PARAM):     list, first or last is null, or first_key is null while
 *                  *first is an element; nothing is changed.
 *   5 (NOT_EXIST): *first and *last do not bound a range of this list: *first
 *                  is the end and *last is not, *first names no element of
 *                  this list, or *last is neither *first's element, an
 *                  element after it, nor the end; nothing is changed, and a
 *                  node of another list is never read.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_erase_range_at(skiplist_t *list, const void *first_key,
                                             const skiplist_iterator_t *first,
                                             const skiplist_iterator_t *last,
                                             skiplist_release_t release, void *ctx,
                                             uint32_t *erased);

/* Inserts n elements given in ascending key order: vals[j] placed by
 * keys[j], as skiplist_insert() would (the key is not kept, vals[j] must
 * compare the way keys[j] does).  Each search starts where the previous
 * insertion left off, so keys that land after the list's last element cost
 * one comparator call each, and a key that lands d elements after the
 * previous one O(log d) calls.  The input may interleave with the elements
 * already present.  It stops at the first key that is not after the
 * previous one (2), is already present (4) or whose node cannot be allocated
 * (3); the list then holds exactly the elements inserted before it, each
 * completely.  *inserted (may be null) receives how many were inserted on
 * every return (0 when the call is refused up front), and is kept up to date
 * after each insertion, so after a comparator throws it still says how many
 * went in.  One allocation per element.
 * Comparator calls, for keys[0]: those of skiplist_insert().  For each later
 * keys[j]: first (keys[j], vals[j - 1]), which must answer more than 0 (the
 * previous value is in the list by then); then a climb over the previous
 * insertion's frame (its node at the levels it has, the nodes its search
 * recorded above) from level 0: while the level is below the highest in use
 * and the frame's node there is followed by an element, one call (keys[j],
 * that element), going up a level when it answers more than 0 and stopping
 * otherwise; then the search from that frame at the level
 * the climb stopped at (at that level it starts from the frame's node; one
 * level down it goes on from where it is if it moved, else from the frame's
 * node there); then the match call of skiplist_insert(), and the level draw.
 *   0 (OK):        all n inserted.
 *   2 (PARAM):     list is null, keys or vals is null while n > 0, or a
 *                  keys[j] or vals[j] is null (all checked before any call:
 *                  nothing is inserted); or, found on the way, keys[j] does
 *                  not order after vals[j - 1].
 *   3 (NOMEM):     a node could not be allocated, or the list already holds
 *                  UINT32_MAX elements (a ranked list UINT32_MAX - 1).
 *   4 (EXIST):     an element equal to keys[j] is present (one inserted by
 *                  this call, or one there before).
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_insert_sorted(skiplist_t *list, const void *const *keys,
                                            void *const *vals, size_t n, size_t *inserted);

/* Gives the element equal to old_key the value new_val, placed by new_key;
 * old_val may be null.  When new_key equals the element's own value the
 * value is replaced in place: the node and every iterator at it stay valid,
 * nothing is allocated and nothing drawn from rand().  Otherwise the element
 * moves to a new node (iterators at the old node become invalid).
 *   0 (OK):        done; a non-null old_val receives the previous value.
 *   2 (PARAM):     list, old_key, new_key or new_val is null.
 *   3 (NOMEM):     the element had to move and the new node could not be
 *                  allocated; the list is unchanged.
 *   4 (EXIST):     another element equals new_key; the list is unchanged.
 *   5 (NOT_EXIST): no element equals old_key; the list is unchanged.
 * On any failure old_val is not written. */
SKIPLIST_API int32_t skiplist_update(skiplist_t *list, const void *old_key, const void *new_key,
                                     void *new_val, void **old_val);

/* ---- Iteration ---------------------------------------------------------------
 * Positions follow the elements in comparator order; the end position closes
 * the circle, so next from the last element and prev from the first give the
 * end, and next/prev from the end give the first/last element (the end again
 * on an empty list).  An iterator stays valid while its node is in the list:
 * inserting or erasing other elements and updating its element in place keep
 * it valid; erasing its element, moving it with skiplist_update, or destroying
 * the list invalidate it. */

/* Seek.  skiplist_lower_bound positions it at the first element that does not
 * order before key (cmp(key, value) <= 0); skiplist_upper_bound at the first
 * element that orders after key (cmp(key, value) < 0).  Either gives the end
 * position when there is no such element.  From there
 * skiplist_iterator_prev() gives the last element before key (lower bound) or
 * the last at or before it (upper bound), or the end when there is none.
 * Read-only: nothing is allocated or drawn, and the list does not change.
 * The comparator calls are those of the search alone (see Comparator calls).
 *   0 (OK):    *it holds the position.
 *   2 (PARAM): list, key or it is null; *it is not written.
 * Since 1.1. */
SKIPLIST_API int32_t skiplist_lower_bound(const skiplist_t *list, const void *key,
                                          skiplist_iterator_t *it);
SKIPLIST_API int32_t skiplist_upper_bound(const skiplist_t *list, const void *key,
                                          skiplist_iterator_t *it);

/* ---- Positions (ranked lists) -------------------------------------------------
 * In a list made with SKIPLIST_RANKED each element has a position: 0 for the
 * first, size - 1 for the last; the end is at size.  On a list made without
 * the flag the three functions below return 2 and write nothing. */

/* Writes through rank the number of elements that order before key: the
 * position at which skiplist_lower_bound() would land (size when it would
 * land at the end).  The comparator calls are exactly those of
 * skiplist_lower_bound() (see Comparator calls): the counts are summed along
 * the same search.  O(log n) expected.  The number of elements between two
 * keys lo <= hi (lo included, hi not) is rank(hi) - rank(lo).
 *   0 (OK):    *rank holds the count.
 *   2 (PARAM): list, key or rank is null, or the list is not ranked; *rank
 *              is not written.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_rank(const skiplist_t *list, const void *key, uint32_t *rank);

/* Positions it at the element at 0-based position index.  No comparator
 * call; O(log n) expected.
 *   0 (OK):        *it names the element.
 *   2 (PARAM):     list or it is null, or the list is not ranked; *it is not
 *                  written.
 *   5 (NOT_EXIST): index is not below the size; *it is not written.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_at(const skiplist_t *list, uint32_t index, skiplist_iterator_t *it);

/* Writes through rank the position of the element *it names, or the size
 * when *it is the end.  *it must be a valid position of this list.  No
 * comparator call; O(log n) expected.
 *   0 (OK):    *rank holds the position.
 *   2 (PARAM): list, it or rank is null, or the list is not ranked; *rank is
 *              not written.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_iterator_rank(const skiplist_t *list, const skiplist_iterator_t *it,
                                            uint32_t *rank);

/* Positions it at the first element, or at the end when the list is empty.
 *   0 (OK); 2 (PARAM): list or it is null, *it unchanged. */
SKIPLIST_API int32_t skiplist_begin(const skiplist_t *list, skiplist_iterator_t *it);

/* Positions it at the end.
 *   0 (OK); 2 (PARAM): list or it is null, *it unchanged. */
SKIPLIST_API int32_t skiplist_end(const skiplist_t *list, skiplist_iterator_t *it);

/* Prepares an iterator; it holds no resources and is left unpositioned (it
 * names nothing until skiplist_begin, skiplist_end, a seek or an assignment
 * gives it a position).  Always returns 0. */
SKIPLIST_API int32_t skiplist_iterator_create(skiplist_iterator_t *it);

/* Returns 1 when a and b name the same position, else 0. */
SKIPLIST_API int32_t skiplist_iterator_equal(const skiplist_iterator_t *a, const skiplist_iterator_t *b);

/* Gives dst the position of src. */
SKIPLIST_API void skiplist_iterator_assign(skiplist_iterator_t *dst, const skiplist_iterator_t *src);

/* Returns the value stored at the position; NULL at the end. */
SKIPLIST_API void *skiplist_iterator_value(const skiplist_iterator_t *it);

/* Moves to the next position (circular through the end). */
SKIPLIST_API void skiplist_iterator_next(skiplist_iterator_t *it);

/* Moves to the previous position (circular through the end). */
SKIPLIST_API void skiplist_iterator_prev(skiplist_iterator_t *it);

/* Ends the use of an iterator; it holds no resources, so nothing is freed. */
SKIPLIST_API void skiplist_iterator_destroy(skiplist_iterator_t *it);

#ifdef __cplusplus
}
#endif

#endif /* SKIPLIST_H */
