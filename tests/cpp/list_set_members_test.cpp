// SPDX-License-Identifier: MIT
//
// The members std::set has besides (ranges and hints for insert, into a
// moved-from list and in descending order, erase_if, ==, max_size,
// value_comp, erase's and insert's accepted arguments), and a lookup
// converting a foreign key once, seen through a replaced global operator new
// that counts its calls when asked.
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
using items::Directed;

namespace {

bool counting_new = false;
uint64_t new_calls = 0;

}  // namespace

// The one operator new of this binary, and its deletes: malloc and free, with
// a count of the calls made while counting_new is set.
void *operator new(std::size_t size)
{
    if (counting_new) {
        ++new_calls;
    }
    if (void *p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
// These deletes free what the operator new above took from malloc.  gcc 12
// at -O2 cannot see that the replaced new is malloc once it inlines them, and
// warns that free meets a pointer from new; the pairing is this file's own.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void operator delete(void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace {

// The blocks operator new gives while op runs.
template <class Op>
uint64_t allocations_of(Op &&op)
{
    new_calls = 0;
    counting_new = true;
    op();
    counting_new = false;
    return new_calls;
}

using List = skiplist::list<Item, ByKey>;

// ---- The rest of std::set's members ------------------------------------------------

// insert(first, last) takes a range of objects and leaves out those equal to
// one present; insert(hint, obj) hands back the position of obj, or of the
// element that kept it out, so std::inserter works.
TEST(SetMembers, InsertRangeAndHint)
{
    std::vector<Item> objects = {{30, 0}, {10, 1}, {20, 2}};
    std::deque<Item> more = {{20, 3}, {40, 4}, {0, 5}};
    List list;
    list.insert(objects.begin(), objects.end());
    list.insert(more.begin(), more.end());
    EXPECT_EQ(items::walk(list), (std::vector<const Item *>{&more[2], &objects[1], &objects[2],
                                                            &objects[0], &more[1]}));
    std::forward_list<Item> forward = {{35, 12}, {40, 13}};  // a range that goes one way
    list.insert(forward.begin(), forward.end());
    EXPECT_EQ(list.find(35), &forward.front());
    ASSERT_TRUE(list.erase(int64_t{35}));

    Item fresh{25, 6}, twin{30, 7};
    const List::iterator at = list.insert(list.begin(), fresh);
    EXPECT_EQ(&*at, &fresh);
    EXPECT_EQ(&*std::prev(at), &objects[2]);
    const List::iterator kept_out = list.insert(list.cend(), twin);
    EXPECT_EQ(&*kept_out, &objects[0]) << "the element equal to it";
    EXPECT_EQ(list.size(), 6U);

    std::vector<Item> batch = {{5, 8}, {45, 9}, {10, 10}, {15, 11}};
    List other;
    std::copy(batch.begin(), batch.end(), std::inserter(other, other.end()));
    EXPECT_EQ(items::walk(other),
              (std::vector<const Item *>{&batch[0], &batch[2], &batch[3], &batch[1]}));
    std::copy(batch.begin(), batch.end(), std::inserter(list, list.begin()));
    EXPECT_EQ(items::keys(list), (std::vector<int64_t>{0, 5, 10, 15, 20, 25, 30, 40, 45}));
    EXPECT_EQ(list.find(10), &objects[1]) << "an equal key already present stays";
}

// The range members make one pass: insert(first, last) of ascending objects
// goes by the sorted build, a handful of calls per object rather than a
// search each, and erase(first, last) makes one search, not one per element.
// An unsorted range with repeats still ends as std::set's insert would.
TEST(SetMembers, RangeMembersAreOnePass)
{
    struct Counting {
        using is_three_way = void;
        uint64_t *calls;
        int operator()(const Item &a, const Item &b) const
        {
            ++*calls;
            return items::sign(a.key, b.key);
        }
    };
    uint64_t calls = 0;
    skiplist::list<Item, Counting> list(Counting{&calls});
    std::vector<Item> ascending;
    for (int i = 0; i < 1000; ++i) {
        ascending.push_back({i, i});
    }
    list.insert(ascending.begin(), ascending.end());
    EXPECT_EQ(list.size(), 1000U);
    EXPECT_LT(calls, 2U * ascending.size()) << "one order call per object, and a search per run";

    calls = 0;
    const auto first = list.lower_bound(Item{250, 0});
    const auto last = list.lower_bound(Item{750, 0});
    const uint64_t seeks = calls;
    calls = 0;
    EXPECT_TRUE(list.erase(first, last) == last);
    EXPECT_LE(calls, seeks) << "one search, as a lower bound makes";
    EXPECT_EQ(list.size(), 500U);

    std::vector<Item> mixed = {{1800, 0}, {1100, 1}, {1900, 2}, {1900, 3}, {300, 4}, {5, 5}};
    list.insert(mixed.begin(), mixed.end());
    std::set<int64_t> model;
    for (const Item &item : ascending) {
        if (item.key < 250 || item.key >= 750) {
            model.insert(item.key);
        }
    }
    for (const Item &item : mixed) {
        model.insert(item.key);
    }
    EXPECT_EQ(items::keys(list), std::vector<int64_t>(model.begin(), model.end()));
    EXPECT_EQ(list.find(Item{1900, 0}), &mixed[2]) << "the first of two equal objects stays";
    EXPECT_EQ(list.find(Item{5, 0}), &ascending[5]) << "one present before stays";
    EXPECT_EQ(list.find(Item{300, 0}), &mixed[4]);
}

// insert(first, last) takes only ranges whose * gives an object the list may
// hand out as T&: a range of const objects is refused at the call, unless the
// elements are const themselves.
template <class L, class It, class = void>
struct takes_range : std::false_type {
};
template <class L, class It>
struct takes_range<L, It,
                   std::void_t<decltype(std::declval<L &>().insert(std::declval<It>(),
                                                                  std::declval<It>()))>>
    : std::true_type {
};
static_assert(takes_range<List, std::vector<Item>::iterator>::value);
static_assert(!takes_range<List, std::vector<Item>::const_iterator>::value);
static_assert(!takes_range<List, std::vector<int64_t>::iterator>::value);
static_assert(takes_range<skiplist::list<const Item, ByKey>, std::vector<Item>::const_iterator>::value);

// A moved-from list makes its C list when the first run of a range is read,
// and takes the whole range.  A descending range goes in one object at a
// time: its calls are about those of inserting each alone (each refused run
// costs one call more), never a search twice per object.
TEST(SetMembers, InsertRangeIntoAMovedFromListAndDescending)
{
    std::deque<Item> objects;
    for (int i = 0; i < 300; ++i) {
        objects.push_back({i, i});
    }
    List source;
    ASSERT_TRUE(source.insert(objects[0]));
    List taker(std::move(source));
    source.insert(objects.begin() + 1, objects.end());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.size(), 299U);
    EXPECT_EQ(&source.front(), &objects[1]);
    EXPECT_EQ(&source.back(), &objects[299]);

    struct Counting {
        using is_three_way = void;
        uint64_t *calls;
        int operator()(const Item &a, const Item &b) const
        {
            ++*calls;
            return items::sign(a.key, b.key);
        }
    };
    uint64_t alone = 0, ranged = 0;
    std::srand(7);
    skiplist::list<Item, Counting> one_by_one(Counting{&alone});
    for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        ASSERT_TRUE(one_by_one.insert(*it));
    }
    std::srand(7);
    skiplist::list<Item, Counting> by_range(Counting{&ranged});
    by_range.insert(objects.rbegin(), objects.rend());
    EXPECT_EQ(items::keys(by_range), items::keys(one_by_one));
    EXPECT_GE(ranged, alone);
    EXPECT_LE(ranged, alone + objects.size()) << "one call more per refused run at most";
}

