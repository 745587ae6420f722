// SPDX-License-Identifier: MIT
//
// The C++ layer against the public library: a random workload checked against
// a std::map model and against a plain C list driven through the C interface
// with the same objects; the comparator forms, and the seek members against a
// std::set model; comparator objects with state, lambdas and function
// pointers, a move-only one, and a default-made three_way_t; iterators (const
// and not) with the standard algorithms; erasing a range and finding an
// object's position; what insert, replace, update and rekey do to nodes and
// iterators; a comparator's exception crossing the library; ownership of the
// handle and comparator across moves and swaps, and a moved-from list's
// positions given to erase; the members std::set has besides (ranges and hints
// for insert, into a moved-from list and in descending order, erase_if, ==);
// and a lookup converting a foreign key once, seen through a replaced global
// operator new that counts its calls when asked.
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

// ---- Random workload ----------------------------------------------------------

// The C list's probes are always Items; a bare key is wrapped in a temporary.
int32_t c_cmp(const void *probe, const void *value)
{
    return items::sign(static_cast<const Item *>(probe)->key,
                       static_cast<const Item *>(value)->key);
}

skiplist::status expected_status(int32_t c_status)
{
    switch (c_status) {
    case SKIPLIST_OK:
        return skiplist::status::ok;
    case SKIPLIST_ERR_EXIST:
        return skiplist::status::exists;
    default:
        return skiplist::status::not_found;
    }
}

std::vector<const Item *> c_walk(const skiplist_t *c)
{
    std::vector<const Item *> out;
    skiplist_iterator_t it{}, end{};
    skiplist_begin(c, &it);
    skiplist_end(c, &end);
    for (; !skiplist_iterator_equal(&it, &end); skiplist_iterator_next(&it)) {
        out.push_back(static_cast<const Item *>(skiplist_iterator_value(&it)));
    }
    return out;
}

