// SPDX-License-Identifier: MIT
//
// Making and unmaking lists: the level-factor rule, both allocation failures
// in create, release of everything a list allocated, and lists made from an
// options record: what the record may hold (its size bounded, the sizes of
// earlier versions' records read as far as they reach), allocator
// hooks that every block comes from, and hooks whose misaligned blocks fail
// the call that took them.  Null arguments are in the one table of them,
// robust/null_args_test.
#include "alloc_hook.h"
#include "list_fixtures.h"
#include "test_support.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <map>
#include <vector>

using test_support::cmp_i64;

namespace {

int32_t other_cmp(const void *, const void *) { return 0; }

struct FactorCase {
    double factor;
    int32_t status;
};

TEST(Create, LevelFactorRule)
{
    const double inf = std::numeric_limits<double>::infinity();
    const FactorCase cases[] = {
        {0.0, SKIPLIST_ERR_PARAM},       {-0.5, SKIPLIST_ERR_PARAM},
        {1e-6, SKIPLIST_ERR_PARAM},      {inf, SKIPLIST_ERR_PARAM},
        {-inf, SKIPLIST_ERR_PARAM},      {1.0000011, SKIPLIST_ERR_PARAM},
        {2.0, SKIPLIST_ERR_PARAM},       {1.000001e-6, SKIPLIST_OK},
        {0.5, SKIPLIST_OK},              {1.0, SKIPLIST_OK},
        {1.000001, SKIPLIST_OK},         {std::nan(""), SKIPLIST_OK},
    };
    for (const FactorCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "factor " << c.factor);
        alloc_hook::Scope scope;
        auto *sentinel = reinterpret_cast<skiplist_t *>(&scope);
        skiplist_t *list = sentinel;
        EXPECT_EQ(skiplist_create(&list, c.factor, cmp_i64), c.status);
        if (c.status == SKIPLIST_OK) {
            ASSERT_NE(list, nullptr);
            ASSERT_NE(list, sentinel);
            EXPECT_TRUE(list_sound(list));
            EXPECT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
        } else {
            EXPECT_EQ(list, sentinel) << "a refused create must not write the handle";
            EXPECT_EQ(alloc_hook::calls(), 0U) << "a refused create must not allocate";
        }
        EXPECT_EQ(alloc_hook::live(), 0U);
    }
}

TEST(Create, NewListIsEmpty)
{
    skiplist_t *list = nullptr;
    ASSERT_EQ(skiplist_create(&list, 0.5, cmp_i64), SKIPLIST_OK);
    uint32_t size = 99;
    EXPECT_EQ(skiplist_size(list, &size), SKIPLIST_OK);
    EXPECT_EQ(size, 0U);
    skiplist_cmp_t got = other_cmp;
    EXPECT_EQ(skiplist_getcmp(list, &got), SKIPLIST_OK);
    EXPECT_EQ(got, &cmp_i64);
    EXPECT_EQ(skiplist_engine::level_count(list), 1);
    EXPECT_TRUE(list_sound(list));
    skiplist_iterator_t b{}, e{};
    ASSERT_EQ(skiplist_begin(list, &b), SKIPLIST_OK);
    ASSERT_EQ(skiplist_end(list, &e), SKIPLIST_OK);
    EXPECT_EQ(skiplist_iterator_equal(&b, &e), 1);
    EXPECT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
}

