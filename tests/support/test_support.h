// SPDX-License-Identifier: MIT
//
// test_support.h - small helpers shared by the tests: comparators over int64_t
// keys (plain, counting and recording), seeds that are printed and can be
// overridden, a scale factor for long runs, and (for white-box tests) the
// structural check as a gtest assertion.
#ifndef SKIPLIST_TEST_SUPPORT_H
#define SKIPLIST_TEST_SUPPORT_H

#include "skiplist.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace test_support {

// Keys and values are pointers to int64_t; the value is ordered by what it
// points to, so a stored value can stand as a probe.
inline int32_t cmp_i64(const void *probe, const void *value)
{
    const int64_t a = *static_cast<const int64_t *>(probe);
    const int64_t b = *static_cast<const int64_t *>(value);
    return a < b ? -1 : (a > b ? 1 : 0);
}

// A comparator that counts its calls and records the (probe, value) pairs it
// was given, as the int64_t they point to.
struct CmpLog {
    uint64_t calls = 0;
    std::vector<std::pair<int64_t, int64_t>> pairs;
    void clear()
    {
        calls = 0;
        pairs.clear();
    }
};
CmpLog &cmp_log();

inline int32_t cmp_i64_logged(const void *probe, const void *value)
{
    CmpLog &log = cmp_log();
    ++log.calls;
    log.pairs.emplace_back(*static_cast<const int64_t *>(probe),
                           *static_cast<const int64_t *>(value));
    return cmp_i64(probe, value);
}

inline CmpLog &cmp_log()
{
    static CmpLog log;
    return log;
}

// Key prefixes over the same keys (skiplist_prefix_t): the key itself with
// its sign bit flipped, so that unsigned order is the comparator's; the same
// with its low bits dropped, so that near keys tie and the comparator
// decides; and one prefix for every key, which ties everywhere.
inline uint64_t prefix_i64(const void *key)
{
    return static_cast<uint64_t>(*static_cast<const int64_t *>(key)) ^ (uint64_t{1} << 63);
}
inline uint64_t prefix_i64_coarse(const void *key) { return prefix_i64(key) >> 3; }
inline uint64_t prefix_constant(const void * /*key*/) { return 7; }

// The seed of a randomized test: SKIPLIST_TEST_SEED when set, else the given
// default.  Use with SCOPED_TRACE(seed_trace(seed)) so failures print it.
inline uint64_t seed_or(uint64_t fallback)
{
    const char *env = std::getenv("SKIPLIST_TEST_SEED");
    return env != nullptr && *env != '\0' ? std::strtoull(env, nullptr, 0) : fallback;
}

inline std::string seed_trace(uint64_t seed)
{
    return "seed " + std::to_string(seed) + " (rerun with SKIPLIST_TEST_SEED=" +
           std::to_string(seed) + ")";
}

// Multiplies the length of long randomized runs: SKIPLIST_TEST_SCALE (a
// positive number, default 1).  Valgrind runs set it below 1, soak runs above.
inline double scale()
{
    const char *env = std::getenv("SKIPLIST_TEST_SCALE");
    const double s = env != nullptr ? std::strtod(env, nullptr) : 1.0;
    return s > 0 ? s : 1.0;
}

inline uint64_t scaled(uint64_t n)
{
    const auto v = static_cast<uint64_t>(static_cast<double>(n) * scale());
    return v > 0 ? v : 1;
}

}  // namespace test_support

#ifdef SKIPLIST_WHITEBOX
#include "skiplist_internal.h"

// EXPECT_TRUE(list_sound(list)) reports the first broken invariant.
// On a prefixed list whose values can stand as keys, value_prefix is the
// list's prefix function, so that each kept prefix is checked as well.
inline ::testing::AssertionResult list_sound(const skiplist_t *list,
                                             skiplist_cmp_t value_cmp = nullptr,
                                             skiplist_prefix_t value_prefix = nullptr)
{
    char why[256] = {0};
    if (skiplist_engine::check(list, value_cmp, why, sizeof why, skiplist_engine::order::checked,
                               value_prefix) == 1) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "list invariant broken: " << why;
}
#endif

#endif  // SKIPLIST_TEST_SUPPORT_H
