// SPDX-License-Identifier: MIT
//
// skiplist_hpp.cpp - the translation unit through which tests/static/run.sh
// analyses include/skiplist.hpp and its parts in include/skiplist/.  A
// template is only analysed as far as it is instantiated, so this
// instantiates every member of skiplist::list, with both kinds of comparator
// the header accepts (three-way and a bool predicate), and calls each member
// template with a key of the element type and with a bare key of another
// type.  It is compiled by the analysis only and never run.
#include <skiplist.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace {

struct Item {
    int key;
    std::string name;
};

// Three-way, with a bare int as the other key type.
struct ByKey {
    using is_three_way = void;
    int operator()(int probe, const Item &b) const { return (probe > b.key) - (probe < b.key); }
    int operator()(const Item &a, const Item &b) const { return (*this)(a.key, b); }
};

// Three-way with a member key prefix: the prefixed lists' probes and their
// C prefix routine.
struct ByKeyPrefixed : ByKey {
    uint64_t prefix(int key) const
    {
        return static_cast<uint64_t>(static_cast<int64_t>(key)) ^ (uint64_t{1} << 63);
    }
    uint64_t prefix(const Item &item) const { return prefix(item.key); }
};

// A `<` predicate over both argument orders.
struct Less {
    bool operator()(const Item &a, const Item &b) const { return a.key < b.key; }
    bool operator()(int a, const Item &b) const { return a < b.key; }
    bool operator()(const Item &a, int b) const { return a.key < b; }
};

template <class Compare>
int exercise()
{
    Item a{1, "a"}, b{2, "b"}, c{3, "c"};
    skiplist::list<Item, Compare> list(0.25);
    list.insert(a);
    list.insert(b);
    int sum = list.contains(2) ? 1 : 0;
    if (Item *found = list.find(a)) {
        sum += found->key;
    }
    sum += static_cast<int>(list.size()) + (list.empty() ? 1 : 0);
    Item b2{2, "b2"};
    if (Item *old = list.replace(b2)) {
        sum += old->key;
    }
    const auto moved = list.update(1, c);
    sum += moved ? moved.previous->key : 0;
    const auto again = list.rekey(c, 5, [](Item &item) { item.key = 5; });
    sum += again.outcome == skiplist::status::ok ? 1 : 0;
    for (const Item &item : list) {
        sum += item.key;
    }
    for (auto it = list.rbegin(); it != list.rend(); ++it) {
        sum += it->key;
    }
    sum += list.front().key + list.back().key;
    auto it = list.erase(list.cbegin());
    sum += it != list.cend() ? it->key : 0;
    if (Item *gone = list.erase(5)) {
        sum += gone->key;
    }
    skiplist::list<Item, Compare> other(std::move(list));
    list = std::move(other);
    other = skiplist::list<Item, Compare>(0.5);
    swap(list, other);
    sum += list.native_handle() == nullptr ? 1 : 0;
    other.clear();

    // Many writers, and what frees erased objects (at once on list).
    skiplist::list<Item, Compare> shared(skiplist::concurrent_writers);
    shared.insert(a);
    shared.defer([&sum] { ++sum; });
    sum += shared.erase_and_dispose(1, [&sum](Item *gone) { sum += gone->key; }) ? 1 : 0;
    list.defer([&sum] { ++sum; });
    shared.clear();
    return sum;
}

}  // namespace

template class skiplist::list<Item, ByKey>;
template class skiplist::list<Item, Less>;
template class skiplist::list<Item, ByKeyPrefixed>;
// The ready prefixes of the integer and string types.
template class skiplist::list<int>;
template class skiplist::list<std::string>;

int skiplist_hpp_analysis()
{
    std::string b("b");
    skiplist::list<std::string> words;
    words.insert(b);
    int sum = words.contains(std::string_view("b")) ? 1 : 0;
    return sum + exercise<ByKey>() + exercise<Less>() + exercise<ByKeyPrefixed>();
}
