// SPDX-License-Identifier: MIT
//
// Failures inside C++ layer operations: a comparator that throws at each of
// the calls an operation makes, in turn, and an allocation that fails.  Either
// way the exception reaches the caller, the list holds what it held (same
// objects, same keys, every structural invariant), no block is gained or lost,
// and the same operation then succeeds; a range insertion throws at the
// object it cannot allocate, inside a sorted run or alone, keeping those
// before it.  Then comparators that lie, and keys
// changed in place, under the members that take or give positions: erasing by
// position removes exactly the elements named, and every position handed back
// is one of the list's.  Links the internal objects, whose mallocs the
// wrapper counts and can fail.
#include "alloc_hook.h"
#include "armed_cmp.h"
#include "armed_items.h"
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

using items::Throwing;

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
template <class L>
struct BasicEnv {
    explicit BasicEnv(uint64_t seed, int64_t spare_key) : spare{spare_key, 1000}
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
    L list;
};
using Env = BasicEnv<List>;

struct Snapshot {
    std::vector<const Item *> forward;
    std::vector<const Item *> backward;
    std::vector<int64_t> keys;
    uint64_t live;
};

template <class L>
Snapshot take(const L &list)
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

// insert(first, last) throws at the first node it cannot allocate, whether
// the object goes in inside a sorted run or alone (after one out of order),
// and tries no further: the objects before it stay in, none after it.
TEST(FailedAllocation, RangeInsertionThrowsAtTheFailedObject)
{
    const struct {
        const char *what;
        std::vector<int64_t> keys;
        uint64_t failing;  // the allocation that fails, counted from the range's first
    } cases[] = {
        {"inside a sorted run", {5, 15, 25, 35, 45}, 3},
        {"the first of a run", {5, 15, 25, 35, 45}, 1},
        {"alone, after one out of order", {45, 35, 25, 15, 5}, 2},
        {"alone, later", {45, 35, 25, 15, 5}, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        alloc_hook::Scope scope;
        List list;
        std::vector<Item> existing = {{10, 0}, {30, 1}};
        list.insert(existing.begin(), existing.end());
        std::vector<Item> objects;
        for (int64_t k : c.keys) {
            objects.push_back(Item{k, static_cast<int>(k)});
        }
        const uint64_t live = alloc_hook::live();
        alloc_hook::fail_nth(c.failing);
        EXPECT_THROW(list.insert(objects.begin(), objects.end()), std::bad_alloc);
        EXPECT_EQ(alloc_hook::failures(), 1U);
        alloc_hook::fail_nth(0);
        std::vector<int64_t> want = {10, 30};
        want.insert(want.end(), c.keys.begin(),
                    c.keys.begin() + static_cast<std::ptrdiff_t>(c.failing - 1));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(items::keys(list), want);
        EXPECT_EQ(alloc_hook::live(), live + c.failing - 1);
        EXPECT_TRUE(list_sound(list.native_handle(), stored_order));
    }
}

// ---- Comparators that lie, and keys changed in place ---------------------------------

// The lie the armed comparator cannot tell, since it depends on the pair: for
// the probe that is self, "after" the first time it meets self itself, and
// "equal" whenever it meets next.  Under 1.1's erase(pos), which looked its
// element up again by key, it made the list remove next and hand back a
// position at next's freed node.
struct PairLie {
    const Item *self = nullptr;
    const Item *next = nullptr;
    bool said_after = false;
};
PairLie pair_lie;

// The suite's armed comparator, lying in its modes, and the pair lie above.
struct Lying {
    using is_three_way = void;
    int operator()(const Item &a, const Item &b) const
    {
        if (&a == pair_lie.self) {
            if (&b == pair_lie.self && !pair_lie.said_after) {
                pair_lie.said_after = true;
                return 1;
            }
            if (&b == pair_lie.next) {
                return 0;
            }
        }
        return (*this)(a.key, b);
    }
    int operator()(int64_t k, const Item &b) const
    {
        return armed_cmp::answer(items::sign(k, b.key));
    }
};

using LyingList = skiplist::list<Item, Lying>;
using LyingEnv = BasicEnv<LyingList>;

// Where a position stands in the walk of the list: its index, the size for
// the end, or -1 when it is no position of the list at all.
long index_of(const LyingList &list, LyingList::const_iterator pos)
{
    long i = 0;
    for (auto it = list.begin(); it != list.end(); ++it, ++i) {
        if (it == pos) {
            return i;
        }
    }
    return pos == list.end() ? i : -1;
}

std::vector<const Item *> without(std::vector<const Item *> walk, long first, long last)
{
    walk.erase(walk.begin() + first, walk.begin() + last);
    return walk;
}

// How the comparator misbehaves during the operation.
enum class Lie { armed, pair, key_after_all, key_before_all, key_of_next };

struct LieCase {
    const char *what;
    Lie lie;
    armed_cmp::Mode mode;  // for Lie::armed, swept over every call
};

const LieCase kLies[] = {
    {"says after at call k", Lie::armed, armed_cmp::Mode::says_after},
    {"says before at call k", Lie::armed, armed_cmp::Mode::says_before},
    {"says equal at call k", Lie::armed, armed_cmp::Mode::says_equal},
    {"after for itself, equal for the next (the 1.1 fault)", Lie::pair, {}},
    {"its key changed to after every key", Lie::key_after_all, {}},
    {"its key changed to before every key", Lie::key_before_all, {}},
    {"its key changed to its successor's", Lie::key_of_next, {}},
};

// One member under a lie.  setup names, with an honest comparator, the
// element the lie is about (self: the one named by position, or the probe)
// and the indices of the walk the operation concerns; op then runs with the
// lie in force and checks what it gave against the walk before.
struct Named {
    Item *self;
    long first;  // index in the walk before
    long last;
};

struct PositionCase {
    const char *what;
    int64_t spare_key;
    std::function<Named(LyingEnv &)> setup;
    std::function<void(LyingEnv &, const Named &, const Snapshot &)> op;
    bool changes_order;  // an insertion a liar may misplace
};

const PositionCase kPositionCases[] = {
    {"erase(pos) inside", 0,
     [](LyingEnv &e) { return Named{&e.at(150), 15, 16}; },
     [](LyingEnv &e, const Named &n, const Snapshot &before) {
         const auto next = e.list.erase(std::next(e.list.begin(), n.first));
         EXPECT_EQ(items::walk(e.list), without(before.forward, n.first, n.last));
         ASSERT_NE(next, e.list.end());
         EXPECT_EQ(&*next, before.forward[16]) << "the position after the erased element";
     },
     false},
    {"erase(pos) of the first", 0,
     [](LyingEnv &e) { return Named{&e.at(0), 0, 1}; },
     [](LyingEnv &e, const Named &n, const Snapshot &before) {
         const auto next = e.list.erase(e.list.begin());
         EXPECT_EQ(items::walk(e.list), without(before.forward, n.first, n.last));
         EXPECT_TRUE(next == e.list.begin());
     },
     false},
    {"erase(pos) of the last", 0,
     [](LyingEnv &e) { return Named{&e.at(390), 39, 40}; },
     [](LyingEnv &e, const Named &n, const Snapshot &before) {
         const auto next = e.list.erase(std::prev(e.list.end()));
         EXPECT_EQ(items::walk(e.list), without(before.forward, n.first, n.last));
         EXPECT_TRUE(next == e.list.end());
     },
     false},
    {"erase(first, last) inside", 0,
     [](LyingEnv &e) { return Named{&e.at(100), 10, 20}; },
     [](LyingEnv &e, const Named &n, const Snapshot &before) {
         const auto last = std::next(e.list.cbegin(), n.last);
         const auto after = e.list.erase(std::next(e.list.cbegin(), n.first), last);
         EXPECT_EQ(items::walk(e.list), without(before.forward, n.first, n.last));
         EXPECT_TRUE(after == last);
         EXPECT_EQ(&*after, before.forward[static_cast<size_t>(n.last)]);
     },
     false},
    {"erase(first, last) to the end", 0,
     [](LyingEnv &e) { return Named{&e.at(300), 30, 40}; },
     [](LyingEnv &e, const Named &n, const Snapshot &before) {
         const auto after = e.list.erase(std::next(e.list.cbegin(), n.first), e.list.cend());
         EXPECT_EQ(items::walk(e.list), without(before.forward, n.first, n.last));
         EXPECT_TRUE(after == e.list.end());
     },
     false},
    {"insert(hint, obj), a new key", 155,
     [](LyingEnv &e) { return Named{&e.spare, 16, 16}; },
     [](LyingEnv &e, const Named &, const Snapshot &before) {
         const auto at = e.list.insert(e.list.begin(), e.spare);
         std::vector<const Item *> now = items::walk(e.list);
         const bool inserted = std::find(now.begin(), now.end(), &e.spare) != now.end();
         EXPECT_EQ(now.size(), before.forward.size() + (inserted ? 1 : 0));
         now.erase(std::remove(now.begin(), now.end(), &e.spare), now.end());
         EXPECT_EQ(now, before.forward) << "the others, each once, in their order";
         ASSERT_NE(index_of(e.list, at), -1) << "a position of the list";
         if (inserted) {
             EXPECT_EQ(&*at, &e.spare);
         }
     },
     true},
    {"insert(hint, obj), a present key", 150,
     [](LyingEnv &e) { return Named{&e.spare, 15, 16}; },
     [](LyingEnv &e, const Named &, const Snapshot &before) {
         const auto at = e.list.insert(e.list.end(), e.spare);
         std::vector<const Item *> now = items::walk(e.list);
         const bool inserted = std::find(now.begin(), now.end(), &e.spare) != now.end();
         now.erase(std::remove(now.begin(), now.end(), &e.spare), now.end());
         EXPECT_EQ(now, before.forward);
         ASSERT_NE(index_of(e.list, at), -1) << "a position of the list";
         if (inserted) {
             EXPECT_EQ(&*at, &e.spare);
         }
     },
     true},
    {"iterator_to(obj)", 0,
     [](LyingEnv &e) { return Named{&e.at(150), 15, 16}; },
     [](LyingEnv &e, const Named &n, const Snapshot &before) {
         const auto at = e.list.iterator_to(*n.self);
         EXPECT_TRUE(at == e.list.end() || &*at == n.self) << "never another object";
         EXPECT_EQ(items::walk(e.list), before.forward);
     },
     false},
    {"equal_range(obj)", 0,
     [](LyingEnv &e) { return Named{&e.at(150), 15, 16}; },
     [](LyingEnv &e, const Named &n, const Snapshot &before) {
         const auto range = e.list.equal_range(*n.self);
         const long first = index_of(e.list, range.first);
         const long last = index_of(e.list, range.second);
         ASSERT_NE(first, -1);
         EXPECT_TRUE(last == first || last == first + 1) << first << " to " << last;
         EXPECT_EQ(items::walk(e.list), before.forward);
     },
     false},
};

// Runs c under lie (armed at call k for Lie::armed) and checks the list
// after it; returns the comparator calls the operation made.
uint64_t run_lying(const PositionCase &c, const LieCase &lie, uint64_t seed, uint64_t k)
{
    alloc_hook::Scope scope;
    LyingEnv e(seed, c.spare_key);
    const Snapshot before = take(e.list);
    const Named n = c.setup(e);
    const int64_t own_key = n.self->key;
    const size_t self_at = static_cast<size_t>(n.first);
    switch (lie.lie) {
    case Lie::armed:
        break;
    case Lie::pair:
        pair_lie = PairLie{n.self, self_at + 1 < before.forward.size()
                                       ? before.forward[self_at + 1]
                                       : nullptr,
                           false};
        break;
    case Lie::key_after_all:
        n.self->key = 100000;
        break;
    case Lie::key_before_all:
        n.self->key = -100000;
        break;
    case Lie::key_of_next:
        n.self->key = self_at + 1 < before.forward.size() ? before.forward[self_at + 1]->key
                                                          : own_key + 1;
        break;
    }
    armed_cmp::arm(lie.lie == Lie::armed ? k : 0, lie.mode);
    c.op(e, n, before);
    const uint64_t calls = armed_cmp::calls();
    armed_cmp::disarm();
    pair_lie = PairLie{};
    n.self->key = own_key;

    char why[256] = {0};
    EXPECT_EQ(skiplist_engine::check(e.list.native_handle(), stored_order, why, sizeof why,
                                     c.changes_order ? skiplist_engine::order::ignored
                                                     : skiplist_engine::order::checked),
              1)
        << why;
    const long now = static_cast<long>(e.list.size());
    EXPECT_EQ(static_cast<long>(alloc_hook::live()),
              static_cast<long>(before.live) + now - static_cast<long>(before.forward.size()))
        << "one block per element, none lost";
    return calls;
}

// Whatever the comparator answers at any one call, and whatever became of
// the key of the element concerned, erasing by position removes exactly the
// elements named and hands back the position after them; insert(hint, obj),
// iterator_to and equal_range hand back positions of the list; nothing is
// lost or freed twice (ASan watches every position read).
TEST(LyingComparator, PositionsNameWhatTheySay)
{
    const uint64_t seed = test_support::seed_or(11);
    SCOPED_TRACE(test_support::seed_trace(seed));
    for (const PositionCase &c : kPositionCases) {
        SCOPED_TRACE(c.what);
        for (const LieCase &lie : kLies) {
            SCOPED_TRACE(lie.what);
            if (lie.lie != Lie::armed) {
                run_lying(c, lie, seed, 0);
                continue;
            }
            for (uint64_t k = 1;; ++k) {
                ASSERT_LT(k, 10000U) << "the operation keeps calling the comparator";
                SCOPED_TRACE(testing::Message() << "lying at call " << k);
                const uint64_t calls = run_lying(c, lie, seed, k);
                if (HasFailure()) {
                    return;
                }
                if (calls < k) {
                    break;
                }
            }
        }
    }
}

}  // namespace