// Creation makes exactly two allocations: the record, then a sentinel of
// SKIPLIST_MAX_LEVEL + 2 slots.  Failing either one gives 3, null in the
// caller's variable and nothing held.
TEST(Create, AllocationFailures)
{
    {
        alloc_hook::Scope scope;
        skiplist_t *list = nullptr;
        ASSERT_EQ(skiplist_create(&list, 0.5, cmp_i64), SKIPLIST_OK);
        EXPECT_EQ(alloc_hook::calls(), 2U);
        EXPECT_EQ(alloc_hook::last_size(), (SKIPLIST_MAX_LEVEL + 2) * sizeof(void *));
        EXPECT_EQ(alloc_hook::live(), 2U);
        ASSERT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
        EXPECT_EQ(alloc_hook::live(), 0U);
    }
    for (uint64_t k = 1; k <= 2; ++k) {
        SCOPED_TRACE(testing::Message() << "failing allocation " << k);
        alloc_hook::Scope scope;
        alloc_hook::fail_nth(k);
        skiplist_t *list = reinterpret_cast<skiplist_t *>(uintptr_t{0x10});
        EXPECT_EQ(skiplist_create(&list, 0.5, cmp_i64), SKIPLIST_ERR_NOMEM);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(alloc_hook::failures(), 1U);
        EXPECT_EQ(alloc_hook::live(), 0U);
    }
}

TEST(Destroy, TwiceThroughOneVariable)
{
    skiplist_t *list = nullptr;
    ASSERT_EQ(skiplist_create(&list, 0.5, cmp_i64), SKIPLIST_OK);
    EXPECT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(skiplist_destroy(&list), SKIPLIST_ERR_PARAM);
}

// Destroy releases every node, the sentinel and the record, and leaves the
// values alone (they are still readable and unchanged afterwards).
TEST(Destroy, ReleasesEverythingAndNoValue)
{
    alloc_hook::Scope scope;
    skiplist_t *list = nullptr;
    ASSERT_EQ(skiplist_create(&list, 0.5, cmp_i64), SKIPLIST_OK);
    std::vector<int64_t> values(500);
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<int64_t>((i * 7919) % 1000);
        ASSERT_EQ(skiplist_insert(list, &values[i], &values[i]), SKIPLIST_OK);
    }
    EXPECT_EQ(alloc_hook::live(), 2U + values.size());
    ASSERT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
    EXPECT_EQ(alloc_hook::live(), 0U);
    for (size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(values[i], static_cast<int64_t>((i * 7919) % 1000));
    }
}

using Hooks = fixtures::CountingHooks;

skiplist_options_t options_with(skiplist_cmp_t cmp)
{
    skiplist_options_t o = SKIPLIST_OPTIONS_INIT;
    o.cmp = cmp;
    return o;
}

