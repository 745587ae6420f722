// SPDX-License-Identifier: MIT
//
// Iterators of the C++ layer (const and not) with the standard algorithms:
// walks, validity across changes, erasing at a position and a range, and
// finding an object's position.
#include "items.h"
#include "model.h"
#include "test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <forward_list>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using items::ByKey;
using items::ByKeyLess;
using items::Item;

namespace {

using List = skiplist::list<Item, ByKey>;

// ---- Iterators ------------------------------------------------------------------

class Iterators : public ::testing::Test {
protected:
    // Inserting from the highest key down means a sorted walk can only come from the list's own
    // ordering. The first round makes key 90 with id 0, the last key 0 with id 9. The tests below
    // rely on these ten keys and start from a full list.
    void SetUp() override
    {
        for (int i = 0; i < 10; ++i) {
            pool.push_back(Item{10 * (9 - i), i});  // inserted in descending order
            ASSERT_TRUE(list.insert(pool.back()));
        }
    }
    // Inverts the formula in SetUp: key 30 gives index 9 - 3 = 6, and pool[6] was built with key
    // 10 * (9 - 6) = 30. Only the multiples of 10 from 0 to 90 are valid arguments; 35 would also
    // land on index 6, and nothing checks the range.
    Item &at_key(int64_t k) { return pool[static_cast<size_t>(9 - k / 10)]; }

    // The list refers to these objects rather than to copies, as the address comparisons below
    // show, so they must not move or die while it holds them. push_back on a deque leaves existing
    // elements in place, and declaring the pool before the list makes it outlive the list.
    std::deque<Item> pool;
    List list;
};

TEST_F(Iterators, WalkBothWaysWithStandardAlgorithms)
{
    int64_t sum = 0;
    for (const Item &item : list) {
        sum += item.key;
    }
    EXPECT_EQ(sum, 450);
    EXPECT_EQ(std::distance(list.begin(), list.end()), 10);
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const Item &a, const Item &b) { return a.key < b.key; }));

    const auto it = std::find_if(list.begin(), list.end(), [](const Item &x) { return x.id == 4; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->key, 50);
    EXPECT_EQ(std::find_if(list.begin(), list.end(), [](const Item &x) { return x.id == 42; }),
              list.end());

    std::vector<int64_t> backward;
    for (auto r = list.rbegin(); r != list.rend(); ++r) {
        backward.push_back(r->key);
    }
    EXPECT_EQ(backward, (std::vector<int64_t>{90, 80, 70, 60, 50, 40, 30, 20, 10, 0}));

    // Stepping back from end() must reach the last element, and ten steps back the first, since
    // the list holds ten. Addresses are compared, not keys, to prove that the list hands out the
    // pool's own objects.
    EXPECT_EQ(&*--list.end(), &at_key(90));
    EXPECT_EQ(&*std::prev(list.end(), 10), &at_key(0));
    EXPECT_EQ(&list.front(), &at_key(0));
    EXPECT_EQ(&list.back(), &at_key(90));

    // Postfix forms hand back the old position.
    auto p = list.begin();
    EXPECT_EQ(&*p++, &at_key(0));
    EXPECT_EQ(&*p, &at_key(10));
    EXPECT_EQ(&*p--, &at_key(10));
    EXPECT_EQ(p, list.begin());
}

// Positions are nodes: other elements coming and going, and replace() at the
// element itself, leave an iterator in place; a walk continued from it sees
// what was inserted ahead.
TEST_F(Iterators, StayValidAcrossOtherChangesAndReplace)
{
    auto it = std::next(list.begin(), 3);
    ASSERT_EQ(it->key, 30);
    // ahead falls after the iterator's key 30 and behind before it, while twin shares key 30 but
    // is another object, for replace().
    Item ahead{35, 100}, behind{5, 101}, twin{30, 102};
    EXPECT_TRUE(list.insert(ahead));
    EXPECT_TRUE(list.insert(behind));
    EXPECT_EQ(list.erase(int64_t{20}), &at_key(20));
    EXPECT_EQ(list.erase(int64_t{40}), &at_key(40));
    EXPECT_EQ(&*it, &at_key(30));
    // The list is now 0, 5, 10, 30, 35, 50 and on to 90, so with 20 and 40 gone the neighbours of
    // 30 are the new 35 and the old 10.
    EXPECT_EQ(&*std::next(it), &ahead);
    EXPECT_EQ(&*std::prev(it), &at_key(10));

    EXPECT_EQ(list.replace(twin), &at_key(30));
    EXPECT_EQ(&*it, &twin) << "replace keeps the node, so the iterator reads the new object";
    EXPECT_EQ(list.size(), 10U);
}

