// SPDX-License-Identifier: MIT
//
// What update and rekey do to nodes and iterators, and a comparator's
// exception crossing the library.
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

}  // namespace
