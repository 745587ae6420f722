// SPDX-License-Identifier: MIT
//
// The C++ layer's lists with many writers, and list::defer and
// list::erase_and_dispose on every kind of list.  concurrent_writers makes a
// C list with that mode (its insertions draw nothing from rand()), which a
// reader reads, clear() keeps and a moved-from list makes again, and which a
// ranked type cannot be given.  On a list without concurrent readers defer
// runs its callable before it returns and allocates nothing; on lists with
// concurrent readers or many writers the callable, and the disposal of an
// erased object, wait for the read section open when they were asked for,
// run once from the first reclaim after it ends, or when the list is
// destroyed, and their heap copies are freed.  A heap copy that cannot be
// allocated throws std::bad_alloc before anything changes, a record that
// cannot be allocated throws it with nothing kept (erase_and_dispose: the
// object stays erased and is never disposed of), and a callable that throws
// ends the program.  One thread only (writers_threads_test.cpp has
// the threads): links the internal objects, whose mallocs the wrapper counts
// and can fail, and whose rand() calls it counts.
#include "alloc_hook.h"
#include "armed_cmp.h"
#include "armed_items.h"
#include "items.h"
#include "rand_script.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

using items::ByKey;
using items::Item;

namespace {

// Makes the next nothrow operator new, the one the layer copies a deferred
// callable with, return null.
std::atomic<bool> fail_nothrow_new{false};

}  // namespace

