// SPDX-License-Identifier: MIT
//
// Failures inside C++ layer operations: a comparator that throws at each of
// the calls an operation makes, in turn, and an allocation that fails.  Either
// way the exception reaches the caller, the list holds what it held (same
// objects, same keys, every structural invariant), no block is gained or lost,
// and the same operation then succeeds.  Links the internal objects, whose
// mallocs the wrapper counts and can fail.
#include "alloc_hook.h"
#include "armed_cmp.h"
#include "items.h"
#include "test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <iterator>
#include <new>
#include <random>
#include <vector>

using items::Item;

namespace {

// The suite's armed comparator, through the layer: each comparison counts
// one call, and the armed call throws armed_cmp::Thrown.
struct Throwing {
    using is_three_way = void;
    int operator()(const Item &a, const Item &b) const
    {
        armed_cmp::tick();
        return items::sign(a.key, b.key);
    }
    int operator()(int64_t k, const Item &b) const
    {
        armed_cmp::tick();
        return items::sign(k, b.key);
    }
};

using List = skiplist::list<Item, Throwing>;

// Orders two stored objects for the structural check, without the probes
// that the list's own comparator expects.
int32_t stored_order(const void *a, const void *b)
{
    return items::sign(static_cast<const Item *>(a)->key, static_cast<const Item *>(b)->key);
}

constexpr int64_t kNone = -1000;

// Elements under the keys 0, 10, ..., 390, inserted in a shuffled order with
// rand() seeded alike for every case, so each case starts from the same
// multi-level structure; and one object outside the list.
struct Env {
    explicit Env(uint64_t seed, int64_t spare_key) : spare{spare_key, 1000}
    {
        std::srand(static_cast<unsigned>(seed));
        std::mt19937_64 rng(seed);
        for (int i = 0; i < 40; ++i) {
            pool.push_back(Item{10 * i, i});
        }
        std::vector<Item *> order;
        for (Item &item : pool) {
            order.push_back(&item);
        }
        std::shuffle(order.begin(), order.end(), rng);
        for (Item *item : order) {
            list.insert(*item);
        }
    }
    Item &at(int64_t key) { return pool[static_cast<size_t>(key / 10)]; }