// Each record is refused with 2, allocating nothing and leaving the handle
// alone, or accepted; the defaults are those of skiplist_create.
TEST(CreateWith, WhichRecordsAreRefused)
{
    struct Case {
        const char *what;
        void (*edit)(skiplist_options_t &);
        int32_t status;
    };
    const Case cases[] = {
        {"the defaults", [](skiplist_options_t &) {}, SKIPLIST_OK},
        {"size one short",
         [](skiplist_options_t &o) { o.size = sizeof(skiplist_options_t) - 1; }, SKIPLIST_ERR_PARAM},
        {"size 0", [](skiplist_options_t &o) { o.size = 0; }, SKIPLIST_ERR_PARAM},
        // Past the bound the size is no record's, and nothing past this
        // record's own bytes is read (ASan would see it).
        {"size 4097", [](skiplist_options_t &o) { o.size = 4097; }, SKIPLIST_ERR_PARAM},
        {"size SIZE_MAX", [](skiplist_options_t &o) { o.size = SIZE_MAX; }, SKIPLIST_ERR_PARAM},
        {"factor 0", [](skiplist_options_t &o) { o.factor = 0.0; }, SKIPLIST_ERR_PARAM},
        {"factor 1.0000011", [](skiplist_options_t &o) { o.factor = 1.0000011; },
         SKIPLIST_ERR_PARAM},
        {"factor NaN", [](skiplist_options_t &o) { o.factor = std::nan(""); }, SKIPLIST_OK},
        {"no comparator", [](skiplist_options_t &o) { o.cmp = nullptr; }, SKIPLIST_ERR_PARAM},
        {"an unknown flag", [](skiplist_options_t &o) { o.flags = 0x80000000u; },
         SKIPLIST_ERR_PARAM},
        {"ranked", [](skiplist_options_t &o) { o.flags = SKIPLIST_RANKED; }, SKIPLIST_OK},
        {"ranked with an unknown flag",
         [](skiplist_options_t &o) { o.flags = SKIPLIST_RANKED | 0x80000000u; },
         SKIPLIST_ERR_PARAM},
        {"concurrent readers",
         [](skiplist_options_t &o) { o.flags = SKIPLIST_CONCURRENT_READERS; }, SKIPLIST_OK},
        // The spans of a path change by several stores: no lock-free reader.
        {"ranked with concurrent readers",
         [](skiplist_options_t &o) { o.flags = SKIPLIST_RANKED | SKIPLIST_CONCURRENT_READERS; },
         SKIPLIST_ERR_PARAM},
        {"concurrent writers",
         [](skiplist_options_t &o) { o.flags = SKIPLIST_CONCURRENT_WRITERS; }, SKIPLIST_OK},
        // Writers include readers: giving both is giving writers.
        {"concurrent writers with concurrent readers",
         [](skiplist_options_t &o) {
             o.flags = SKIPLIST_CONCURRENT_WRITERS | SKIPLIST_CONCURRENT_READERS;
         },
         SKIPLIST_OK},
        {"ranked with concurrent writers",
         [](skiplist_options_t &o) { o.flags = SKIPLIST_RANKED | SKIPLIST_CONCURRENT_WRITERS; },
         SKIPLIST_ERR_PARAM},
        {"the bit past the own levels'", [](skiplist_options_t &o) { o.flags = 0x10u; },
         SKIPLIST_ERR_PARAM},
        {"concurrent writers with an unknown flag",
         [](skiplist_options_t &o) { o.flags = SKIPLIST_CONCURRENT_WRITERS | 0x10u; },
         SKIPLIST_ERR_PARAM},
        {"concurrent writers in an arena",
         [](skiplist_options_t &o) {
             o.flags = SKIPLIST_CONCURRENT_WRITERS;
             o.alloc = Hooks::alloc;
         },
         SKIPLIST_OK},
        {"ranked in an arena",
         [](skiplist_options_t &o) {
             o.flags = SKIPLIST_RANKED;
             o.alloc = Hooks::alloc;
         },
         SKIPLIST_OK},
        {"dealloc without alloc", [](skiplist_options_t &o) { o.dealloc = Hooks::dealloc; },
         SKIPLIST_ERR_PARAM},
        {"alloc alone: an arena", [](skiplist_options_t &o) { o.alloc = Hooks::alloc; },
         SKIPLIST_OK},
        {"both hooks",
         [](skiplist_options_t &o) {
             o.alloc = Hooks::alloc;
             o.dealloc = Hooks::dealloc;
         },
         SKIPLIST_OK},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        alloc_hook::Scope scope;
        Hooks hooks;
        skiplist_options_t o = options_with(cmp_i64);
        o.ctx = &hooks;
        c.edit(o);
        auto *sentinel = reinterpret_cast<skiplist_t *>(&scope);
        skiplist_t *list = sentinel;
        ASSERT_EQ(skiplist_create_with(&list, &o), c.status);
        if (c.status != SKIPLIST_OK) {
            EXPECT_EQ(list, sentinel);
            EXPECT_EQ(alloc_hook::calls(), 0U);
            EXPECT_EQ(hooks.allocs, 0U);
            continue;
        }
        EXPECT_TRUE(list_sound(list));
        // The kind shows in create's blocks (hooks' blocks are malloc's too):
        // both concurrent flags make a list of many writers.
        EXPECT_EQ(alloc_hook::calls(), fixtures::own_blocks(o.flags));
        skiplist_cmp_t got = other_cmp;
        EXPECT_EQ(skiplist_getcmp(list, &got), SKIPLIST_OK);
        EXPECT_EQ(got, &cmp_i64);
        EXPECT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
        if (o.alloc != nullptr && o.dealloc == nullptr) {
            hooks.free_all();  // the arena's owner frees it as a whole
        }
        EXPECT_EQ(alloc_hook::live(), 0U);
    }
}

