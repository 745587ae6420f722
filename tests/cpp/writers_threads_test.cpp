// SPDX-License-Identifier: MIT
//
// A skiplist::list made with skiplist::concurrent_writers, changed by writer
// threads at once through the C++ layer while a reader walks it in
// skiplist::read_guard sections: each writer inserts objects from new on keys
// of its own and erases them with erase_and_dispose, and a quarter of the
// keys stay in the list throughout.  No object the reader reaches in a
// section has been disposed of, the kept keys are always found and walks are
// ordered, and every object erased (or left in the list and deferred at the
// end) is disposed of exactly once by the time the list is gone.  Links the
// library as a consumer does (the failing allocator's counters are not for
// threads); run without a report under ThreadSanitizer too (threads label).
#include "items.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// An object the threads share: its key, read by the comparator, and whether
// the disposer has had it.
struct Cell {
    int64_t key;
    std::atomic<bool> disposed{false};
};

struct ByCellKey {
    using is_three_way = void;
    int operator()(const Cell &a, const Cell &b) const { return items::sign(a.key, b.key); }
    int operator()(int64_t k, const Cell &b) const { return items::sign(k, b.key); }
};

// Marks each object disposed of and keeps it, so that a reader reaching it
// afterwards reads a live object that says so.
struct Quarantine {
    std::mutex lock;
    std::vector<std::unique_ptr<Cell>> cells;
    void operator()(Cell *cell)
    {
        const bool again = cell->disposed.exchange(true, std::memory_order_release);
        const std::lock_guard<std::mutex> hold(lock);
        cells.emplace_back(cell);
        if (again) {
            cells.back().release();  // the first entry owns it
        }
    }
};

struct ToQuarantine {
    Quarantine *q;
    void operator()(Cell *cell) const { (*q)(cell); }
};

// Writer threads on keys of their own insert objects from new and erase them
// with erase_and_dispose, while a reader looks up and walks the list in
// sections, and a quarter of the keys stay in the list throughout.  No object
// the reader reaches in a section has been disposed of, every erased one is
// disposed of exactly once by the time the list is gone, and the kept ones
// are all there.
TEST(CppWriters, WritersDisposeOfWhatTheyEraseWhileAReaderWalks)
{
    constexpr int kWriters = 4;
    constexpr int64_t kStride = 4;  // key % kStride == kWriters: kept throughout
    const int rounds = static_cast<int>(test_support::scaled(1500));
    Quarantine quarantine;
    std::vector<std::unique_ptr<Cell>> kept;
    std::atomic<int> writers_left{kWriters};
    std::atomic<int> wrong{0};
    std::atomic<uint64_t> to_dispose{0};
    {
        skiplist::list<Cell, ByCellKey> list(skiplist::concurrent_writers);
        for (int64_t k = 0; k < 64; ++k) {
            kept.push_back(std::make_unique<Cell>());
            kept.back()->key = k * (kStride + 1) + kStride;
            ASSERT_TRUE(list.insert(*kept.back()));
        }
        std::thread reader([&] {
            skiplist::reader me(list);
            for (int64_t n = 0; writers_left.load(std::memory_order_acquire) != 0; ++n) {
                skiplist::read_guard section(me);
                const int64_t k = n % 64 * (kStride + 1) + kStride;
                const Cell *found = list.find(k);
                wrong += found == nullptr || found->key != k;
                int64_t last = -1;
                int steps = 0;
                for (auto it = list.begin(); it != list.end() && steps < 64; ++it, ++steps) {
                    wrong += it->key <= last || it->disposed.load(std::memory_order_acquire);
                    last = it->key;
                }
            }
        });
        std::vector<std::thread> writers;
        for (int w = 0; w < kWriters; ++w) {
            writers.emplace_back([&, w] {
                for (int r = 0; r < rounds; ++r) {
                    const int64_t k = (r % 50) * (kStride + 1) + w;
                    auto cell = std::make_unique<Cell>();
                    cell->key = k;
                    if (list.insert(*cell)) {
                        static_cast<void>(cell.release());
                    }
                    if (r % 3 != 0 && list.erase_and_dispose(k, ToQuarantine{&quarantine})) {
                        ++to_dispose;
                    }
                }
                --writers_left;
            });
        }
        for (std::thread &t : writers) {
            t.join();
        }
        reader.join();
        skiplist::reader me(list);
        skiplist::read_guard section(me);
        for (const auto &cell : kept) {
            wrong += list.find(cell->key) != cell.get();
        }
        // The objects still in the list go with it, disposed of by the same
        // means.
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->key % (kStride + 1) != kStride) {
                list.defer([cell = &*it, &quarantine] { quarantine(cell); });
                ++to_dispose;
            }
        }
    }
    EXPECT_EQ(wrong.load(), 0);
    uint64_t disposed_of = 0;
    for (const auto &cell : quarantine.cells) {
        disposed_of += cell != nullptr;
    }
    EXPECT_EQ(quarantine.cells.size(), disposed_of) << "an object disposed of twice";
    EXPECT_EQ(disposed_of, to_dispose.load()) << "an erased object never disposed of";
}

}  // namespace
