// SPDX-License-Identifier: MIT
//
// items.h - the element type of the C++ layer's tests: an object with a
// mutable int64_t key and an identity, comparators over it in the forms the
// layer accepts (three-way and `<` predicate, each also taking a bare key as
// the probe), and a reader of a list's contents in walk order.
#ifndef SKIPLIST_TEST_ITEMS_H
#define SKIPLIST_TEST_ITEMS_H

#include "skiplist.hpp"

#include <cstdint>
#include <ostream>
#include <vector>

namespace items {

struct Item {
    int64_t key;
    int id;
};

inline std::ostream &operator<<(std::ostream &os, const Item &item)
{
    return os << "Item{" << item.key << ", #" << item.id << "}";
}

inline int sign(int64_t a, int64_t b) { return (a > b) - (a < b); }

// Three-way, returning int, and marked as such.
struct ByKey {
    using is_three_way = void;
    int operator()(const Item &a, const Item &b) const { return sign(a.key, b.key); }
    int operator()(int64_t k, const Item &b) const { return sign(k, b.key); }
};

// `<` predicate; a bare key may stand on either side.
struct ByKeyLess {
    bool operator()(const Item &a, const Item &b) const { return a.key < b.key; }
    bool operator()(int64_t k, const Item &b) const { return k < b.key; }
    bool operator()(const Item &a, int64_t k) const { return a.key < k; }
};

// Ascending or descending, as chosen when the list is made; three-way and as a
// `<` predicate.
struct Directed {
    using is_three_way = void;
    bool descending = false;
    int operator()(const Item &a, const Item &b) const { return (*this)(a.key, b); }
    int operator()(int64_t k, const Item &b) const
    {
        return descending ? items::sign(b.key, k) : items::sign(k, b.key);
    }
};

// The stored object pointers, in forward walk order.
template <class List>
std::vector<const Item *> walk(const List &list)
{
    std::vector<const Item *> out;
    for (const Item &item : list) {
        out.push_back(&item);
    }
    return out;
}

template <class List>
std::vector<int64_t> keys(const List &list)
{
    std::vector<int64_t> out;
    for (const Item &item : list) {
        out.push_back(item.key);
    }
    return out;
}

}  // namespace items

#endif  // SKIPLIST_TEST_ITEMS_H
