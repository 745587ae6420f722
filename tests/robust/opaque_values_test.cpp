// SPDX-License-Identifier: MIT
//
// The list never reads through a key or a value.  Every key and every value
// here is an address inside a region mapped with no access at all, so a
// single read through one faults the test.  The comparator recovers the key
// from the address alone: the region is three equal sections (probes, then
// two sets of values), and the key is the byte offset within a section.
#include "list_fixtures.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr uintptr_t kSection = 4096;  // keys 0..4095 in each section

uintptr_t region_base = 0;

int64_t key_of(const void *p)
{
    return static_cast<int64_t>((reinterpret_cast<uintptr_t>(p) - region_base) % kSection);
}

int32_t cmp_by_address(const void *probe, const void *value)
{
    const int64_t a = key_of(probe);
    const int64_t b = key_of(value);
    return a < b ? -1 : (a > b ? 1 : 0);
}

class NoAccessRegion {
public:
    NoAccessRegion()
    {
        void *p = mmap(nullptr, 3 * kSection, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            ADD_FAILURE() << "mmap failed";
            return;
        }
        base_ = p;
        region_base = reinterpret_cast<uintptr_t>(p);
    }
    ~NoAccessRegion()
    {
        if (base_ != nullptr) {
            munmap(base_, 3 * kSection);
        }
    }
    NoAccessRegion(const NoAccessRegion &) = delete;
    NoAccessRegion &operator=(const NoAccessRegion &) = delete;

    bool ok() const { return base_ != nullptr; }
    // Section 0 holds probes; sections 1 and 2 hold two distinct values for
    // every key, so an in-place update can be told from no update.
    const void *probe(int64_t key) const { return at(0, key); }
    void *value(int64_t key, int which) const { return at(1 + which, key); }

private:
    void *at(uintptr_t section, int64_t key) const
    {
        return reinterpret_cast<void *>(region_base + section * kSection +
                                        static_cast<uintptr_t>(key));
    }
    void *base_ = nullptr;
};

