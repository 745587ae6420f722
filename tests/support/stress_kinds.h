// SPDX-License-Identifier: MIT
//
// stress_kinds.h - the kinds of list the thread stress runs are made in, as
// a gtest parameter: on malloc or on the quarantining hooks
// (quarantine_hooks.h), each without a key prefix and with a coarse one,
// under which neighbouring keys tie and the comparator decides them.
#ifndef SKIPLIST_TEST_STRESS_KINDS_H
#define SKIPLIST_TEST_STRESS_KINDS_H

#include "test_support.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace test_support {

struct StressKind {
    const char *name;
    bool quarantined;
    skiplist_prefix_t prefix;
};

// gtest prints a parameter it has no printer for byte by byte, padding
// included, which valgrind reports as a read of uninitialised memory.
inline void PrintTo(const StressKind &kind, std::ostream *os) { *os << kind.name; }

// Static, a copy in each test that includes it: the thread tests build in
// a language standard without inline variables.
static const StressKind kStressKinds[] = {
    {"OnMalloc", false, nullptr},
    {"OnPoisonedHooks", true, nullptr},
    {"OnMallocCoarsePrefix", false, prefix_i64_coarse},
    {"OnPoisonedHooksCoarsePrefix", true, prefix_i64_coarse},
};

inline std::string stress_kind_name(const ::testing::TestParamInfo<StressKind> &info)
{
    return info.param.name;
}

}  // namespace test_support

#endif  // SKIPLIST_TEST_STRESS_KINDS_H
