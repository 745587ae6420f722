// SPDX-License-Identifier: MIT
//
// Comparators of the C++ layer: the comparator forms, and the seek members
// against a std::set model; comparator objects with state, lambdas and
// function pointers, a move-only one, and a default-made three_way_t; the
// comparator called in place and carried across moves and swaps.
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

using List = skiplist::list<Item, ByKey>;

// ---- Comparator forms -----------------------------------------------------------

// Wide keys whose differences do not fit in 32 bits: the sign of the
// comparator's own result must be used, not a narrowed copy of it.
struct ByKeyDifference {
    int64_t operator()(const Item &a, const Item &b) const { return a.key - b.key; }
    int64_t operator()(int64_t k, const Item &b) const { return k - b.key; }
};

}  // namespace

// For std::less<>, which finds them by argument-dependent lookup.
namespace items {
bool operator<(const Item &a, const Item &b) { return a.key < b.key; }
bool operator<(int64_t k, const Item &b) { return k < b.key; }
bool operator<(const Item &a, int64_t k) { return a.key < k; }
}  // namespace items

namespace {

template <class Compare>
class ComparatorForms : public ::testing::Test {
};

using Forms = ::testing::Types<ByKey, ByKeyLess, ByKeyDifference, std::less<>>;

struct FormName {
    template <class T>
    static std::string GetName(int)
    {
        if (std::is_same_v<T, ByKey>) {
            return "ThreeWayInt";
        }
        if (std::is_same_v<T, ByKeyLess>) {
            return "LessPredicate";
        }
        if (std::is_same_v<T, ByKeyDifference>) {
            return "WideDifference";
        }
        return "StdLess";
    }
};
TYPED_TEST_SUITE(ComparatorForms, Forms, FormName);

// Every form orders alike, looks up by a bare key, and tells a miss between,
// below and above the elements from a hit.
TYPED_TEST(ComparatorForms, OrderAndLookUpAlike)
{
    const uint64_t seed = test_support::seed_or(7);
    SCOPED_TRACE(test_support::seed_trace(seed));
    std::mt19937_64 rng(seed);

    const int64_t big = int64_t{1} << 40;
    std::vector<int64_t> sorted = {-3 * big, -big, -5, 0, 3, big, 3 * big + 1};
    std::deque<Item> pool;
    for (size_t i = 0; i < sorted.size(); ++i) {
        pool.push_back(Item{sorted[i], static_cast<int>(i)});
    }
    std::vector<Item *> order;
    for (Item &item : pool) {
        order.push_back(&item);
    }
    std::shuffle(order.begin(), order.end(), rng);

    skiplist::list<Item, TypeParam> list;
    for (Item *item : order) {
        EXPECT_TRUE(list.insert(*item));
    }
    Item twin{big, 99};
    EXPECT_FALSE(list.insert(twin)) << "a key already present";
    EXPECT_EQ(items::keys(list), sorted);
    for (Item &item : pool) {
        EXPECT_EQ(list.find(item.key), &item);
        EXPECT_TRUE(list.contains(item.key));
    }
    for (int64_t miss : {-4 * big, int64_t{-2}, int64_t{1}, big + 1, 4 * big}) {
        SCOPED_TRACE(testing::Message() << "miss " << miss);
        EXPECT_EQ(list.find(miss), nullptr);
        EXPECT_FALSE(list.contains(miss));
        EXPECT_EQ(list.erase(miss), nullptr);
    }
    EXPECT_EQ(list.erase(int64_t{-5}), &pool[2]);
    EXPECT_EQ(list.size(), sorted.size() - 1);
}

// lower_bound, upper_bound, equal_range and count give what std::set gives
// for the same keys, probed by a bare key and by an object, through the list
// and through a const reference to it: below, at, between and above the
// elements, on one element, on an empty list and on a list emptied by a move
// (which holds no C list at all).  The element before a bound is where
// std::set has it too, so the position is a real one in the walk.
TYPED_TEST(ComparatorForms, SeekLikeStdSet)
{
    using L = skiplist::list<Item, TypeParam>;
    const int64_t big = int64_t{1} << 40;
    const std::vector<int64_t> contents[] = {{}, {20}, {-big, 0, 10, 20, big}};
    const int64_t probes[] = {-2 * big, -big, -5, 0, 5, 10, 15, 20, 25, big, 2 * big};

    for (const std::vector<int64_t> &elements : contents) {
        for (bool moved_from : {false, true}) {
            if (moved_from && !elements.empty()) {
                continue;
            }
            SCOPED_TRACE(testing::Message() << elements.size() << " elements"
                                            << (moved_from ? ", moved from" : ""));
            std::deque<Item> pool;
            std::set<int64_t> model;
            L list;
            for (int64_t k : elements) {
                pool.push_back(Item{k, static_cast<int>(pool.size())});
                ASSERT_TRUE(list.insert(pool.back()));
                model.insert(k);
            }
            if (moved_from) {
                L taker(std::move(list));
                ASSERT_EQ(list.native_handle(), nullptr);  // NOLINT(bugprone-use-after-move)
            }
            const L &view = list;

            using Where = std::optional<int64_t>;
            const auto where = [&](typename L::const_iterator it) -> Where {
                return it == view.end() ? Where() : Where(it->key);
            };
            const auto model_where = [&](std::set<int64_t>::const_iterator it) -> Where {
                return it == model.end() ? Where() : Where(*it);
            };
            const auto check = [&](const auto &probe, int64_t k) {
                const auto lower = model.lower_bound(k);
                const auto upper = model.upper_bound(k);
                EXPECT_EQ(where(list.lower_bound(probe)), model_where(lower));
                EXPECT_EQ(where(view.lower_bound(probe)), model_where(lower));
                EXPECT_EQ(where(list.upper_bound(probe)), model_where(upper));
                EXPECT_EQ(where(view.upper_bound(probe)), model_where(upper));
                const auto range = list.equal_range(probe);
                const auto const_range = view.equal_range(probe);
                EXPECT_EQ(where(range.first), model_where(lower));
                EXPECT_EQ(where(range.second), model_where(upper));
                EXPECT_EQ(where(const_range.first), model_where(lower));
                EXPECT_EQ(where(const_range.second), model_where(upper));
                EXPECT_EQ(list.count(probe), model.count(k));
                if (lower != model.begin()) {
                    EXPECT_EQ(where(std::prev(list.lower_bound(probe))),
                              model_where(std::prev(lower)));
                }
                if (upper != model.begin()) {
                    EXPECT_EQ(where(std::prev(view.upper_bound(probe))),
                              model_where(std::prev(upper)));
                }
            };
            for (int64_t k : probes) {
                SCOPED_TRACE(testing::Message() << "key " << k);
                check(k, k);
                check(Item{k, -1}, k);
            }
        }
    }
}

// A comparator decides the direction: std::greater<> walks descending.
TEST(Comparators, GreaterOrdersDescending)
{
    int64_t cells[] = {4, 1, 3, 5, 2};
    skiplist::list<int64_t, std::greater<>> list;
    for (int64_t &c : cells) {
        EXPECT_TRUE(list.insert(c));
    }
    const std::vector<int64_t> got(list.begin(), list.end());
    EXPECT_EQ(got, (std::vector<int64_t>{5, 4, 3, 2, 1}));
    EXPECT_EQ(list.find(3), &cells[2]);
    EXPECT_EQ(list.find(6), nullptr);
}

// A list of const objects stores and hands back const pointers.
TEST(Comparators, ConstElements)
{
    const Item a{2, 0}, b{1, 1};
    skiplist::list<const Item, ByKey> list;
    EXPECT_TRUE(list.insert(a));
    EXPECT_TRUE(list.insert(b));
    static_assert(std::is_same_v<decltype(list.find(1)), const Item *>);
    static_assert(std::is_same_v<decltype(*list.begin()), const Item &>);
    EXPECT_EQ(list.find(1), &b);
    EXPECT_EQ(&list.front(), &b);
    EXPECT_EQ(list.erase(int64_t{2}), &a);
}

// An int comparator that does not say it is three-way: the trap a C-style
// `<` predicate falls into.  Its constructors are deprecated, so the warning
// is silenced here to show that such a list, right as a three-way one, still
// works as in version 1.1.  (That the warning is given, at the line making the
// list, is checked by compiling wrong_uses.cpp.)
struct UnmarkedByKey {
    int operator()(const Item &a, const Item &b) const { return items::sign(a.key, b.key); }
    int operator()(int64_t k, const Item &b) const { return items::sign(k, b.key); }
};

TEST(Comparators, UnmarkedIntIsStillThreeWay)
{
    Item objects[] = {{30, 0}, {10, 1}, {20, 2}};
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    skiplist::list<Item, UnmarkedByKey> list;
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    for (Item &item : objects) {
        ASSERT_TRUE(list.insert(item));
    }
    EXPECT_EQ(items::keys(list), (std::vector<int64_t>{10, 20, 30}));
    EXPECT_EQ(list.find(20), &objects[2]);
}

// An unmarked int comparator with state, descending when asked.
struct UnmarkedDirected {
    bool descending = false;
    int operator()(const Item &a, const Item &b) const { return (*this)(a.key, b); }
    int operator()(int64_t k, const Item &b) const
    {
        return descending ? items::sign(b.key, k) : items::sign(k, b.key);
    }
};
using Unmarked = skiplist::list<Item, UnmarkedDirected>;

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
// The deprecated constructors take what the others take and nothing more,
// explicit where those are.
static_assert(std::is_constructible_v<Unmarked, double>);
static_assert(!std::is_convertible_v<double, Unmarked>);
static_assert(std::is_constructible_v<Unmarked, const UnmarkedDirected &, double>);
static_assert(std::is_constructible_v<Unmarked, UnmarkedDirected &&>);
static_assert(!std::is_convertible_v<UnmarkedDirected, Unmarked>);
static_assert(!std::is_constructible_v<Unmarked, double, double>);
static_assert(!std::is_constructible_v<Unmarked, UnmarkedDirected, double, double>);
static_assert(!std::is_constructible_v<Unmarked, const char *>);
static_assert(!std::is_copy_constructible_v<Unmarked>);

// Each form gives its comparator and its factor to the list it makes.
TEST(Comparators, UnmarkedIntTakesEachConstructorsArguments)
{
    Item objects[] = {{30, 0}, {10, 1}, {20, 2}};
    const UnmarkedDirected down{true};
    const auto order_of = [&objects](Unmarked &list) {
        for (Item &item : objects) {
            EXPECT_TRUE(list.insert(item));
        }
        EXPECT_EQ(list.find(20), &objects[2]);
        return items::keys(list);
    };
    const std::vector<int64_t> up{10, 20, 30};
    const std::vector<int64_t> reversed{30, 20, 10};
    Unmarked made = {};
    EXPECT_EQ(order_of(made), up);
    Unmarked by_factor(0.25);
    EXPECT_EQ(order_of(by_factor), up);
    Unmarked copied(down);
    EXPECT_EQ(order_of(copied), reversed);
    Unmarked copied_with_factor(down, 0.25);
    EXPECT_EQ(order_of(copied_with_factor), reversed);
    Unmarked moved_in(UnmarkedDirected{true}, 0.25);
    EXPECT_EQ(order_of(moved_in), reversed);
    Unmarked braced{{true}, 0.25};
    EXPECT_EQ(order_of(braced), reversed);

    EXPECT_THROW(Unmarked(0.0), std::invalid_argument);
    EXPECT_THROW(Unmarked(down, 2.0), std::invalid_argument);
    EXPECT_THROW(Unmarked(UnmarkedDirected{}, 0.0), std::invalid_argument);
}
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

// The marks leave the comparator as it was: three_way() over an empty lambda
// takes no room, and over one with state calls that state.
TEST(Comparators, ThreeWayWrapperKeepsTheComparator)
{
    const auto empty = skiplist::three_way(
        [](const Item &a, const Item &b) { return items::sign(a.key, b.key); });
    static_assert(sizeof(skiplist::list<Item, decltype(empty)>) == sizeof(List));
    static_assert(std::is_same_v<typename decltype(empty)::is_three_way, void>);

    int64_t offset = 26;  // orders by distance from the offset
    const auto around = skiplist::three_way([&offset](const Item &a, const Item &b) {
        return items::sign(std::abs(a.key - offset), std::abs(b.key - offset));
    });
    Item objects[] = {{10, 0}, {30, 1}, {20, 2}, {60, 3}};
    skiplist::list<Item, decltype(around)> list(around);
    for (Item &item : objects) {
        ASSERT_TRUE(list.insert(item));
    }
    EXPECT_EQ(items::keys(list), (std::vector<int64_t>{30, 20, 10, 60}));
}

// three_way_t over a class keeps its default constructor, so a list of it
// needs no comparator given; over a function pointer it has none to keep.
TEST(Comparators, ADefaultMadeThreeWayWrapper)
{
    skiplist::list<Item, skiplist::three_way_t<UnmarkedByKey>> list;
    Item objects[] = {{30, 0}, {10, 1}, {20, 2}};
    for (Item &item : objects) {
        ASSERT_TRUE(list.insert(item));
    }
    EXPECT_EQ(items::keys(list), (std::vector<int64_t>{10, 20, 30}));
    EXPECT_EQ(list.find(20), &objects[2]);
    using Pointer = skiplist::three_way_t<int (*)(const Item &, const Item &)>;
    static_assert(!std::is_default_constructible_v<skiplist::list<Item, Pointer>>);
}

// ---- Comparator objects -------------------------------------------------------

struct DirectedLess {
    bool descending = false;
    bool operator()(const Item &a, const Item &b) const { return (*this)(a.key, b); }
    bool operator()(int64_t k, const Item &b) const { return descending ? b.key < k : k < b.key; }
    bool operator()(const Item &a, int64_t k) const { return descending ? k < a.key : a.key < k; }
};

template <class Compare>
class StatefulComparators : public ::testing::Test {
};

using Stateful = ::testing::Types<Directed, DirectedLess>;

struct StatefulName {
    template <class T>
    static std::string GetName(int)
    {
        return std::is_same_v<T, Directed> ? "ThreeWay" : "LessPredicate";
    }
};
TYPED_TEST_SUITE(StatefulComparators, Stateful, StatefulName);

// The list orders by the comparator it was given, state and all: the same
// objects walk in opposite orders, and every lookup and seek follows.
TYPED_TEST(StatefulComparators, StateChoosesTheOrder)
{
    for (bool descending : {false, true}) {
        SCOPED_TRACE(descending ? "descending" : "ascending");
        Item objects[] = {{30, 0}, {10, 1}, {50, 2}, {20, 3}, {40, 4}};
        TypeParam compare;
        compare.descending = descending;
        skiplist::list<Item, TypeParam> list(compare);
        for (Item &item : objects) {
            ASSERT_TRUE(list.insert(item));
        }
        EXPECT_EQ(list.key_comp().descending, descending);
        EXPECT_EQ(items::keys(list), (descending ? std::vector<int64_t>{50, 40, 30, 20, 10}
                                                 : std::vector<int64_t>{10, 20, 30, 40, 50}));
        Item twin{30, 9};
        EXPECT_FALSE(list.insert(twin));
        EXPECT_EQ(list.find(20), &objects[3]);
        EXPECT_EQ(list.find(25), nullptr);
        EXPECT_EQ(list.lower_bound(25)->key, descending ? 20 : 30);
        EXPECT_EQ(list.upper_bound(30)->key, descending ? 20 : 40);
        const auto range = list.equal_range(30);
        ASSERT_EQ(std::distance(range.first, range.second), 1);
        EXPECT_EQ(&*range.first, &objects[0]);
        EXPECT_EQ(list.count(25), 0U);
        EXPECT_TRUE(list.rekey(objects[1], int64_t{60}, [](Item &item) { item.key = 60; }));
        EXPECT_EQ(&*list.iterator_to(objects[1]), descending ? &list.front() : &list.back());
        EXPECT_EQ(list.erase(int64_t{60}), &objects[1]);
    }
    skiplist::list<Item, TypeParam> plain;
    EXPECT_FALSE(plain.key_comp().descending) << "no comparator given: a default-made one";
}

int64_t rank_of(const std::vector<int64_t> &rank, const Item &item)
{
    return rank.at(static_cast<size_t>(item.id));
}

// A comparator that can only be moved: the list takes it by value, and a move
// of the list moves it over (the source keeps a moved-from one and no list).
struct MoveOnlyByKey {
    using is_three_way = void;
    std::unique_ptr<int64_t> offset = std::make_unique<int64_t>(0);
    MoveOnlyByKey() = default;
    MoveOnlyByKey(MoveOnlyByKey &&) = default;
    MoveOnlyByKey &operator=(MoveOnlyByKey &&) = default;
    int operator()(const Item &a, const Item &b) const { return (*this)(a.key, b); }
    int operator()(int64_t k, const Item &b) const { return items::sign(k + *offset, b.key); }
};

TEST(ComparatorObjects, MoveOnly)
{
    static_assert(!std::is_copy_constructible_v<MoveOnlyByKey>);
    Item objects[] = {{30, 0}, {10, 1}, {20, 2}};
    skiplist::list<Item, MoveOnlyByKey> list{MoveOnlyByKey{}};
    for (Item &item : objects) {
        ASSERT_TRUE(list.insert(item));
    }
    skiplist::list<Item, MoveOnlyByKey> moved(std::move(list));
    EXPECT_EQ(list.native_handle(), nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.find(10), &objects[1]);
    skiplist::list<Item, MoveOnlyByKey> assigned;
    assigned = std::move(moved);
    EXPECT_EQ(items::keys(assigned), (std::vector<int64_t>{10, 20, 30}));
    EXPECT_EQ(assigned.find(20), &objects[2]);
    swap(assigned, moved);
    EXPECT_EQ(moved.find(30), &objects[0]);
    EXPECT_TRUE(assigned.empty());
}

// Lambdas, which C++17 cannot default-construct: one that captures a table by
// value, one that captures a counter by reference, one that captures nothing.
TEST(ComparatorObjects, Lambdas)
{
    Item objects[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {0, 4}};
    const std::vector<int64_t> rank = {3, 0, 4, 1, 2};
    const auto by_rank = skiplist::three_way([rank](const Item &a, const Item &b) {
        return items::sign(rank_of(rank, a), rank_of(rank, b));
    });
    skiplist::list<Item, decltype(by_rank)> ranked(by_rank);
    for (Item &item : objects) {
        ASSERT_TRUE(ranked.insert(item));
    }
    std::vector<int> ids;
    for (const Item &item : ranked) {
        ids.push_back(item.id);
    }
    EXPECT_EQ(ids, (std::vector<int>{1, 3, 4, 0, 2}));
    const Item probe{0, 4};
    EXPECT_EQ(ranked.find(probe), &objects[4]);
    EXPECT_EQ(&*ranked.upper_bound(probe), &objects[0]);

    uint64_t calls = 0;
    const auto counting = [&calls](const Item &a, const Item &b) {
        ++calls;
        return a.key < b.key;
    };
    Item keyed[] = {{3, 0}, {1, 1}, {2, 2}};
    skiplist::list<Item, decltype(counting)> counted(counting, 0.25);
    for (Item &item : keyed) {
        ASSERT_TRUE(counted.insert(item));
    }
    EXPECT_EQ(items::keys(counted), (std::vector<int64_t>{1, 2, 3}));
    const uint64_t after_inserts = calls;
    EXPECT_GT(after_inserts, 0U);
    EXPECT_EQ(counted.find(Item{2, -1}), &keyed[2]);
    EXPECT_GT(calls, after_inserts) << "the lambda the list holds is the one called";

    const auto plain =
        skiplist::three_way([](const Item &a, const Item &b) { return items::sign(b.key, a.key); });
    skiplist::list<Item, decltype(plain)> descending(plain);
    for (Item &item : keyed) {
        ASSERT_TRUE(descending.insert(item));
    }
    EXPECT_EQ(items::keys(descending), (std::vector<int64_t>{3, 2, 1}));
}

int by_key_fn(const Item &a, const Item &b) { return items::sign(a.key, b.key); }
bool key_less_fn(const Item &a, const Item &b) { return a.key < b.key; }

// Function pointers, three-way (marked by the wrapper, which it converts to)
// and `<`; a list cannot be made without one, since a default-made pointer is
// null.
TEST(ComparatorObjects, FunctionPointers)
{
    using ThreeWay = skiplist::list<Item, skiplist::three_way_t<int (*)(const Item &, const Item &)>>;
    using Less = skiplist::list<Item, bool (*)(const Item &, const Item &)>;
    static_assert(!std::is_default_constructible_v<ThreeWay>);
    static_assert(!std::is_constructible_v<Less, double>);

    Item objects[] = {{30, 0}, {10, 1}, {20, 2}};
    ThreeWay three(by_key_fn);
    Less less(&key_less_fn, 0.25);
    EXPECT_EQ(three.key_comp().target(), &by_key_fn);
    EXPECT_EQ(less.key_comp(), &key_less_fn);
    for (Item &item : objects) {
        ASSERT_TRUE(three.insert(item));
        ASSERT_TRUE(less.insert(item));
    }
    const std::vector<const Item *> ordered = {&objects[1], &objects[2], &objects[0]};
    EXPECT_EQ(items::walk(three), ordered);
    EXPECT_EQ(items::walk(less), ordered);
    const Item probe{20, -1}, between{25, -1};
    EXPECT_EQ(three.find(probe), &objects[2]);
    EXPECT_EQ(less.find(probe), &objects[2]);
    EXPECT_EQ(&*three.lower_bound(between), &objects[0]);
    EXPECT_EQ(std::distance(less.equal_range(probe).first, less.equal_range(probe).second), 1);
    EXPECT_EQ(less.count(between), 0U);
}

// Counts its copies and records the address of the object each call is made
// on.
struct Watched {
    using is_three_way = void;
    static inline int copies = 0;
    std::vector<const void *> *calls_on;