// Lists are equal when they hold the same objects in the same order: equal
// keys in other objects do not make them equal, and no comparison is made.
TEST(SetMembers, EqualityIsByIdentity)
{
    Item objects[] = {{1, 0}, {2, 1}, {3, 2}};
    Item twin{2, 3};
    List a, b, c;
    for (Item &item : objects) {
        ASSERT_TRUE(a.insert(item));
        ASSERT_TRUE(b.insert(item));
    }
    ASSERT_TRUE(c.insert(objects[0]));
    ASSERT_TRUE(c.insert(twin));
    ASSERT_TRUE(c.insert(objects[2]));
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a != b);
    EXPECT_TRUE(a != c) << "same keys, another object";
    EXPECT_FALSE(a == c);
    b.erase(b.begin());
    EXPECT_TRUE(a != b) << "a prefix is not the list";
    EXPECT_TRUE(b != a);
    List empty, moved_from;
    List taker(std::move(moved_from));
    EXPECT_TRUE(empty == moved_from);  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(empty != a);

    // Descending over the same objects: same elements, another order.
    skiplist::list<Item, Directed> down(Directed{true});
    skiplist::list<Item, Directed> up;
    for (Item &item : objects) {
        ASSERT_TRUE(down.insert(item));
        ASSERT_TRUE(up.insert(item));
    }
    EXPECT_TRUE(down != up);
}

