// SPDX-License-Identifier: MIT
//
// model.h - the reference model of a list whose comparator keeps its
// contract: the elements are an ordered map from key to the value stored
// under it, and each operation's status, out-parameter and seek position
// follow from the map as it was before the operation.  The model run and its
// driver (model_driver.h), the allocation sweep and the fuzzer all take their
// expected answers from here.  Map is any ordered map from integer keys to
// value pointers (std::map, or the driver's std::multimap ledger, which under
// a truthful comparator never holds a key twice).  Free of gtest and of the
// library's internals, so that the fuzz target can use it.
#ifndef SKIPLIST_TEST_MODEL_H
#define SKIPLIST_TEST_MODEL_H

#include "skiplist.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace model {

template <class Map>
int32_t insert_status(const Map &m, typename Map::key_type key)
{
    return m.count(key) != 0 ? SKIPLIST_ERR_EXIST : SKIPLIST_OK;
}

// skiplist_exist and skiplist_erase.
template <class Map>
int32_t lookup_status(const Map &m, typename Map::key_type key)
{
    return m.count(key) != 0 ? SKIPLIST_OK : SKIPLIST_ERR_NOT_EXIST;
}

// A missing old key is reported before a taken new one; moving onto the same
// key is an update in place.
template <class Map>
int32_t update_status(const Map &m, typename Map::key_type old_key,
                      typename Map::key_type new_key)
{
    if (m.count(old_key) == 0) {
        return SKIPLIST_ERR_NOT_EXIST;
    }
    return new_key != old_key && m.count(new_key) != 0 ? SKIPLIST_ERR_EXIST : SKIPLIST_OK;
}

// What exist, erase and update write through a non-null out-parameter: the
// value held under key when the operation succeeds; otherwise nothing (null
// here).
template <class Map>
void *handed_out(const Map &m, typename Map::key_type key, int32_t status)
{
    if (status != SKIPLIST_OK) {
        return nullptr;
    }
    auto at = m.find(key);
    return at == m.end() ? nullptr : at->second;
}

// The value a lower or upper bound seek lands on, or null for the end.
template <class Map>
void *seek_value(const Map &m, typename Map::key_type key, bool upper)
{
    auto at = upper ? m.upper_bound(key) : m.lower_bound(key);
    return at == m.end() ? nullptr : at->second;
}

// The values skiplist_erase_range removes, in order: from the lower bound of
// *from up to the lower bound of *to, none when *to does not order after
// *from; a null bound is open (from the first element, to the end).
template <class Map>
std::vector<void *> range_values(const Map &m, const typename Map::key_type *from,
                                 const typename Map::key_type *to)
{
    std::vector<void *> out;
    if (from != nullptr && to != nullptr && !(*from < *to)) {
        return out;
    }
    auto last = to != nullptr ? m.lower_bound(*to) : m.end();
    for (auto at = from != nullptr ? m.lower_bound(*from) : m.begin(); at != last; ++at) {
        out.push_back(at->second);
    }
    return out;
}

// What skiplist_insert_sorted returns for keys, allocations aside: it stops
// at the first key that orders before the one before it (2) or is present,
// the one just inserted before it included (4); inserted counts the keys
// before that one.
struct SortedBuild {
    int32_t status;
    size_t inserted;
};

template <class Map>
SortedBuild sorted_build(const Map &m, const std::vector<typename Map::key_type> &keys)
{
    for (size_t j = 0; j < keys.size(); ++j) {
        if (j > 0 && keys[j] < keys[j - 1]) {
            return {SKIPLIST_ERR_PARAM, j};
        }
        if (j > 0 && !(keys[j - 1] < keys[j])) {
            return {SKIPLIST_ERR_EXIST, j};  // equal to the one just inserted
        }
        if (m.count(keys[j]) != 0) {
            return {SKIPLIST_ERR_EXIST, j};
        }
    }
    return {SKIPLIST_OK, keys.size()};
}

}  // namespace model

#endif  // SKIPLIST_TEST_MODEL_H