// Every operation of the layer, on a small key space so that hits, misses and
// collisions are all frequent.  Each step is made on the C++ list and on a C
// list holding the same objects, and both answers are compared with the model.
TEST(Workload, MatchesModelAndCInterface)
{
    const uint64_t seed = test_support::seed_or(0x5eed'c0de);
    SCOPED_TRACE(test_support::seed_trace(seed));
    std::mt19937_64 rng(seed);
    std::srand(static_cast<unsigned>(seed));

    constexpr int64_t kKeys = 64;
    std::deque<Item> pool;
    std::vector<Item *> spare;  // objects in neither list
    for (int id = 0; id < 2 * kKeys; ++id) {
        pool.push_back(Item{0, id});
        spare.push_back(&pool.back());
    }
    std::map<int64_t, Item *> model;

    List list;
    struct CList {
        skiplist_t *handle = nullptr;
        ~CList() { skiplist_destroy(&handle); }
    } c_list;
    ASSERT_EQ(skiplist_create(&c_list.handle, 0.5, c_cmp), SKIPLIST_OK);
    skiplist_t *const c = c_list.handle;

    auto any_key = [&] { return static_cast<int64_t>(rng() % kKeys); };
    auto take_spare = [&]() -> Item * {
        if (spare.empty()) {
            return nullptr;
        }
        const size_t i = rng() % spare.size();
        std::swap(spare[i], spare.back());
        Item *item = spare.back();
        spare.pop_back();
        return item;
    };
    auto check_contents = [&] {
        std::vector<const Item *> expected;
        for (const auto &kv : model) {
            expected.push_back(kv.second);
        }
        ASSERT_EQ(list.size(), model.size());
        ASSERT_EQ(items::walk(list), expected);
        ASSERT_EQ(c_walk(c), expected);
        ASSERT_TRUE(std::equal(list.rbegin(), list.rend(), expected.rbegin(), expected.rend(),
                               [](const Item &a, const Item *b) { return &a == b; }));
    };

    const uint64_t steps = test_support::scaled(20000);
    for (uint64_t step = 0; step < steps; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const int64_t k = any_key();
        Item probe{k, -1};
        void *c_out = nullptr;
        switch (rng() % 8) {
        case 0:
        case 1: {  // insert
            Item *item = take_spare();
            if (item == nullptr) {
                break;
            }
            item->key = k;
            const int32_t cs = skiplist_insert(c, item, item);
            const bool inserted = list.insert(*item);
            ASSERT_EQ(inserted, model::insert_status(model, k) == SKIPLIST_OK);
            ASSERT_EQ(cs == SKIPLIST_OK, inserted);
            if (inserted) {
                model[k] = item;
            } else {
                spare.push_back(item);
            }
            break;
        }
        case 2: {  // find and contains, by a bare key
            const int32_t cs = skiplist_exist(c, &probe, &c_out);
            Item *found = list.find(k);
            ASSERT_EQ(static_cast<void *>(found),
                      model::handed_out(model, k, model::lookup_status(model, k)));
            ASSERT_EQ(cs == SKIPLIST_OK ? c_out : nullptr, static_cast<void *>(found));
            ASSERT_EQ(list.contains(k), found != nullptr);
            break;
        }
        case 3: {  // erase
            const int32_t cs = skiplist_erase(c, &probe, &c_out);
            Item *removed = list.erase(k);
            ASSERT_EQ(static_cast<void *>(removed),
                      model::handed_out(model, k, model::lookup_status(model, k)));
            const auto m = model.find(k);
            ASSERT_EQ(cs == SKIPLIST_OK ? c_out : nullptr, static_cast<void *>(removed));
            if (removed != nullptr) {
                model.erase(m);
                spare.push_back(removed);
            }
            break;
        }
        case 4: {  // replace in place by another object with the same key
            Item *item = take_spare();
            if (item == nullptr) {
                break;
            }
            item->key = k;
            const int32_t cs = skiplist_update(c, item, item, item, &c_out);
            Item *previous = list.replace(*item);
            ASSERT_EQ(static_cast<void *>(previous),
                      model::handed_out(model, k, model::update_status(model, k, k)));
            const auto m = model.find(k);
            ASSERT_EQ(cs == SKIPLIST_OK ? c_out : nullptr, static_cast<void *>(previous));
            spare.push_back(previous != nullptr ? previous : item);
            if (previous != nullptr) {
                m->second = item;
            }
            break;
        }
        case 5: {  // update: the element at k gives way to an object under another key
            Item *item = take_spare();
            if (item == nullptr) {
                break;
            }
            item->key = any_key();
            const int32_t cs = skiplist_update(c, &probe, item, item, &c_out);
            const skiplist::update_result<Item> r = list.update(k, *item);
            ASSERT_EQ(r.outcome, expected_status(cs));
            ASSERT_EQ(r.outcome, expected_status(model::update_status(model, k, item->key)));
            const auto m = model.find(k);
            if (r) {
                ASSERT_EQ(r.previous, m->second);
                ASSERT_EQ(c_out, static_cast<void *>(r.previous));
                model.erase(m);
                model[item->key] = item;
                spare.push_back(r.previous);
            } else {
                ASSERT_EQ(r.previous, nullptr);
                spare.push_back(item);
            }
            break;
        }
        case 6: {  // rekey an element to k
            if (model.empty()) {
                break;
            }
            auto m = std::next(model.begin(), static_cast<long>(rng() % model.size()));
            Item *item = m->second;
            const int32_t cs = skiplist_update(c, item, &probe, item, &c_out);
            bool applied = false;
            const skiplist::update_result<Item> r =
                list.rekey(*item, k, [&](Item &it) {
                    applied = true;
                    it.key = k;
                });
            ASSERT_EQ(r.outcome, expected_status(cs));
            const bool clash = model::update_status(model, m->first, k) == SKIPLIST_ERR_EXIST;
            ASSERT_EQ(r.outcome, clash ? skiplist::status::exists : skiplist::status::ok);
            ASSERT_EQ(applied, !clash);
            if (!clash) {
                ASSERT_EQ(r.previous, item);
                model.erase(m);
                model[k] = item;
            }
            break;
        }
        default:
            ASSERT_NO_FATAL_FAILURE(check_contents());
            break;
        }
    }
    check_contents();
}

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

// ---- Construction ---------------------------------------------------------------

// Every constructor refuses a factor out of range, and takes one in range.
TEST(Construction, RefusesFactorOutOfRange)
{
    using Fn = skiplist::three_way_t<int (*)(const Item &, const Item &)>;
    const auto by_key = skiplist::three_way(
        [](const Item &a, const Item &b) { return items::sign(a.key, b.key); });
    const ByKey lvalue{};
    const std::pair<const char *, std::function<void(double)>> makers[] = {
        {"list(factor)", [](double f) { List list(f); }},
        {"list(const Compare &, factor)", [&](double f) { List list(lvalue, f); }},
        {"list(Compare &&, factor)", [](double f) { List list(ByKey{}, f); }},
        {"a comparator with state", [](double f) { skiplist::list<Item, Directed> l({true}, f); }},
        {"a function pointer",
         [&](double f) { skiplist::list<Item, Fn> list(+[](const Item &a, const Item &b) {
             return items::sign(a.key, b.key);
         }, f); }},
        {"a lambda", [&](double f) { skiplist::list<Item, decltype(by_key)> list(by_key, f); }},
    };
    for (const auto &make : makers) {
        SCOPED_TRACE(make.first);
        for (double factor : {0.0, -0.5, 1e-6, 1.5}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor);
            EXPECT_THROW(make.second(factor), std::invalid_argument);
        }
        for (double factor : {1e-3, 0.25, 1.0}) {
            SCOPED_TRACE(testing::Message() << "factor " << factor);
            EXPECT_NO_THROW(make.second(factor));
        }
    }
    for (double factor : {1e-3, 0.25, 1.0}) {
        SCOPED_TRACE(testing::Message() << "factor " << factor);
        List list(factor);
        Item a{1, 0};
        EXPECT_TRUE(list.insert(a));
        EXPECT_EQ(list.size(), 1U);
    }
}

