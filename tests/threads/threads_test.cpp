// SPDX-License-Identifier: MIT
//
// The thread rules of the header, tried: many threads making read-only calls
// on one built list at once (size, getcmp, exist, both seeks, walks both
// ways) get right answers, and threads that each create, change and destroy
// their own list end with the right contents.  The tests run in every build;
// in the ThreadSanitizer build (the tsan preset) they must also run without
// a report, and race_probe.cpp shows that the harness does report a race.
#include "list_fixtures.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

using fixtures::key_of;
using test_support::cmp_i64;

namespace {

constexpr int kThreads = 8;

// Starts n threads on body(index) together and joins them.
template <typename Body>
void run_together(int n, Body body)
{
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < n; ++t) {
        threads.emplace_back([&go, &body, t] {
            while (!go.load(std::memory_order_acquire)) {
                std::this_thread::yield();
            }
            body(t);
        });
    }
    go.store(true, std::memory_order_release);
    for (std::thread &th : threads) {
        th.join();
    }
}

// Whether it names the element with key k (and not the end).
bool names(const skiplist_iterator_t &it, const skiplist_iterator_t &end, int64_t k)
{
    return skiplist_iterator_equal(&it, &end) == 0 && key_of(skiplist_iterator_value(&it)) == k;
}

// Keys 0, 2, 4, ..., 2 * (kKeys - 1): every odd probe is a miss.
constexpr int64_t kKeys = 500;

// One reader's pass over the list; returns the number of wrong answers.
uint64_t read_all(const skiplist_t *list)
{
    uint64_t wrong = 0;
    uint32_t size = 0;
    wrong += skiplist_size(list, &size) != SKIPLIST_OK || size != kKeys;
    skiplist_cmp_t cmp = nullptr;
    wrong += skiplist_getcmp(list, &cmp) != SKIPLIST_OK || cmp != &cmp_i64;

    skiplist_iterator_t it{}, end{};
    skiplist_end(list, &end);
    const int64_t last = 2 * (kKeys - 1);
    for (int64_t p = -1; p <= last + 1; ++p) {
        const int64_t probe = p;  // the reader's own key
        void *out = nullptr;
        const bool even = p >= 0 && p % 2 == 0 && p <= last;
        const int32_t status = skiplist_exist(list, &probe, &out);
        wrong += even ? (status != SKIPLIST_OK || key_of(out) != p)
                      : (status != SKIPLIST_ERR_NOT_EXIST);

        // The first key not below p, and the first above it.
        const int64_t lower = p < 0 ? 0 : (p % 2 == 0 ? p : p + 1);
        const int64_t upper = p < 0 ? 0 : (p % 2 == 0 ? p + 2 : p + 1);
        skiplist_lower_bound(list, &probe, &it);
        wrong += lower > last ? skiplist_iterator_equal(&it, &end) != 1 : !names(it, end, lower);
        skiplist_upper_bound(list, &probe, &it);
        wrong += upper > last ? skiplist_iterator_equal(&it, &end) != 1 : !names(it, end, upper);
    }

    skiplist_begin(list, &it);
    for (int64_t k = 0; k <= last; k += 2) {
        wrong += !names(it, end, k);
        skiplist_iterator_next(&it);
    }
    wrong += skiplist_iterator_equal(&it, &end) != 1;
    skiplist_iterator_prev(&it);
    for (int64_t k = last; k >= 0; k -= 2) {
        wrong += !names(it, end, k);
        skiplist_iterator_prev(&it);
    }
    wrong += skiplist_iterator_equal(&it, &end) != 1;
    return wrong;
}

TEST(Threads, ManyReadersOnOneList)
{
    fixtures::Cells cells;
    fixtures::List list;
    for (int64_t i = 0; i < kKeys; ++i) {
        int64_t *v = cells(2 * ((i * 211) % kKeys));
        ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
    }
    std::vector<uint64_t> wrong(kThreads, 0);
    run_together(kThreads, [&](int t) {
        for (int round = 0; round < 4; ++round) {
            wrong[static_cast<size_t>(t)] += read_all(list);
        }
    });
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[static_cast<size_t>(t)], 0U) << "reader " << t;
    }
    EXPECT_EQ(read_all(list), 0U);
}

TEST(Threads, EachThreadItsOwnList)
{
    constexpr int64_t kPerList = 400;
    std::vector<uint64_t> wrong(kThreads, 0);
    std::vector<uint32_t> sizes(kThreads, 0);
    run_together(kThreads, [&](int t) {
        uint64_t &w = wrong[static_cast<size_t>(t)];
        fixtures::Cells cells;
        skiplist_t *list = nullptr;
        if (skiplist_create(&list, t % 2 == 0 ? 0.5 : 0.25, cmp_i64) != SKIPLIST_OK) {
            ++w;
            return;
        }
        for (int64_t i = 0; i < kPerList; ++i) {
            int64_t *v = cells((i * 37 + t) % kPerList);
            w += skiplist_insert(list, v, v) != SKIPLIST_OK;
        }
        // Odd keys go; each even key k then moves to k + 1.
        for (int64_t k = 1; k < kPerList; k += 2) {
            void *out = nullptr;
            w += skiplist_erase(list, cells(k), &out) != SKIPLIST_OK || key_of(out) != k;
        }
        for (int64_t k = 0; k < kPerList; k += 2) {
            int64_t *v = cells(k + 1);
            w += skiplist_update(list, cells(k), v, v, nullptr) != SKIPLIST_OK;
        }
        skiplist_size(list, &sizes[static_cast<size_t>(t)]);
        skiplist_iterator_t it{}, end{};
        skiplist_begin(list, &it);
        skiplist_end(list, &end);
        for (int64_t k = 1; k < kPerList; k += 2) {
            w += !names(it, end, k);
            skiplist_iterator_next(&it);
        }
        w += skiplist_iterator_equal(&it, &end) != 1;
        w += skiplist_destroy(&list) != SKIPLIST_OK;
    });
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(wrong[static_cast<size_t>(t)], 0U) << "thread " << t;
        EXPECT_EQ(sizes[static_cast<size_t>(t)], kPerList / 2) << "thread " << t;
    }
}

}  // namespace
