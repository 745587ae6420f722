// SPDX-License-Identifier: MIT
//
// Making and owning a list of the C++ layer: factors refused, the implicit
// default constructor; ownership of the handle and comparator across moves
// and swaps, a moved-from list's positions given to erase, and destruction
// leaving the objects.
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
