/* SPDX-License-Identifier: MIT */
/*
 * skiplist.h - an ordered set of caller-owned values, kept in a skip list.
 *
 * The header is set out in blocks, one per object, each opening with what
 * holds for the whole of it: these conventions, then lists and their
 * options, elements, seeks and iteration, ranked positions, batches, and
 * concurrent readers.
 *
 * Conventions
 * -----------
 * Ownership.  The caller owns its handle variable, every key, every value and
 *   the storage of every iterator.  A list owns its record, its sentinel node
 *   and one node per element (and, with concurrent readers, its reader
 *   handles and the nodes it has removed but not yet given back).  Keys are
 *   read only through the comparator and only during the call that receives
 *   them; they are never stored.  Values are stored as pointers and handed
 *   back unchanged; the list never reads through them, copies them or frees
 *   them.
 *
 * Statuses.  Every function that can fail returns an int32_t status:
 *   SKIPLIST_OK (0), SKIPLIST_ERR_PARAM (2), SKIPLIST_ERR_NOMEM (3),
 *   SKIPLIST_ERR_EXIST (4), SKIPLIST_ERR_NOT_EXIST (5).  1 is never returned.
 *   Nothing is printed, logged or aborted: the status is the only report.
 *
 * Null rules.  A null required pointer is refused with SKIPLIST_ERR_PARAM and
 *   nothing is changed.  Optional out-parameters (marked "may be null") are
 *   written only when non-null, and only on success.  Three exceptions:
 *   skiplist_create(), skiplist_create_with() and skiplist_reader_create()
 *   write NULL through their out-parameter when an allocation fails,
 *   skiplist_size() writes 0 through a non-null size when it refuses a null
 *   list, and skiplist_insert_sorted() writes its count on every return.  The
 *   iterator functions that do not return a status make no checks: they must
 *   be given valid iterators.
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
 *   - the batch functions (skiplist_exist_batch and the bound batches): for
 *     each key, exactly the calls of the one-key function, in the same
 *     order.  The calls for different keys interleave, in an order that is
 *     not part of the contract (it depends on the list's size and on n), so
 *     a comparator's answer for one key must not depend on the calls made
 *     for another.
 *   - skiplist_update: the search and the match call with old_key; then, with
 *     new_key, the candidate's predecessor and successor (each skipped when it
 *     is the end) and the candidate itself; then, when the element moves, a
 *     second search with new_key that steps over the element, and its match
 *     call.
 *   - skiplist_erase_range, skiplist_erase_range_at, skiplist_insert_sorted:
 *     see each function; they start from the search and its frame as well.
 *   An operation on an empty list calls the comparator not at all.  A list
 *   made with a key prefix makes only some of these calls: see Key prefixes.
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
 *   once their comparisons have found the key free.  A list made with
 *   SKIPLIST_OWN_LEVELS draws the same way from a generator of its own
 *   instead (see there), and one made with SKIPLIST_CONCURRENT_WRITERS from
 *   generators of its own for its writers; neither calls rand().
 *
 * Memory.  A list made by skiplist_create() takes its blocks from malloc()
 *   and gives them back to free(); skiplist_create_with() can name other
 *   allocator hooks, or an arena.
 *
 * Versions.  SKIPLIST_VERSION_* give the version of this header; the
 *   functions of version 1.0 carry the symbol version SKIPLIST_1, those added
 *   in 1.1 (the seek functions) SKIPLIST_1.1, those added in 1.2 (marked
 *   "Since 1.2") SKIPLIST_1.2, and those added in 1.3 ("Since 1.3")
 *   SKIPLIST_1.3, so a program that uses them refuses to load against an
 *   older library.
 *
 * Thread safety.  The library has no threads or global state of its own,
 *   and no locks but those in the nodes of a list made with
 *   SKIPLIST_CONCURRENT_WRITERS.
 *   - Read-only calls are skiplist_size, skiplist_getcmp, skiplist_exist,
 *     skiplist_lower_bound, skiplist_upper_bound, skiplist_rank, skiplist_at,
 *     the batch functions (skiplist_exist_batch, skiplist_lower_bound_batch,
 *     skiplist_upper_bound_batch), skiplist_begin, skiplist_end and the
 *     iterator functions, skiplist_iterator_rank included.  Modifying calls are
 *     skiplist_insert, skiplist_insert_sorted, skiplist_erase,
 *     skiplist_erase_at, skiplist_erase_range, skiplist_erase_range_at,
 *     skiplist_update, skiplist_reclaim, skiplist_defer and skiplist_destroy.
 *   - Any number of threads may make read-only calls on one list at once, if
 *     the comparator is safe to call concurrently.
 *   - On a list made without SKIPLIST_CONCURRENT_READERS, a modifying call
 *     must not overlap any other call on that list.
 *   - Distinct lists may be used from distinct threads as far as the C
 *     library's rand() is thread-safe (glibc's is), since insertions into
 *     every list draw from it.
 *   - On a list made with SKIPLIST_CONCURRENT_READERS, readers may run beside
 *     its writer, and on one made with SKIPLIST_CONCURRENT_WRITERS beside any
 *     number of writers, as the Concurrent readers and writers block, near
 *     the end of this header, says; every rule of that use is there.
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
#define SKIPLIST_VERSION_MINOR 3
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

/* ---- Lists and options ---------------------------------------------------------
 * A list is reached through a skiplist_t handle.  skiplist_create makes one
 * on malloc from a level factor and a comparator; skiplist_create_with makes
 * one from an options record, which can also name allocator hooks or an
 * arena and ask for a ranked list or for concurrent readers; skiplist_destroy
 * releases it; skiplist_size and skiplist_getcmp read what it holds.  The
 * types the other blocks take are declared here as well: the iterator, the
 * comparator, the allocator hooks and the release callback of the range
 * erases. */

