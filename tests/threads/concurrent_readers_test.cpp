// SPDX-License-Identifier: MIT
//
// One writer and eight lock-free readers on a list made with
// SKIPLIST_CONCURRENT_READERS, in the manner of LevelDB's concurrent test.
// A quarter of the keys (the stable ones, multiples of 4) are inserted
// before the readers start and never touched again; the writer inserts,
// erases (by key and by position), updates in place and moves the others as
// fast as it can, erases ranges and builds from sorted keys, checking every
// answer against its own model.  Meanwhile
// the readers, each in read sections of its own handle, look keys up, seek,
// walk both ways and hold iterators across the writer's changes, and check
// what a reader is promised:
//  - a stable key is always found, and no walk or seek steps over one;
//  - every value a reader meets holds the key it was reached by, was
//    inserted by the writer, and walks are strictly ordered;
//  - an iterator whose element the writer erased or moved meanwhile still
//    reads its value, and steps on from it in order.
// One run takes its blocks from malloc, the other from hooks that poison and
// quarantine every block given back (quarantine_hooks.h), so a reader that
// touches a reclaimed node faults, and under AddressSanitizer is reported;
// each runs again on a list with a coarse key prefix, whose readers read the
// prefix in each node they pass and call the comparator only on its ties.
// After the run every removed node is reclaimed, and destroy leaves no
// block live.  Under ThreadSanitizer (the tsan preset) the run must also be
// free of reports.  Each run lasts about a second, times
// SKIPLIST_TEST_SCALE.
#include "quarantine_hooks.h"
#include "stress_kinds.h"
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

using test_support::cmp_i64;

namespace {

constexpr int kReaders = 8;
constexpr int64_t kKeys = 4096;

bool stable(int64_t k) { return k % 4 == 0; }

// The smallest stable key at or above k, or kKeys when there is none; the
// largest at or below k, or -1.
int64_t stable_at_or_above(int64_t k) { return k <= 0 ? 0 : (k + 3) / 4 * 4; }
int64_t stable_at_or_below(int64_t k) { return k < 0 ? -1 : k / 4 * 4; }

// A value: its key first, so that cmp_i64 orders values and probes alike.
// Its state is 0 until the writer first gives it to the list.
struct Cell {
    int64_t key;
    std::atomic<uint32_t> state{0};
};
constexpr uint32_t kHandedIn = 1;  // given to the list by the writer

class Stress {
public:
    explicit Stress(bool quarantined, skiplist_prefix_t prefix = nullptr)
        : quarantined_(quarantined),
          cells_(new Cell[kCells]),
          duration_(std::chrono::duration<double>(1.0 * test_support::scale()))
    {
        skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
        options.cmp = cmp_i64;
        options.flags = SKIPLIST_CONCURRENT_READERS;
        options.prefix = prefix;
        if (quarantined_) {
            hooks_.install(options);
        }
        EXPECT_EQ(skiplist_create_with(&list_, &options), SKIPLIST_OK);
        present_.assign(kKeys, nullptr);
        for (int64_t k = 0; k < kKeys; k += 4) {
            Cell *c = fresh(k);
            EXPECT_EQ(skiplist_insert(list_, &c->key, c), SKIPLIST_OK);
            present_[static_cast<size_t>(k)] = c;
        }
    }

    ~Stress()
    {
        if (list_ != nullptr) {
            skiplist_destroy(&list_);
        }
    }

    Stress(const Stress &) = delete;
    Stress &operator=(const Stress &) = delete;

