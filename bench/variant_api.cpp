// SPDX-License-Identifier: MIT
//
// variant_api.cpp - linked into every other build of the library that the
// benchmarks measure beside this tree's (a git revision, or an edited copy of
// lib/skiplist.cpp).  That build's sources are compiled with a generated
// header forced in front that gives each skiplist_ function a prefix of its
// own, so two builds can live in one process without one binding the other's
// symbols; the table below is the only thing such a library exports.
#include "bench_api.h"

#ifndef SKIPLIST_BENCH_VARIANT_GETTER
#error "SKIPLIST_BENCH_VARIANT_GETTER names this build's table function"
#endif

extern "C" SKIPLIST_API const bench_skiplist_api *SKIPLIST_BENCH_VARIANT_GETTER(void);

const bench_skiplist_api *SKIPLIST_BENCH_VARIANT_GETTER(void)
{
    static const bench_skiplist_api api = {
        skiplist_create,
        skiplist_destroy,
        skiplist_insert,
        skiplist_exist,
        skiplist_erase,
    // Seek arrived in 1.1; older revisions have no version macros at all.
#if defined(SKIPLIST_VERSION_NUMBER) && SKIPLIST_VERSION_NUMBER >= 10100
        skiplist_lower_bound,
#else
        nullptr,
#endif
        skiplist_begin,
        skiplist_end,
        skiplist_iterator_equal,
        skiplist_iterator_value,
        skiplist_iterator_next,
#if defined(SKIPLIST_BENCH_VARIANT_HAS_BULK)
        skiplist_erase_range,
        skiplist_insert_sorted,
#else
        nullptr,
        nullptr,
#endif
    };
    return &api;
}