// erase_if removes what the predicate picks, says how many, and is found by
// argument-dependent lookup as std::erase_if is for std::set.
TEST(SetMembers, EraseIf)
{
    std::deque<Item> pool;
    List list;
    for (int64_t k = 0; k < 20; ++k) {
        pool.push_back(Item{k, static_cast<int>(k)});
        ASSERT_TRUE(list.insert(pool.back()));
    }
    EXPECT_EQ(erase_if(list, [](const Item &item) { return item.key % 3 == 0; }), 7U);
    EXPECT_EQ(items::keys(list),
              (std::vector<int64_t>{1, 2, 4, 5, 7, 8, 10, 11, 13, 14, 16, 17, 19}));
    EXPECT_EQ(skiplist::erase_if(list, [](const Item &) { return false; }), 0U);
    EXPECT_EQ(skiplist::erase_if(list, [](Item &item) { return item.key > 10; }), 6U);
    EXPECT_EQ(items::keys(list), (std::vector<int64_t>{1, 2, 4, 5, 7, 8, 10}));
    EXPECT_EQ(erase_if(list, [](const Item &) { return true; }), 7U);
    EXPECT_TRUE(list.empty());
    List moved_from;
    List taker(std::move(moved_from));
    EXPECT_EQ(erase_if(moved_from, [](const Item &) { return true; }), 0U);
}

TEST(SetMembers, MaxSizeAndValueComp)
{
    const List list;
    EXPECT_EQ(list.max_size(), size_t{UINT32_MAX});
    static_assert(std::is_same_v<List::value_compare, ByKey>);
    Item a{1, 0}, b{2, 1};
    EXPECT_LT(list.value_comp()(a, b), 0);
    EXPECT_EQ(list.value_comp()(b, b), 0);
}

// erase takes a key the comparator accepts, or a position; a reverse_iterator
// or the T* that find returns is refused where the call is written (the
// errors themselves are checked by compiling wrong_uses.cpp).
template <class L, class A, class = void>
constexpr bool can_erase = false;
template <class L, class A>
constexpr bool can_erase<L, A, std::void_t<decltype(std::declval<L &>().erase(std::declval<A>()))>> =
    true;
static_assert(can_erase<List, int64_t>);
static_assert(can_erase<List, Item>);
static_assert(can_erase<List, List::iterator>);
static_assert(can_erase<List, List::const_iterator>);
static_assert(!can_erase<List, List::reverse_iterator>);
static_assert(!can_erase<List, List::const_reverse_iterator>);
static_assert(!can_erase<List, Item *>);
static_assert(!can_erase<List, std::string>);
static_assert(!can_erase<const List, int64_t>);

// insert(hint, obj) takes an object that outlives the call, not a temporary.
template <class L, class A, class = void>
constexpr bool can_insert_at = false;
template <class L, class A>
constexpr bool can_insert_at<
    L, A,
    std::void_t<decltype(std::declval<L &>().insert(std::declval<L &>().cend(), std::declval<A>()))>> =
    true;
static_assert(can_insert_at<List, Item &>);
static_assert(can_insert_at<List, const Item &>);
static_assert(!can_insert_at<List, Item &&>);
static_assert(!can_insert_at<List, Item>);