    void go()
    {
        std::vector<std::thread> readers;
        for (int r = 0; r < kReaders; ++r) {
            readers.emplace_back([this, r] { read(r); });
        }
        write();
        for (std::thread &t : readers) {
            t.join();
        }
        EXPECT_EQ(wrong_.load(), 0u) << first_wrong_;
        EXPECT_EQ(writer_wrong_, 0u) << writer_first_wrong_;
        EXPECT_GT(ops_.load(), 0u) << "the writer never ran";
        EXPECT_GE(sections_.load(), uint64_t{kReaders}) << "a reader never ran";
        std::printf("writer: %llu operations; readers: %llu sections, %llu held across "
                    "an erase of their element\n",
                    static_cast<unsigned long long>(ops_.load()),
                    static_cast<unsigned long long>(sections_.load()),
                    static_cast<unsigned long long>(held_erased_.load()));

        // With no reader left, one reclamation gives back every removed node.
        size_t pending = 1;
        ASSERT_EQ(skiplist_reclaim(list_, &pending), SKIPLIST_OK);
        EXPECT_EQ(pending, 0u);
        if (quarantined_) {
            // Each element is one block: erasing them all (and reclaiming)
            // gives back exactly as many, so nothing removed was left over.
            uint32_t size = 0;
            ASSERT_EQ(skiplist_size(list_, &size), SKIPLIST_OK);
            const uint64_t before = hooks_.live();
            for (int64_t k = 0; k < kKeys; ++k) {
                skiplist_erase(list_, &k, nullptr);
            }
            ASSERT_EQ(skiplist_reclaim(list_, &pending), SKIPLIST_OK);
            EXPECT_EQ(pending, 0u);
            EXPECT_EQ(before - hooks_.live(), size);
            skiplist_destroy(&list_);
            EXPECT_EQ(hooks_.live(), 0u) << "blocks live after destroy";
        }
    }

private:
    static constexpr size_t kCells = size_t{1} << 20;

    Cell *fresh(int64_t key)
    {
        if (used_ == kCells) {
            return nullptr;
        }
        Cell *c = &cells_[used_++];
        c->key = key;
        c->state.store(kHandedIn, std::memory_order_relaxed);
        return c;
    }

    void writer_fail(const std::string &what)
    {
        if (writer_wrong_++ == 0) {
            writer_first_wrong_ = what;
        }
    }

    // The writer: random changes to the keys that are not stable, each
    // status and handed-out value checked against the model present_.
    void write()
    {
        std::mt19937_64 rng(test_support::seed_or(0x5eed));
        std::uniform_int_distribution<int64_t> any(0, kKeys - 1);
        auto changing = [&] {
            int64_t k = any(rng);
            return stable(k) ? k + 1 : k;
        };
        // The clock starts once every reader runs (thread start-up is slow
        // under valgrind).
        while (started_.load(std::memory_order_acquire) != kReaders) {
            std::this_thread::yield();
        }
        const auto stop = std::chrono::steady_clock::now() + duration_;
        while (std::chrono::steady_clock::now() < stop && used_ + 3 * 64 < kCells) {
            for (int n = 0; n < 64; ++n) {
                const int64_t k = changing();
                Cell *&at = present_[static_cast<size_t>(k)];
                void *out = nullptr;
                switch (rng() % 8) {
                case 6: {
                    // A range between two stable keys: the three keys after
                    // the stable one at or below k.
                    const int64_t from = stable_at_or_below(k) + 1;
                    const int64_t to = from + 3;
                    uint32_t want = 0;
                    for (int64_t j = from; j < to; ++j) {
                        want += present_[static_cast<size_t>(j)] != nullptr;
                        present_[static_cast<size_t>(j)] = nullptr;
                    }
                    uint32_t erased = 0;
                    if (skiplist_erase_range(list_, &from, &to, nullptr, nullptr, &erased) !=
                            SKIPLIST_OK ||
                        erased != want) {
                        writer_fail("erase_range " + std::to_string(from));
                    }
                    break;
                }
                case 7: {
                    // A sorted build of the absent keys among those three.
                    const int64_t from = stable_at_or_below(k) + 1;
                    const void *keys[3];
                    void *vals[3];
                    size_t n = 0;
                    for (int64_t j = from; j < from + 3; ++j) {
                        if (present_[static_cast<size_t>(j)] == nullptr) {
                            Cell *c = fresh(j);
                            keys[n] = &c->key;
                            vals[n++] = c;
                        }
                    }
                    size_t inserted = 0;
                    if (skiplist_insert_sorted(list_, keys, vals, n, &inserted) != SKIPLIST_OK ||
                        inserted != n) {
                        writer_fail("insert_sorted " + std::to_string(from));
                    }
                    for (size_t j = 0; j < inserted; ++j) {
                        Cell *c = static_cast<Cell *>(vals[j]);
                        present_[static_cast<size_t>(c->key)] = c;
                    }
                    break;
                }
                case 0:
                case 1: {
                    Cell *c = fresh(k);
                    const int32_t s = skiplist_insert(list_, &c->key, c);
                    if (s != (at != nullptr ? SKIPLIST_ERR_EXIST : SKIPLIST_OK)) {
                        writer_fail("insert " + std::to_string(k));
                    }
                    if (s == SKIPLIST_OK) {
                        at = c;
                    }
                    break;
                }
                case 2: {
                    const int32_t s = skiplist_erase(list_, &k, &out);
                    if (s != (at != nullptr ? SKIPLIST_OK : SKIPLIST_ERR_NOT_EXIST) ||
                        (s == SKIPLIST_OK && out != at)) {
                        writer_fail("erase " + std::to_string(k));
                    }
                    at = nullptr;
                    break;
                }
                case 3: {
                    // In place: the same key, a new value.
                    Cell *c = fresh(k);
                    const int32_t s = skiplist_update(list_, &k, &c->key, c, &out);
                    if (s != (at != nullptr ? SKIPLIST_OK : SKIPLIST_ERR_NOT_EXIST) ||
                        (s == SKIPLIST_OK && out != at)) {
                        writer_fail("update in place " + std::to_string(k));
                    }
                    if (s == SKIPLIST_OK) {
                        at = c;
                    }
                    break;
                }
                case 4: {
                    // Moving: to another key that is not stable.
                    const int64_t to = changing();
                    Cell *c = fresh(to);
                    Cell *&dest = present_[static_cast<size_t>(to)];
                    const int32_t want = at == nullptr ? SKIPLIST_ERR_NOT_EXIST
                                         : to == k       ? SKIPLIST_OK
                                         : dest != nullptr ? SKIPLIST_ERR_EXIST
                                                           : SKIPLIST_OK;
                    const int32_t s = skiplist_update(list_, &k, &c->key, c, &out);
                    if (s != want || (s == SKIPLIST_OK && out != at)) {
                        writer_fail("update " + std::to_string(k) + " to " + std::to_string(to));
                    }
                    if (s == SKIPLIST_OK) {
                        at = nullptr;
                        dest = c;
                    }
                    break;
                }
                default: {
                    // By position: the first element from k on, if it is not
                    // stable.
                    skiplist_iterator_t it{};
                    skiplist_lower_bound(list_, &k, &it);
                    const auto *c = static_cast<Cell *>(skiplist_iterator_value(&it));
                    if (c == nullptr || stable(c->key)) {
                        break;
                    }
                    const int64_t j = c->key;
                    const int32_t s = skiplist_erase_at(list_, &j, &it, &out);
                    if (s != SKIPLIST_OK || out != present_[static_cast<size_t>(j)]) {
                        writer_fail("erase_at " + std::to_string(j));
                    }
                    present_[static_cast<size_t>(j)] = nullptr;
                    break;
                }
                }
                ops_.fetch_add(1, std::memory_order_release);
            }
        }
        done_.store(true, std::memory_order_release);
    }