/* The record's tag is skiplist_list, not skiplist: in C++ the name skiplist
 * belongs to the namespace of skiplist.hpp. */
typedef struct skiplist_list skiplist_t;        /* opaque list record */
typedef struct skiplist_node skiplist_node_t;   /* opaque node */

/* A caller-held position: an element, or the end (the sentinel).  Copying it
 * copies the position; it owns nothing.  Seeks and iteration says how one is
 * positioned and moved, and how long it stays valid. */
typedef struct skiplist_iterator { skiplist_node_t *node; } skiplist_iterator_t;

/* Returns <0, 0 or >0 as probe orders before, equal to or after value. */
typedef int32_t (*skiplist_cmp_t)(const void *probe, const void *value);

/* Allocator hooks (see skiplist_options_t).  alloc returns a block of at least
 * size bytes, aligned to a multiple of 8 bytes (and for any pointer and a
 * double), or NULL when it cannot; dealloc takes back a block that alloc
 * returned.  ctx is the options' ctx.  A block that is not 8-aligned is
 * treated as a failed allocation: it goes straight back to dealloc (an
 * arena's stays the arena's) and the call that asked for it returns 3
 * (SKIPLIST_ERR_NOMEM), changing nothing, as when alloc returns NULL. */
typedef void *(*skiplist_alloc_t)(void *ctx, size_t size);
typedef void (*skiplist_dealloc_t)(void *ctx, void *block);

/* Receives each value that a range erase removes, with the ctx given to the
 * call.  It is called once the list is whole again, in the elements' order,
 * and may make read-only calls on the list and skiplist_defer (not modify it
 * otherwise).  It must return: a C++ caller's must not throw, since the
 * nodes not yet visited would be lost.  On a list with concurrent readers it
 * is called at once all the same, while readers may still read the value: it
 * hands the value to skiplist_defer rather than free it (see Concurrent
 * readers and writers, Values). */
typedef void (*skiplist_release_t)(void *ctx, void *value);

/* A key prefix (see skiplist_options_t.prefix and Key prefixes): a 64-bit
 * number taken from a key that orders keys the way the comparator does, as
 * far as 64 bits can tell them apart.  Since 1.3. */