TEST_F(Iterators, EraseAtPositionReturnsTheNext)
{
    auto it = std::next(list.begin(), 2);
    // The iterator passed in is used up by the erase, so the returned one takes over: key 20 goes
    // and it now stands on 30.
    it = list.erase(it);
    EXPECT_EQ(&*it, &at_key(30));
    EXPECT_FALSE(list.contains(20));
    it = list.erase(std::prev(list.end()));
    EXPECT_EQ(it, list.end());
    EXPECT_EQ(items::keys(list), (std::vector<int64_t>{0, 10, 30, 40, 50, 60, 70, 80}));
    while (!list.empty()) {
        list.erase(list.begin());
    }
    EXPECT_EQ(list.begin(), list.end());
}

// No insertion comes first, so the members called here must cope with a list that has no element:
// both walks are empty, find and erase by key give a null pointer, and update reports not_found.
TEST(EmptyList, BeginIsEnd)
{
    List list;
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.begin(), list.end());
    EXPECT_EQ(list.rbegin(), list.rend());
    EXPECT_EQ(std::distance(list.begin(), list.end()), 0);
    EXPECT_EQ(list.find(1), nullptr);
    EXPECT_EQ(list.erase(int64_t{1}), nullptr);
    Item a{1, 0};
    EXPECT_EQ(list.update(int64_t{1}, a).outcome, skiplist::status::not_found);
}

// A const list hands out const_iterators, const T& and const T*, an iterator
// converts to a const_iterator (not back), and the two compare with each
// other.  That nothing can be written through them is checked by compiling
// const_list_writes.cpp.
using CIt = List::const_iterator;
static_assert(std::is_same_v<CIt::reference, const Item &>);
static_assert(std::is_same_v<CIt::pointer, const Item *>);
static_assert(std::is_same_v<List::iterator::reference, Item &>);
static_assert(std::is_convertible_v<List::iterator, CIt>);
// is_convertible covers implicit conversion and is_constructible explicit construction too, so
// together they rule out both ways from a const position to a mutable one.
static_assert(!std::is_convertible_v<CIt, List::iterator>);
static_assert(!std::is_constructible_v<List::iterator, CIt>);
static_assert(std::is_convertible_v<List::reverse_iterator, List::const_reverse_iterator>);
static_assert(std::is_same_v<decltype(std::declval<const List &>().begin()), CIt>);
static_assert(std::is_same_v<decltype(std::declval<const List &>().end()), CIt>);
static_assert(std::is_same_v<decltype(std::declval<List &>().cbegin()), CIt>);
static_assert(std::is_same_v<decltype(std::declval<List &>().cend()), CIt>);
static_assert(std::is_same_v<decltype(std::declval<const List &>().rbegin()),
                             List::const_reverse_iterator>);
static_assert(std::is_same_v<decltype(std::declval<List &>().crbegin()),
                             List::const_reverse_iterator>);
static_assert(std::is_same_v<decltype(std::declval<List &>().crend()),
                             List::const_reverse_iterator>);
static_assert(std::is_same_v<decltype(std::declval<const List &>().lower_bound(1)), CIt>);
static_assert(std::is_same_v<decltype(std::declval<const List &>().upper_bound(1)), CIt>);
static_assert(std::is_same_v<decltype(std::declval<const List &>().equal_range(1)),
                             std::pair<CIt, CIt>>);
static_assert(std::is_same_v<decltype(std::declval<const List &>().iterator_to(
                                 std::declval<const Item &>())),
                             CIt>);
static_assert(std::is_same_v<decltype(std::declval<const List &>().find(1)), const Item *>);
static_assert(std::is_same_v<decltype(std::declval<const List &>().front()), const Item &>);
static_assert(std::is_same_v<decltype(std::declval<List &>().lower_bound(1)), List::iterator>);
static_assert(std::is_same_v<decltype(std::declval<List &>().find(1)), Item *>);
static_assert(std::is_same_v<decltype(std::declval<List &>().erase(std::declval<CIt>())),
                             List::iterator>);

TEST_F(Iterators, ConstIteratorsConvertCompareAndWalk)
{
    const List &view = list;
    List::iterator it = std::next(list.begin(), 2);
    CIt cit = it;
    EXPECT_TRUE(cit == it);
    EXPECT_TRUE(it == cit);
    EXPECT_FALSE(it != cit);
    ++cit;
    EXPECT_TRUE(cit != it);
    EXPECT_EQ(&*cit, &at_key(30));
    EXPECT_EQ(list.cbegin(), list.begin());
    EXPECT_EQ(list.cend(), view.end());
    EXPECT_EQ(&view.front(), &at_key(0));
    EXPECT_EQ(&view.back(), &at_key(90));
    EXPECT_EQ(view.find(40), &at_key(40));

    std::vector<const Item *> forward, backward;
    for (auto p = list.cbegin(); p != list.cend(); ++p) {
        forward.push_back(&*p);
    }
    for (auto p = list.crbegin(); p != list.crend(); ++p) {
        backward.push_back(&*p);
    }
    EXPECT_EQ(forward, items::walk(list));
    // The forward walk read from its end must match the reverse walk; the form of std::equal with
    // four iterators also fails on different lengths.
    EXPECT_TRUE(std::equal(forward.rbegin(), forward.rend(), backward.begin(), backward.end()));
    List::const_reverse_iterator r = list.rbegin();
    EXPECT_TRUE(r == list.rbegin());
    EXPECT_EQ(&*r, &at_key(90));

    // erase takes either kind and hands back a mutable position.
    List::iterator next = list.erase(CIt(std::next(list.begin())));
    EXPECT_EQ(&*next, &at_key(20));
    // Only id is written: key decides the order, so changing it through an iterator could leave
    // the element out of place.
    next->id = 42;
    EXPECT_EQ(at_key(20).id, 42);
}