    void fail(const std::string &what)
    {
        if (wrong_.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> lock(first_mutex_);
            first_wrong_ = what;
        }
    }

    // The key of a position, or kKeys at the end; fails on a value the
    // writer never handed in.
    int64_t key_at(const skiplist_iterator_t &it)
    {
        const auto *c = static_cast<const Cell *>(skiplist_iterator_value(&it));
        if (c == nullptr) {
            return kKeys;
        }
        if (c->state.load(std::memory_order_relaxed) != kHandedIn) {
            fail("a value the writer never handed in");
        }
        return c->key;
    }

    // Walks up to steps positions from it, forward or backward, checking the
    // order and that no stable key is stepped over.
    void walk(skiplist_iterator_t it, bool forward, int steps)
    {
        // From the end, next goes to the first element: as if from below them all.
        int64_t at = key_at(it);
        if (at == kKeys && forward) {
            at = -1;
        }
        for (int n = 0; n < steps; ++n) {
            forward ? skiplist_iterator_next(&it) : skiplist_iterator_prev(&it);
            const int64_t next = key_at(it);
            if (forward) {
                const int64_t bound = stable_at_or_above(at + 1);
                if (next == kKeys ? bound < kKeys : (next <= at || next > bound)) {
                    fail("forward step from " + std::to_string(at) + " to " +
                         std::to_string(next));
                }
            } else {
                const int64_t bound = stable_at_or_below(at - 1);
                if (next == kKeys ? bound >= 0 : (next >= at || next < bound)) {
                    fail("backward step from " + std::to_string(at) + " to " +
                         std::to_string(next));
                }
            }
            if (next == kKeys) {
                return;
            }
            at = next;
        }
    }

