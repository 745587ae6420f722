// SPDX-License-Identifier: MIT
//
// skiplist::reader and skiplist::read_guard on one thread: clear() of a list
// with concurrent readers keeps the C list and its readers' handles (a reader
// made before it is used and destroyed after it, an iterator held in a guard
// across it stays readable), while a plain list's clear() still gives its C
// list up; a handle that cannot be allocated throws std::bad_alloc; a reader
// destroyed or assigned to gives its handle back for the next reader, and the
// one assigned to takes the other's; a reader holding no handle refuses
// enter() and a guard; neither is copyable.  Links the internal objects, whose
// mallocs the wrapper counts and can fail (ASan reports a handle or node read
// after it is freed).
#include "alloc_hook.h"
#include "items.h"

#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using items::ByKey;
using items::Item;

namespace {

using List = skiplist::list<Item, ByKey>;

static_assert(!std::is_copy_constructible_v<skiplist::reader>);
static_assert(!std::is_copy_assignable_v<skiplist::reader>);
static_assert(std::is_nothrow_move_constructible_v<skiplist::reader>);
static_assert(std::is_nothrow_move_assignable_v<skiplist::reader>);
static_assert(!std::is_copy_constructible_v<skiplist::read_guard>);
static_assert(!std::is_copy_assignable_v<skiplist::read_guard>);
static_assert(!std::is_move_constructible_v<skiplist::read_guard>);
static_assert(!std::is_constructible_v<skiplist::read_guard, const skiplist::reader &>);

struct Filled {
    std::vector<Item> objects;
    List list{skiplist::concurrent_readers};
    explicit Filled(int n = 100)
    {
        for (int i = 0; i < n; ++i) {
            objects.push_back(Item{i, i});
        }
        list.insert(objects.begin(), objects.end());
    }
};

// Under 1.2 clear() destroyed the C list, and with it the reader's handle:
// the guard and ~reader below then wrote to freed memory.
TEST(CppReaders, ClearKeepsTheListAndItsReaders)
{
    alloc_hook::Scope scope;
    const uint64_t live = alloc_hook::live();
    {
        Filled f;
        skiplist_t *const handle = f.list.native_handle();
        skiplist::reader me(f.list);
        f.list.clear();
        EXPECT_EQ(f.list.native_handle(), handle);
        EXPECT_TRUE(f.list.empty());
        {
            skiplist::read_guard section(me);
            EXPECT_EQ(f.list.find(5), nullptr);
            EXPECT_EQ(f.list.begin(), f.list.end());
        }
        ASSERT_TRUE(f.list.insert(f.objects[7]));
        {
            skiplist::read_guard section(me);
            EXPECT_EQ(f.list.find(7), &f.objects[7]);
        }
        // The writer keeps an iterator across its own clear() in a section
        // of its own: the erased elements stay readable and lead to the end.
        f.list.insert(f.objects.begin(), f.objects.end());
        skiplist::reader writer(f.list);
        {
            skiplist::read_guard section(writer);
            auto it = f.list.lower_bound(90);
            f.list.clear();
            ASSERT_EQ(&*it, &f.objects[90]);
            int64_t last = 89;
            for (int steps = 0; it != f.list.end(); ++it, ++steps) {
                ASSERT_LT(steps, 20) << "the walk from an erased element ends";
                EXPECT_GT(it->key, last);
                last = it->key;
            }
        }
    }
    EXPECT_EQ(alloc_hook::live(), live) << "destroying the list frees what clear() kept back";

    // A plain list gives its C list up and makes another on insertion.
    List plain;
    Item a{1, 0};
    ASSERT_TRUE(plain.insert(a));
    plain.clear();
    EXPECT_EQ(plain.native_handle(), nullptr);
    EXPECT_TRUE(plain.insert(a));
}

// A section that began before an erase holds the erased node back until it
// ends; a section begun after the list gave everything back holds nothing.
TEST(CppReaders, ALaggingReaderIsTheOneWhoseSectionHoldsNodesBack)
{
    Filled f;
    skiplist::reader stuck(f.list), fresh(f.list);
    EXPECT_FALSE(stuck.lagging()) << "outside a section";
    stuck.enter();
    EXPECT_EQ(f.list.erase(3), &f.objects[3]);
    skiplist_reclaim(f.list.native_handle(), nullptr);
    fresh.enter();
    EXPECT_TRUE(stuck.lagging());
    EXPECT_FALSE(fresh.lagging());
    stuck.leave();
    EXPECT_FALSE(stuck.lagging());
    fresh.leave();
    skiplist::reader moved(std::move(stuck));
    EXPECT_FALSE(stuck.lagging()) << "a reader holding no handle";  // NOLINT(bugprone-use-after-move)
}

TEST(CppReaders, AHandleThatCannotBeAllocatedThrowsBadAlloc)
{
    alloc_hook::Scope scope;
    Filled f(3);
    alloc_hook::fail_nth(1);
    EXPECT_THROW(skiplist::reader{f.list}, std::bad_alloc);
    EXPECT_EQ(alloc_hook::failures(), 1U);
    skiplist::reader me(f.list);
    EXPECT_NE(me.native_handle(), nullptr);
}

TEST(CppReaders, RefusedListsNameTheFault)
{
    List plain;
    List source(skiplist::concurrent_readers);
    List taken(std::move(source));
    for (const List *list : {&plain, &source}) {
        try {
            skiplist::reader r(*list);
            ADD_FAILURE() << "a reader of a list without concurrent readers";
        } catch (const std::invalid_argument &e) {
            EXPECT_NE(std::string(e.what()).find("concurrent_readers"), std::string::npos)
                << e.what();
        }
    }
    EXPECT_NO_THROW(skiplist::reader{taken});
}

// The C library hands out a given-back handle before it allocates another,
// so whether the next reader allocates shows whether the last one was given
// back.
TEST(CppReaders, DestroyAndAssignmentGiveTheHandleBack)
{
    alloc_hook::Scope scope;
    Filled f(3);
    { skiplist::reader r(f.list); }
    uint64_t calls = alloc_hook::calls();
    skiplist::reader a(f.list);
    EXPECT_EQ(alloc_hook::calls(), calls) << "~reader gave its handle back";

    skiplist::reader b(f.list);
    EXPECT_EQ(alloc_hook::calls(), calls + 1) << "no handle free: a new one";
    skiplist_reader_t *const of_b = b.native_handle();
    a.enter();  // assignment ends the section too
    a = std::move(b);
    EXPECT_EQ(a.native_handle(), of_b) << "the one assigned to takes the other's handle";
    EXPECT_EQ(b.native_handle(), nullptr);  // NOLINT(bugprone-use-after-move)
    calls = alloc_hook::calls();
    skiplist::reader c(f.list);
    EXPECT_EQ(alloc_hook::calls(), calls) << "assignment gave the old handle back";
    EXPECT_NE(c.native_handle(), of_b);
    skiplist::reader d(f.list);
    EXPECT_EQ(alloc_hook::calls(), calls + 1);

    skiplist::reader &alias = a;
    a = std::move(alias);
    EXPECT_EQ(a.native_handle(), of_b);
    { skiplist::read_guard section(a); }
}

// enter() and a guard on a reader that holds no handle would read nothing
// safely: both refuse, naming the fault; leave() on it does nothing.
TEST(CppReaders, AReaderHoldingNoHandleRefusesSections)
{
    Filled f(3);
    skiplist::reader source(f.list);
    skiplist::reader taker(std::move(source));
    // NOLINTBEGIN(bugprone-use-after-move)
    try {
        source.enter();
        ADD_FAILURE() << "enter() on a moved-from reader";
    } catch (const std::invalid_argument &e) {
        EXPECT_NE(std::string(e.what()).find("moved from"), std::string::npos) << e.what();
    }
    EXPECT_THROW({ const skiplist::read_guard section(source); }, std::invalid_argument);
    source.leave();
    // NOLINTEND(bugprone-use-after-move)
    {
        skiplist::read_guard outer(taker);
        skiplist::read_guard inner(taker);
        EXPECT_EQ(f.list.size(), 3U);
    }
}

}  // namespace