uint64_t prefix_calls = 0;
uint64_t counted_prefix(const void *key)
{
    ++prefix_calls;
    return test_support::prefix_i64(key);
}

// A record from an older caller, smaller than this library's, is read up to
// its size: one that ends where a field of an earlier version ended (1.2's
// at ctx, then the one ending at seed) takes the defaults for the fields past
// it, whatever bytes lie there, and one that ends inside a field (seed or
// prefix) is refused, allocating nothing.  A field past the size is not read:
// a seed there does not change the levels its list draws, nor does a prefix
// there give the list one (the function is never called).
TEST(CreateWith, RecordsOfEarlierVersions)
{
    constexpr size_t at_ctx = offsetof(skiplist_options_t, ctx) + sizeof(void *);
    constexpr size_t at_seed = offsetof(skiplist_options_t, seed) + sizeof(uint64_t);
    constexpr size_t at_prefix = offsetof(skiplist_options_t, prefix) + sizeof(skiplist_prefix_t);
    static_assert(at_prefix == sizeof(skiplist_options_t), "the prefix ends the record");
    struct Case {
        const char *what;
        size_t size;
        int32_t status;
        bool seed_read;
        bool prefix_read;
    };
    const Case cases[] = {
        {"1.2's record, through ctx", at_ctx, SKIPLIST_OK, false, false},
        {"a record ending inside seed", at_seed - 4, SKIPLIST_ERR_PARAM, false, false},
        {"the record through seed", at_seed, SKIPLIST_OK, true, false},
        {"a record ending inside prefix", at_prefix - 4, SKIPLIST_ERR_PARAM, false, false},
        {"this version's record", at_prefix, SKIPLIST_OK, true, true},
    };
    constexpr uint64_t kSeed = 12345;
    // The levels of 64 keys inserted into a list made with the record.
    auto levels_of = [](const skiplist_options_t &o, fixtures::Cells &cells) {
        skiplist_t *list = nullptr;
        EXPECT_EQ(skiplist_create_with(&list, &o), SKIPLIST_OK);
        for (int64_t k = 0; k < 64; ++k) {
            int64_t *v = cells((k * 37) % 64);
            EXPECT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
            EXPECT_EQ(skiplist_exist(list, v, nullptr), SKIPLIST_OK);
        }
        const std::vector<int32_t> levels = fixtures::snapshot(list).node_levels;
        EXPECT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
        return levels;
    };
    fixtures::Cells cells;
    skiplist_options_t reference = options_with(cmp_i64);
    reference.flags = SKIPLIST_OWN_LEVELS;
    const std::vector<int32_t> unseeded = levels_of(reference, cells);
    reference.seed = kSeed;
    const std::vector<int32_t> seeded = levels_of(reference, cells);
    ASSERT_NE(seeded, unseeded) << "the seed makes no difference to tell";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        skiplist_options_t o = options_with(cmp_i64);
        o.flags = SKIPLIST_OWN_LEVELS;
        o.seed = kSeed;
        o.prefix = counted_prefix;
        o.size = c.size;
        if (c.status != SKIPLIST_OK) {
            alloc_hook::Scope scope;
            skiplist_t *list = nullptr;
            EXPECT_EQ(skiplist_create_with(&list, &o), c.status);
            EXPECT_EQ(list, nullptr);
            EXPECT_EQ(alloc_hook::calls(), 0U);
            continue;
        }
        prefix_calls = 0;
        EXPECT_EQ(levels_of(o, cells), c.seed_read ? seeded : unseeded);
        EXPECT_EQ(prefix_calls, c.prefix_read ? 128U : 0U) << "one call per key given";
    }
}