    void read(int index)
    {
        std::mt19937_64 rng(test_support::seed_or(0x5eed) + 1 + static_cast<uint64_t>(index));
        std::uniform_int_distribution<int64_t> any(-2, kKeys + 1);
        skiplist_reader_t *reader = nullptr;
        const int32_t created = skiplist_reader_create(list_, &reader);
        started_.fetch_add(1, std::memory_order_release);
        if (created != SKIPLIST_OK) {
            fail("reader_create");
            return;
        }
        uint64_t sections = 0;
        const auto stop = std::chrono::steady_clock::now() + duration_;
        do {
            ++sections;
            skiplist_read_begin(reader);
            const bool nested = sections % 7 == 0;
            if (nested) {
                skiplist_read_begin(reader);
            }
            const int64_t p = any(rng);
            skiplist_iterator_t it{};
            void *out = nullptr;
            switch (rng() % 6) {
            case 0: {
                const int64_t k = stable_at_or_below(std::max<int64_t>(0, std::min(p, kKeys - 1)));
                if (skiplist_exist(list_, &k, &out) != SKIPLIST_OK ||
                    static_cast<Cell *>(out)->key != k) {
                    fail("stable key " + std::to_string(k) + " not found");
                }
                break;
            }
            case 1:
                if (skiplist_exist(list_, &p, &out) == SKIPLIST_OK) {
                    const auto *c = static_cast<Cell *>(out);
                    if (c->key != p || c->state.load(std::memory_order_relaxed) != kHandedIn) {
                        fail("lookup of " + std::to_string(p) + " met another value");
                    }
                }
                break;
            case 2: {
                const bool upper = rng() % 2 == 0;
                upper ? skiplist_upper_bound(list_, &p, &it) : skiplist_lower_bound(list_, &p, &it);
                const int64_t k = key_at(it);
                const int64_t from = upper ? p + 1 : p;
                const int64_t bound = stable_at_or_above(from);
                if (k == kKeys ? bound < kKeys : (k < from || k > bound)) {
                    fail("seek for " + std::to_string(p) + " landed on " + std::to_string(k));
                }
                walk(it, rng() % 2 == 0, 48);
                break;
            }
            case 3:
                if (sections % 16 == 0) {
                    // A whole walk meets every stable key.
                    skiplist_begin(list_, &it);
                    if (key_at(it) != 0) {
                        fail("begin is not the first stable key");
                    }
                    walk(it, true, 2 * kKeys);
                } else {
                    skiplist_end(list_, &it);
                    walk(it, false, 48);
                }
                break;
            case 4: {
                // Hold a position until the writer has moved on, then read
                // it and step from it both ways.
                skiplist_lower_bound(list_, &p, &it);
                const int64_t held = key_at(it);
                if (held == kKeys || stable(held)) {
                    break;
                }
                const uint64_t from = ops_.load(std::memory_order_acquire);
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(2);
                while (ops_.load(std::memory_order_acquire) < from + 256 &&
                       !done_.load(std::memory_order_acquire) &&
                       std::chrono::steady_clock::now() < give_up) {
                    std::this_thread::yield();
                }
                if (key_at(it) != held) {
                    fail("a held position changed its key");
                }
                if (skiplist_exist(list_, &held, &out) != SKIPLIST_OK ||
                    out != skiplist_iterator_value(&it)) {
                    held_erased_.fetch_add(1, std::memory_order_relaxed);
                }
                walk(it, true, 16);
                walk(it, false, 16);
                break;
            }
            default: {
                uint32_t size = 0;
                if (skiplist_size(list_, &size) != SKIPLIST_OK || size < kKeys / 4 ||
                    size > kKeys) {
                    fail("size " + std::to_string(size));
                }
                break;
            }
            }
            if (nested) {
                skiplist_read_end(reader);
            }
            skiplist_read_end(reader);
            if (sections % 1000 == 0) {
                // Give the handle up and take one again (most likely the same
                // slot, possibly another reader's old one).
                skiplist_reader_destroy(&reader);
                if (skiplist_reader_create(list_, &reader) != SKIPLIST_OK) {
                    fail("reader_create");
                    return;
                }
            }
            // Readers keep their own time as well: a scheduler that runs
            // one thread at a time (valgrind's) may leave the writer waiting.
        } while (!done_.load(std::memory_order_acquire) &&
                 (sections % 64 != 0 || std::chrono::steady_clock::now() < stop));
        skiplist_reader_destroy(&reader);
        sections_.fetch_add(sections, std::memory_order_relaxed);
    }