struct Holder {
    List list;
    int other;
};

List made_by_return() { return {}; }

// The default constructor is not explicit, as std::set's is not; the one
// taking a factor is.
TEST(Construction, DefaultConstructorIsImplicit)
{
    static_assert(!std::is_convertible_v<double, List>);
    List braced = {};
    Holder holder{};
    List returned = made_by_return();
    Item a{1, 0}, b{2, 1}, c{3, 2};
    EXPECT_TRUE(braced.insert(a));
    EXPECT_TRUE(holder.list.insert(b));
    EXPECT_TRUE(returned.insert(c));
    EXPECT_EQ(items::walk(braced), (std::vector<const Item *>{&a}));
    EXPECT_EQ(items::walk(holder.list), (std::vector<const Item *>{&b}));
    EXPECT_EQ(items::walk(returned), (std::vector<const Item *>{&c}));
}

// ---- Iterators ------------------------------------------------------------------

class Iterators : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int i = 0; i < 10; ++i) {
            pool.push_back(Item{10 * (9 - i), i});  // inserted in descending order
            ASSERT_TRUE(list.insert(pool.back()));
        }
    }
    Item &at_key(int64_t k) { return pool[static_cast<size_t>(9 - k / 10)]; }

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
    Item ahead{35, 100}, behind{5, 101}, twin{30, 102};
    EXPECT_TRUE(list.insert(ahead));
    EXPECT_TRUE(list.insert(behind));
    EXPECT_EQ(list.erase(int64_t{20}), &at_key(20));
    EXPECT_EQ(list.erase(int64_t{40}), &at_key(40));
    EXPECT_EQ(&*it, &at_key(30));
    EXPECT_EQ(&*std::next(it), &ahead);
    EXPECT_EQ(&*std::prev(it), &at_key(10));

    EXPECT_EQ(list.replace(twin), &at_key(30));
    EXPECT_EQ(&*it, &twin) << "replace keeps the node, so the iterator reads the new object";
    EXPECT_EQ(list.size(), 10U);
}