    std::deque<Item> pool;
    Item spare;
    List list;
};

struct Snapshot {
    std::vector<const Item *> forward;
    std::vector<const Item *> backward;
    std::vector<int64_t> keys;
    uint64_t live;
};

Snapshot take(const List &list)
{
    Snapshot s{items::walk(list), {}, items::keys(list), alloc_hook::live()};
    for (auto r = list.rbegin(); r != list.rend(); ++r) {
        s.backward.push_back(&*r);
    }
    return s;
}

void expect_untouched(const List &list, const Snapshot &before)
{
    const Snapshot now = take(list);
    EXPECT_EQ(now.forward, before.forward);
    EXPECT_EQ(now.backward, before.backward);
    EXPECT_EQ(now.keys, before.keys) << "an object's key changed";
    EXPECT_EQ(list.size(), before.forward.size());
    EXPECT_EQ(now.live, before.live) << "blocks were gained or lost";
    EXPECT_TRUE(list_sound(list.native_handle(), stored_order));
}

struct Case {
    const char *what;
    int64_t spare_key;
    // One call of the layer, then checks of its result that make no comparison
    // (the comparator may still be armed).
    std::function<void(Env &)> op;
    int64_t removed;                // the key gone afterwards, or kNone
    int64_t added;                  // the key new afterwards, or kNone
    bool allocates;                 // true when the operation makes a node
};

std::function<void(Item &)> set_key(int64_t k)
{
    return [k](Item &item) { item.key = k; };
}

const Case kCases[] = {
    {"insert a new key", 155, [](Env &e) { EXPECT_TRUE(e.list.insert(e.spare)); }, kNone, 155,
     true},
    {"insert past the last", 400, [](Env &e) { EXPECT_TRUE(e.list.insert(e.spare)); }, kNone,
     400, true},
    {"insert a present key", 150, [](Env &e) { EXPECT_FALSE(e.list.insert(e.spare)); }, kNone,
     kNone, false},
    {"find a present key", 0, [](Env &e) { EXPECT_EQ(e.list.find(int64_t{150}), &e.at(150)); },
     kNone, kNone, false},
    {"find a missing key", 0, [](Env &e) { EXPECT_EQ(e.list.find(int64_t{155}), nullptr); },
     kNone, kNone, false},
    {"contains", 0, [](Env &e) { EXPECT_TRUE(e.list.contains(int64_t{390})); }, kNone, kNone,
     false},
    {"erase a present key", 0, [](Env &e) { EXPECT_EQ(e.list.erase(int64_t{150}), &e.at(150)); },
     150, kNone, false},
    {"erase a missing key", 0, [](Env &e) { EXPECT_EQ(e.list.erase(int64_t{155}), nullptr); },
     kNone, kNone, false},
    {"erase at a position", 0,
     [](Env &e) {
         auto it = std::next(e.list.begin(), 15);
         EXPECT_EQ(&*e.list.erase(it), &e.at(160));
     },
     150, kNone, false},
    {"replace in place", 150,
     [](Env &e) {
         EXPECT_EQ(e.list.replace(e.spare), &e.at(150));
         EXPECT_EQ(&*std::next(e.list.begin(), 15), &e.spare);
     },
     kNone, kNone, false},
    {"update to a free key", 395,
     [](Env &e) {
         const auto r = e.list.update(int64_t{150}, e.spare);
         EXPECT_EQ(r.outcome, skiplist::status::ok);
         EXPECT_EQ(r.previous, &e.at(150));
     },
     150, 395, true},
    {"update onto the successor", 160,
     [](Env &e) {
         EXPECT_EQ(e.list.update(int64_t{150}, e.spare).outcome, skiplist::status::exists);
     },
     kNone, kNone, false},
    {"update onto a farther key", 300,
     [](Env &e) {
         EXPECT_EQ(e.list.update(int64_t{150}, e.spare).outcome, skiplist::status::exists);
     },
     kNone, kNone, false},
    {"update a missing key", 395,
     [](Env &e) {
         EXPECT_EQ(e.list.update(int64_t{155}, e.spare).outcome, skiplist::status::not_found);
     },
     kNone, kNone, false},
    {"rekey to a free key", 0,
     [](Env &e) {
         EXPECT_TRUE(e.list.rekey(e.at(150), int64_t{5}, set_key(5)));
         EXPECT_EQ(&*std::next(e.list.begin()), &e.at(150));
     },
     150, 5, true},
    {"rekey to the same key", 0,
     [](Env &e) { EXPECT_TRUE(e.list.rekey(e.at(150), int64_t{150}, set_key(150))); }, kNone,
     kNone, false},
};

std::vector<int64_t> keys_after(const Snapshot &before, const Case &c)
{
    std::vector<int64_t> keys = before.keys;
    keys.erase(std::remove(keys.begin(), keys.end(), c.removed), keys.end());
    if (c.added != kNone) {
        keys.push_back(c.added);
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

void expect_done(const Env &e, const Snapshot &before, const Case &c)
{
    EXPECT_EQ(items::keys(e.list), keys_after(before, c));
    EXPECT_TRUE(list_sound(e.list.native_handle(), stored_order));
    const uint64_t live = before.live + (c.added != kNone ? 1 : 0) - (c.removed != kNone ? 1 : 0);
    EXPECT_EQ(alloc_hook::live(), live);
}

// Throws at the first call, then the second, and so on: every comparison an
// operation makes is a point where it may be abandoned, until the operation
// needs fewer calls than the throw waits for and completes.
TEST(ThrowingComparator, LeavesTheListWholeAtEveryCall)
{
    const uint64_t seed = test_support::seed_or(11);
    SCOPED_TRACE(test_support::seed_trace(seed));
    for (const Case &c : kCases) {
        SCOPED_TRACE(c.what);
        alloc_hook::Scope scope;
        const uint64_t live_at_start = alloc_hook::live();
        {
            Env e(seed, c.spare_key);
            const Snapshot before = take(e.list);
            uint64_t k = 1;
            for (;; ++k) {
                ASSERT_LT(k, 10000U) << "the operation keeps throwing";
                SCOPED_TRACE(testing::Message() << "throwing at call " << k);
                armed_cmp::arm(k);
                bool threw = false;
                try {
                    c.op(e);
                } catch (const armed_cmp::Thrown &thrown) {
                    threw = true;
                    EXPECT_EQ(thrown.call, k);
                }
                armed_cmp::disarm();
                if (!threw) {
                    break;
                }
                expect_untouched(e.list, before);
                if (HasFailure()) {
                    return;
                }
            }
            EXPECT_GT(k, 1U) << "the operation made no comparison";
            expect_done(e, before, c);
        }
        EXPECT_EQ(alloc_hook::live(), live_at_start);
    }
}

// The operations that make a node throw std::bad_alloc when it cannot be
// allocated, leave the list as it was (rekey does not call apply), and succeed
// when tried again.
TEST(FailedAllocation, ThrowsBadAllocAndLeavesTheList)
{
    const uint64_t seed = test_support::seed_or(11);
    SCOPED_TRACE(test_support::seed_trace(seed));
    for (const Case &c : kCases) {
        if (!c.allocates) {
            continue;
        }
        SCOPED_TRACE(c.what);
        alloc_hook::Scope scope;
        Env e(seed, c.spare_key);
        const Snapshot before = take(e.list);
        alloc_hook::fail_nth(1);
        EXPECT_THROW(c.op(e), std::bad_alloc);
        EXPECT_EQ(alloc_hook::failures(), 1U);
        alloc_hook::fail_nth(0);
        expect_untouched(e.list, before);
        c.op(e);
        expect_done(e, before, c);
    }
}

// Making a list allocates twice; failing either throws and holds nothing.  A
// list emptied by a move makes its next list on insertion, which may fail the
// same way and leaves it empty.
TEST(FailedAllocation, CreationThrowsBadAlloc)
{
    for (uint64_t n = 1; n <= 2; ++n) {
        SCOPED_TRACE(testing::Message() << "failing allocation " << n);
        alloc_hook::Scope scope;
        const uint64_t live = alloc_hook::live();
        alloc_hook::fail_nth(n);
        EXPECT_THROW(List{}, std::bad_alloc);
        EXPECT_EQ(alloc_hook::live(), live);

        alloc_hook::fail_nth(0);
        List source;
        List target(std::move(source));
        Item a{1, 0};
        alloc_hook::fail_nth(n);
        EXPECT_THROW(source.insert(a), std::bad_alloc);  // NOLINT(bugprone-use-after-move)
        EXPECT_EQ(source.native_handle(), nullptr);
        EXPECT_TRUE(source.empty());
        alloc_hook::fail_nth(0);
        EXPECT_TRUE(source.insert(a));
        EXPECT_EQ(items::walk(source), (std::vector<const Item *>{&a}));
    }
}

}  // namespace
