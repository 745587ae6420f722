// SPDX-License-Identifier: MIT
//
// Lists made with SKIPLIST_CONCURRENT_READERS, on one thread: a concurrent
// list answers, compares and draws exactly as an ordinary one (range erases
// and sorted builds included); a removed node
// waits only for readers inside a read section, and an iterator held in one
// keeps reading and stepping from an erased element; the memory kept back
// stays bounded while no reader holds it; a reclaim moves the epoch on, so
// a section begun after it holds nothing removed before; lagging names the
// section that holds nodes back; sections nest; reader slots are reused,
// held handles never share one, and a handle kept past destroy is refused;
// destroy frees them and every node kept back; arena lists keep nothing
// back; allocation failures leave nothing held.  The threads
// themselves are in tests/threads/concurrent_readers_test.cpp.
#include "alloc_hook.h"
#include "list_fixtures.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

using fixtures::key_of;
using test_support::cmp_i64;

namespace {

skiplist_t *make_list(uint32_t flags, skiplist_cmp_t cmp = cmp_i64)
{
    skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
    options.cmp = cmp;
    options.flags = flags;
    skiplist_t *list = nullptr;
    EXPECT_EQ(skiplist_create_with(&list, &options), SKIPLIST_OK);
    return list;
}

// A list of the keys [0, n), destroyed at scope exit.
struct Filled {
    fixtures::Cells cells;
    skiplist_t *list;
    explicit Filled(int64_t n, uint32_t flags = SKIPLIST_CONCURRENT_READERS)
        : list(make_list(flags))
    {
        for (int64_t k = 0; k < n; ++k) {
            int64_t *c = cells(k);
            EXPECT_EQ(skiplist_insert(list, c, c), SKIPLIST_OK);
        }
    }
    ~Filled()
    {
        if (list != nullptr) {
            skiplist_destroy(&list);
        }
    }
    Filled(const Filled &) = delete;
    Filled &operator=(const Filled &) = delete;