    const bool quarantined_;
    quarantine::Hooks hooks_;
    skiplist_t *list_ = nullptr;
    std::unique_ptr<Cell[]> cells_;
    size_t used_ = 0;
    std::vector<Cell *> present_;  // the writer's model
    std::chrono::duration<double> duration_;

    std::atomic<int> started_{0};
    std::atomic<uint64_t> ops_{0};
    std::atomic<bool> done_{false};
    std::atomic<uint64_t> sections_{0};
    std::atomic<uint64_t> held_erased_{0};
    std::atomic<uint64_t> wrong_{0};
    std::mutex first_mutex_;
    std::string first_wrong_;
    uint64_t writer_wrong_ = 0;
    std::string writer_first_wrong_;
};

// A writer that gives removed nodes back as early as it may: it inserts and
// erases keys in a small window, calling skiplist_reclaim after each erase,
// while readers begin sections and at once seek into the window and walk
// through it both ways.  On poisoning hooks, a node given back before a
// reader that can still reach it has ended its section (a begin that
// publishes its epoch after its first loads, a scan that misses a handle
// just made, an end that lets the writer see it before its reads are done)
// is read as poison: a fault, reported under AddressSanitizer, or a value
// that was never handed in; under ThreadSanitizer, a reader's loads that
// nothing orders before the hook's fill of the block are a reported race.
// Now and then a reader gives its handle up inside a section, or makes a
// second one while the writer scans.  The readers also ask
// skiplist_reader_lagging about each other's handles, which any thread may
// do.
class ReclaimRace {
public:
    ReclaimRace() : cells_(new Cell[kCells])
    {
        skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
        options.cmp = cmp_i64;
        options.flags = SKIPLIST_CONCURRENT_READERS;
        hooks_.install(options);
        EXPECT_EQ(skiplist_create_with(&list_, &options), SKIPLIST_OK);
        // Two stable bounds around the window.
        for (int64_t k : {int64_t{-1}, kWindow}) {
            Cell *c = fresh(k);
            EXPECT_EQ(skiplist_insert(list_, &c->key, c), SKIPLIST_OK);
        }
    }
    ~ReclaimRace()
    {
        if (list_ != nullptr) {
            skiplist_destroy(&list_);
        }
    }
    ReclaimRace(const ReclaimRace &) = delete;
    ReclaimRace &operator=(const ReclaimRace &) = delete;

    void go()
    {
        std::vector<std::thread> readers;
        for (int r = 0; r < kRaceReaders; ++r) {
            readers.emplace_back([this, r] { read(r); });
        }
        write();
        for (std::thread &t : readers) {
            t.join();
        }
        EXPECT_EQ(wrong_.load(), 0u) << first_wrong_;
        EXPECT_GT(sections_.load(), 0u) << "no reader ran";
        size_t pending = 1;
        ASSERT_EQ(skiplist_reclaim(list_, &pending), SKIPLIST_OK);
        EXPECT_EQ(pending, 0u);
        skiplist_destroy(&list_);
        EXPECT_EQ(hooks_.live(), 0u) << "blocks live after destroy";
    }

private:
    static constexpr int kRaceReaders = 4;
    static constexpr int64_t kWindow = 16;
    static constexpr size_t kCells = size_t{1} << 19;

    Cell *fresh(int64_t key)
    {
        Cell *c = &cells_[used_++];
        c->key = key;
        c->state.store(kHandedIn, std::memory_order_relaxed);
        return c;
    }

    void write()
    {
        while (started_.load(std::memory_order_acquire) != kRaceReaders) {
            std::this_thread::yield();
        }
        const auto stop = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(0.5 * test_support::scale());
        std::vector<bool> in(kWindow, false);
        uint64_t n = 0;
        while (std::chrono::steady_clock::now() < stop && used_ + 2 < kCells) {
            const auto k = static_cast<int64_t>(n++ % kWindow);
            if (in[static_cast<size_t>(k)]) {
                if (skiplist_erase(list_, &k, nullptr) != SKIPLIST_OK) {
                    fail("erase " + std::to_string(k));
                }
                skiplist_reclaim(list_, nullptr);
            } else {
                Cell *c = fresh(k);
                if (skiplist_insert(list_, &c->key, c) != SKIPLIST_OK) {
                    fail("insert " + std::to_string(k));
                }
            }
            in[static_cast<size_t>(k)] = !in[static_cast<size_t>(k)];
            ops_.fetch_add(1, std::memory_order_relaxed);
        }
        done_.store(true, std::memory_order_release);
    }