// A record from a newer caller, larger than this library's, is read when
// everything past the fields known here is zero, and refused otherwise.
TEST(CreateWith, LargerRecordsFromNewerCallers)
{
    struct Newer {
        skiplist_options_t known;
        uint64_t later_field;
    };
    for (uint64_t later : {uint64_t{0}, uint64_t{1}}) {
        SCOPED_TRACE(testing::Message() << "later field " << later);
        Newer n;
        std::memset(&n, 0, sizeof n);
        n.known = options_with(cmp_i64);
        n.known.size = sizeof n;
        n.later_field = later;
        skiplist_t *list = nullptr;
        ASSERT_EQ(skiplist_create_with(&list, &n.known), later == 0 ? SKIPLIST_OK : SKIPLIST_ERR_PARAM);
        if (list != nullptr) {
            EXPECT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
        }
    }
}

// The largest record a caller may give, 4096 bytes, is read like any newer
// one: accepted when its tail is zero, refused when its last byte is not.
// One byte more is refused even when every byte past the known fields is 0.
TEST(CreateWith, TheLargestRecordIsRead)
{
    struct Case {
        size_t size;
        unsigned char last;
        int32_t status;
    };
    for (const Case c : {Case{4096, 0, SKIPLIST_OK}, Case{4096, 1, SKIPLIST_ERR_PARAM},
                         Case{4097, 0, SKIPLIST_ERR_PARAM}}) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", last byte " << int{c.last});
        union Largest {
            skiplist_options_t known;
            unsigned char bytes[4097];
        } n;
        std::memset(&n, 0, sizeof n);
        n.known = options_with(cmp_i64);
        n.known.size = c.size;
        n.bytes[c.size - 1] = c.last;
        skiplist_t *list = nullptr;
        ASSERT_EQ(skiplist_create_with(&list, &n.known), c.status);
        if (list != nullptr) {
            EXPECT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
        }
    }
}

// Hooks whose chosen blocks sit 4 bytes past an 8-byte boundary (what an
// allocator that only aligns for a 4-byte double may give), each a malloc
// block of its own; misalign counts allocations from 1, 0 misaligns none.
struct MisalignedHooks {
    std::map<void *, void *> live;  // what was handed out, to its malloc block
    uint64_t allocs = 0;
    uint64_t misalign = 0;
    std::vector<void *> misaligned;  // the blocks handed out 4 mod 8

    static void *alloc(void *ctx, size_t size)
    {
        auto *h = static_cast<MisalignedHooks *>(ctx);
        auto *base = static_cast<unsigned char *>(std::malloc(size + 8));
        void *const block = ++h->allocs == h->misalign ? base + 4 : base;
        if (block != base) {
            h->misaligned.push_back(block);
        }
        h->live.emplace(block, base);
        return block;
    }
    static void dealloc(void *ctx, void *block)
    {
        auto *h = static_cast<MisalignedHooks *>(ctx);
        const auto at = h->live.find(block);
        ASSERT_NE(at, h->live.end()) << "a block the hook did not hand out";
        std::free(at->second);
        h->live.erase(at);
    }
    // A list's options on these hooks (no dealloc: an arena).
    skiplist_options_t options(uint32_t flags, bool arena = false)
    {
        skiplist_options_t o = options_with(cmp_i64);
        o.flags = flags;
        o.alloc = alloc;
        o.dealloc = arena ? nullptr : dealloc;
        o.ctx = this;
        return o;
    }
    void free_all()
    {
        for (const auto &block : live) {
            std::free(block.second);
        }
        live.clear();
    }
};

