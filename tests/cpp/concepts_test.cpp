// SPDX-License-Identifier: MIT
//
// The C++ layer seen from C++20: its iterators, const or not, model
// std::bidirectional_iterator and a list is a bidirectional range, so the
// constrained algorithms and views take it, and a const list is a range of
// const elements; an iterator meets a const_iterator under C++20's rewritten
// comparisons; comparators may return std::strong_ordering or
// std::weak_ordering from operator<=>, and a lambda may be one.
#include "items.h"
#include "test_support.h"

#include <algorithm>
#include <compare>
#include <cstdint>
#include <iterator>
#include <ranges>
#include <vector>

using items::ByKey;
using items::Item;

namespace {

using List = skiplist::list<Item, ByKey>;
using ConstList = skiplist::list<const Item, ByKey>;

// These checks run in the compiler, so an iterator that stops meeting a concept breaks the build
// instead of failing a test at run time.
static_assert(std::bidirectional_iterator<List::iterator>);
static_assert(std::bidirectional_iterator<List::reverse_iterator>);
static_assert(std::bidirectional_iterator<ConstList::iterator>);
// Pins the category from above as well: random access would promise constant-time jumps and
// ordering between positions.
static_assert(!std::random_access_iterator<List::iterator>);
static_assert(std::sentinel_for<List::iterator, List::iterator>);
static_assert(std::ranges::bidirectional_range<List>);
static_assert(std::ranges::bidirectional_range<const List>);
// Begin and end share one type, which the classic two-iterator algorithms require.
static_assert(std::ranges::common_range<List>);
static_assert(std::same_as<std::iter_reference_t<List::iterator>, Item &>);
static_assert(std::same_as<std::iter_reference_t<ConstList::iterator>, const Item &>);
// The value type drops the const that the reference keeps, so generic code can declare a
// modifiable copy of an element.
static_assert(std::same_as<std::iter_value_t<ConstList::iterator>, Item>);
static_assert(std::ranges::sized_range<List>);
static_assert(std::bidirectional_iterator<List::const_iterator>);
static_assert(std::bidirectional_iterator<List::const_reverse_iterator>);
// Both directions are needed for mixed pairs, such as the const_iterator and plain end() given to
// std::ranges::distance below.
static_assert(std::sentinel_for<List::const_iterator, List::iterator>);
static_assert(std::sentinel_for<List::iterator, List::const_iterator>);
static_assert(std::same_as<std::ranges::iterator_t<const List>, List::const_iterator>);
static_assert(std::same_as<std::ranges::range_reference_t<const List>, const Item &>);
static_assert(std::same_as<decltype(std::ranges::cbegin(std::declval<List &>())),
                           List::const_iterator>);
static_assert(std::same_as<std::iter_reference_t<List::const_iterator>, const Item &>);
// Conversion goes towards const only. If either negated check below failed, a read-only position
// could be turned back into one that permits writes.
static_assert(std::convertible_to<List::reverse_iterator, List::const_reverse_iterator>);
static_assert(!std::convertible_to<List::const_reverse_iterator, List::reverse_iterator>);
static_assert(!std::convertible_to<List::const_iterator, List::iterator>);

// Declares no is_three_way marker, unlike the comparators returning int in the other files. The
// second overload puts a bare key on the left, which lets find(20) search without building an
// Item.
struct ByKeyStrong {
    std::strong_ordering operator()(const Item &a, const Item &b) const { return a.key <=> b.key; }
    std::strong_ordering operator()(int64_t k, const Item &b) const { return k <=> b.key; }
};

// Orders by magnitude, so -3 and 3 are equivalent: a weak order.
struct ByMagnitudeWeak {
    static int64_t mag(int64_t v) { return v < 0 ? -v : v; }
    std::weak_ordering operator()(const Item &a, const Item &b) const
    {
        return std::weak_order(mag(a.key), mag(b.key));
    }
    // The bare key must go through mag too, or lookups would disagree with the stored order:
    // find(2) reaches -2 because both have magnitude 2.
    std::weak_ordering operator()(int64_t k, const Item &b) const
    {
        return std::weak_order(mag(k), mag(b.key));
    }
};

TEST(Cpp20, RangesAlgorithmsAndViews)
{
    // Filled completely before the first insert, because the list refers to these very objects and
    // a later push_back could move them.
    std::vector<Item> objects;
    for (int64_t k : {5, 1, 4, 2, 3}) {
        objects.push_back(Item{k, static_cast<int>(k)});
    }
    List list;
    for (Item &item : objects) {
        ASSERT_TRUE(list.insert(item));
    }
    // Used as a projection: the algorithms compare the int64_t keys with their default comparison
    // and never call ByKey.
    const auto key = [](const Item &item) { return item.key; };
    EXPECT_TRUE(std::ranges::is_sorted(list, {}, key));
    const std::vector<int64_t> ascending = {1, 2, 3, 4, 5};
    const std::vector<int64_t> descending = {5, 4, 3, 2, 1};
    EXPECT_TRUE(std::ranges::equal(list, ascending, {}, key));
    // Passing the reverse iterators as a plain pair keeps the backward walk tested even where the
    // views check below is compiled out.
    EXPECT_TRUE(std::ranges::equal(list.rbegin(), list.rend(), descending.begin(),
                                   descending.end(), {}, key));
#if !defined(__clang__) || __clang_major__ >= 15
    // Clang 14 cannot instantiate libstdc++ 12's views over any range.
    EXPECT_TRUE(std::ranges::equal(list | std::views::reverse | std::views::transform(key),
                                   descending));
#endif
    // A linear search over projected keys, not the list's own find, so it yields an iterator
    // rather than a pointer.
    const auto it = std::ranges::find(list, int64_t{4}, key);
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->id, 4);
    EXPECT_EQ(std::ranges::distance(list), 5);
    EXPECT_EQ(std::ranges::size(list), 5U);
    EXPECT_EQ(std::ranges::prev(std::ranges::end(list))->key, 5);
    EXPECT_EQ(std::ranges::count_if(list, [](const Item &x) { return x.key % 2 == 1; }), 3);
}

