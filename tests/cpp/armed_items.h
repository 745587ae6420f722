// SPDX-License-Identifier: MIT
//
// armed_items.h - the suite's armed comparator (armed_cmp.h) over the C++
// layer's test items: each comparison counts one call, and the armed call
// throws armed_cmp::Thrown.
#ifndef SKIPLIST_TEST_ARMED_ITEMS_H
#define SKIPLIST_TEST_ARMED_ITEMS_H

#include "armed_cmp.h"
#include "items.h"

#include <cstdint>

namespace items {

struct Throwing {
    using is_three_way = void;
    int operator()(const Item &a, const Item &b) const
    {
        armed_cmp::tick();
        return sign(a.key, b.key);
    }
    int operator()(int64_t k, const Item &b) const
    {
        armed_cmp::tick();
        return sign(k, b.key);
    }
};

}  // namespace items

#endif  // SKIPLIST_TEST_ARMED_ITEMS_H