// A block the list cannot use (the level code of a ranked node, and every
// backward link read, take its three low bits) is refused as a failed
// allocation is: the call returns 3 and changes nothing, and the block has
// gone back through dealloc at once (an arena keeps it).  First create's two
// blocks (the record, the sentinel), then each call that takes a node, on
// every kind of list; and the blocks of a concurrent list's epochs (create's
// third) and of a reader's slot, which are placed inside their blocks by their
// own alignment but held to the same rule; a list with many writers has a
// fourth, its writers' slots.
TEST(CreateWith, HooksThatMisalignABlockFailTheCall)
{
    struct Block {
        uint32_t flags;
        uint64_t k;
    };
    for (const bool arena : {false, true}) {
        for (const Block b : {Block{0, 1}, Block{0, 2}, Block{SKIPLIST_CONCURRENT_READERS, 3},
                              Block{SKIPLIST_CONCURRENT_WRITERS, 3},
                              Block{SKIPLIST_CONCURRENT_WRITERS, 4}}) {
            const uint64_t k = b.k;
            SCOPED_TRACE(testing::Message() << (arena ? "arena, " : "") << "block " << k);
            MisalignedHooks hooks;
            hooks.misalign = k;
            const skiplist_options_t o = hooks.options(b.flags, arena);
            auto *sentinel = reinterpret_cast<skiplist_t *>(&hooks);
            skiplist_t *list = sentinel;
            EXPECT_EQ(skiplist_create_with(&list, &o), SKIPLIST_ERR_NOMEM);
            EXPECT_EQ(list, nullptr);
            EXPECT_EQ(hooks.allocs, k) << "create stops at the misaligned block";
            ASSERT_EQ(hooks.misaligned.size(), 1U);
            if (arena) {
                hooks.free_all();
            }
            EXPECT_TRUE(hooks.live.empty()) << "every block went back";
        }
    }
    {
        SCOPED_TRACE("a reader's slot");
        MisalignedHooks hooks;
        const skiplist_options_t o = hooks.options(SKIPLIST_CONCURRENT_READERS);
        skiplist_t *list = nullptr;
        ASSERT_EQ(skiplist_create_with(&list, &o), SKIPLIST_OK);
        const size_t held = hooks.live.size();
        hooks.misalign = hooks.allocs + 1;
        auto *reader = reinterpret_cast<skiplist_reader_t *>(&hooks);
        EXPECT_EQ(skiplist_reader_create(list, &reader), SKIPLIST_ERR_NOMEM);
        EXPECT_EQ(reader, nullptr);
        ASSERT_EQ(hooks.misaligned.size(), 1U);
        EXPECT_EQ(hooks.live.size(), held) << "the slot's block went back at once";
        ASSERT_EQ(skiplist_reader_create(list, &reader), SKIPLIST_OK) << "the next one is aligned";
        ASSERT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
        EXPECT_TRUE(hooks.live.empty());
    }

    enum class Call { insert, update, insert_sorted };
    for (const uint32_t flags :
         {0U, SKIPLIST_RANKED, SKIPLIST_CONCURRENT_READERS, SKIPLIST_CONCURRENT_WRITERS}) {
        for (const Call call : {Call::insert, Call::update, Call::insert_sorted}) {
            SCOPED_TRACE(testing::Message() << "flags " << flags << ", call "
                                            << static_cast<int>(call));
            MisalignedHooks hooks;
            const skiplist_options_t o = hooks.options(flags);
            skiplist_t *list = nullptr;
            ASSERT_EQ(skiplist_create_with(&list, &o), SKIPLIST_OK);
            int64_t values[] = {10, 20, 30, 40, 25, 50};
            for (int i = 0; i < 4; ++i) {
                ASSERT_EQ(skiplist_insert(list, &values[i], &values[i]), SKIPLIST_OK);
            }
            const size_t held = hooks.live.size();
            hooks.misalign = hooks.allocs + 1;
            switch (call) {
            case Call::insert:
                EXPECT_EQ(skiplist_insert(list, &values[4], &values[4]), SKIPLIST_ERR_NOMEM);
                break;
            case Call::update:
                EXPECT_EQ(skiplist_update(list, &values[0], &values[4], &values[4], nullptr),
                          SKIPLIST_ERR_NOMEM);
                break;
            case Call::insert_sorted: {
                const void *keys[] = {&values[4], &values[5]};
                void *vals[] = {&values[4], &values[5]};
                size_t inserted = 99;
                EXPECT_EQ(skiplist_insert_sorted(list, keys, vals, 2, &inserted),
                          SKIPLIST_ERR_NOMEM);
                EXPECT_EQ(inserted, 0U);
                break;
            }
            }
            ASSERT_EQ(hooks.misaligned.size(), 1U) << "the call took one block, misaligned";
            EXPECT_EQ(hooks.live.count(hooks.misaligned[0]), 0U) << "it went back at once";
            EXPECT_EQ(hooks.live.size(), held);
            EXPECT_TRUE(list_sound(list));
            EXPECT_EQ(fixtures::size_of(list), 4U);
            for (int i = 0; i < 4; ++i) {
                EXPECT_EQ(skiplist_exist(list, &values[i], nullptr), SKIPLIST_OK);
            }
            EXPECT_EQ(skiplist_exist(list, &values[4], nullptr), SKIPLIST_ERR_NOT_EXIST);
            skiplist_iterator_t it{};
            ASSERT_EQ(skiplist_end(list, &it), SKIPLIST_OK);
            skiplist_iterator_prev(&it);
            EXPECT_EQ(skiplist_iterator_value(&it), &values[3]);
            ASSERT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
            EXPECT_TRUE(hooks.live.empty());
        }
    }
}