    explicit Watched(std::vector<const void *> *record) : calls_on(record) {}
    Watched(const Watched &other) : calls_on(other.calls_on) { ++copies; }
    Watched &operator=(const Watched &other)
    {
        calls_on = other.calls_on;
        ++copies;
        return *this;
    }
    ~Watched() = default;

    int operator()(const Item &a, const Item &b) const { return (*this)(a.key, b); }
    int operator()(int64_t k, const Item &b) const
    {
        calls_on->push_back(this);
        return items::sign(k, b.key);
    }
};

bool inside(const void *p, const void *object, size_t size)
{
    const auto at = reinterpret_cast<uintptr_t>(p);
    const auto begin = reinterpret_cast<uintptr_t>(object);
    return at >= begin && at < begin + size;
}

// Every comparison of every operation is made on the comparator inside the
// list, which no call copies; after a move, on the one inside the new list.
TEST(ComparatorObjects, CalledInPlaceNeverCopied)
{
    using L = skiplist::list<Item, Watched>;
    std::vector<const void *> calls_on;
    std::deque<Item> pool;
    L list{Watched(&calls_on)};
    const int copies = Watched::copies;

    for (int i = 0; i < 50; ++i) {
        pool.push_back(Item{(i * 7) % 50, i});
        ASSERT_TRUE(list.insert(pool.back()));
    }
    Item twin{7, 100}, spare{70, 101};
    EXPECT_NE(list.find(7), nullptr);
    EXPECT_TRUE(list.contains(8));
    EXPECT_EQ(list.count(80), 0U);
    EXPECT_EQ(list.lower_bound(10)->key, 10);
    EXPECT_EQ(list.upper_bound(10)->key, 11);
    EXPECT_EQ(std::as_const(list).equal_range(12).first->key, 12);
    EXPECT_EQ(list.iterator_to(pool[3])->id, 3);
    EXPECT_EQ(list.replace(twin), &pool[1]);
    EXPECT_TRUE(list.update(int64_t{7}, spare));
    EXPECT_TRUE(list.rekey(spare, int64_t{75}, [](Item &item) { item.key = 75; }));
    EXPECT_NE(list.erase(int64_t{75}), nullptr);
    list.erase(list.begin());
    list.erase(std::next(list.begin(), 2), std::next(list.begin(), 5));
    EXPECT_EQ(list.size(), 45U);

    EXPECT_EQ(Watched::copies, copies) << "an operation copied the comparator";
    ASSERT_FALSE(calls_on.empty());
    for (const void *on : calls_on) {
        ASSERT_TRUE(inside(on, &list, sizeof list)) << "a call was made on another comparator";
    }

    calls_on.clear();
    L moved(std::move(list));
    EXPECT_TRUE(moved.contains(20));
    ASSERT_FALSE(calls_on.empty());
    for (const void *on : calls_on) {
        ASSERT_TRUE(inside(on, &moved, sizeof moved))
            << "a call was made on the source's comparator";
    }
}

// A comparator whose state is a table: a moved-from list keeps a copy it can
// use (a moved-from table would be empty, and at() would throw).
struct ByRank {
    using is_three_way = void;
    std::vector<int64_t> rank;
    int operator()(const Item &a, const Item &b) const
    {
        return items::sign(rank_of(rank, a), rank_of(rank, b));
    }
};

std::vector<int> ids_of(const skiplist::list<Item, ByRank> &list)
{
    std::vector<int> ids;
    for (const Item &item : list) {
        ids.push_back(item.id);
    }
    return ids;
}

// Moving a list moves its comparator with it and leaves the source a working
// one; swapping exchanges them; move assignment takes the source's.
TEST(ComparatorObjects, MovesAndSwapsCarryTheComparator)
{
    using L = skiplist::list<Item, ByRank>;
    const ByRank forward{{0, 1, 2, 3}}, backward{{3, 2, 1, 0}};
    Item objects[] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}};

    L a(backward);
    for (Item &item : objects) {
        ASSERT_TRUE(a.insert(item));
    }
    L b(std::move(a));
    EXPECT_EQ(ids_of(b), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(b.key_comp().rank, backward.rank);
    EXPECT_EQ(a.key_comp().rank, backward.rank);  // NOLINT(bugprone-use-after-move)
    ASSERT_TRUE(a.insert(objects[1]));
    ASSERT_TRUE(a.insert(objects[2]));
    EXPECT_EQ(ids_of(a), (std::vector<int>{2, 1}));

    L c(forward);
    ASSERT_TRUE(c.insert(objects[3]));
    ASSERT_TRUE(c.insert(objects[0]));
    swap(b, c);
    EXPECT_EQ(ids_of(b), (std::vector<int>{0, 3}));
    EXPECT_EQ(ids_of(c), (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(b.key_comp().rank, forward.rank);
    EXPECT_EQ(c.key_comp().rank, backward.rank);

    c = std::move(b);
    EXPECT_EQ(ids_of(c), (std::vector<int>{0, 3}));
    EXPECT_EQ(c.key_comp().rank, forward.rank);
    EXPECT_EQ(b.key_comp().rank, forward.rank);  // NOLINT(bugprone-use-after-move)
    ASSERT_TRUE(b.insert(objects[2]));
    ASSERT_TRUE(b.insert(objects[1]));
    EXPECT_EQ(ids_of(b), (std::vector<int>{1, 2}));
}

}  // namespace