// ---- Converting a key ------------------------------------------------------------

// Long enough that every std::string made of one allocates.
std::string word(int i)
{
    return "a key long enough to allocate, number " + std::to_string(1000 + i);
}

// A key that is not T, given to a comparator without is_transparent, is
// converted once per call, as std::set converts it, not at every comparison:
// each keyed member makes the one allocation of that conversion.  A
// transparent comparator is given the key itself, and allocates nothing.
TEST(KeyConversion, OncePerCallAsStdSet)
{
    std::deque<std::string> words;
    std::set<std::string> set;
    skiplist::list<std::string, std::less<std::string>> list;
    skiplist::list<std::string, std::less<>> transparent;
    for (int i = 0; i < 1000; ++i) {
        words.push_back(word(i));
        set.insert(words.back());
        ASSERT_TRUE(list.insert(words.back()));
        ASSERT_TRUE(transparent.insert(words.back()));
    }
    const std::string hit_text = word(500), miss_text = word(500) + "!";
    const char *const hit = hit_text.c_str();
    const char *const miss = miss_text.c_str();
    // Under valgrind, memcheck replaces operator new and the counter sees no
    // allocation at all: there is nothing to count with then.
    const uint64_t set_allocations =
        allocations_of([&] { EXPECT_NE(set.find(hit), set.end()); });
    if (set_allocations == 0) {
        GTEST_SKIP() << "operator new is replaced (valgrind?): allocations cannot be counted";
    }
    EXPECT_EQ(set_allocations, 1U) << "the counter sees std::set's conversion";

    using Strings = skiplist::list<std::string, std::less<std::string>>;
    std::string spare = hit_text;
    const std::vector<const char *> keys = {hit};
    const std::pair<const char *, std::function<void(Strings &)>> ops[] = {
        {"find", [&](Strings &l) { EXPECT_EQ(l.find(hit), &words[500]); }},
        {"find, a miss", [&](Strings &l) { EXPECT_EQ(l.find(miss), nullptr); }},
        {"contains", [&](Strings &l) { EXPECT_TRUE(l.contains(hit)); }},
        {"count", [&](Strings &l) { EXPECT_EQ(l.count(miss), 0U); }},
        {"lower_bound", [&](Strings &l) { EXPECT_EQ(&*l.lower_bound(hit), &words[500]); }},
        {"upper_bound", [&](Strings &l) { EXPECT_EQ(&*l.upper_bound(hit), &words[501]); }},
        {"equal_range",
         [&](Strings &l) { EXPECT_EQ(std::distance(l.equal_range(hit).first,
                                                   l.equal_range(hit).second), 1); }},
        {"find_each",
         [&](Strings &l) {
             std::string *out[1] = {nullptr};
             l.find_each(keys.begin(), keys.end(), out);
             EXPECT_EQ(out[0], &words[500]);
         }},
        {"lower_bound_each",
         [&](Strings &l) {
             Strings::iterator out[1];
             l.lower_bound_each(keys.begin(), keys.end(), out);
             EXPECT_EQ(&*out[0], &words[500]);
         }},
        {"upper_bound_each",
         [&](Strings &l) {
             Strings::iterator out[1];
             l.upper_bound_each(keys.begin(), keys.end(), out);
             EXPECT_EQ(&*out[0], &words[501]);
         }},
        {"update", [&](Strings &l) { EXPECT_TRUE(l.update(hit, spare)); }},
        {"erase", [&](Strings &l) { EXPECT_EQ(l.erase(hit), &spare); }},
    };
    for (const auto &op : ops) {
        SCOPED_TRACE(op.first);
        // equal_range is called twice above, so twice the conversions.
        const uint64_t calls = std::string(op.first) == "equal_range" ? 2 : 1;
        EXPECT_EQ(allocations_of([&] { op.second(list); }), calls);
    }
    EXPECT_EQ(list.size(), 999U);
    EXPECT_EQ(allocations_of([&] {
                  EXPECT_EQ(transparent.find(hit), &words[500]);
                  EXPECT_EQ(&*transparent.lower_bound(miss), &words[501]);
              }),
              0U);
}

}  // namespace
