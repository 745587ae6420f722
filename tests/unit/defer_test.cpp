// SPDX-License-Identifier: MIT
//
// skiplist_defer on one thread.  On a list without concurrent readers (plain,
// ranked, in an arena or not) the function runs before the call returns and
// nothing is kept.  On a list with concurrent readers or many writers (on
// malloc and in an arena) it waits for every read section that was open when
// it was deferred: modifying calls, reclaims and the reader's own calls made
// meanwhile do not run it, the first reclaim after the last such section
// ends does, and it runs once, also when the section outlasts more reclaims
// than the list keeps apart; a section begun after the defer holds nothing
// back; destroy runs whatever still waits; a release callback of a range
// erase may defer (the way a program frees what it erases while readers may
// read it); and a record that cannot be allocated leaves the function never
// run and nothing held.  Null arguments are in robust/null_args_test.
#include "alloc_hook.h"
#include "list_fixtures.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

using test_support::cmp_i64;

namespace {

// The deferred function: counts its runs in the int its arg points at.
void count_run(void *arg) { ++*static_cast<int *>(arg); }

struct Kind {
    const char *name;
    uint32_t flags;
    bool arena;
};

const Kind kAtOnce[] = {
    {"plain", 0, false},
    {"ranked", SKIPLIST_RANKED, false},
    {"plain in an arena", 0, true},
};

const Kind kWaiting[] = {
    {"concurrent readers", SKIPLIST_CONCURRENT_READERS, false},
    {"concurrent writers", SKIPLIST_CONCURRENT_WRITERS, false},
    {"concurrent readers in an arena", SKIPLIST_CONCURRENT_READERS, true},
    {"concurrent writers in an arena", SKIPLIST_CONCURRENT_WRITERS, true},
};

// A list of the kind holding the keys [0, n); an arena's blocks are freed as
// a whole once the list is gone.  Reader handles go with the list.
class Subject {
public:
    Subject(const Kind &kind, int64_t n)
    {
        skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
        options.cmp = cmp_i64;
        options.flags = kind.flags;
        if (kind.arena) {
            options.alloc = fixtures::CountingHooks::alloc;
            options.ctx = &arena_;
        }
        EXPECT_EQ(skiplist_create_with(&list_, &options), SKIPLIST_OK);
        for (int64_t k = 0; k < n; ++k) {
            int64_t *c = cells_(k);
            EXPECT_EQ(skiplist_insert(list_, c, c), SKIPLIST_OK);
        }
    }
    ~Subject()
    {
        destroy();
        arena_.free_all();
    }
    Subject(const Subject &) = delete;
    Subject &operator=(const Subject &) = delete;

    skiplist_t *get() const { return list_; }
    int64_t *cell(int64_t k) { return cells_(k); }

    skiplist_reader_t *reader()
    {
        skiplist_reader_t *r = nullptr;
        EXPECT_EQ(skiplist_reader_create(list_, &r), SKIPLIST_OK);
        return r;
    }
    void destroy()
    {
        if (list_ != nullptr) {
            EXPECT_EQ(skiplist_destroy(&list_), SKIPLIST_OK);
        }
    }
    void reclaim() { EXPECT_EQ(skiplist_reclaim(list_, nullptr), SKIPLIST_OK); }
    void defer(int *counter) { ASSERT_EQ(skiplist_defer(list_, count_run, counter), SKIPLIST_OK); }