// The range is half-open: first is erased and last is not, so equal values mean an empty range and
// 10 is the position of end().
struct RangeCase {
    const char *what;
    long first;  // positions in the list of 0, 10, ..., 90
    long last;
};

// erase(first, last) removes what std::set would, returns last, and leaves
// the positions outside the range where they were.
TEST_F(Iterators, EraseRangeReturnsItsEnd)
{
    const RangeCase cases[] = {
        {"empty, at the front", 0, 0}, {"empty, inside", 4, 4}, {"empty, at the end", 10, 10},
        {"one element", 4, 5},         {"a prefix", 0, 3},      {"a suffix", 7, 10},
        {"inside", 2, 6},              {"everything", 0, 10},
    };
    // Each case starts again from all ten objects, since the one before it may have erased some.
    for (const RangeCase &c : cases) {
        SCOPED_TRACE(c.what);
        list.clear();
        std::set<int64_t> model;
        for (Item &item : pool) {
            ASSERT_TRUE(list.insert(item));
            model.insert(item.key);
        }
        const CIt first = std::next(list.cbegin(), c.first);
        const CIt last = std::next(list.cbegin(), c.last);
        // Read before the erase so that the object at last can be compared afterwards; end() has
        // no object to read, so null stands for it.
        const Item *at_last = last == list.cend() ? nullptr : &*last;
        // With first at 0 there is no predecessor, and stepping back from the beginning is not
        // allowed. cend() merely fills the variable then; it is used only when c.first > 0.
        const CIt before = c.first > 0 ? std::prev(first) : list.cend();

        const List::iterator after = list.erase(first, last);
        // For the case 2, 6 both containers lose 20, 30, 40 and 50, and after stands on 60.
        model.erase(std::next(model.begin(), c.first), std::next(model.begin(), c.last));
        EXPECT_TRUE(after == last);
        EXPECT_EQ(after == list.end() ? nullptr : &*after, at_last);
        EXPECT_EQ(items::keys(list), std::vector<int64_t>(model.begin(), model.end()));
        if (c.first > 0) {
            EXPECT_TRUE(std::next(before) == after)
                << "the element before the range now leads to last";
        } else {
            EXPECT_TRUE(list.begin() == after);
        }
    }
    // An iterator and a const_iterator make a range too.
    list.clear();
    for (Item &item : pool) {
        ASSERT_TRUE(list.insert(item));
    }
    EXPECT_EQ(list.erase(list.begin(), list.cend()), list.end());
    EXPECT_TRUE(list.empty());
}

// iterator_to gives the position of the very object: not of another object
// with an equal key, and end() for an object outside the list.
TEST_F(Iterators, IteratorToFindsTheObjectItself)
{
    const List &view = list;
    List::iterator walk = list.begin();
    // walk and k advance together, so each object is checked against the position an ordinary walk
    // reaches, through the mutable and the const overload.
    for (int64_t k = 0; k < 100; k += 10, ++walk) {
        EXPECT_TRUE(list.iterator_to(at_key(k)) == walk) << "key " << k;
        EXPECT_TRUE(view.iterator_to(at_key(k)) == walk) << "key " << k;
    }
    Item twin{30, 100}, stranger{35, 101};
    EXPECT_TRUE(list.iterator_to(twin) == list.end()) << "an equal key is not the object";
    EXPECT_TRUE(list.iterator_to(stranger) == list.end());

    ASSERT_EQ(list.replace(twin), &at_key(30));
    EXPECT_EQ(&*list.iterator_to(twin), &twin);
    EXPECT_TRUE(list.iterator_to(at_key(30)) == list.end()) << "replaced, so no longer held";

    List taker(std::move(list));
    // The move hands the elements to taker, so the same object is found there and no longer here.
    EXPECT_TRUE(list.iterator_to(at_key(0)) == list.end());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(&*taker.iterator_to(at_key(0)), &at_key(0));
}

}  // namespace