void *operator new(std::size_t size, const std::nothrow_t &) noexcept
{
    if (fail_nothrow_new.exchange(false)) {
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

namespace {

using List = skiplist::list<Item, ByKey>;

static_assert(std::is_constructible_v<List, skiplist::concurrent_writers_t>);
static_assert(std::is_constructible_v<List, skiplist::concurrent_writers_t, const ByKey &>);
static_assert(!std::is_constructible_v<skiplist::ranked_list<Item, ByKey>,
                                       skiplist::concurrent_writers_t>);
static_assert(!std::is_constructible_v<skiplist::list<Item, ByKey, SKIPLIST_RANKED>,
                                       skiplist::concurrent_writers_t>);
static_assert(!std::is_constructible_v<skiplist::list<Item, ByKey, SKIPLIST_RANKED>,
                                       skiplist::concurrent_writers_t, const ByKey &>);

// Whether the replacement above is the nothrow operator new in effect (under
// valgrind, which puts its own in place, it is not).
bool nothrow_new_can_fail()
{
    static void *volatile probe = nullptr;
    fail_nothrow_new = true;
    probe = ::operator new(1, std::nothrow);
    const bool replaced = probe == nullptr;
    ::operator delete(probe);
    fail_nothrow_new = false;
    return replaced;
}

template <class L>
void reclaim(L &list)
{
    ASSERT_EQ(skiplist_reclaim(list.native_handle(), nullptr), SKIPLIST_OK);
}

// The kinds of list.  Waiting: whether a read section can hold a deferred
// call back.
struct Kind {
    const char *name;
    bool waiting;
    List (*make)();
};

const Kind kKinds[] = {
    {"plain", false, [] { return List(); }},
    {"concurrent readers", true, [] { return List(skiplist::concurrent_readers); }},
    {"concurrent writers", true, [] { return List(skiplist::concurrent_writers, ByKey{}); }},
};

// A callable that counts its runs, and whose copies share a token, so that
// the token's use count tells whether a copy is still held.
struct Counted {
    int *runs;
    std::shared_ptr<int> token;
    void operator()() const { ++*runs; }
};

// Disposes of an object by recording it; the objects stay the test's.
struct Recorder {
    std::vector<Item *> *disposed;
    void operator()(Item *object) const { disposed->push_back(object); }
};

TEST(CppWriters, AnInsertionDrawsNothingFromRand)
{
    rand_script::Scope scope;
    Item a{1, 0}, b{2, 0};
    List readers(skiplist::concurrent_readers);
    rand_script::play({});
    ASSERT_TRUE(readers.insert(a));
    EXPECT_GT(rand_script::draws(), 0U) << "the control: a list with concurrent readers draws";

    List writers(skiplist::concurrent_writers);
    rand_script::play({});
    ASSERT_TRUE(writers.insert(a));
    EXPECT_EQ(rand_script::draws(), 0U) << "not a list with many writers";

    // The mode follows the C list across a move, and the moved-from list
    // makes its next C list with it.
    List taken(std::move(writers));
    rand_script::play({});
    ASSERT_TRUE(writers.insert(b));  // NOLINT(bugprone-use-after-move)
    ASSERT_TRUE(taken.insert(b));
    EXPECT_EQ(rand_script::draws(), 0U);
    EXPECT_NE(writers.native_handle(), taken.native_handle());
}

TEST(CppWriters, ClearKeepsTheListAndItsReaders)
{
    alloc_hook::Scope scope;
    const uint64_t live = alloc_hook::live();
    {
        std::vector<Item> objects;
        for (int i = 0; i < 50; ++i) {
            objects.push_back(Item{i, i});
        }
        List list(skiplist::concurrent_writers);
        list.insert(objects.begin(), objects.end());
        skiplist_t *const handle = list.native_handle();
        skiplist::reader me(list);
        {
            skiplist::read_guard section(me);
            auto it = list.lower_bound(40);
            list.clear();
            EXPECT_EQ(list.native_handle(), handle);
            EXPECT_EQ(&*it, &objects[40]) << "an erased element stays readable in the section";
            EXPECT_EQ(list.begin(), list.end());
        }
        EXPECT_EQ(list.size(), 0U);
        ASSERT_TRUE(list.insert(objects[7]));
        skiplist::read_guard section(me);
        EXPECT_EQ(list.find(7), &objects[7]);
    }
    EXPECT_EQ(alloc_hook::live(), live) << "destroying the list frees what clear() kept back";
}

// On a list that no reader can read, the callable and the disposer run
// before the member returns, and nothing is allocated for them.
TEST(CppWriters, RunAtOnceWithoutConcurrentReaders)
{
    alloc_hook::Scope scope;
    for (const Kind &kind : kKinds) {
        if (kind.waiting) {
            continue;
        }
        SCOPED_TRACE(kind.name);
        std::vector<Item> objects{{0, 0}, {1, 1}, {2, 2}};
        List list = kind.make();
        list.insert(objects.begin(), objects.end());
        const uint64_t calls = alloc_hook::calls();
        int runs = 0;
        auto token = std::make_shared<int>();
        list.defer(Counted{&runs, token});
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(token.use_count(), 1) << "a copy of the callable kept";

        std::vector<Item *> disposed;
        EXPECT_TRUE(list.erase_and_dispose(1, Recorder{&disposed}));
        EXPECT_EQ(disposed, std::vector<Item *>{&objects[1]});
        EXPECT_FALSE(list.erase_and_dispose(1, Recorder{&disposed})) << "erased already";
        EXPECT_EQ(disposed.size(), 1U) << "disposed of an object that was not erased";
        EXPECT_EQ(alloc_hook::calls(), calls);
        EXPECT_EQ(list.find(1), nullptr);
        EXPECT_EQ(list.size(), 2U);
    }

    SCOPED_TRACE("a list of many writers moved from, holding no C list");
    List source(skiplist::concurrent_writers);
    List taken(std::move(source));
    int runs = 0;
    source.defer(Counted{&runs, nullptr});  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(runs, 1);
    std::vector<Item *> disposed;
    EXPECT_FALSE(source.erase_and_dispose(1, Recorder{&disposed}));
    EXPECT_TRUE(disposed.empty());
    EXPECT_EQ(source.native_handle(), nullptr);
}

// A section open when the call was made holds the callable and the disposal
// back across reclaims and other changes; the first reclaim after it ends
// runs each once and frees its copy.  A section begun after holds nothing.
TEST(CppWriters, WaitForTheSectionOpenWhenAskedFor)
{
    for (const Kind &kind : kKinds) {
        if (!kind.waiting) {
            continue;
        }
        SCOPED_TRACE(kind.name);
        std::vector<Item> objects{{0, 0}, {1, 1}, {2, 2}, {3, 3}};
        Item extra{7, 7};
        List list = kind.make();
        list.insert(objects.begin(), objects.end());
        skiplist::reader before(list), after(list);
        int runs = 0;
        auto token = std::make_shared<int>();
        std::vector<Item *> disposed;
        {
            skiplist::read_guard open(before);
            list.defer(Counted{&runs, token});
            EXPECT_TRUE(list.erase_and_dispose(2, Recorder{&disposed}));
            EXPECT_FALSE(list.erase_and_dispose(9, Recorder{&disposed}));
            EXPECT_EQ(list.find(2), nullptr);
            after.enter();
            reclaim(list);
            ASSERT_TRUE(list.insert(extra));
            EXPECT_EQ(list.erase(7), &extra);
            reclaim(list);
            EXPECT_EQ(runs, 0) << "run while a section that began before it was open";
            EXPECT_TRUE(disposed.empty()) << "disposed of while a section could read it";
        }
        reclaim(list);
        EXPECT_EQ(runs, 1) << "held back by the section begun after it";
        EXPECT_EQ(disposed, std::vector<Item *>{&objects[2]});
        EXPECT_EQ(token.use_count(), 1) << "the heap copy was not freed";
        after.leave();
        reclaim(list);
        EXPECT_EQ(runs, 1) << "run twice";
        EXPECT_EQ(disposed.size(), 1U);
    }
}

TEST(CppWriters, DestroyingTheListRunsWhatStillWaits)
{
    alloc_hook::Scope scope;
    const uint64_t live = alloc_hook::live();
    for (const Kind &kind : kKinds) {
        if (!kind.waiting) {
            continue;
        }
        SCOPED_TRACE(kind.name);
        int runs = 0;
        auto token = std::make_shared<int>();
        std::vector<Item *> disposed;
        std::vector<Item> objects{{0, 0}, {1, 1}};
        {
            List list = kind.make();
            list.insert(objects.begin(), objects.end());
            skiplist::reader me(list);
            me.enter();
            list.defer(Counted{&runs, token});
            list.erase_and_dispose(0, Recorder{&disposed});
            me.leave();
            EXPECT_EQ(runs, 0);
        }
        EXPECT_EQ(runs, 1);
        EXPECT_EQ(disposed, std::vector<Item *>{&objects[0]});
        EXPECT_EQ(token.use_count(), 1);
    }
    EXPECT_EQ(alloc_hook::live(), live);
}

// The default disposer deletes the object (ASan, or valgrind, reports one
// left behind or deleted twice).
TEST(CppWriters, TheDefaultDisposerDeletes)
{
    List list(skiplist::concurrent_writers);
    auto owned = std::make_unique<Item>(Item{5, 0});
    ASSERT_TRUE(list.insert(*owned));
    skiplist::reader me(list);
    {
        skiplist::read_guard section(me);
        const Item *seen = list.find(5);
        ASSERT_EQ(seen, owned.get());
        EXPECT_TRUE(list.erase_and_dispose(5));
        static_cast<void>(owned.release());
        EXPECT_EQ(seen->key, 5) << "an erased object read in the section that saw it";
    }
    reclaim(list);
}

// The C list's record of the call is the allocation that fails: the callable
// is not run and its copy is freed; an erase_and_dispose has erased its
// element by then, never gives the object to the disposer, and hands it back
// in the exception, so that the program still holds it.
TEST(CppWriters, ARecordThatCannotBeAllocatedThrowsBadAlloc)
{
    for (const Kind &kind : kKinds) {
        if (!kind.waiting) {
            continue;
        }
        SCOPED_TRACE(kind.name);
        alloc_hook::Scope scope;
        std::vector<Item> objects{{0, 0}, {1, 1}, {2, 2}};
        int runs = 0;
        auto token = std::make_shared<int>();
        std::vector<Item *> disposed;
        {
            List list = kind.make();
            list.insert(objects.begin(), objects.end());
            alloc_hook::fail_nth(1);
            EXPECT_THROW(list.defer(Counted{&runs, token}), std::bad_alloc);
            EXPECT_EQ(alloc_hook::failures(), 1U);
            EXPECT_EQ(token.use_count(), 1) << "a copy kept after the failure";

            alloc_hook::fail_nth(1);
            void *handed_back = nullptr;
            try {
                list.erase_and_dispose(1, Recorder{&disposed});
                ADD_FAILURE() << "no exception";
            } catch (const skiplist::undisposed &e) {
                handed_back = e.object();
            }
            EXPECT_EQ(handed_back, &objects[1]);
            EXPECT_EQ(alloc_hook::failures(), 2U);
            EXPECT_EQ(list.find(1), nullptr);
            EXPECT_EQ(list.size(), 2U);

            list.defer(Counted{&runs, token});
            reclaim(list);
            EXPECT_EQ(runs, 1) << "the next defer after a failure";
        }
        EXPECT_EQ(runs, 1) << "the callable of the failed defer ran";
        EXPECT_TRUE(disposed.empty()) << "disposed of an object whose deferral failed";
        EXPECT_EQ(token.use_count(), 1);
    }
}

// The heap copy is made first: when it cannot be, the member throws before it
// changes anything, and erase_and_dispose leaves its element in the list.
TEST(CppWriters, ACopyThatCannotBeAllocatedThrowsBadAllocFirst)
{
    if (!nothrow_new_can_fail()) {
        GTEST_SKIP() << "the test's nothrow operator new is not the one in effect";
    }
    for (const Kind &kind : kKinds) {
        if (!kind.waiting) {
            continue;
        }
        SCOPED_TRACE(kind.name);
        std::vector<Item> objects{{0, 0}, {1, 1}};
        List list = kind.make();
        list.insert(objects.begin(), objects.end());
        int runs = 0;
        auto token = std::make_shared<int>();
        std::vector<Item *> disposed;
        fail_nothrow_new = true;
        EXPECT_THROW(list.defer(Counted{&runs, token}), std::bad_alloc);
        fail_nothrow_new = true;
        EXPECT_THROW(list.erase_and_dispose(1, Recorder{&disposed}), std::bad_alloc);
        EXPECT_FALSE(fail_nothrow_new.load()) << "the copy was not made with nothrow new";
        EXPECT_EQ(list.find(1), &objects[1]) << "erased although its disposal could not be kept";
        reclaim(list);
        EXPECT_EQ(runs, 0);
        EXPECT_TRUE(disposed.empty());
        EXPECT_EQ(token.use_count(), 1);
    }
}

using items::Throwing;

// A disposer whose copies share a token, so that the token's use count tells
// whether a copy is still held.
struct TokenRecorder {
    std::vector<Item *> *disposed;
    std::shared_ptr<int> token;
    void operator()(Item *object) const { disposed->push_back(object); }
};

// A throw at each comparator call of erase_and_dispose in turn unwinds with
// the element in the list, the disposer never called and its copy freed;
// the call that completes disposes of the object once.
TEST(CppWriters, AComparatorThatThrowsLeavesTheDisposerUncalled)
{
    using ThrowingList = skiplist::list<Item, Throwing>;
    const std::pair<const char *, ThrowingList (*)()> kinds[] = {
        {"plain", [] { return ThrowingList(); }},
        {"concurrent readers", [] { return ThrowingList(skiplist::concurrent_readers); }},
        {"concurrent writers", [] { return ThrowingList(skiplist::concurrent_writers); }},
    };
    for (const auto &[name, make] : kinds) {
        SCOPED_TRACE(name);
        std::vector<Item> objects;
        for (int i = 0; i < 32; ++i) {
            objects.push_back(Item{i, i});
        }
        ThrowingList list = make();
        list.insert(objects.begin(), objects.end());
        auto token = std::make_shared<int>();
        std::vector<Item *> disposed;
        uint64_t k = 1;
        for (;; ++k) {
            ASSERT_LT(k, 200U) << "erase_and_dispose never completed";
            armed_cmp::arm(k);
            try {
                EXPECT_TRUE(list.erase_and_dispose(int64_t{20}, TokenRecorder{&disposed, token}));
                break;
            } catch (const armed_cmp::Thrown &) {
                armed_cmp::disarm();
                EXPECT_EQ(list.find(20), &objects[20]);
                EXPECT_TRUE(disposed.empty()) << "disposed of after a throw at call " << k;
                EXPECT_EQ(token.use_count(), 1) << "a copy kept after a throw at call " << k;
            }
        }
        armed_cmp::disarm();
        EXPECT_GT(k, 1U) << "no comparator call threw";
        reclaim(list);
        EXPECT_EQ(disposed, std::vector<Item *>{&objects[20]});
        EXPECT_EQ(list.size(), 31U);
    }
}

// The callable runs inside a noexcept function: a throw ends the program
// there, whether it runs at once or from a later reclaim, rather than
// unwind into the C library.
TEST(CppWritersDeathTest, ACallableThatThrowsTerminates)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto thrower = [] { throw std::runtime_error("deferred"); };
    EXPECT_DEATH(
        {
            List plain;
            plain.defer(thrower);
        },
        "terminate");
    EXPECT_DEATH(
        {
            List list(skiplist::concurrent_writers);
            skiplist::reader me(list);
            me.enter();
            list.defer(thrower);
            me.leave();
            static_cast<void>(skiplist_reclaim(list.native_handle(), nullptr));
        },
        "terminate");
}

}  // namespace