    // Changes that are no reclaim: an insertion and an erase of a key past
    // the others, and an erase of a range that holds nothing.
    void modify()
    {
        int64_t *c = cells_(1000);
        EXPECT_EQ(skiplist_insert(list_, c, c), SKIPLIST_OK);
        EXPECT_EQ(skiplist_erase(list_, c, nullptr), SKIPLIST_OK);
        EXPECT_EQ(skiplist_erase_range(list_, c, nullptr, nullptr, nullptr, nullptr),
                  SKIPLIST_OK);
    }

private:
    fixtures::Cells cells_;
    fixtures::CountingHooks arena_;
    skiplist_t *list_ = nullptr;
};

TEST(Defer, RunsBeforeItReturnsOnAListWithoutConcurrentReaders)
{
    for (const Kind &kind : kAtOnce) {
        SCOPED_TRACE(kind.name);
        Subject s(kind, 8);
        const uint64_t live = alloc_hook::live();
        int ran = 0;
        ASSERT_NO_FATAL_FAILURE(s.defer(&ran));
        EXPECT_EQ(ran, 1);
        EXPECT_EQ(alloc_hook::live(), live) << "a function already run left a block";
        s.reclaim();
        s.modify();
        s.destroy();
        EXPECT_EQ(ran, 1) << "run again";
    }
}

// Every call between the defer and the end of the section runs nothing: the
// reader's own (a nested begin and end, reads), the writer's changes and
// reclaims.  Once the outermost section has ended, the next reclaim runs the
// function, and nothing runs it again.
TEST(Defer, WaitsForTheSectionsOpenWhenItWasCalled)
{
    for (const Kind &kind : kWaiting) {
        SCOPED_TRACE(kind.name);
        Subject s(kind, 8);
        skiplist_reader_t *r = s.reader();
        ASSERT_EQ(skiplist_read_begin(r), SKIPLIST_OK);
        int ran = 0;
        ASSERT_NO_FATAL_FAILURE(s.defer(&ran));
        EXPECT_EQ(ran, 0) << "run while a section that began before it was open";
        ASSERT_EQ(skiplist_read_begin(r), SKIPLIST_OK);
        s.modify();
        s.reclaim();
        ASSERT_EQ(skiplist_read_end(r), SKIPLIST_OK);
        EXPECT_EQ(skiplist_exist(s.get(), s.cell(3), nullptr), SKIPLIST_OK);
        s.reclaim();
        EXPECT_EQ(ran, 0) << "run while the outer section was still open";
        ASSERT_EQ(skiplist_read_end(r), SKIPLIST_OK);
        EXPECT_EQ(ran, 0) << "run from a reader's call";
        s.reclaim();
        EXPECT_EQ(ran, 1) << "not run by the first reclaim after the section";
        s.reclaim();
        s.modify();
        s.destroy();
        EXPECT_EQ(ran, 1) << "run again";
    }
}

// A section begun after the defer holds nothing back, open as it stays:
// with no section open at the defer the first reclaim runs the function
// whatever began since; with one, the first reclaim after that one ends.
TEST(Defer, ASectionBegunAfterItHoldsNothingBack)
{
    for (const Kind &kind : kWaiting) {
        SCOPED_TRACE(kind.name);
        Subject s(kind, 8);
        skiplist_reader_t *before = s.reader();
        skiplist_reader_t *after = s.reader();
        {
            SCOPED_TRACE("no section open at the defer");
            int ran = 0;
            ASSERT_NO_FATAL_FAILURE(s.defer(&ran));
            ASSERT_EQ(skiplist_read_begin(after), SKIPLIST_OK);
            s.reclaim();
            EXPECT_EQ(ran, 1) << "held back by the section begun after it";
            ASSERT_EQ(skiplist_read_end(after), SKIPLIST_OK);
        }
        for (const bool reclaim_between : {false, true}) {
            SCOPED_TRACE(reclaim_between ? "one section open at the defer, another begun after "
                                           "the reclaim that followed it"
                                         : "one section open at the defer, another begun after");
            ASSERT_EQ(skiplist_read_begin(before), SKIPLIST_OK);
            int ran = 0;
            ASSERT_NO_FATAL_FAILURE(s.defer(&ran));
            if (reclaim_between) {
                s.reclaim();
            }
            ASSERT_EQ(skiplist_read_begin(after), SKIPLIST_OK);
            s.reclaim();
            EXPECT_EQ(ran, 0);
            ASSERT_EQ(skiplist_read_end(before), SKIPLIST_OK);
            s.reclaim();
            EXPECT_EQ(ran, 1) << "held back by the section begun after it";
            ASSERT_EQ(skiplist_read_end(after), SKIPLIST_OK);
            s.reclaim();
            EXPECT_EQ(ran, 1);
        }
    }
}

// One section held across more defers and reclaims than the list keeps
// apart by epoch, each after two removals: what comes once they are all in
// use joins the newest, and all of it, nodes and functions, goes at the
// first reclaim after the section, each function once.
TEST(Defer, ASectionHeldAcrossManyReclaimsHoldsEverythingOnce)
{
    constexpr int kRounds = 100;
    for (const Kind &kind : kWaiting) {
        SCOPED_TRACE(kind.name);
        Subject s(kind, 2 * kRounds);
        skiplist_reader_t *r = s.reader();
        ASSERT_EQ(skiplist_read_begin(r), SKIPLIST_OK);
        const uint64_t live = alloc_hook::live();
        std::vector<int> ran(kRounds, 0);
        for (int i = 0; i < kRounds; ++i) {
            for (int64_t k = 2 * i; k < 2 * i + 2; ++k) {
                ASSERT_EQ(skiplist_erase(s.get(), s.cell(k), nullptr), SKIPLIST_OK);
            }
            ASSERT_NO_FATAL_FAILURE(s.defer(&ran[static_cast<size_t>(i)]));
            s.reclaim();
        }
        EXPECT_EQ(ran, std::vector<int>(kRounds, 0));
        ASSERT_EQ(skiplist_read_end(r), SKIPLIST_OK);
        size_t pending = SIZE_MAX;
        EXPECT_EQ(skiplist_reclaim(s.get(), &pending), SKIPLIST_OK);
        EXPECT_EQ(pending, 0U);
        EXPECT_EQ(ran, std::vector<int>(kRounds, 1));
        if (!kind.arena) {
            EXPECT_EQ(alloc_hook::live(), live - 2 * kRounds)
                << "not every node and record given back";
        }
    }
}

// Functions still waiting when the list goes (one behind a section that
// never ends, their records included) run once each, and nothing is left.
TEST(Defer, DestroyRunsEveryFunctionStillWaiting)
{
    for (const Kind &kind : kWaiting) {
        SCOPED_TRACE(kind.name);
        const uint64_t live = alloc_hook::live();
        {
            Subject s(kind, 8);
            skiplist_reader_t *r = s.reader();
            ASSERT_EQ(skiplist_read_begin(r), SKIPLIST_OK);
            std::vector<int> ran(5, 0);
            for (int &counter : ran) {
                ASSERT_NO_FATAL_FAILURE(s.defer(&counter));
                s.modify();
            }
            s.reclaim();
            EXPECT_EQ(ran, std::vector<int>(5, 0));
            s.destroy();
            EXPECT_EQ(ran, std::vector<int>(5, 1));
        }
        EXPECT_EQ(alloc_hook::live(), live) << "blocks left after destroy";
    }
}

// A release callback that defers the release of each value it receives, as
// a program that frees erased values does.  Each removed value's function
// runs once: at once without concurrent readers, after the section open
// during the erase on the others.
struct Released {
    skiplist_t *list = nullptr;
    std::vector<void *> deferred;  // the values handed to release, in order
    std::vector<void *> freed;     // the values whose deferred function ran
    int32_t status = SKIPLIST_OK;  // the first failed defer's
};
Released *released = nullptr;

void free_later(void *value) { released->freed.push_back(value); }

void defer_release(void *ctx, void *value)
{
    auto *r = static_cast<Released *>(ctx);
    r->deferred.push_back(value);
    const int32_t status = skiplist_defer(r->list, free_later, value);
    if (status != SKIPLIST_OK && r->status == SKIPLIST_OK) {
        r->status = status;
    }
}

TEST(Defer, AReleaseCallbackDefersEachValue)
{
    std::vector<Kind> kinds(std::begin(kAtOnce), std::end(kAtOnce));
    kinds.insert(kinds.end(), std::begin(kWaiting), std::end(kWaiting));
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(kind.name);
        const bool waits = (kind.flags & (SKIPLIST_CONCURRENT_READERS |
                                          SKIPLIST_CONCURRENT_WRITERS)) != 0;
        Subject s(kind, 12);
        Released r;
        r.list = s.get();
        released = &r;
        skiplist_reader_t *reader = waits ? s.reader() : nullptr;
        if (waits) {
            ASSERT_EQ(skiplist_read_begin(reader), SKIPLIST_OK);
        }
        uint32_t erased = 0;
        ASSERT_EQ(skiplist_erase_range(s.get(), s.cell(3), s.cell(9), defer_release, &r, &erased),
                  SKIPLIST_OK);
        EXPECT_EQ(r.status, SKIPLIST_OK);
        ASSERT_EQ(erased, 6U);
        std::vector<int64_t> keys;
        for (void *v : r.deferred) {
            keys.push_back(fixtures::key_of(v));
        }
        EXPECT_EQ(keys, (std::vector<int64_t>{3, 4, 5, 6, 7, 8}));
        if (waits) {
            EXPECT_TRUE(r.freed.empty()) << "run while the reader may read the values";
            ASSERT_EQ(skiplist_read_end(reader), SKIPLIST_OK);
            s.reclaim();
        }
        std::vector<void *> freed = r.freed;
        std::sort(freed.begin(), freed.end());
        std::vector<void *> expected = r.deferred;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(freed, expected) << "not each removed value's function once";
        s.destroy();
        EXPECT_EQ(r.freed.size(), r.deferred.size()) << "run again by destroy";
        released = nullptr;
    }
}