typedef uint64_t (*skiplist_prefix_t)(const void *key_or_value);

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
 *          caller keeps working.  A size smaller than the first record
 *          (1.2's, through ctx), or one that ends inside a field, is
 *          refused, and so is a larger one whose bytes past the fields this
 *          library knows are not all zero (a field it cannot honour), and
 *          any size above 4096 bytes, more than any record this library
 *          will define (its bytes are never read).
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
 *          calling thread, and must not call back into the list.  On a list
 *          with SKIPLIST_CONCURRENT_READERS they must be safe to call from
 *          two threads at once (see Concurrent readers and writers).
 * seed     where the list's own level draws start, with SKIPLIST_OWN_LEVELS
 *          (and on a list of many writers, its writers' generators); 0 by
 *          default, and any value, 0 included, is a seed.  Since 1.3.
 * prefix   a key prefix function, or NULL (the default) for none; any kind
 *          of list may have one.  See Key prefixes for its contract and for
 *          what it changes.  Since 1.3. */
typedef struct skiplist_options {
    size_t size;
    double factor;
    skiplist_cmp_t cmp;
    uint32_t flags;
    skiplist_alloc_t alloc;
    skiplist_dealloc_t dealloc;
    void *ctx;
    uint64_t seed;
    skiplist_prefix_t prefix;
} skiplist_options_t;

/* Flags for skiplist_options_t.flags.
 *
 * SKIPLIST_CONCURRENT_READERS  readers run without locks while one writer
 *   changes the list; see Concurrent readers for the rules and what readers
 *   see.  The comparator calls, level draws and results of every operation
 *   are those of a list without the flag.  The list allocates one more block
 *   at creation (the readers' epochs), and a removed node's block is given
 *   back not at once but by a later modifying call, once no reader can reach
 *   it (see skiplist_reclaim).  Reads cost about as much as on an ordinary
 *   list.  It cannot be combined with SKIPLIST_RANKED (see there).
 * Since 1.2. */
#define SKIPLIST_CONCURRENT_READERS 0x2u

/* SKIPLIST_CONCURRENT_WRITERS  any number of threads make modifying calls at
 *   once, while readers run as with SKIPLIST_CONCURRENT_READERS (which it
 *   includes: giving both is the same as giving this one); see Concurrent
 *   readers and writers for the rules and what each call guarantees.  Each
 *   node takes 8 bytes more than on a list with concurrent readers (a lock
 *   and its state), and the list one block more at creation (a slot for each
 *   of up to 64 modifying calls at once, about 16 KB).  Levels are drawn
 *   from generators of the list's own, not from rand().  It cannot be
 *   combined with SKIPLIST_RANKED (2), for the reason given there.
 * Since 1.3. */
#define SKIPLIST_CONCURRENT_WRITERS 0x4u

/* SKIPLIST_RANKED  a ranked list: each forward link also keeps how many
 *   elements it steps over, so that skiplist_rank(), skiplist_at() and
 *   skiplist_iterator_rank() answer in O(log n).  Every other function makes
 *   on a ranked list the comparator calls, level draws and statuses it makes
 *   on any list, and keeps the counts exact whatever happens, a failed
 *   allocation or a comparator that throws or lies included.  What it costs:
 *   a node of level L >= 2 takes 4 * L bytes more (its level and counts,
 *   rounded up to 8), a level-1 node nothing; insertion, erasure and moving
 *   updates adjust one count per level in use.  Its blocks must be 8-aligned
 *   (what malloc returns is), and it holds at most UINT32_MAX - 1 elements
 *   (an insertion beyond returns 3).  It cannot be combined with
 *   SKIPLIST_CONCURRENT_READERS (create_with refuses the pair with 2): a
 *   ranked list's counts change all along the search path of every insertion
 *   and erasure, one store at a time, so a reader that summed them while the
 *   writer changed them would count a mix of old and new ones, and a position
 *   or rank it returned could be wrong by any amount; the links a reader
 *   follows change at one place per level, which it sees either way.
 * Since 1.2. */
#define SKIPLIST_RANKED 0x1u

/* SKIPLIST_OWN_LEVELS  the list draws its levels by the rule under Levels
 *   from a generator of its own rather than from rand(): no lock, nothing
 *   shared with rand(), other lists or threads, and for the same seed and
 *   the same operations the same levels on every platform.  Each draw is the
 *   top 31 bits of the next value of xorshift64* (shifts 12, 25, 27 and the
 *   multiplier 0x2545F4914F6CDD1D) over a 64-bit state that starts as one
 *   SplitMix64 step of options.seed (1 where that step gives 0).  Its draws
 *   follow the same distribution as a 31-bit rand()'s, so the levels do too.
 *   On a list of many writers, whose writers draw from generators of their
 *   own anyway, the seed starts those generators (each from a different
 *   SplitMix64 step), so a run of one thread has the same levels each time
 *   only when its calls take the same writer slot.
 * Since 1.3. */
#define SKIPLIST_OWN_LEVELS 0x8u

/* The defaults: this version's size, factor 0.5, no comparator, no flags,
 * malloc and free, seed 0, no prefix. */
#define SKIPLIST_OPTIONS_INIT \
    { sizeof(skiplist_options_t), 0.5, NULL, 0, NULL, NULL, NULL, 0, NULL }

/* Key prefixes.  A list made with options.prefix keeps, for each element, the
 * prefix of the key it was inserted with, and decides each step of a search
 * by the prefixes where they differ, calling the comparator only where they
 * are equal: most steps then read neither the caller's value nor call the
 * comparator, as PostgreSQL's abbreviated keys spare its sorts.
 *
 * Contract.  For any two keys or values a and b of the list, prefix(a) <
 * prefix(b), as unsigned 64-bit numbers, must imply that the comparator
 * orders a before b.  So keys the comparator calls equal have equal
 * prefixes, and equal prefixes say nothing: the comparator decides.  Typical
 * prefixes: an unsigned integer key itself; a signed one with its sign bit
 * flipped (x ^ 0x8000000000000000 as uint64_t); a string's first 8 bytes read
 * big-endian, padded with zero bytes (so "ab" and "ab\0" tie, and the
 * comparator tells them apart); a constant, which is always correct and
 * spares nothing.  The function is called only with keys given to the
 * list's calls (never with a stored value), from inside those calls, on the
 * calling thread; it must not fail, throw or call into the list, and on a
 * list with concurrent readers or writers it must be safe to call from
 * several threads at once.  A prefix that breaks the contract (a liar, as
 * the Comparator convention calls a comparator that breaks its own) can
 * make the order, and so the answers of lookups and seeks, wrong, and
 * nothing more: the list never loses an element, holds one twice, hands a
 * value back twice, leaks or crashes, as under a lying comparator.
 *
 * Calls.  Every operation makes the calls it makes on a list without a
 * prefix (see Comparator calls and each function), with three differences:
 *   - the prefix function is called once for each key the call is given,
 *     before anything else (skiplist_update: once for old_key, and once for
 *     new_key when old_key is found; the batch functions and
 *     skiplist_insert_sorted: once per key; skiplist_erase_range: once for
 *     each non-null bound), and the new node of an insertion keeps the key's
 *     prefix;
 *   - a comparator call (key, value) is made only where the key's prefix
 *     equals the one the list keeps for that value; where they differ the
 *     prefixes answer in its place, smaller ordering first;
 *   - a search makes no call at the element it stopped in front of one level
 *     up, nor does the match test after it (skiplist_exist, insert, erase,
 *     update, each batch key and each sorted-build key): both take the answer
 *     the search already had for that element.
 *   So with a prefix that tells every two different keys apart, a lookup
 *   calls the comparator once when it finds its key and never when it does
 *   not.  The level draws are those of the same list without a prefix.
 *
 * Memory.  On a plain or ranked list each forward link keeps the prefix of
 * the node it leads to beside it, so a step decides from the node it stands
 * on: a node of level L takes 8 * L bytes more (16 on average at factor
 * 0.5).  On a list with concurrent readers or writers, whose readers must see
 * a link and its prefix change together, the prefix is kept in the node
 * instead: 8 bytes more per node. */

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
 *   2 (PARAM): list or options is null, options->size is too small, above
 *              4096 or names fields this library cannot honour, the factor
 *              is out of range, cmp is null, a flag is unknown,
 *              SKIPLIST_RANKED is given with SKIPLIST_CONCURRENT_READERS or
 *              SKIPLIST_CONCURRENT_WRITERS (see SKIPLIST_RANKED for why), or
 *              dealloc is set without
 *              alloc; nothing is allocated and *list is left as it was.
 *   3 (NOMEM): an allocation failed, or alloc returned a block that is not
 *              8-aligned; *list receives NULL, nothing is held (what an
 *              arena gave stays the arena's).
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

/* ---- Elements ------------------------------------------------------------------
 * Each element is a value, placed by the key it was inserted with.  The
 * functions here look elements up, insert them (one at a time, or from
 * sorted keys), erase them (by key, at a position, or by a range of keys or
 * of positions) and update them.  Each keyed one begins with the search
 * under Comparator calls; what it calls beyond that is given there or in its
 * own comment. */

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
 *              UINT32_MAX elements (a ranked list UINT32_MAX - 1, a list of
 *              many writers UINT32_MAX - 2^24); the list is unchanged.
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

/* Removes every element from the lower bound of from_key up to, not
 * including, the lower bound of to_key: the elements the search with
 * from_key does not pass over, up to the first one the search with to_key
 * stops in front of.  A null from_key starts at the first element, a null
 * to_key runs to the end, so (NULL, NULL) empties the list.  The range is
 * empty when to_key does not order after from_key; the end is never before
 * the start, whatever the comparator answers.  Each removed value goes to
 * release (may be null) in order, with ctx, after the list is whole again
 * (see skiplist_release_t); its node is given back to the list's allocator
 * (an arena: nothing; a concurrent list: once no reader can reach it).
 * erased (may be null) receives the number removed.  O(log n + k) for k
 * removed; allocates nothing.
 * Comparator calls: the search with from_key (none when it is null), then a
 * search with to_key that starts from the first search's frame at the top
 * level (none when to_key is null): at the top level it starts from the node
 * the first search left there, one level down it goes on from where it is
 * if it moved, else from the first search's node there.  From a null
 * from_key that second search is the ordinary one.  No match call.
 * On a list of many writers the range moves under other writers' calls, so
 * its end is not searched for: after the search with from_key, each element
 * the walk reaches is compared with to_key, (to_key, element), before it is
 * removed, and the first that does not answer more than 0 ends the range
 * (no call when to_key is null); the elements are removed one at a time,
 * each handed to release once it is unlinked (see Concurrent readers and
 * writers, rule 7).  A comparator that throws there leaves the list whole,
 * the elements before that call removed and released.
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
 * *first and *last are the same position.  On a list of many writers *last
 * is locked for the call once it is found, and the elements before it are
 * removed one at a time, as for skiplist_erase_range; when another writer
 * has removed *last, or *first, by then, the call returns 5 (nothing of
 * *last's is touched) or removes what is left of the range.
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
 * already present.  It stops at the first key that orders before the
 * previous one (2), is already present (4, a key equal to the previous one
 * included) or whose node cannot be allocated (3); the list then holds
 * exactly the elements inserted before it, each completely.  *inserted (may
 * be null) receives how many were inserted on every return (0 when the call
 * is refused up front), and is kept up to date after each insertion, so after
 * a comparator throws it still says how many went in.  One allocation per
 * element.
 * Comparator calls, for keys[0]: those of skiplist_insert().  For each later
 * keys[j]: first (keys[j], vals[j - 1]), which must answer more than 0 (the
 * previous value is in the list by then: 0 stops the build with 4, less than
 * 0 with 2); then a climb over the previous
 * insertion's frame (its node at the levels it has, the nodes its search
 * recorded above) from level 0: while the level is below the highest in use
 * and the frame's node there is followed by an element, one call (keys[j],
 * that element), going up a level when it answers more than 0 and stopping
 * otherwise; then the search from that frame at the level
 * the climb stopped at (at that level it starts from the frame's node; one
 * level down it goes on from where it is if it moved, else from the frame's
 * node there); then the match call of skiplist_insert(), and the level draw.
 * On a list of many writers, whose other writers may insert and erase around
 * the build, each element is inserted as skiplist_insert() inserts it (its
 * calls) once (keys[j], vals[j - 1]) has answered more than 0, and other
 * writers' elements may come between the build's.
 *   0 (OK):        all n inserted.
 *   2 (PARAM):     list is null, keys or vals is null while n > 0, or a
 *                  keys[j] or vals[j] is null (all checked before any call:
 *                  nothing is inserted); or, found on the way, keys[j]
 *                  orders before vals[j - 1] (the comparator answers less
 *                  than 0).
 *   3 (NOMEM):     a node could not be allocated, or the list already holds
 *                  UINT32_MAX elements (a ranked list UINT32_MAX - 1, a list
 *                  of many writers UINT32_MAX - 2^24).
 *   4 (EXIST):     an element equal to keys[j] is present: vals[j - 1]
 *                  (the comparator answers 0 for it), another inserted by
 *                  this call, or one there before.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_insert_sorted(skiplist_t *list, const void *const *keys,
                                            void *const *vals, size_t n, size_t *inserted);

/* ---- Seeks and iteration -------------------------------------------------------
 * An iterator (skiplist_iterator_t) holds a position: a seek, skiplist_begin
 * or skiplist_end gives it one, and the iterator functions read and move it.
 * Positions follow the elements in comparator order; the end position closes
 * the circle, so next from the last element and prev from the first give the
 * end, and next/prev from the end give the first/last element (the end again
 * on an empty list).  An iterator stays valid while its node is in the list:
 * inserting or erasing other elements and updating its element in place keep
 * it valid; erasing its element, moving it with skiplist_update, or destroying
 * the list invalidate it (except for a reader of a concurrent list inside its
 * read section: see Concurrent readers and writers). */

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

/* ---- Ranked positions ----------------------------------------------------------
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
 * when *it is the end.  *it must be a valid position of this list or of
 * another ranked list.  No comparator call; O(log n) expected, for a
 * position of another ranked list as well.
 *   0 (OK):        *rank holds the position.
 *   2 (PARAM):     list, it or rank is null, or the list is not ranked; *rank
 *                  is not written.
 *   5 (NOT_EXIST): *it is a position (an element or the end) of another
 *                  ranked list; *rank is not written.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_iterator_rank(const skiplist_t *list, const skiplist_iterator_t *it,
                                            uint32_t *rank);

/* ---- Batches -------------------------------------------------------------------
 * Many lookups or seeks in one call, for the same answers as the one-key
 * functions sooner: past the caches a search waits on one node after
 * another, and a batch keeps several searches in flight (the library picks
 * how many, from n and the size of the list), so that their waits overlap.
 * On a list that fits in the caches, or for a single key, the keys are
 * simply looked up one by one.  Keys in ascending order that lie close
 * together in the list gain nothing, and are looked up faster one by one:
 * each search then walks mostly the nodes the one before brought into the
 * caches, which the searches of a batch, in flight together, do not.  For
 * each key the comparator calls are exactly those of the one-key function,
 * in the same order; the calls for different keys interleave (see
 * Comparator calls).  Read-only, as the one-key functions are: nothing is
 * allocated or drawn, and the list does not change.  n may be 0 (nothing is
 * read or written).
 *
 * A comparator that throws (a C++ caller's) unwinds out of the call with the
 * list unchanged; then the outputs of some keys may have been written and
 * others not, in no set order. */

/* Looks up every keys[i], i < n, as skiplist_exist(list, keys[i], &vals[i])
 * would: statuses[i] receives 0 (found) or 5 (no element equals keys[i]),
 * and, when found and vals is non-null, vals[i] receives the value; vals[i]
 * is not written otherwise.  A null keys[i] gets statuses[i] = 2 and no
 * comparator call; the other keys are looked up all the same.
 *   0 (OK):    every statuses[i] is written.
 *   2 (PARAM): list is null, or n > 0 and keys or statuses is null; nothing
 *              is written.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_exist_batch(const skiplist_t *list, const void *const *keys,
                                          size_t n, void **vals, int32_t *statuses);

/* Positions its[i] as skiplist_lower_bound (skiplist_upper_bound) would for
 * keys[i], for every i < n.
 *   0 (OK):    every its[i] holds its position.
 *   2 (PARAM): list is null, or n > 0 and keys or its is null, or some
 *              keys[i] is null; nothing is written and no comparator call is
 *              made.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_lower_bound_batch(const skiplist_t *list, const void *const *keys,
                                                size_t n, skiplist_iterator_t *its);
SKIPLIST_API int32_t skiplist_upper_bound_batch(const skiplist_t *list, const void *const *keys,
                                                size_t n, skiplist_iterator_t *its);

/* ---- Concurrent readers and writers --------------------------------------------
 * On a list made with SKIPLIST_CONCURRENT_READERS (since 1.2), reader threads
 * read without locks while one writer changes the list; on one made with
 * SKIPLIST_CONCURRENT_WRITERS (since 1.3), any number of writers change it at
 * once beside the readers.  Every rule of either use is in this block; the
 * functions below say only what is their own.
 *
 * Who may run.  One modifying call at a time may run (the program
 * serialises its writers; on a list with SKIPLIST_CONCURRENT_WRITERS any
 * number, see Many writers below; skiplist_destroy must overlap nothing
 * either way) while
 * any number of other threads make read-only calls (Thread safety lists both
 * kinds) and the reader functions (skiplist_reader_create,
 * skiplist_reader_destroy, skiplist_read_begin, skiplist_read_end,
 * skiplist_reader_lagging).  The comparator must be safe to call
 * concurrently, as for any read-only calls made at once, and the allocator
 * hooks safe to call from two threads at once: skiplist_reader_create calls
 * alloc from the reader's thread, possibly while the writer's calls run on
 * another.  Readers take no lock and never wait: not for the writer, nor the
 * writer for them.  Each reader thread then follows these rules:
 *   1. It holds a reader handle of its own (skiplist_reader_create), and
 *      while a modifying call may run, it makes its read-only calls, and
 *      uses every iterator, only between skiplist_read_begin and
 *      skiplist_read_end on that handle: inside a read section.  A handle
 *      is used by one thread at a time (skiplist_reader_lagging, which may
 *      ask about any handle from any thread, excepted).
 *   2. An iterator, and any position it reached, is valid only until the
 *      read section in which it was obtained ends.  Within the section it
 *      stays usable even when the writer erases or moves its element.
 *   3. Sections may nest (the outermost begin and end count).  A section
 *      that lasts long, or a thread that stalls or exits inside one,
 *      delays the reuse of removed nodes' memory (for good, if it never
 *      ends the section) but never blocks the writer or the other
 *      readers; outside a section a reader delays nothing.
 *      skiplist_reader_lagging tells whether a handle's section is one
 *      that holds removed nodes back.
 *   4. Its handles are destroyed before the list is, or not at all:
 *      skiplist_destroy frees every handle of the list with it.
 * The writer needs no handle.  It may itself read inside a section of a
 * handle of its own, to keep an iterator across its own erases.
 *
 * Many writers.  On a list made with SKIPLIST_CONCURRENT_WRITERS, any number
 * of threads make modifying calls at once (every one but skiplist_destroy,
 * which must still overlap nothing), beside readers that follow the rules
 * above, which read exactly as on a list with concurrent readers.  Writers
 * need no handle either: each modifying call protects its own walk.  But a
 * writer's thread that reads, or keeps an iterator between its calls (the
 * one it gives skiplist_erase_at or skiplist_erase_range_at included), is a
 * reader too, and follows rules 1 to 4: other writers remove nodes under it.
 * The
 * allocator hooks must then be safe to call from any number of threads at
 * once, and a release callback of a range erase or a deferred function may
 * run on any writer's thread.  What writers add:
 *   5. Writers lock the nodes they change, one at a time and each only for
 *      the few stores that change it, taken in the list's descending order:
 *      writers on keys far apart never wait for each other, and a writer that
 *      stalls inside a call delays only writers whose keys are next to the
 *      ones it changes (never a reader).  No call waits for a reader.
 *   6. Each single-element call takes effect at one instant: an insertion
 *      when its element is linked into the bottom chain, an erase (by key or
 *      at a position) when its element is unlinked from it, an in-place
 *      update when the new value is stored.  A call that returns 4 or 5
 *      does so for a state the list had at some instant during the call
 *      (skiplist_update's 4: old_key and new_key both present).
 *   7. An update that moves an element holds the new place first, so it
 *      cannot fail once it has begun to change the list: it then unlinks the
 *      element and links the new one, so a walk or a lookup meanwhile finds
 *      the element under the old key, under neither, or under the new key,
 *      never under both, and it is never lost or doubled.  A range erase
 *      removes its elements one at a time, each at its own instant: every
 *      element present in the range for the whole call is removed, none
 *      outside it, and an element inserted into the range meanwhile may stay.
 *      The sorted build inserts its elements one at a time as
 *      skiplist_insert does.
 *   8. skiplist_size adds up counts kept for each writer: while writers run
 *      it is a count the list had about then, not exactly at any instant;
 *      once they have stopped it is exact.  The list takes at most
 *      UINT32_MAX - 2^24 elements (an insertion beyond returns 3), a margin
 *      that keeps the count exact while writers race past that test.
 *   9. Comparator calls: a call made while no other writer changes the
 *      elements it compares with makes exactly the calls the functions'
 *      comments give (those of skiplist_erase_range and of the sorted build
 *      differ on these lists, as their comments say).  A call that finds,
 *      under its locks, that another writer has changed its place since its
 *      search searches again, with the same calls: a comparator may see a
 *      call's search more than once.  Levels are drawn by the rule under
 *      Levels, but from a generator kept for each concurrent modifying call,
 *      not from rand(), so they do not follow rand()'s sequence; one thread
 *      alone gets the results of an ordinary list, not its levels.
 *  10. skiplist_reclaim and skiplist_defer are modifying calls like the
 *      others and may run at once with them.
 *  11. A comparator that throws out of a modifying call leaves the list
 *      whole, as on any list, and holds no lock (every comparison comes
 *      before any); the calling thread's writer slot keeps the call's epoch,
 *      holding removed nodes back as a reader stalled in a section does,
 *      until that thread's next modifying call on the list (skiplist_defer
 *      excepted) takes the slot up again.
 *
 * Values.  Values stay the caller's: a value that a modifying call takes out
 * of the list (the value erase, erase_at or update hands back, the old one
 * of an in-place update included, and each value a range erase hands to its
 * release callback) may still be read, through the comparator or
 * skiplist_iterator_value, by readers whose section began before that call
 * returned (and on a list of many writers by other writers' calls begun
 * before it).  So the program does not free it at once: it hands the
 * freeing to skiplist_defer (from the release callback too), which runs it
 * once all of those are over; or it keeps the value until the list is
 * destroyed; or it learns by synchronisation of its own with each reader
 * thread that they are over.  skiplist_reclaim's pending count is of nodes,
 * not values, and no signal for freeing values (an in-place update leaves
 * no node to wait for; an arena list keeps no node back).
 *
 * What a reader sees, where an element is present from the return of the
 * call that inserted it to the start of the call that removes it (an update
 * that moves an element removes the old one and inserts the new):
 *   - a lookup or a seek finds a key present during the whole call, and
 *     does not find a key absent during the whole call; for a key inserted
 *     or removed meanwhile, either answer (in a batch, for each key alike);
 *   - a walk (next from begin or from a seek, or prev from end) visits
 *     elements in strictly ascending (descending) order, none twice, and
 *     every element present during the whole walk; each element it visits
 *     was present at some time during the walk;
 *   - an iterator whose element is erased stays readable (its value is the
 *     value the element had); next from it reaches the element that followed
 *     it when it was erased, prev the one that preceded it, which may since
 *     have been erased too and is readable as well, and the walk goes on in
 *     order to an element still in the list, or to the end;
 *   - a value replaced in place by skiplist_update is read whole, old or
 *     new, with everything the writer did before the update visible to a
 *     reader that reads the new one; skiplist_size gives a count the list
 *     had at some time during the call.
 *
 * Removed nodes.  They are reclaimed by epochs: the writer moves the list's
 * epoch on from time to time; a reader in a read section has published the
 * epoch it began in; the writer keeps each node it removes until every
 * reader it sees in a section has begun in a later epoch than the removal,
 * and checks that every so many removals and at each skiplist_reclaim (a
 * scan of the reader handles, amortised over the removals), never waiting.
 * A node stays kept back while a reader is in a section that began before
 * the first skiplist_reclaim (or check of the writer's own) that followed
 * the node's removal; once sections have held nodes back across several of
 * those, the nodes removed meanwhile are kept together, each until the
 * first after the latest of their removals.  With no reader in a section,
 * nothing stays.  So while readers keep ending their sections, the memory
 * kept for removed nodes stays bounded; a reader that stays in a section
 * keeps every node removed since it began, and skiplist_reader_lagging
 * tells whose section that is. */

/* What skiplist_defer runs, with the arg given to it. */
typedef void (*skiplist_deferred_t)(void *arg);

/* Runs fn(arg) once every read section that began before this call (and, on
 * a list with SKIPLIST_CONCURRENT_WRITERS, every modifying call that began
 * before it) has ended: this is how a program frees a value that it has
 * erased, replaced or received in a range erase's release callback, while
 * readers may still read it.  fn runs from a later modifying call (one of
 * those that collect removed nodes, every so many removals and deferrals,
 * on any writer's thread) or from skiplist_reclaim, never from a reader's
 * call; it must not call any function on this list, and must return (a C++
 * caller's must not throw: the functions and nodes after it would be lost).  It waits as removed nodes do
 * (see Removed nodes): a reader stalled in a section delays it, never anyone
 * else, and skiplist_destroy runs every fn still waiting.  It may be called
 * from a release callback.  On a list without concurrent readers no section
 * can be in the way, and fn runs before skiplist_defer returns.  On an arena
 * list it waits all the same (the values are the program's, not the arena's).
 * A section begun after skiplist_defer returns does not hold fn back (the
 * call moves the epoch on), unless sections have already held removals
 * back across several collections, when the functions and nodes kept
 * meanwhile wait together (see Removed nodes).  The functions run in no
 * promised order.
 *   0 (OK):    fn(arg) has run or will run once.
 *   2 (PARAM): list or fn is null; fn is not run.
 *   3 (NOMEM): the record of 24 bytes (from the list's allocator) could not
 *              be allocated; fn is not run and nothing is kept, so the value
 *              stays the caller's to free.
 * Since 1.3. */
SKIPLIST_API int32_t skiplist_defer(skiplist_t *list, skiplist_deferred_t fn, void *arg);

/* A reader's handle: one per reader thread.  It is valid from
 * skiplist_reader_create until skiplist_reader_destroy, like a pointer to
 * memory that destroy frees: neither it nor a copy of it may be used after
 * that.  The next skiplist_reader_create may reuse its slot; a stale copy
 * is then refused with 2 (PARAM) by every function that takes a handle, as
 * a rule but not always (after a multiple of 128 reuses of one slot it
 * passes for the new handle), so the check is a help in finding the
 * mistake, not a licence to make it. */
typedef struct skiplist_reader skiplist_reader_t;

/* Gives the calling thread a reader handle for list.  Slots of destroyed
 * handles are reused; a new one is a block from the list's allocator (so the
 * hook is called from this thread).  Two handles held at once never share a
 * slot.
 *   0 (OK):    *reader receives the handle, outside any read section.
 *   2 (PARAM): list or reader is null, or the list was made without
 *              SKIPLIST_CONCURRENT_READERS; *reader is left as it was.
 *   3 (NOMEM): the allocation failed; *reader receives NULL, whatever it
 *              held.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_reader_create(const skiplist_t *list, skiplist_reader_t **reader);

/* Ends the handle's read section if it is in one, gives the handle up for
 * reuse and sets *reader to NULL.  It must not be called once the list is
 * destroyed (which frees its handles).
 *   0 (OK):    given up.
 *   2 (PARAM): reader or *reader is null, or *reader was given up already
 *              (see skiplist_reader_t); nothing is changed.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_reader_destroy(skiplist_reader_t **reader);

/* Begins a read section: until the matching skiplist_read_end, no node the
 * calling thread can reach is given back.  Only the outermost begin of
 * nested sections publishes the epoch, with a full memory fence (so a reader
 * and the writer that scans the handles cannot both miss each other).
 *   0 (OK):    in a section.
 *   2 (PARAM): reader is null or was given up (see skiplist_reader_t), or it
 *              is nested 2^32 - 1 deep already; nothing is changed.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_read_begin(skiplist_reader_t *reader);

/* Ends a read section; the outermost end makes every iterator obtained in it
 * invalid.
 *   0 (OK):    ended.
 *   2 (PARAM): reader is null or was given up (see skiplist_reader_t), or it
 *              is not in a read section; nothing is changed.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_read_end(skiplist_reader_t *reader);

/* Tells whether the handle's read section holds back removed nodes or
 * deferred functions: whether it began no later than the epoch of the oldest
 * of them the list still keeps, so that they wait for it to end.  It reads only, takes no
 * lock and may be called from any thread, while the handle's owner, the
 * writer and other readers run (to look for a stalled reader thread, ask
 * about each thread's handle).  The answer is a snapshot: a short section
 * may hold nodes back for a moment as well; a handle that answers 1 across
 * several skiplist_reclaim calls that report nodes pending belongs to a
 * reader that has stopped in its section.
 *   0 (OK):    *lagging receives 1 when the handle is in a section that
 *              holds removed nodes or deferred functions back, else 0
 *              (outside a section, or when nothing is kept: an arena list
 *              keeps no node, only deferred functions).
 *   2 (PARAM): reader or lagging is null, or reader was given up (see
 *              skiplist_reader_t); *lagging is not written.
 * Since 1.3. */
SKIPLIST_API int32_t skiplist_reader_lagging(const skiplist_reader_t *reader, int32_t *lagging);

/* Gives back at once, instead of at a later removal, every removed node
 * that the epochs show no reader can reach, and, when it keeps some back,
 * moves the epoch on, so that a section begun after this call is known to
 * have begun after the removals made before it.  A modifying call (for the
 * writer); it never waits for readers.  On a list without
 * SKIPLIST_CONCURRENT_READERS or SKIPLIST_CONCURRENT_WRITERS nothing is
 * ever kept back, and it does nothing; on an arena list no node is kept
 * back, but deferred functions are, and it runs those it can.  On a list of
 * many writers it collects what each writer slot that no call holds keeps
 * (so what a thread that stopped writing left is given back too), and
 * pending is the sum over the slots, read while other writers may change it.  pending may be null; its count is no signal
 * for freeing values (see Values above).
 *   0 (OK):    a non-null pending receives the number of removed nodes still
 *              kept back.
 *   2 (PARAM): list is null.
 * Since 1.2. */
SKIPLIST_API int32_t skiplist_reclaim(skiplist_t *list, size_t *pending);

#ifdef __cplusplus
}
#endif

#endif /* SKIPLIST_H */