    void erase(int64_t k) { ASSERT_EQ(skiplist_erase(list, &k, nullptr), SKIPLIST_OK); }
    size_t reclaim()
    {
        size_t pending = 0;
        EXPECT_EQ(skiplist_reclaim(list, &pending), SKIPLIST_OK);
        return pending;
    }
};

// Everything one list says to a script of operations, the comparator's calls
// included, as numbers to compare with another list's.
std::vector<int64_t> answers(uint32_t flags, uint64_t seed, fixtures::Cells &cells,
                             std::vector<int64_t *> &values)
{
    std::vector<int64_t> out;
    skiplist_t *list = make_list(flags, test_support::cmp_i64_logged);
    std::mt19937_64 rng(seed);
    std::srand(static_cast<unsigned>(seed));
    size_t next_value = 0;
    auto value_for = [&](int64_t k) {
        if (next_value == values.size()) {
            values.push_back(cells(k));
        }
        return values[next_value++];
    };
    test_support::cmp_log().clear();
    for (int n = 0; n < 4000; ++n) {
        int64_t a = static_cast<int64_t>(rng() % 300);
        int64_t b = static_cast<int64_t>(rng() % 300);
        void *val = nullptr;
        skiplist_iterator_t it{};
        switch (rng() % 10) {
        case 0:
        case 1:
            out.push_back(skiplist_insert(list, &a, value_for(a)));
            break;
        case 8: {
            const int64_t to = a + static_cast<int64_t>(b % 8);
            uint32_t erased = 0;
            out.push_back(skiplist_erase_range(list, &a, &to, nullptr, nullptr, &erased));
            out.push_back(erased);
            break;
        }
        case 9: {
            int64_t *run[3] = {value_for(a), value_for(a + 1), value_for(a + 2)};
            const void *keys[3] = {run[0], run[1], run[2]};
            void *vals[3] = {run[0], run[1], run[2]};
            size_t inserted = 0;
            out.push_back(skiplist_insert_sorted(list, keys, vals, 3, &inserted));
            out.push_back(static_cast<int64_t>(inserted));
            break;
        }
        case 2:
            out.push_back(skiplist_erase(list, &a, &val));
            break;
        case 3:
            out.push_back(skiplist_update(list, &a, &a, value_for(a), &val));
            break;
        case 4:
            out.push_back(skiplist_update(list, &a, &b, value_for(b), &val));
            break;
        case 5:
            out.push_back(skiplist_exist(list, &a, &val));
            break;
        case 6:
            out.push_back((b & 1) ? skiplist_upper_bound(list, &a, &it)
                                  : skiplist_lower_bound(list, &a, &it));
            val = skiplist_iterator_value(&it);
            if (val != nullptr && (b & 2) != 0) {
                int64_t k = key_of(val);
                out.push_back(skiplist_erase_at(list, &k, &it, &val));
            }
            break;
        default: {
            skiplist_end(list, &it);
            do {
                (b & 1) ? skiplist_iterator_next(&it) : skiplist_iterator_prev(&it);
                val = skiplist_iterator_value(&it);
                out.push_back(val == nullptr ? -1 : key_of(val));
            } while (val != nullptr);
            break;
        }
        }
        out.push_back(val == nullptr ? -1 : key_of(val));
        out.push_back(reinterpret_cast<intptr_t>(val));
        uint32_t size = 0;
        skiplist_size(list, &size);
        out.push_back(size);
    }
    for (const auto &pair : test_support::cmp_log().pairs) {
        out.push_back(pair.first);
        out.push_back(pair.second);
    }
    // The levels drawn, node by node.
    skiplist_iterator_t it{};
    for (skiplist_begin(list, &it); skiplist_iterator_value(&it) != nullptr;
         skiplist_iterator_next(&it)) {
        out.push_back(skiplist_engine::node_level(list, it.node));
    }
    EXPECT_TRUE(list_sound(list));
    skiplist_destroy(&list);
    return out;
}

TEST(ConcurrentList, OneThreadGetsTheAnswersCallsAndDrawsOfAnOrdinaryList)
{
    for (uint64_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(test_support::seed_trace(seed));
        fixtures::Cells cells;
        std::vector<int64_t *> values;
        const std::vector<int64_t> plain = answers(0, seed, cells, values);
        const std::vector<int64_t> concurrent =
            answers(SKIPLIST_CONCURRENT_READERS, seed, cells, values);
        ASSERT_EQ(plain.size(), concurrent.size());
        EXPECT_TRUE(plain == concurrent);
    }
}

TEST(ConcurrentList, ARemovedNodeWaitsForAReaderInASectionAndStaysReadable)
{
    Filled f(1000);
    skiplist_reader_t *reader = nullptr;
    ASSERT_EQ(skiplist_reader_create(f.list, &reader), SKIPLIST_OK);
    const uint64_t full = alloc_hook::live();

    ASSERT_EQ(skiplist_read_begin(reader), SKIPLIST_OK);
    const int64_t key = 500;
    skiplist_iterator_t held{};
    ASSERT_EQ(skiplist_lower_bound(f.list, &key, &held), SKIPLIST_OK);
    // 500 goes first, so its neighbours at its erasure are 499 and 501; then
    // everything else in ascending order, so each erased node's successor at
    // its erasure is the next key.
    f.erase(500);
    for (int64_t k = 0; k < 1000; ++k) {
        if (k != 500) {
            f.erase(k);
        }
    }
    EXPECT_EQ(f.reclaim(), 1000u) << "a node was given back under a reader in a section";
    EXPECT_EQ(alloc_hook::live(), full);

    EXPECT_EQ(key_of(skiplist_iterator_value(&held)), 500);
    skiplist_iterator_t it = held;
    skiplist_iterator_prev(&it);
    EXPECT_EQ(key_of(skiplist_iterator_value(&it)), 499);
    // Forward, through nodes erased later still, in order, to the end.
    int64_t last = 500;
    for (it = held, skiplist_iterator_next(&it); skiplist_iterator_value(&it) != nullptr;
         skiplist_iterator_next(&it)) {
        EXPECT_EQ(key_of(skiplist_iterator_value(&it)), last + 1);
        last = key_of(skiplist_iterator_value(&it));
    }
    EXPECT_EQ(last, 999);

    ASSERT_EQ(skiplist_read_end(reader), SKIPLIST_OK);
    EXPECT_EQ(f.reclaim(), 0u);
    EXPECT_EQ(alloc_hook::live(), full - 1000);
    EXPECT_EQ(skiplist_reader_destroy(&reader), SKIPLIST_OK);
    EXPECT_EQ(reader, nullptr);
}

TEST(ConcurrentList, WithNoReaderInASectionWhatIsKeptBackStaysBounded)
{
    constexpr int64_t kN = 20000;
    Filled f(kN);
    // Handles outside any section hold nothing back; many of them make the
    // writer's checks rarer, never stop them.
    std::vector<skiplist_reader_t *> idle(40, nullptr);
    for (skiplist_reader_t *&r : idle) {
        ASSERT_EQ(skiplist_reader_create(f.list, &r), SKIPLIST_OK);
    }
    const uint64_t full = alloc_hook::live();
    uint64_t most_kept = 0;
    for (int64_t k = 0; k < kN; ++k) {
        f.erase(k);
        most_kept = std::max(most_kept, alloc_hook::live() - (full - static_cast<uint64_t>(k + 1)));
    }
    EXPECT_LT(most_kept, 1000u) << "removed nodes pile up with no reader in a section";
    EXPECT_GT(most_kept, 0u) << "removed nodes are given back at once";
    EXPECT_EQ(f.reclaim(), 0u);
    EXPECT_EQ(alloc_hook::live(), full - kN);
    for (skiplist_reader_t *&r : idle) {
        skiplist_reader_destroy(&r);
    }
}

TEST(ConcurrentList, SectionsNestAndADestroyedHandleEndsItsSection)
{
    Filled f(10);
    skiplist_reader_t *reader = nullptr;
    ASSERT_EQ(skiplist_reader_create(f.list, &reader), SKIPLIST_OK);
    EXPECT_EQ(skiplist_read_end(reader), SKIPLIST_ERR_PARAM) << "ended outside a section";

    ASSERT_EQ(skiplist_read_begin(reader), SKIPLIST_OK);
    ASSERT_EQ(skiplist_read_begin(reader), SKIPLIST_OK);
    f.erase(1);
    ASSERT_EQ(skiplist_read_end(reader), SKIPLIST_OK);
    EXPECT_EQ(f.reclaim(), 1u) << "the inner end ended the section";
    ASSERT_EQ(skiplist_read_end(reader), SKIPLIST_OK);
    EXPECT_EQ(f.reclaim(), 0u);
    EXPECT_EQ(skiplist_read_end(reader), SKIPLIST_ERR_PARAM);

    ASSERT_EQ(skiplist_read_begin(reader), SKIPLIST_OK);
    f.erase(2);
    EXPECT_EQ(f.reclaim(), 1u);
    ASSERT_EQ(skiplist_reader_destroy(&reader), SKIPLIST_OK);
    EXPECT_EQ(f.reclaim(), 0u);

    // The slot given up inside a section comes back outside any: its next
    // begin starts a section that holds removed nodes back again.
    alloc_hook::reset();
    ASSERT_EQ(skiplist_reader_create(f.list, &reader), SKIPLIST_OK);
    ASSERT_EQ(alloc_hook::calls(), 0u) << "the free slot was not reused";
    EXPECT_EQ(skiplist_read_end(reader), SKIPLIST_ERR_PARAM);
    ASSERT_EQ(skiplist_read_begin(reader), SKIPLIST_OK);
    f.erase(3);
    EXPECT_EQ(f.reclaim(), 1u);
    ASSERT_EQ(skiplist_read_end(reader), SKIPLIST_OK);
    EXPECT_EQ(f.reclaim(), 0u);
    skiplist_reader_destroy(&reader);
}

TEST(ConcurrentList, HandlesAreReusedAndDestroyFreesThemWithWhatIsKeptBack)
{
    const uint64_t before = alloc_hook::live();
    {
        Filled f(100);
        skiplist_reader_t *a = nullptr;
        ASSERT_EQ(skiplist_reader_create(f.list, &a), SKIPLIST_OK);
        ASSERT_EQ(skiplist_reader_destroy(&a), SKIPLIST_OK);
        alloc_hook::reset();
        ASSERT_EQ(skiplist_reader_create(f.list, &a), SKIPLIST_OK);
        EXPECT_EQ(alloc_hook::calls(), 0u) << "a free handle was not reused";

        // Handles left held, one inside a section, and nodes kept back for
        // it, retired in two epochs (the reclaim between moves the epoch
        // on): destroy frees them all.
        skiplist_reader_t *b = nullptr;
        ASSERT_EQ(skiplist_reader_create(f.list, &b), SKIPLIST_OK);
        EXPECT_NE(a, b);
        ASSERT_EQ(skiplist_read_begin(b), SKIPLIST_OK);
        for (int64_t k = 0; k < 50; ++k) {
            f.erase(k);
        }
        EXPECT_EQ(f.reclaim(), 50u);
        for (int64_t k = 50; k < 100; ++k) {
            f.erase(k);
        }
        EXPECT_EQ(f.reclaim(), 100u);
    }
    EXPECT_EQ(alloc_hook::live(), before);
}

// Which removed nodes a reclaim gives back, section by section: a node
// stays only while a reader is in a section begun before the first reclaim
// after its removal.  Each step is one of: b (begin), e (end), x (erase the
// next ten keys), r (reclaim, expecting `pending` after it).
struct ReclaimCase {
    const char *name;
    const char *steps;
    std::vector<size_t> pending;  // one per r, in order
};

TEST(ConcurrentList, ASectionBegunAfterTheReclaimThatFollowedARemovalHoldsNothing)
{
    const ReclaimCase cases[] = {
        {"removed in the section, reclaimed, section ended and begun again", "bxrebr",
         {10, 0}},
        {"removed after a reclaim in the section", "brxrebr", {0, 10, 0}},
        {"a new section keeps only what was removed in it", "bxrebxrr", {10, 10, 10}},
        {"a section begun after the removal but before its reclaim", "xbrr", {10, 10}},
        {"every section ended", "bxbxeerr", {0, 0}},
        {"a nested end keeps the section", "bbxrerer", {10, 10, 0}},
    };
    for (const ReclaimCase &c : cases) {
        SCOPED_TRACE(c.name);
        Filled f(100);
        skiplist_reader_t *reader = nullptr;
        ASSERT_EQ(skiplist_reader_create(f.list, &reader), SKIPLIST_OK);
        int64_t next = 0;
        size_t nth = 0;
        for (const char *step = c.steps; *step != '\0'; ++step) {
            switch (*step) {
            case 'b':
                ASSERT_EQ(skiplist_read_begin(reader), SKIPLIST_OK);
                break;
            case 'e':
                ASSERT_EQ(skiplist_read_end(reader), SKIPLIST_OK);
                break;
            case 'x':
                for (int n = 0; n < 10; ++n) {
                    f.erase(next++);
                }
                break;
            default:
                ASSERT_LT(nth, c.pending.size());
                EXPECT_EQ(f.reclaim(), c.pending[nth]) << "at reclaim " << nth;
                ++nth;
                break;
            }
        }
        EXPECT_EQ(nth, c.pending.size());
        skiplist_reader_destroy(&reader);
        EXPECT_EQ(f.reclaim(), 0u);
    }
}

TEST(ConcurrentList, AReaderAlwaysInASectionButBegunAfreshHoldsLittleBack)
{
    // The reader is never outside a section, yet each section is a new one,
    // so the writer's own checks go on giving back what came before it.
    constexpr int64_t kN = 20000;
    Filled f(kN);
    skiplist_reader_t *reader = nullptr;
    ASSERT_EQ(skiplist_reader_create(f.list, &reader), SKIPLIST_OK);
    const uint64_t full = alloc_hook::live();
    uint64_t most_kept = 0;
    ASSERT_EQ(skiplist_read_begin(reader), SKIPLIST_OK);
    for (int64_t k = 0; k < kN; ++k) {
        f.erase(k);
        ASSERT_EQ(skiplist_read_begin(reader), SKIPLIST_OK);
        ASSERT_EQ(skiplist_read_end(reader), SKIPLIST_OK);
        ASSERT_EQ(skiplist_read_end(reader), SKIPLIST_OK);
        ASSERT_EQ(skiplist_read_begin(reader), SKIPLIST_OK);
        most_kept = std::max(most_kept, alloc_hook::live() - (full - static_cast<uint64_t>(k + 1)));
    }
    EXPECT_LT(most_kept, 1000u) << "removed nodes pile up under sections begun afresh";
    ASSERT_EQ(skiplist_read_end(reader), SKIPLIST_OK);
    EXPECT_EQ(f.reclaim(), 0u);
    skiplist_reader_destroy(&reader);
}

int32_t lagging_of(const skiplist_reader_t *reader)
{
    int32_t lagging = -1;
    EXPECT_EQ(skiplist_reader_lagging(reader, &lagging), SKIPLIST_OK);
    return lagging;
}

TEST(ConcurrentList, LaggingNamesTheSectionThatHoldsRemovedNodesBack)
{
    Filled f(100);
    skiplist_reader_t *stuck = nullptr;
    skiplist_reader_t *busy = nullptr;
    ASSERT_EQ(skiplist_reader_create(f.list, &stuck), SKIPLIST_OK);
    ASSERT_EQ(skiplist_reader_create(f.list, &busy), SKIPLIST_OK);
    EXPECT_EQ(lagging_of(stuck), 0) << "outside a section";

    // Removed and given back with no section open: nothing is kept for a
    // section begun next.
    f.erase(0);
    EXPECT_EQ(f.reclaim(), 0u);
    ASSERT_EQ(skiplist_read_begin(stuck), SKIPLIST_OK);
    EXPECT_EQ(lagging_of(stuck), 0) << "nothing is kept";
    f.erase(1);
    EXPECT_EQ(lagging_of(stuck), 1) << "a removal waits for it before any reclaim";
    EXPECT_EQ(f.reclaim(), 1u);
    EXPECT_EQ(lagging_of(stuck), 1);
    EXPECT_EQ(lagging_of(busy), 0) << "outside a section, beside one that lags";

    // Sections begun after the reclaim are later than what is kept; the
    // stuck one keeps lagging however much more is removed and reclaimed.
    for (int64_t k = 2; k < 50; ++k) {
        ASSERT_EQ(skiplist_read_begin(busy), SKIPLIST_OK);
        EXPECT_EQ(lagging_of(busy), 0) << k;
        f.erase(k);
        EXPECT_EQ(f.reclaim(), static_cast<size_t>(k)) << k;
        EXPECT_EQ(lagging_of(stuck), 1) << k;
        ASSERT_EQ(skiplist_read_end(busy), SKIPLIST_OK);
    }
    ASSERT_EQ(skiplist_read_end(stuck), SKIPLIST_OK);
    EXPECT_EQ(lagging_of(stuck), 0);
    EXPECT_EQ(f.reclaim(), 0u);

    // Two sections, each holding what was removed in it: once the older
    // ends, its nodes go back, and the newer is the one that lags.
    ASSERT_EQ(skiplist_read_begin(stuck), SKIPLIST_OK);
    f.erase(60);
    EXPECT_EQ(f.reclaim(), 1u);
    ASSERT_EQ(skiplist_read_begin(busy), SKIPLIST_OK);
    f.erase(61);
    EXPECT_EQ(f.reclaim(), 2u);
    EXPECT_EQ(lagging_of(busy), 0) << "the oldest nodes kept are older than its section";
    ASSERT_EQ(skiplist_read_end(stuck), SKIPLIST_OK);
    EXPECT_EQ(f.reclaim(), 1u);
    EXPECT_EQ(lagging_of(busy), 1) << "it holds the oldest nodes kept now";
    ASSERT_EQ(skiplist_read_end(busy), SKIPLIST_OK);
    EXPECT_EQ(f.reclaim(), 0u);

    // Refusals write nothing.
    int32_t lagging = 7;
    EXPECT_EQ(skiplist_reader_lagging(nullptr, &lagging), SKIPLIST_ERR_PARAM);
    EXPECT_EQ(skiplist_reader_lagging(stuck, nullptr), SKIPLIST_ERR_PARAM);
    skiplist_reader_t *const given_up = stuck;
    ASSERT_EQ(skiplist_reader_destroy(&stuck), SKIPLIST_OK);
    EXPECT_EQ(skiplist_reader_lagging(given_up, &lagging), SKIPLIST_ERR_PARAM);
    EXPECT_EQ(lagging, 7);
    skiplist_reader_destroy(&busy);
}

TEST(ConcurrentList, HandlesHeldAtOnceNeverShareASlot)
{
    // Made, given up and made again in a mixed order: each held handle's
    // section is its own, as the others' ends and begins show.
    Filled f(10);
    std::vector<skiplist_reader_t *> held(6, nullptr);
    for (skiplist_reader_t *&r : held) {
        ASSERT_EQ(skiplist_reader_create(f.list, &r), SKIPLIST_OK);
    }
    ASSERT_EQ(skiplist_reader_destroy(&held[1]), SKIPLIST_OK);
    ASSERT_EQ(skiplist_reader_destroy(&held[4]), SKIPLIST_OK);
    ASSERT_EQ(skiplist_reader_create(f.list, &held[4]), SKIPLIST_OK);
    ASSERT_EQ(skiplist_reader_create(f.list, &held[1]), SKIPLIST_OK);
    for (size_t i = 0; i < held.size(); ++i) {
        ASSERT_EQ(skiplist_read_begin(held[i]), SKIPLIST_OK);
        for (size_t j = 0; j < held.size(); ++j) {
            if (j != i) {
                EXPECT_EQ(skiplist_read_end(held[j]), SKIPLIST_ERR_PARAM)
                    << "handles " << i << " and " << j << " share a section";
            }
        }
        ASSERT_EQ(skiplist_read_end(held[i]), SKIPLIST_OK);
    }
    for (skiplist_reader_t *&r : held) {
        skiplist_reader_destroy(&r);
    }
}

TEST(ConcurrentList, AGivenUpHandleIsRefusedAndLeavesTheNewOwnersSectionAlone)
{
    // After 1, 2 and 127 reuses of the slot: a copy kept past destroy is
    // refused by every function, whether the slot is free or owned again,
    // and the new owner's section count and hold are untouched.
    for (int reuses : {1, 2, 127}) {
        SCOPED_TRACE(reuses);
        Filled f(10);
        skiplist_reader_t *reader = nullptr;
        ASSERT_EQ(skiplist_reader_create(f.list, &reader), SKIPLIST_OK);
        skiplist_reader_t *stale = reader;
        for (int n = 0; n < reuses; ++n) {
            ASSERT_EQ(skiplist_reader_destroy(&reader), SKIPLIST_OK);
            if (n == 0) {
                EXPECT_EQ(skiplist_read_begin(stale), SKIPLIST_ERR_PARAM) << "slot free";
                EXPECT_EQ(skiplist_read_end(stale), SKIPLIST_ERR_PARAM) << "slot free";
            }
            alloc_hook::reset();
            ASSERT_EQ(skiplist_reader_create(f.list, &reader), SKIPLIST_OK);
            ASSERT_EQ(alloc_hook::calls(), 0u) << "the slot was not reused";
        }
        int32_t lagging = 7;
        EXPECT_EQ(skiplist_read_begin(stale), SKIPLIST_ERR_PARAM);
        EXPECT_EQ(skiplist_read_end(stale), SKIPLIST_ERR_PARAM);
        EXPECT_EQ(skiplist_reader_lagging(stale, &lagging), SKIPLIST_ERR_PARAM);
        EXPECT_EQ(lagging, 7);

        ASSERT_EQ(skiplist_read_begin(reader), SKIPLIST_OK);
        f.erase(1);
        EXPECT_EQ(skiplist_read_begin(stale), SKIPLIST_ERR_PARAM);
        EXPECT_EQ(skiplist_read_end(stale), SKIPLIST_ERR_PARAM);
        skiplist_reader_t *copy = stale;
        EXPECT_EQ(skiplist_reader_destroy(&copy), SKIPLIST_ERR_PARAM);
        EXPECT_EQ(copy, stale) << "a refused destroy wrote its argument";
        EXPECT_EQ(f.reclaim(), 1u) << "a stale call ended the new owner's section";
        ASSERT_EQ(skiplist_read_end(reader), SKIPLIST_OK);
        EXPECT_EQ(skiplist_read_end(reader), SKIPLIST_ERR_PARAM)
            << "a stale begin added to the new owner's count";
        EXPECT_EQ(f.reclaim(), 0u);
        skiplist_reader_destroy(&reader);
    }
}

// An arena: it hands out blocks and frees them all at once.
struct Arena {
    std::vector<void *> blocks;
    static void *alloc(void *ctx, size_t size)
    {
        void *block = std::malloc(size);
        static_cast<Arena *>(ctx)->blocks.push_back(block);
        return block;
    }
    ~Arena()
    {
        for (void *block : blocks) {
            std::free(block);
        }
    }
};

TEST(ConcurrentList, RefusalsAndListsThatKeepNothingBack)
{
    // Readers belong to concurrent lists only; reclaim has nothing to do on
    // an ordinary list.
    {
        Filled plain(10, 0);
        skiplist_reader_t *reader = nullptr;
        EXPECT_EQ(skiplist_reader_create(plain.list, &reader), SKIPLIST_ERR_PARAM);
        EXPECT_EQ(reader, nullptr);
        size_t pending = 7;
        EXPECT_EQ(skiplist_reclaim(plain.list, &pending), SKIPLIST_OK);
        EXPECT_EQ(pending, 0u);
        EXPECT_EQ(skiplist_reclaim(plain.list, nullptr), SKIPLIST_OK);
    }
    // An arena list gives nothing back, so nothing waits for readers.  Its
    // blocks are freed by hand at the end (the hook is malloc).
    {
        Arena arena;
        skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
        options.cmp = cmp_i64;
        options.flags = SKIPLIST_CONCURRENT_READERS;
        options.alloc = Arena::alloc;
        options.ctx = &arena;
        skiplist_t *list = nullptr;
        ASSERT_EQ(skiplist_create_with(&list, &options), SKIPLIST_OK);
        fixtures::Cells cells;
        for (int64_t k = 0; k < 100; ++k) {
            ASSERT_EQ(skiplist_insert(list, cells(k), cells(k)), SKIPLIST_OK);
        }
        skiplist_reader_t *reader = nullptr;
        ASSERT_EQ(skiplist_reader_create(list, &reader), SKIPLIST_OK);
        ASSERT_EQ(skiplist_read_begin(reader), SKIPLIST_OK);
        const uint64_t full = alloc_hook::live();
        for (int64_t k = 0; k < 100; ++k) {
            ASSERT_EQ(skiplist_erase(list, &k, nullptr), SKIPLIST_OK);
        }
        size_t pending = 7;
        EXPECT_EQ(skiplist_reclaim(list, &pending), SKIPLIST_OK);
        EXPECT_EQ(pending, 0u);
        EXPECT_EQ(alloc_hook::live(), full);
        skiplist_read_end(reader);
        skiplist_destroy(&list);
        EXPECT_EQ(alloc_hook::live(), full);
        // What the arena handed out: record, sentinel, epochs, the reader
        // slot and the 100 nodes.
        EXPECT_EQ(arena.blocks.size(), 104u);
    }
}

TEST(ConcurrentList, AllocationFailuresLeaveNothingHeld)
{
    const uint64_t before = alloc_hook::live();
    // The record, the sentinel and the readers' epochs.
    for (uint64_t nth = 1; nth <= 3; ++nth) {
        SCOPED_TRACE(nth);
        alloc_hook::Scope scope;
        alloc_hook::fail_nth(nth);
        skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
        options.cmp = cmp_i64;
        options.flags = SKIPLIST_CONCURRENT_READERS;
        skiplist_t *list = reinterpret_cast<skiplist_t *>(uintptr_t{0xC0FFEE8});
        EXPECT_EQ(skiplist_create_with(&list, &options), SKIPLIST_ERR_NOMEM);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(alloc_hook::live(), before);
    }
    Filled f(10);
    const uint64_t full = alloc_hook::live();
    alloc_hook::Scope scope;
    alloc_hook::fail_nth(1);
    // Whatever the variable held, a failed allocation leaves it null.
    auto *reader = reinterpret_cast<skiplist_reader_t *>(uintptr_t{0xC0FFEF8});
    EXPECT_EQ(skiplist_reader_create(f.list, &reader), SKIPLIST_ERR_NOMEM);
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(alloc_hook::live(), full);
}

}  // namespace