TEST_F(Iterators, EraseAtPositionReturnsTheNext)
{
    auto it = std::next(list.begin(), 2);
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
    EXPECT_TRUE(std::equal(forward.rbegin(), forward.rend(), backward.begin(), backward.end()));
    List::const_reverse_iterator r = list.rbegin();
    EXPECT_TRUE(r == list.rbegin());
    EXPECT_EQ(&*r, &at_key(90));

    // erase takes either kind and hands back a mutable position.
    List::iterator next = list.erase(CIt(std::next(list.begin())));
    EXPECT_EQ(&*next, &at_key(20));
    next->id = 42;
    EXPECT_EQ(at_key(20).id, 42);
}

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
        const Item *at_last = last == list.cend() ? nullptr : &*last;
        const CIt before = c.first > 0 ? std::prev(first) : list.cend();

        const List::iterator after = list.erase(first, last);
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
    EXPECT_TRUE(list.iterator_to(at_key(0)) == list.end());  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(&*taker.iterator_to(at_key(0)), &at_key(0));
}

// ---- Re-keying ------------------------------------------------------------------

struct UpdateCase {
    const char *what;
    int64_t old_key;
    int64_t new_key;
    skiplist::status outcome;
    std::vector<int64_t> keys_after;
};

// The elements 10, 20, 30 and a fresh object under new_key put in the place of
// the one under old_key: same key in place, a free key moves, a neighbour's or
// any other element's key refuses, and a missing old key refuses first.
TEST(Update, OutcomesAndWhatTheyLeave)
{
    const UpdateCase cases[] = {
        {"same key, in place", 20, 20, skiplist::status::ok, {10, 20, 30}},
        {"move to a free key", 20, 35, skiplist::status::ok, {10, 30, 35}},
        {"move to the front", 30, 5, skiplist::status::ok, {5, 10, 20}},
        {"onto the predecessor", 20, 10, skiplist::status::exists, {10, 20, 30}},
        {"onto the successor", 20, 30, skiplist::status::exists, {10, 20, 30}},
        {"onto a farther element", 10, 30, skiplist::status::exists, {10, 20, 30}},
        {"old key missing", 25, 40, skiplist::status::not_found, {10, 20, 30}},
        {"old key missing, new present", 25, 20, skiplist::status::not_found, {10, 20, 30}},
    };
    for (const UpdateCase &c : cases) {
        SCOPED_TRACE(c.what);
        Item elems[] = {{10, 0}, {20, 1}, {30, 2}};
        List list;
        for (Item &e : elems) {
            ASSERT_TRUE(list.insert(e));
        }
        Item fresh{c.new_key, 9};
        const skiplist::update_result<Item> r = list.update(c.old_key, fresh);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(static_cast<bool>(r), c.outcome == skiplist::status::ok);
        EXPECT_EQ(items::keys(list), c.keys_after);
        if (r) {
            EXPECT_EQ(r.previous->key, c.old_key);
            EXPECT_EQ(list.find(c.new_key), &fresh);
        } else {
            EXPECT_EQ(r.previous, nullptr);
            EXPECT_EQ(items::walk(list),
                      (std::vector<const Item *>{&elems[0], &elems[1], &elems[2]}));
        }
    }
}