    void fail(const std::string &what)
    {
        if (wrong_.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> lock(first_mutex_);
            first_wrong_ = what;
        }
    }

    // The key of a position (kWindow + 1 at the end), failing on a value
    // that was never handed in.
    int64_t key_at(const skiplist_iterator_t &it)
    {
        const auto *c = static_cast<const Cell *>(skiplist_iterator_value(&it));
        if (c == nullptr) {
            return kWindow + 1;
        }
        if (c->state.load(std::memory_order_relaxed) != kHandedIn || c->key < -1 ||
            c->key > kWindow) {
            fail("a value that was never handed in");
        }
        return c->key;
    }

    void read(int index)
    {
        skiplist_reader_t *reader = nullptr;
        if (skiplist_reader_create(list_, &reader) != SKIPLIST_OK) {
            fail("reader_create");
        }
        handles_[index].store(reader, std::memory_order_release);
        started_.fetch_add(1, std::memory_order_release);
        if (reader == nullptr) {
            return;
        }
        uint64_t sections = 0;
        while (!done_.load(std::memory_order_acquire)) {
            skiplist_read_begin(reader);
            const int64_t from = static_cast<int64_t>(sections % kWindow);
            skiplist_iterator_t it{};
            skiplist_lower_bound(list_, &from, &it);
            int64_t at = key_at(it);
            skiplist_iterator_t back = it;
            for (int step = 0; step < 4 && at <= kWindow; ++step) {
                skiplist_iterator_next(&it);
                const int64_t next = key_at(it);
                if (next <= at) {
                    fail("a forward step from " + std::to_string(at) + " to " +
                         std::to_string(next));
                }
                at = next;
            }
            for (int step = 0; step < 4; ++step) {
                skiplist_iterator_prev(&back);
                key_at(back);
            }
            if (++sections % 256 == 0) {
                // Given up inside the section, which that ends, and made
                // again only once the writer has erased and reclaimed the
                // window over (what this section read is given back by
                // then, on the strength of that end alone); the other
                // readers may ask about either handle.
                skiplist_reader_destroy(&reader);
                const uint64_t from = ops_.load(std::memory_order_relaxed);
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                while (ops_.load(std::memory_order_relaxed) < from + 4 * kWindow &&
                       !done_.load(std::memory_order_relaxed) &&
                       std::chrono::steady_clock::now() < give_up) {
                    std::this_thread::yield();
                }
                if (skiplist_reader_create(list_, &reader) != SKIPLIST_OK) {
                    fail("reader_create");
                    break;
                }
                handles_[index].store(reader, std::memory_order_release);
            } else {
                skiplist_read_end(reader);
            }
            if (sections % 64 == 0) {
                // Another reader's handle, asked from this thread: 0 or 1,
                // or refused when its owner has just given it up.
                skiplist_reader_t *other =
                    handles_[(index + 1) % kRaceReaders].load(std::memory_order_acquire);
                int32_t lagging = -1;
                const int32_t status =
                    other == nullptr ? SKIPLIST_OK : skiplist_reader_lagging(other, &lagging);
                if (status == SKIPLIST_OK ? other != nullptr && lagging != 0 && lagging != 1
                                          : status != SKIPLIST_ERR_PARAM) {
                    fail("reader_lagging on another thread's handle");
                }
            }
            if (sections % 512 == 0) {
                // A new slot while the writer scans the registry: this
                // thread holds its old handle while it makes one more.
                skiplist_reader_t *extra = nullptr;
                if (skiplist_reader_create(list_, &extra) != SKIPLIST_OK ||
                    skiplist_read_begin(extra) != SKIPLIST_OK) {
                    fail("a second handle");
                } else {
                    skiplist_iterator_t first{};
                    skiplist_begin(list_, &first);
                    key_at(first);
                    skiplist_read_end(extra);
                    skiplist_reader_destroy(&extra);
                }
            }
        }
        sections_.fetch_add(sections, std::memory_order_relaxed);
        // The other readers may still ask about this handle: it is given up
        // once every reader is done with the list.
        finished_.fetch_add(1, std::memory_order_acq_rel);
        while (finished_.load(std::memory_order_acquire) != kRaceReaders) {
            std::this_thread::yield();
        }
    }

