// SPDX-License-Identifier: MIT
//
// The C++ layer built with exceptions disabled (this file is compiled with
// -fno-exceptions): the header compiles and works, and what would throw
// instead ends the program with a message on stderr, as the standard
// containers do: running out of memory when a list, a node for insert,
// update or rekey, a reader's handle or the record of a deferred call cannot
// be allocated, a level factor
// out of range, hooks with dealloc alone, and a reader's misuses.
// Links the internal objects, whose mallocs the wrapper can fail.
#include "alloc_hook.h"
#include "items.h"
#include "test_support.h"

#include <csignal>
#include <cstdint>
#include <utility>
#include <vector>

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS)
#error "this test must be compiled with exceptions disabled"
#endif

using items::ByKey;
using items::Item;

namespace {

using List = skiplist::list<Item, ByKey>;

constexpr const char *kOutOfMemory = "skiplist::list: out of memory";

void dealloc_nothing(void *, void *) {}

TEST(NoExceptions, OperationsWork)
{
    Item objects[] = {{30, 0}, {10, 1}, {20, 2}};
    List list;
    for (Item &item : objects) {
        ASSERT_TRUE(list.insert(item));
    }
    EXPECT_FALSE(list.insert(objects[0]));
    EXPECT_EQ(list.find(20), &objects[2]);
    EXPECT_EQ(&*list.lower_bound(15), &objects[2]);
    EXPECT_TRUE(list.rekey(objects[1], int64_t{40}, [](Item &item) { item.key = 40; }));
    EXPECT_EQ(items::keys(list), (std::vector<int64_t>{20, 30, 40}));
    EXPECT_EQ(list.erase(int64_t{30}), &objects[0]);
    EXPECT_EQ(list.size(), 2U);
}

// Each statement runs in a child process that must die with the message.
TEST(NoExceptionsDeathTest, OutOfMemoryEndsTheProgramWithAMessage)
{
    EXPECT_EXIT(
        {
            alloc_hook::fail_all();
            List list;
        },
        testing::KilledBySignal(SIGABRT), kOutOfMemory)
        << "creating a list aborts";

    Item a{1, 0}, b{2, 1}, c{3, 2};
    List list;
    ASSERT_TRUE(list.insert(a));
    EXPECT_DEATH(
        {
            alloc_hook::fail_all();
            list.insert(b);
        },
        kOutOfMemory)
        << "inserting";
    EXPECT_DEATH(
        {
            alloc_hook::fail_all();
            list.update(int64_t{1}, c);
        },
        kOutOfMemory)
        << "updating to another key";
    EXPECT_DEATH(
        {
            alloc_hook::fail_all();
            list.rekey(a, int64_t{5}, [](Item &item) { item.key = 5; });
        },
        kOutOfMemory)
        << "rekeying";

    List emptied(std::move(list));
    EXPECT_DEATH(
        {
            alloc_hook::fail_all();
            list.insert(b);  // NOLINT(bugprone-use-after-move)
        },
        kOutOfMemory)
        << "inserting into a moved-from list, which makes a new one";

    EXPECT_DEATH(List{1.5}, "skiplist::list: level factor out of range");
    EXPECT_DEATH(List(skiplist::allocator_hooks{nullptr, &dealloc_nothing, nullptr}),
                 "skiplist::list: a dealloc hook without an alloc hook");

    // The parent is untouched by what the children did.
    EXPECT_EQ(items::walk(emptied), (std::vector<const Item *>{&a}));
    EXPECT_TRUE(emptied.insert(b));
}

// A reader's failures end the program the same way: a handle that cannot be
// allocated, a list without concurrent readers, a section on a moved-from
// reader.
TEST(NoExceptionsDeathTest, ReaderFailuresEndTheProgramWithAMessage)
{
    List concurrent(skiplist::concurrent_readers);
    EXPECT_DEATH(
        {
            alloc_hook::fail_all();
            skiplist::reader me(concurrent);
        },
        kOutOfMemory)
        << "allocating a handle";
    List plain;
    EXPECT_DEATH(skiplist::reader{plain},
                 "skiplist::reader: the list was not made with concurrent_readers");
    skiplist::reader source(concurrent);
    skiplist::reader taker(std::move(source));
    EXPECT_DEATH(source.enter(), "on a reader holding no handle \\(moved from\\)");
    EXPECT_DEATH({ const skiplist::read_guard section(source); }, "moved from");
    {
        const skiplist::read_guard section(taker);
        EXPECT_EQ(concurrent.size(), 0U);
    }
}

// A call that defer or erase_and_dispose cannot hand to the C list ends the
// program as running out of memory does.
TEST(NoExceptionsDeathTest, ADeferralThatCannotBeRecordedEndsTheProgram)
{
    Item a{1, 0};
    List writers(skiplist::concurrent_writers);
    ASSERT_TRUE(writers.insert(a));
    EXPECT_DEATH(
        {
            alloc_hook::fail_all();
            writers.defer([] {});
        },
        kOutOfMemory)
        << "deferring";
    EXPECT_DEATH(
        {
            alloc_hook::fail_all();
            writers.erase_and_dispose(int64_t{1}, [](Item *) {});
        },
        kOutOfMemory)
        << "erasing and disposing";
}

}  // namespace