// rekey moves the object itself and lets the caller change its key only once
// the list has agreed; a clash leaves object and list alone.
TEST(Update, RekeyMovesTheSameObject)
{
    Item elems[] = {{10, 0}, {20, 1}, {30, 2}};
    List list;
    for (Item &e : elems) {
        ASSERT_TRUE(list.insert(e));
    }
    int calls = 0;
    auto set_key = [&calls](int64_t k) {
        return [&calls, k](Item &it) {
            ++calls;
            it.key = k;
        };
    };

    skiplist::update_result<Item> r = list.rekey(elems[0], int64_t{40}, set_key(40));
    EXPECT_EQ(r.outcome, skiplist::status::ok);
    EXPECT_EQ(r.previous, &elems[0]);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(items::walk(list), (std::vector<const Item *>{&elems[1], &elems[2], &elems[0]}));
    EXPECT_EQ(elems[0].key, 40);

    r = list.rekey(elems[0], int64_t{20}, set_key(20));
    EXPECT_EQ(r.outcome, skiplist::status::exists);
    EXPECT_EQ(calls, 1) << "apply must not run when the list refused";
    EXPECT_EQ(elems[0].key, 40);

    auto it = std::prev(list.end());
    r = list.rekey(elems[0], int64_t{40}, set_key(40));
    EXPECT_EQ(r.outcome, skiplist::status::ok);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(&*it, &elems[0]) << "an unchanged key keeps the node";
    EXPECT_EQ(items::keys(list), (std::vector<int64_t>{20, 30, 40}));
}

// ---- Exceptions through the shared library ---------------------------------------

struct Poisoned {
};

// Throws whenever the probe carries the key 13.
struct PoisonedProbe {
    using is_three_way = void;
    int operator()(int64_t k, const Item &b) const
    {
        if (k == 13) {
            throw Poisoned{};
        }
        return items::sign(k, b.key);
    }
    int operator()(const Item &a, const Item &b) const { return (*this)(a.key, b); }
};

// The library's own frames lie between the throw and the catch; the exception
// must cross them and leave the list as it was.  (The throw at every single
// comparison, with blocks counted, is tested against the internal objects.)
TEST(ThrowingComparator, UnwindsThroughTheLibrary)
{
    using Poison = skiplist::list<Item, PoisonedProbe>;
    Item elems[] = {{10, 0}, {20, 1}, {30, 2}};
    Item poison{13, 9};
    const std::pair<const char *, std::function<void(Poison &)>> ops[] = {
        {"insert", [&](Poison &l) { l.insert(poison); }},
        {"find", [](Poison &l) { l.find(int64_t{13}); }},
        {"contains", [](Poison &l) { l.contains(int64_t{13}); }},
        {"erase", [](Poison &l) { l.erase(int64_t{13}); }},
        {"replace", [&](Poison &l) { l.replace(poison); }},
        {"update from the key", [&](Poison &l) { l.update(int64_t{13}, elems[0]); }},
        {"update to the key", [&](Poison &l) { l.update(int64_t{20}, poison); }},
        {"rekey", [&](Poison &l) { l.rekey(elems[1], int64_t{13}, [](Item &) {}); }},
    };
    for (const auto &op : ops) {
        SCOPED_TRACE(op.first);
        Poison list;
        for (Item &e : elems) {
            ASSERT_TRUE(list.insert(e));
        }
        EXPECT_THROW(op.second(list), Poisoned);
        EXPECT_EQ(items::walk(list), (std::vector<const Item *>{&elems[0], &elems[1], &elems[2]}));
        EXPECT_EQ(list.find(int64_t{20}), &elems[1]) << "still usable";
    }
}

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

// ---- Ownership ------------------------------------------------------------------

static_assert(!std::is_copy_constructible_v<List>);
static_assert(!std::is_copy_assignable_v<List>);
static_assert(std::is_nothrow_move_constructible_v<List>);
static_assert(std::is_nothrow_move_assignable_v<List>);
static_assert(std::is_nothrow_swappable_v<List>);
// The handle, the level factor, the allocator hooks and the creation flags.
struct stateless_layout {
    skiplist_t *handle;
    double factor;
    skiplist::allocator_hooks hooks;
    uint32_t flags;
};
static_assert(sizeof(List) == sizeof(stateless_layout), "a stateless comparator takes no room");