// Mixed comparisons go through C++20's rewritten and reversed candidates, and
// the constrained algorithms take a const list's range.
TEST(Cpp20, ConstIteratorsMeetIterators)
{
    // Each id equals the array index, so finding key 3 below must give id 2.
    Item objects[] = {{2, 0}, {1, 1}, {3, 2}};
    List list;
    for (Item &item : objects) {
        ASSERT_TRUE(list.insert(item));
    }
    const List &view = list;
    const List::const_iterator first = view.begin();
    EXPECT_TRUE(first == list.begin());
    EXPECT_TRUE(list.begin() == first);
    EXPECT_TRUE(list.end() != first);
    EXPECT_EQ(std::ranges::distance(first, list.end()), 3);
    EXPECT_EQ(std::ranges::find(view, 3, &Item::key)->id, 2);
    // The generic search halves the range using the projected key, while the member uses the
    // list's comparator; both must stop at key 2.
    EXPECT_EQ(std::ranges::lower_bound(view, 2, {}, &Item::key), view.lower_bound(2));
}

TEST(Cpp20, OrderingResults)
{
    {
        Item objects[] = {{30, 0}, {-10, 1}, {20, 2}};
        skiplist::list<Item, ByKeyStrong> list;
        for (Item &item : objects) {
            ASSERT_TRUE(list.insert(item));
        }
        EXPECT_EQ(items::keys(list), (std::vector<int64_t>{-10, 20, 30}));
        // A hit returns the address of the inserted object itself; 25, which falls between 20 and
        // 30, gives a null pointer.
        EXPECT_EQ(list.find(20), &objects[2]);
        EXPECT_EQ(list.find(25), nullptr);
    }
    {
        Item objects[] = {{-3, 0}, {1, 1}, {-2, 2}};
        skiplist::list<Item, ByMagnitudeWeak> list;
        for (Item &item : objects) {
            ASSERT_TRUE(list.insert(item));
        }
        Item equivalent{3, 9};
        EXPECT_FALSE(list.insert(equivalent)) << "3 is equivalent to the stored -3";
        // Magnitudes 1, 2, 3 decide the order, so the signed keys run downwards.
        EXPECT_EQ(items::keys(list), (std::vector<int64_t>{1, -2, -3}));
        EXPECT_EQ(list.find(2), &objects[2]);
        // The equivalent object takes the place of -3 and the displaced one is returned, so only
        // the last key in the walk changes.
        EXPECT_EQ(list.replace(equivalent), &objects[0]);
        EXPECT_EQ(items::keys(list), (std::vector<int64_t>{1, -2, 3}));
    }
    {
        // A lambda returning std::strong_ordering, with a bound it captures.
        const int64_t cap = 10;
        // Only object against object is covered, so the probes below are whole Items. A capturing
        // lambda has no default constructor, hence the instance handed to the list.
        const auto capped = [cap](const Item &a, const Item &b) {
            return std::min(a.key, cap) <=> std::min(b.key, cap);
        };
        Item objects[] = {{30, 0}, {5, 1}, {7, 2}};
        skiplist::list<Item, decltype(capped)> list(capped);
        for (Item &item : objects) {
            ASSERT_TRUE(list.insert(item));
        }
        Item over{12, 3};
        EXPECT_FALSE(list.insert(over)) << "12 and 30 are both capped to 10";
        EXPECT_EQ(items::keys(list), (std::vector<int64_t>{5, 7, 30}));
        // The list orders as 5, 7, 10 after capping; 6 lies past 5, so the first element not
        // before it is 7. The comparator ignores the id of -1.
        EXPECT_EQ(&*list.lower_bound(Item{6, -1}), &objects[2]);
        // Key 12 was refused, yet it counts one match: the stored 30, since both cap to 10.
        EXPECT_EQ(list.count(over), 1U);
    }
}

}  // namespace