TEST(OpaqueValues, FullWorkloadNeverReadsThroughAPointer)
{
    NoAccessRegion region;
    ASSERT_TRUE(region.ok());
    const uint64_t seed = test_support::seed_or(4242);
    SCOPED_TRACE(test_support::seed_trace(seed));
    std::mt19937_64 rng(seed);
    std::srand(static_cast<unsigned>(seed));

    fixtures::List list(0.5, cmp_by_address);
    std::map<int64_t, void *> model;

    std::vector<int64_t> keys(600);
    std::iota(keys.begin(), keys.end(), 0);
    std::shuffle(keys.begin(), keys.end(), rng);
    for (const int64_t k : keys) {
        ASSERT_EQ(skiplist_insert(list.get(), region.probe(k), region.value(k, 0)), SKIPLIST_OK);
        model[k] = region.value(k, 0);
    }
    ASSERT_EQ(skiplist_insert(list.get(), region.probe(keys[0]), region.value(keys[0], 1)),
              SKIPLIST_ERR_EXIST);

    for (int64_t k = 0; k < 700; k += 7) {
        void *out = nullptr;
        const int32_t status = skiplist_exist(list.get(), region.probe(k), &out);
        if (model.count(k) != 0) {
            ASSERT_EQ(status, SKIPLIST_OK) << k;
            ASSERT_EQ(out, model[k]) << k;
        } else {
            ASSERT_EQ(status, SKIPLIST_ERR_NOT_EXIST) << k;
        }
    }

    // In place: a value from the other section under the same key.
    for (int64_t k = 0; k < 600; k += 5) {
        void *old = nullptr;
        ASSERT_EQ(skiplist_update(list.get(), region.probe(k), region.probe(k),
                                  region.value(k, 1), &old),
                  SKIPLIST_OK);
        ASSERT_EQ(old, model[k]);
        model[k] = region.value(k, 1);
    }
    // Moving: keys 0..99 step by 3 go to 1000 and up; each new key is free.
    for (int64_t k = 0; k < 100; k += 3) {
        void *old = nullptr;
        ASSERT_EQ(skiplist_update(list.get(), region.probe(k), region.probe(1000 + k),
                                  region.value(1000 + k, 0), &old),
                  SKIPLIST_OK);
        ASSERT_EQ(old, model[k]);
        model.erase(k);
        model[1000 + k] = region.value(1000 + k, 0);
    }
    ASSERT_EQ(skiplist_update(list.get(), region.probe(1), region.probe(2), region.value(2, 1),
                              nullptr),
              SKIPLIST_ERR_EXIST);
    for (int64_t k = 1; k < 600; k += 4) {
        void *out = nullptr;
        const int32_t status = skiplist_erase(list.get(), region.probe(k), &out);
        if (model.count(k) != 0) {
            ASSERT_EQ(status, SKIPLIST_OK) << k;
            ASSERT_EQ(out, model[k]) << k;
            model.erase(k);
        } else {
            ASSERT_EQ(status, SKIPLIST_ERR_NOT_EXIST) << k;
        }
    }

    // The stored values stand as probes too, so the checker can use the
    // list's own comparator.
    ASSERT_TRUE(list_sound(list.get()));
    std::vector<void *> expected;
    for (const auto &kv : model) {
        expected.push_back(kv.second);
    }
    EXPECT_EQ(fixtures::forward_values(list.get()), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(fixtures::backward_values(list.get()), expected);

    // Destroy with elements still in: release must not touch them either.
    list.reset();
    EXPECT_EQ(list.get(), nullptr);
}

// An array of n pointers that ends where a no-access page begins, so that a
// read one element past its end faults.
class FencedArray {
public:
    explicit FencedArray(size_t n)
    {
        const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t bytes = n * sizeof(void *);
        open_ = (bytes + page - 1) / page * page;
        void *p = mmap(nullptr, open_ + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                       -1, 0);
        if (p == MAP_FAILED || mprotect(static_cast<char *>(p) + open_, page, PROT_NONE) != 0) {
            ADD_FAILURE() << "mmap or mprotect failed";
            return;
        }
        base_ = p;
        size_ = open_ + page;
        slots_ = reinterpret_cast<void **>(static_cast<char *>(p) + open_ - bytes);
    }
    ~FencedArray()
    {
        if (base_ != nullptr) {
            munmap(base_, size_);
        }
    }
    FencedArray(const FencedArray &) = delete;
    FencedArray &operator=(const FencedArray &) = delete;

    bool ok() const { return base_ != nullptr; }
    void **slots() const { return slots_; }

private:
    void *base_ = nullptr;
    size_t open_ = 0;
    size_t size_ = 0;
    void **slots_ = nullptr;
};

// A sorted build asks for keys and values ahead of its calls: hints that
// must neither read through a key or a value nor look past the end of the
// arrays it is given, whatever the count beside that distance, into an
// empty list and between the elements of a list that holds the odd keys.
TEST(OpaqueValues, SortedBuildReadsNeitherThroughKeysNorPastItsArrays)
{
    NoAccessRegion region;
    ASSERT_TRUE(region.ok());
    for (const bool between : {false, true}) {
        for (const size_t n : {size_t{1}, size_t{2}, size_t{15}, size_t{16}, size_t{17},
                               size_t{18}, size_t{33}, size_t{1000}}) {
            SCOPED_TRACE(testing::Message() << n << " keys" << (between ? ", between" : ""));
            std::srand(7);
            fixtures::List list(0.5, cmp_by_address);
            std::vector<void *> expected;
            if (between) {
                for (size_t i = 0; i < n; ++i) {
                    const auto k = static_cast<int64_t>(2 * i + 1);
                    ASSERT_EQ(skiplist_insert(list.get(), region.probe(k), region.value(k, 1)),
                              SKIPLIST_OK);
                }
            }
            FencedArray keys(n);
            FencedArray vals(n);
            ASSERT_TRUE(keys.ok() && vals.ok());
            for (size_t i = 0; i < n; ++i) {
                const auto k = static_cast<int64_t>(2 * i);
                keys.slots()[i] = const_cast<void *>(region.probe(k));
                vals.slots()[i] = region.value(k, 0);
                expected.push_back(vals.slots()[i]);
                if (between) {
                    expected.push_back(region.value(k + 1, 1));
                }
            }
            size_t inserted = 0;
            ASSERT_EQ(skiplist_insert_sorted(list.get(), keys.slots(), vals.slots(), n, &inserted),
                      SKIPLIST_OK);
            EXPECT_EQ(inserted, n);
            EXPECT_EQ(fixtures::forward_values(list.get()), expected);
            EXPECT_TRUE(list_sound(list.get()));
        }
    }
}

}  // namespace
