// SPDX-License-Identifier: MIT
//
// list.cpp - a list's life: skiplist_create, skiplist_create_with (the
// options record read as far as the caller's size reaches), skiplist_destroy,
// and the queries of the record (size, comparator).  Each entry point checks
// its arguments, refusing a null required pointer, a bad level factor or
// options record with SKIPLIST_ERR_PARAM before anything is allocated.  The
// sentinel, and a concurrent list's Epochs, are made under the policy of the
// list's mode.
#include "policy.h"
#include "reclaim.h"

#include <cstddef>
#include <cstring>

using namespace skiplist_engine;

namespace {

// Two refusing tests, so that NaN (false for both) is accepted and values
// just above 1, such as 1.000001, pass.
bool factor_ok(double factor)
{
    if (factor <= 1e-6) {
        return false;
    }
    if (factor - 1.0 >= 1e-6) {
        return false;
    }
    return true;
}

// The flags this library knows.
constexpr uint32_t kKnownFlags = SKIPLIST_RANKED | SKIPLIST_CONCURRENT_READERS |
                                 SKIPLIST_CONCURRENT_WRITERS | SKIPLIST_OWN_LEVELS;

// Whether every flag is known and the flags can be honoured together: a
// ranked list refuses concurrent readers, and so many writers, whose readers
// run as well (skiplist.h says why).
bool flags_ok(uint32_t flags)
{
    if ((flags & ~kKnownFlags) != 0) {
        return false;
    }
    return (flags & SKIPLIST_RANKED) == 0 ||
           (flags & (SKIPLIST_CONCURRENT_READERS | SKIPLIST_CONCURRENT_WRITERS)) == 0;
}

// Copies the caller's record into this library's, field by field as far as the
// caller's size reaches; fields past it keep their defaults.  A record smaller
// than the first one (1.2's) is refused, and so is a larger record with a
// non-zero byte past the fields known here: a newer caller asked for something
// this library cannot do.  So is a size past kMaxOptionsSize.
// The record as 1.2 first defined it, through ctx: the smallest size any
// caller can give.  Fields added later lie past it, and a caller's size that
// stops short of them takes their defaults.
constexpr size_t kFirstOptionsSize = offsetof(skiplist_options_t, ctx) + sizeof(void *);

// The largest size a caller may give: far past any record this library will
// define, and a bound on the bytes read to check the tail, so that a size
// that is no record's (SIZE_MAX, an uninitialised field) is refused rather
// than read through.  skiplist.h documents it.
constexpr size_t kMaxOptionsSize = 4096;
static_assert(sizeof(skiplist_options_t) <= kMaxOptionsSize, "the record fits the bound");

// The size of each record from the first one on, each field added since
// ending one: a smaller size that is none of these ends inside a field, and
// is no record's.  A field added to the record adds its end here.
constexpr size_t kOptionsSizes[] = {
    kFirstOptionsSize, offsetof(skiplist_options_t, seed) + sizeof(uint64_t),
    offsetof(skiplist_options_t, prefix) + sizeof(skiplist_prefix_t)};

bool read_options(const skiplist_options_t *given, skiplist_options_t *out)
{
    const size_t size = given->size;
    if (size < kFirstOptionsSize || size > kMaxOptionsSize) {
        return false;
    }
    if (size < sizeof(skiplist_options_t)) {
        bool known = false;
        for (const size_t record : kOptionsSizes) {
            known = known || size == record;
        }
        if (!known) {
            return false;
        }
    }
    const auto *bytes = reinterpret_cast<const unsigned char *>(given);
    for (size_t i = sizeof(skiplist_options_t); i < size; ++i) {
        if (bytes[i] != 0) {
            return false;
        }
    }
    const skiplist_options_t defaults = SKIPLIST_OPTIONS_INIT;
    *out = defaults;
    std::memcpy(out, given, size < sizeof(skiplist_options_t) ? size : sizeof(skiplist_options_t));
    out->size = sizeof(skiplist_options_t);
    return true;
}

// The sentinel of a new list, and on a concurrent list its Epochs, taken in
// that order; false when an allocation fails, with nothing left taken.
template <class P>
bool make_sentinel(skiplist_list *list)
{
    skiplist_node *const head = node_create<P>(list, kMaxLevel);
    if (head == nullptr) {
        return false;
    }
    if constexpr (P::kConcurrentReaders) {
        if (!epochs_create(list, P::kManyWriters)) {
            node_destroy<P>(list, head);
            return false;
        }
    }
    init_sentinel<P>(head);
    list->head = head;
    return true;
}

// Every node's block, the retired ones and the reader slots with the Epochs
// on a concurrent list, and the sentinel's last.
template <class P>
void give_back_all(skiplist_list *list)
{
    skiplist_node *const head = list->head;
    skiplist_node *node = P::link(head, 0);
    while (node != head) {
        skiplist_node *next = P::link(node, 0);
        node_destroy<P>(list, node);
        node = next;
    }
    if constexpr (P::kConcurrentReaders) {
        epochs_destroy(list);
    }
    node_destroy<P>(list, head);
}

// A list as the options say, which have been checked: ranked and concurrent
// readers (or writers) never come together.
int32_t make_list(skiplist_t **list_out, const skiplist_options_t *options)
{
    auto *list = static_cast<skiplist_list *>(
        take_node_block(options->alloc, options->dealloc, options->ctx, sizeof(skiplist_list)));
    if (list == nullptr) {
        *list_out = nullptr;
        return SKIPLIST_ERR_NOMEM;
    }
    list->size = 0;
    list->levels = 1;
    list->factor = options->factor;
    list->cmp = options->cmp;
    list->alloc = options->alloc;
    list->dealloc = options->dealloc;
    list->ctx = options->ctx;
    if ((options->flags & SKIPLIST_RANKED) != 0) {
        list->kind = mode::ranked;
    } else if ((options->flags & SKIPLIST_CONCURRENT_WRITERS) != 0) {
        list->kind = mode::writers;
    } else if ((options->flags & SKIPLIST_CONCURRENT_READERS) != 0) {
        list->kind = mode::concurrent;
    } else {
        list->kind = mode::plain;
    }
    list->epochs = nullptr;
    list->prefix = options->prefix;
    // A list of many writers seeds its slots' generators from the seed
    // itself (reclaim.cpp); any other list with its own levels, its one.
    const bool writers = (options->flags & SKIPLIST_CONCURRENT_WRITERS) != 0;
    list->own_levels = !writers && (options->flags & SKIPLIST_OWN_LEVELS) != 0;
    list->draws = list->own_levels ? seed_state(options->seed, 1) : options->seed;
    if (!with_mode(list, [list](auto p) { return make_sentinel<decltype(p)>(list); })) {
        give_back(list->alloc, list->dealloc, list->ctx, list);
        *list_out = nullptr;
        return SKIPLIST_ERR_NOMEM;
    }
    *list_out = list;
    return SKIPLIST_OK;
}

// Gives back every block of the list, unless it lives in an arena; either
// way runs every deferred function still waiting.
void free_list(skiplist_t *list)
{
    if (!frees_blocks(list)) {
        if (takes_readers(list)) {
            epochs_destroy(list);  // gives back nothing here, but runs them
        }
        return;
    }
    with_mode(list, [list](auto p) { give_back_all<decltype(p)>(list); });
    give_back(list->alloc, list->dealloc, list->ctx, list);
}

}  // namespace

// ---- Lifecycle and queries ----------------------------------------------------

int32_t skiplist_create(skiplist_t **list, double factor, skiplist_cmp_t cmp)
{
    if (list == nullptr || !factor_ok(factor) || cmp == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
    options.factor = factor;
    options.cmp = cmp;
    return make_list(list, &options);
}

int32_t skiplist_create_with(skiplist_t **list, const skiplist_options_t *options)
{
    if (list == nullptr || options == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    skiplist_options_t o;
    if (!read_options(options, &o) || !factor_ok(o.factor) || o.cmp == nullptr ||
        !flags_ok(o.flags) || (o.dealloc != nullptr && o.alloc == nullptr)) {
        return SKIPLIST_ERR_PARAM;
    }
    return make_list(list, &o);
}

int32_t skiplist_destroy(skiplist_t **list)
{
    if (list == nullptr || *list == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    free_list(*list);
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
    *size = element_count(list);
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