// A record that cannot be allocated: 3, the function is never run (not by
// a reclaim, nor by destroy) and no block is held for it.  The next defer
// works.
TEST(Defer, NoMemoryRunsNothingAndKeepsNothing)
{
    for (const Kind &kind : kWaiting) {
        if (kind.arena) {
            continue;  // the failing allocator fails malloc
        }
        SCOPED_TRACE(kind.name);
        const uint64_t base = alloc_hook::live();
        int ran = 0;
        int ran_after = 0;
        {
            Subject s(kind, 8);
            for (const bool in_section : {false, true}) {
                SCOPED_TRACE(in_section ? "in a section" : "no section open");
                skiplist_reader_t *r = s.reader();
                if (in_section) {
                    ASSERT_EQ(skiplist_read_begin(r), SKIPLIST_OK);
                }
                const uint64_t live = alloc_hook::live();
                {
                    alloc_hook::Scope scope;
                    alloc_hook::fail_nth(1);
                    EXPECT_EQ(skiplist_defer(s.get(), count_run, &ran), SKIPLIST_ERR_NOMEM);
                    EXPECT_EQ(alloc_hook::failures(), 1U);
                }
                EXPECT_EQ(ran, 0);
                EXPECT_EQ(alloc_hook::live(), live) << "a failed defer holds a block";
                if (in_section) {
                    ASSERT_EQ(skiplist_read_end(r), SKIPLIST_OK);
                }
                EXPECT_EQ(skiplist_reader_destroy(&r), SKIPLIST_OK);
                s.reclaim();
                EXPECT_EQ(ran, 0);
            }
            ASSERT_NO_FATAL_FAILURE(s.defer(&ran_after));
            s.reclaim();
            EXPECT_EQ(ran_after, 1);
        }
        EXPECT_EQ(ran, 0) << "destroy ran a function whose defer failed";
        EXPECT_EQ(alloc_hook::live(), base);
    }
}

}  // namespace
