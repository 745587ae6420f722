// SPDX-License-Identifier: MIT
//
// The C++ layer against the public library: a random workload checked against
// a std::map model and against a plain C list driven through the C interface
// with the same objects; the comparator forms; iterators with the standard
// algorithms; what insert, replace, update and rekey do to nodes and
// iterators; a comparator's exception crossing the library; and ownership of
// the handle across moves.
#include "items.h"
#include "test_support.h"

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <map>
#include <numeric>
#include <random>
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
            ASSERT_EQ(inserted, model.count(k) == 0);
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
            const auto m = model.find(k);
            ASSERT_EQ(found, m == model.end() ? nullptr : m->second);
            ASSERT_EQ(cs == SKIPLIST_OK ? c_out : nullptr, static_cast<void *>(found));
            ASSERT_EQ(list.contains(k), found != nullptr);
            break;
        }
        case 3: {  // erase
            const int32_t cs = skiplist_erase(c, &probe, &c_out);
            Item *removed = list.erase(k);
            const auto m = model.find(k);
            ASSERT_EQ(removed, m == model.end() ? nullptr : m->second);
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
            const auto m = model.find(k);
            ASSERT_EQ(previous, m == model.end() ? nullptr : m->second);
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
            const auto m = model.find(k);
            skiplist::status want = skiplist::status::ok;
            if (m == model.end()) {
                want = skiplist::status::not_found;
            } else if (item->key != k && model.count(item->key) != 0) {
                want = skiplist::status::exists;
            }
            ASSERT_EQ(r.outcome, want);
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
            const bool clash = k != m->first && model.count(k) != 0;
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

TEST(Construction, RefusesFactorOutOfRange)
{
    for (double factor : {0.0, -0.5, 1e-6, 1.5}) {
        SCOPED_TRACE(testing::Message() << "factor " << factor);
        EXPECT_THROW(List{factor}, std::invalid_argument);
    }
    for (double factor : {1e-3, 0.25, 1.0}) {
        SCOPED_TRACE(testing::Message() << "factor " << factor);
        List list(factor);
        Item a{1, 0};
        EXPECT_TRUE(list.insert(a));
        EXPECT_EQ(list.size(), 1U);
    }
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

// ---- Ownership ------------------------------------------------------------------

static_assert(!std::is_copy_constructible_v<List>);
static_assert(!std::is_copy_assignable_v<List>);
static_assert(std::is_nothrow_move_constructible_v<List>);
static_assert(std::is_nothrow_move_assignable_v<List>);
static_assert(std::is_nothrow_swappable_v<List>);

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
