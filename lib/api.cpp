// SPDX-License-Identifier: MIT
//
// api.cpp - the exported functions.  Each element function checks its
// arguments, refusing a null required pointer (and, at creation, a bad level
// factor or options record) with SKIPLIST_ERR_PARAM before anything is
// changed, and passes the call to its worker in ops.cpp.  The iterator
// functions that return no status make no checks.  Those given only a
// position do not know the list's mode and read through any_mode (policy.h);
// begin reads through the list's own policy.
#include "policy.h"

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
constexpr uint32_t kKnownFlags = SKIPLIST_RANKED | SKIPLIST_CONCURRENT_READERS;

// Whether every flag is known and the flags can be honoured together: a
// ranked list refuses concurrent readers (skiplist.h says why).
bool flags_ok(uint32_t flags)
{
    if ((flags & ~kKnownFlags) != 0) {
        return false;
    }
    const uint32_t ranked_concurrent = SKIPLIST_RANKED | SKIPLIST_CONCURRENT_READERS;
    return (flags & ranked_concurrent) != ranked_concurrent;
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

bool read_options(const skiplist_options_t *given, skiplist_options_t *out)
{
    const size_t size = given->size;
    if (size < kFirstOptionsSize || size > kMaxOptionsSize) {
        return false;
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

}  // namespace

// ---- Lifecycle and queries ----------------------------------------------------

int32_t skiplist_create(skiplist_t **list, double factor, skiplist_cmp_t cmp)
{
    if (list == nullptr || !factor_ok(factor) || cmp == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return skiplist_engine::create(list, factor, cmp);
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
    return skiplist_engine::create_with(list, &o);
}

int32_t skiplist_destroy(skiplist_t **list)
{
    if (list == nullptr || *list == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    skiplist_engine::destroy(*list);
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

// ---- Elements ---------------------------------------------------------------------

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
    return skiplist_engine::insert(list, key, val);
}

int32_t skiplist_erase(skiplist_t *list, const void *key, void **val)
{
    if (list == nullptr || key == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return skiplist_engine::erase(list, key, val);
}

int32_t skiplist_erase_at(skiplist_t *list, const void *key, skiplist_iterator_t *it, void **val)
{
    if (list == nullptr || key == nullptr || it == nullptr || it->node == list->head) {
        return SKIPLIST_ERR_PARAM;
    }
    return skiplist_engine::erase_at(list, key, it, val);
}

int32_t skiplist_update(skiplist_t *list, const void *old_key, const void *new_key, void *new_val,
                        void **old_val)
{
    if (list == nullptr || old_key == nullptr || new_key == nullptr || new_val == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return skiplist_engine::update(list, old_key, new_key, new_val, old_val);
}

// ---- Bulk -------------------------------------------------------------------------

int32_t skiplist_erase_range(skiplist_t *list, const void *from_key, const void *to_key,
                             skiplist_release_t release, void *ctx, uint32_t *erased)
{
    if (list == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    return skiplist_engine::erase_range(list, from_key, to_key, release, ctx, erased);
}

int32_t skiplist_erase_range_at(skiplist_t *list, const void *first_key,
                                const skiplist_iterator_t *first, const skiplist_iterator_t *last,
                                skiplist_release_t release, void *ctx, uint32_t *erased)
{
    if (list == nullptr || first == nullptr || last == nullptr ||
        (first_key == nullptr && first->node != list->head)) {
        return SKIPLIST_ERR_PARAM;
    }
    return skiplist_engine::erase_range_at(list, first_key, first, last, release, ctx, erased);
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
    return skiplist_engine::insert_sorted(list, keys, vals, n, inserted);
}

// ---- Seek -------------------------------------------------------------------------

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

// ---- Batches ----------------------------------------------------------------------

int32_t skiplist_exist_batch(const skiplist_t *list, const void *const *keys, size_t n,
                             void **vals, int32_t *statuses)
{
    if (list == nullptr || (n > 0 && (keys == nullptr || statuses == nullptr))) {
        return SKIPLIST_ERR_PARAM;
    }
    skiplist_engine::exist_batch(list, keys, n, vals, statuses);
    return SKIPLIST_OK;
}

namespace {

// A seek batch has no status per key, so a null key refuses the whole call,
// before any search starts.
bool bound_batch_ok(const skiplist_t *list, const void *const *keys, size_t n,
                    const skiplist_iterator_t *its)
{
    if (list == nullptr || (n > 0 && (keys == nullptr || its == nullptr))) {
        return false;
    }
    for (size_t i = 0; i < n; ++i) {
        if (keys[i] == nullptr) {
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t skiplist_lower_bound_batch(const skiplist_t *list, const void *const *keys, size_t n,
                                   skiplist_iterator_t *its)
{
    if (!bound_batch_ok(list, keys, n, its)) {
        return SKIPLIST_ERR_PARAM;
    }
    skiplist_engine::lower_bound_batch(list, keys, n, its);
    return SKIPLIST_OK;
}

int32_t skiplist_upper_bound_batch(const skiplist_t *list, const void *const *keys, size_t n,
                                   skiplist_iterator_t *its)
{
    if (!bound_batch_ok(list, keys, n, its)) {
        return SKIPLIST_ERR_PARAM;
    }
    skiplist_engine::upper_bound_batch(list, keys, n, its);
    return SKIPLIST_OK;
}

// ---- Iterators --------------------------------------------------------------------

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
        it->node = with_mode(list, [list](auto p) { return decltype(p)::link(list->head, 0); });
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

void *skiplist_iterator_value(const skiplist_iterator_t *it)
{
    return any_mode::value(it->node);
}

void skiplist_iterator_next(skiplist_iterator_t *it)
{
    it->node = any_mode::link(it->node, 0);
}

void skiplist_iterator_prev(skiplist_iterator_t *it) { it->node = any_mode::back(it->node); }

void skiplist_iterator_destroy(skiplist_iterator_t *it) { (void)it; }