// Every block of a list comes from its hooks; with
// a deallocator each goes back through it by destroy, with none (an arena)
// destroy gives nothing back.  A ranked node's block starts in front of the
// node: what goes back must still be what the hook handed out.
TEST(CreateWith, EveryBlockComesFromTheHooks)
{
    struct Kind {
        uint32_t flags;
        bool arena;
    };
    const Kind kinds[] = {{0, false}, {0, true}, {SKIPLIST_RANKED, false}, {SKIPLIST_RANKED, true}};
    for (const Kind &kind : kinds) {
        const uint32_t flags = kind.flags;
        const bool arena = kind.arena;
        SCOPED_TRACE(arena ? "arena" : "alloc and dealloc");
        SCOPED_TRACE(flags != 0 ? "ranked" : "plain");
        alloc_hook::Scope scope;
        Hooks hooks;
        skiplist_options_t o = options_with(cmp_i64);
        o.flags = flags;
        o.alloc = Hooks::alloc;
        o.dealloc = arena ? nullptr : Hooks::dealloc;
        o.ctx = &hooks;
        skiplist_t *list = nullptr;
        ASSERT_EQ(skiplist_create_with(&list, &o), SKIPLIST_OK);
        std::vector<int64_t> values(300);
        for (size_t i = 0; i < values.size(); ++i) {
            values[i] = static_cast<int64_t>((i * 7919) % 1000);
            ASSERT_EQ(skiplist_insert(list, &values[i], &values[i]), SKIPLIST_OK);
        }
        for (size_t i = 0; i < values.size(); i += 3) {
            ASSERT_EQ(skiplist_erase(list, &values[i], nullptr), SKIPLIST_OK);
        }
        EXPECT_EQ(hooks.allocs, 2U + values.size());
        EXPECT_EQ(hooks.deallocs, arena ? 0U : values.size() / 3);
        EXPECT_TRUE(list_sound(list));
        const uint64_t calls_before_destroy = hooks.deallocs;
        ASSERT_EQ(skiplist_destroy(&list), SKIPLIST_OK);
        if (arena) {
            EXPECT_EQ(hooks.deallocs, calls_before_destroy);
            EXPECT_EQ(hooks.live.size(), 2U + values.size());
            hooks.free_all();
        }
        EXPECT_TRUE(hooks.live.empty());
        // The hooks' blocks are malloc blocks the test made; only they count.
        EXPECT_EQ(alloc_hook::live(), 0U);
    }
}

}  // namespace