// Each handle is destroyed exactly once (ASan and valgrind report a double
// destroy or a list left behind), and a moved-from list is empty and usable.
TEST(Ownership, MovesTransferTheList)
{
    Item a{1, 0}, b{2, 1}, c{3, 2};
    List first;
    ASSERT_TRUE(first.insert(a));
    ASSERT_TRUE(first.insert(b));
    skiplist_t *const handle = first.native_handle();

    List second(std::move(first));
    EXPECT_EQ(second.native_handle(), handle);
    EXPECT_EQ(first.native_handle(), nullptr);  // NOLINT(bugprone-use-after-move)
    EXPECT_TRUE(first.empty());
    EXPECT_EQ(first.size(), 0U);
    EXPECT_EQ(first.begin(), first.end());
    EXPECT_EQ(first.find(1), nullptr);
    EXPECT_FALSE(first.contains(1));
    EXPECT_EQ(first.erase(int64_t{1}), nullptr);
    EXPECT_EQ(first.update(int64_t{1}, c).outcome, skiplist::status::not_found);
    EXPECT_EQ(items::keys(second), (std::vector<int64_t>{1, 2}));

    // Reused: the next insertion makes a list of its own.
    EXPECT_TRUE(first.insert(c));
    EXPECT_EQ(items::keys(first), (std::vector<int64_t>{3}));
    EXPECT_NE(first.native_handle(), handle);

    // Assignment releases the target's list and empties the source.
    second = std::move(first);
    EXPECT_EQ(items::keys(second), (std::vector<int64_t>{3}));
    EXPECT_TRUE(first.empty());

    List &alias = second;
    second = std::move(alias);
    EXPECT_EQ(items::keys(second), (std::vector<int64_t>{3}));

    List third;
    ASSERT_TRUE(third.insert(a));
    swap(second, third);
    EXPECT_EQ(items::keys(second), (std::vector<int64_t>{1}));
    EXPECT_EQ(items::keys(third), (std::vector<int64_t>{3}));

    third.clear();
    EXPECT_TRUE(third.empty());
    EXPECT_TRUE(third.insert(b));
    EXPECT_EQ(items::keys(third), (std::vector<int64_t>{2}));
}

// Positions of a moved-from list are those of an empty one (no node at
// all); another list given them erases nothing and hands back its end.
TEST(Ownership, PositionsOfAMovedFromList)
{
    Item a{1, 0}, b{2, 1};
    List full;
    ASSERT_TRUE(full.insert(a));
    ASSERT_TRUE(full.insert(b));
    List gone;
    ASSERT_TRUE(gone.insert(a));
    List taker(std::move(gone));
    // NOLINTBEGIN(bugprone-use-after-move)
    EXPECT_TRUE(full.erase(gone.end()) == full.end());
    EXPECT_TRUE(full.erase(gone.begin()) == full.end());
    EXPECT_TRUE(full.erase(gone.cbegin(), gone.cend()) == gone.end());
    EXPECT_EQ(items::walk(full), (std::vector<const Item *>{&a, &b}));
    EXPECT_TRUE(gone.erase(gone.begin()) == gone.end());
    EXPECT_TRUE(gone.erase(full.begin()) == gone.end());
    EXPECT_EQ(items::walk(full), (std::vector<const Item *>{&a, &b}));
    EXPECT_TRUE(gone.empty());
    // NOLINTEND(bugprone-use-after-move)
    EXPECT_EQ(items::walk(taker), (std::vector<const Item *>{&a}));
}

// The objects belong to the caller: destroying a list leaves them untouched.
TEST(Ownership, DestroyLeavesTheObjects)
{
    std::vector<Item> objects;
    for (int i = 0; i < 100; ++i) {
        objects.push_back(Item{(i * 37) % 100, i});
    }
    {
        List list;
        for (Item &item : objects) {
            ASSERT_TRUE(list.insert(item));
        }
        std::vector<int64_t> want(100);
        std::iota(want.begin(), want.end(), 0);
        EXPECT_EQ(items::keys(list), want);
    }
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(objects[static_cast<size_t>(i)].key, (i * 37) % 100);
        EXPECT_EQ(objects[static_cast<size_t>(i)].id, i);
    }
}

}  // namespace