    quarantine::Hooks hooks_;
    skiplist_t *list_ = nullptr;
    std::unique_ptr<Cell[]> cells_;
    size_t used_ = 0;
    std::atomic<skiplist_reader_t *> handles_[kRaceReaders] = {};
    std::atomic<int> started_{0};
    std::atomic<int> finished_{0};
    std::atomic<uint64_t> ops_{0};  // relaxed: the test orders nothing by it
    std::atomic<bool> done_{false};
    std::atomic<uint64_t> sections_{0};
    std::atomic<uint64_t> wrong_{0};
    std::mutex first_mutex_;
    std::string first_wrong_;
};

TEST(ConcurrentReaders, ReclaimingAfterEveryEraseNeverFreesANodeAReaderCanReach)
{
    ReclaimRace run;
    run.go();
}

// Threads that make and give up handles all the time, a few held at once,
// while the writer erases and so scans the handles: two handles held at once
// never share a slot, as each handle's own nesting shows (and, under
// ThreadSanitizer, a shared slot's nesting count is a reported race).
TEST(ConcurrentReaders, HandlesMadeOnManyThreadsAtOnceNeverShareASlot)
{
    skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
    options.cmp = cmp_i64;
    options.flags = SKIPLIST_CONCURRENT_READERS;
    skiplist_t *list = nullptr;
    ASSERT_EQ(skiplist_create_with(&list, &options), SKIPLIST_OK);
    std::vector<int64_t> keys(256);
    for (size_t k = 0; k < keys.size(); ++k) {
        keys[k] = static_cast<int64_t>(k);
    }
    std::atomic<bool> done{false};
    std::atomic<uint64_t> wrong{0};
    const auto rounds = test_support::scaled(4000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            // Every 64th round keeps a handle to the end, so that new slots
            // are made all along, while the writer walks the registry.
            std::vector<skiplist_reader_t *> kept;
            for (uint64_t round = 0; round < rounds; ++round) {
                if (round % 64 == 0) {
                    kept.push_back(nullptr);
                    if (skiplist_reader_create(list, &kept.back()) != SKIPLIST_OK) {
                        wrong.fetch_add(1);
                    }
                }
                skiplist_reader_t *held[3] = {};
                for (skiplist_reader_t *&h : held) {
                    if (skiplist_reader_create(list, &h) != SKIPLIST_OK ||
                        skiplist_read_begin(h) != SKIPLIST_OK) {
                        wrong.fetch_add(1);
                    }
                }
                for (skiplist_reader_t *&h : held) {
                    // Exactly one section each: one end, and a second refused.
                    if (skiplist_read_end(h) != SKIPLIST_OK ||
                        skiplist_read_end(h) != SKIPLIST_ERR_PARAM ||
                        skiplist_reader_destroy(&h) != SKIPLIST_OK) {
                        wrong.fetch_add(1);
                    }
                }
            }
            for (skiplist_reader_t *&h : kept) {
                skiplist_reader_destroy(&h);
            }
        });
    }
    std::thread writer([&] {
        size_t n = 0;
        while (!done.load(std::memory_order_acquire)) {
            int64_t *k = &keys[n++ % keys.size()];
            if (skiplist_insert(list, k, k) != SKIPLIST_OK) {
                skiplist_erase(list, k, nullptr);
                skiplist_reclaim(list, nullptr);
            }
        }
    });
    for (std::thread &t : threads) {
        t.join();
    }
    done.store(true, std::memory_order_release);
    writer.join();
    EXPECT_EQ(wrong.load(), 0u) << "a handle's section was shared or refused";
    skiplist_destroy(&list);
}

// The run on malloc and on poisoning hooks, each without a key prefix and
// with a coarse one: eight neighbouring keys share a prefix, so readers
// decide most steps by the prefix kept in the node, which the writer
// publishes with the node, and call the comparator on the ties.
class OneWriterEightReaders : public ::testing::TestWithParam<test_support::StressKind> {};

TEST_P(OneWriterEightReaders, Run)
{
    Stress run(GetParam().quarantined, GetParam().prefix);
    run.go();
}

INSTANTIATE_TEST_SUITE_P(ConcurrentReaders, OneWriterEightReaders,
                         ::testing::ValuesIn(test_support::kStressKinds),
                         test_support::stress_kind_name);

}  // namespace
