// SPDX-License-Identifier: MIT
//
// The C++ layer's concurrent readers: a skiplist::list made with
// skiplist::concurrent_readers, one thread inserting and erasing while
// readers, each with a skiplist::reader of its own, find keys and walk the
// list inside skiplist::read_guard scopes; the keys never touched are always
// found and walks are ordered; then a writer that fills and clear()s the list
// over and over while readers look up and walk inside their guards (a clear()
// that freed the nodes, or the readers' handles, is reported by ASan).  A
// reader of an ordinary list is refused, and the flag follows the list across
// a move.  Run without a report under ThreadSanitizer too (threads label).
#include "items.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <thread>
#include <vector>

using items::ByKey;
using items::Item;

namespace {

TEST(CppConcurrentReaders, ReadersInGuardsWhileOneThreadChangesTheList)
{
    constexpr int64_t kKeys = 2000;
    std::deque<Item> objects;  // outlive the list
    std::vector<Item *> slot(kKeys, nullptr);
    skiplist::list<Item, ByKey> list(skiplist::concurrent_readers);
    for (int64_t k = 0; k < kKeys; k += 2) {
        objects.push_back({k, 0});
        ASSERT_TRUE(list.insert(objects.back()));
    }
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            skiplist::reader me(list);
            for (int64_t n = r; !done.load(std::memory_order_acquire); ++n) {
                skiplist::read_guard section(me);
                const int64_t k = (n * 7919) % kKeys / 2 * 2;  // never touched
                const Item *found = list.find(k);
                wrong += found == nullptr || found->key != k;
                int64_t last = -1;
                int steps = 0;
                for (auto it = list.lower_bound(k); it != list.end() && steps < 32; ++it, ++steps) {
                    wrong += it->key <= last;
                    last = it->key;
                }
            }
        });
    }
    const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (uint64_t n = 0; std::chrono::steady_clock::now() < stop; ++n) {
        const int64_t k = static_cast<int64_t>(n * 104729 % (kKeys / 2)) * 2 + 1;  // odd keys
        if (slot[static_cast<size_t>(k)] == nullptr) {
            objects.push_back({k, 1});
            ASSERT_TRUE(list.insert(objects.back()));
            slot[static_cast<size_t>(k)] = &objects.back();
        } else {
            ASSERT_EQ(list.erase(k), slot[static_cast<size_t>(k)]);
            slot[static_cast<size_t>(k)] = nullptr;
        }
    }
    done.store(true, std::memory_order_release);
    for (std::thread &t : readers) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

TEST(CppConcurrentReaders, ReadersInGuardsWhileOneThreadClears)
{
    constexpr int64_t kKeys = 500;
    std::vector<Item> objects;
    for (int64_t k = 0; k < kKeys; ++k) {
        objects.push_back({k, static_cast<int>(k)});
    }
    skiplist::list<Item, ByKey> list(skiplist::concurrent_readers);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int64_t> seen{0};
    std::atomic<int> started{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 4; ++r) {
        readers.emplace_back([&, r] {
            skiplist::reader me(list);
            ++started;
            for (int64_t n = r; !done.load(std::memory_order_acquire); ++n) {
                {
                    skiplist::read_guard section(me);
                    const int64_t k = n * 7919 % kKeys;
                    const Item *found = list.find(k);
                    wrong += found != nullptr && found != &objects[static_cast<size_t>(k)];
                    int64_t last = -1;
                    for (auto it = list.begin(); it != list.end(); ++it) {
                        wrong += it->key <= last || it->key >= kKeys;
                        last = it->key;
                        seen.fetch_add(1, std::memory_order_relaxed);
                    }
                }
                // Between sections: lets a reader not yet started, and the
                // writer, run where threads take turns (valgrind runs one at
                // a time, and a spinning reader would leave the others
                // waiting).
                std::this_thread::yield();
            }
        });
    }
    while (started.load() < 4) {
        std::this_thread::yield();
    }
    const auto stop = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    for (int round = 0; std::chrono::steady_clock::now() < stop || round < 20; ++round) {
        list.insert(objects.begin(), objects.end());
        ASSERT_EQ(list.size(), static_cast<size_t>(kKeys));
        // The readers' turn while the list is full: until one of them meets
        // an element (or long enough to say none does), so that clear() runs
        // beside walks also where threads take turns (under valgrind).
        const int64_t met = seen.load();
        for (int turns = 0; seen.load() == met && turns < 100000; ++turns) {
            std::this_thread::yield();
        }
        list.clear();
        ASSERT_TRUE(list.empty());
    }
    done.store(true, std::memory_order_release);
    for (std::thread &t : readers) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(seen.load(), 0) << "the readers met elements between the clears";
}

TEST(CppConcurrentReaders, ReaderNeedsAConcurrentListAndTheFlagFollowsAMove)
{
    skiplist::list<Item, ByKey> ordinary;
    EXPECT_THROW(skiplist::reader{ordinary}, std::invalid_argument);

    skiplist::list<Item, ByKey> source(skiplist::concurrent_readers);
    skiplist::list<Item, ByKey> moved(std::move(source));
    skiplist::reader a(moved);
    skiplist::reader b(std::move(a));
    EXPECT_EQ(a.native_handle(), nullptr);
    {
        skiplist::read_guard outer(b);
        skiplist::read_guard inner(b);
        EXPECT_EQ(moved.size(), 0u);
    }
    // The moved-from list makes its next list with the flag as well.
    Item item{1, 0};
    ASSERT_TRUE(source.insert(item));
    EXPECT_NO_THROW(skiplist::reader{source});
}

}  // namespace
