// SPDX-License-Identifier: MIT
//
// A race on purpose, to show that the ThreadSanitizer harness sees one: a
// writer inserts into a list while readers ask it for its size and look keys
// up, which the thread rules forbid.  Built and run only in the TSan build,
// where the test passes when the output carries a data-race report.  The
// writer only inserts, so the readers never meet a freed node.
#include "skiplist.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <thread>
#include <vector>

namespace {

int32_t cmp_i64(const void *probe, const void *value)
{
    const int64_t a = *static_cast<const int64_t *>(probe);
    const int64_t b = *static_cast<const int64_t *>(value);
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

int main()
{
    constexpr int64_t kInserts = 2000;
    skiplist_t *list = nullptr;
    if (skiplist_create(&list, 0.5, cmp_i64) != SKIPLIST_OK) {
        std::fprintf(stderr, "race_probe: create failed\n");
        return 1;
    }
    std::deque<int64_t> cells;
    for (int64_t i = 0; i < kInserts; ++i) {
        cells.push_back(i);
    }
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    threads.emplace_back([&] {
        while (!go.load(std::memory_order_acquire)) {
            std::this_thread::yield();
        }
        for (int64_t &cell : cells) {
            skiplist_insert(list, &cell, &cell);
        }
    });
    for (int r = 0; r < 3; ++r) {
        threads.emplace_back([&] {
            while (!go.load(std::memory_order_acquire)) {
                std::this_thread::yield();
            }
            for (int64_t k = 0; k < kInserts; ++k) {
                uint32_t size = 0;
                skiplist_size(list, &size);
                skiplist_exist(list, &k, nullptr);
            }
        });
    }
    go.store(true, std::memory_order_release);
    for (std::thread &t : threads) {
        t.join();
    }
    skiplist_destroy(&list);
    return 0;
}
