// SPDX-License-Identifier: MIT
//
// contenders.h - the containers a run can measure: the skip list (this
// tree's build and any other build of the library named by
// SKIPLIST_BENCH_COMPARE, through the C interface) and the ordered
// containers a user would pick instead.  harness.h says how to add one.
#ifndef SKIPLIST_BENCH_CONTENDERS_H
#define SKIPLIST_BENCH_CONTENDERS_H

#include "harness.h"

#include <vector>

namespace bench {

// Every contender this executable was built with, in the order the results
// list them; std_set is always among them (every ratio is taken against it).
std::vector<Contender> all_contenders();

// The other builds of the library compiled in (SKIPLIST_BENCH_COMPARE).
std::vector<VariantInfo> variants();

}  // namespace bench

#endif  // SKIPLIST_BENCH_CONTENDERS_H
