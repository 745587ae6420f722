// SPDX-License-Identifier: MIT
//
// Making and unmaking lists: the level-factor rule, both allocation failures
// in create, and release of everything a list allocated.  Null arguments are
// in the one table of them, robust/null_args_test.
#include "alloc_hook.h"
#include "test_support.h"

#include <cmath>
#include <limits>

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
    EXPECT_EQ(__skiplist_levels(list), 1);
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

}  // namespace
