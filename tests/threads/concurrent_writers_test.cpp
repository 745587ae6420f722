// SPDX-License-Identifier: MIT
//
// Many writers and lock-free readers on one list made with
// SKIPLIST_CONCURRENT_WRITERS.  Each writer owns a band of keys that only it
// changes, and all of them fight over a few contended keys.  Every writer
// makes every modifying call: insert, erase, erase_at from an iterator it
// holds in a read section of its own, updates in place and moving, range
// erases by key and by position, sorted builds, defer and reclaim.  Every
// value a call takes out of the list goes to skiplist_defer, whose function
// marks it freed and overwrites its key (under AddressSanitizer it poisons
// the key too), so a reader or a writer's search that meets a value given
// back too early fails: reads the mark, compares with the poisoned key, or
// under ThreadSanitizer races with the overwrite.
//
// What is checked:
//  - in its own band a writer gets the answers its own model predicts, and
//    the values they hand back are the ones it put there;
//  - each owned key has a log its owner keeps (a version, a busy bit while
//    a call on it runs, and the value it holds): a reader that sees the log
//    unchanged around a lookup, a batch or a walk must find exactly the
//    logged state (the logged value, or nothing), and a walk over a band
//    must visit every logged element and no other;
//  - walks are strictly ascending forward and strictly descending backward,
//    also from iterators held while the writers erase their elements;
//  - every value met is one handed in and not yet freed, a value is handed
//    back at most once and only after it was handed in, and every deferred
//    function runs exactly once;
//  - on the contended keys each key's successful insertions less its
//    removals is 0 or 1 at the end and says whether it is present;
//  - at the end the list holds exactly the values handed in and never
//    handed back, its structure is sound, skiplist_size is exact, and (on
//    quarantining hooks) destroy gives back every block.
// Each run is made on malloc and on quarantining hooks, and each of those
// again on a list with a coarse key prefix (the prefixes kept must then be
// those of the values at the end).
// The writers of each run go on for half a second, times SKIPLIST_TEST_SCALE;
// threads yield between sections and every wait is bounded, for valgrind.
//
// Beside it, three short runs aim at one race each: a range erase beside a
// writer that links keys just outside the range, removals beside one that
// keeps linking a key right in front of their element, and a writer that
// reclaims after every erase while the others' calls walk what it frees.
#include "quarantine_hooks.h"
#include "stress_kinds.h"
#include "test_support.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using test_support::cmp_i64;

namespace {

constexpr int kWriters = 6;
constexpr int kReaders = 4;
constexpr int64_t kContended = 8;  // keys 0 to 7, every writer's
constexpr int64_t kBand = 128;     // the keys each writer owns
constexpr int64_t kFirstOwned = 64;
constexpr int64_t kKeys = kFirstOwned + kWriters * kBand;
constexpr size_t kPool = size_t{1} << 17;  // cells per writer

// A cell's life: handed in (about to be given to the list, or in it), taken
// out (handed back by a call, waiting for its deferred function), freed.
// A failed insertion takes its cell back to unused, never to be used again.
enum : uint32_t { kUnused = 0, kIn = 1, kOut = 2, kFreed = 3 };
constexpr int64_t kPoisonKey = INT64_MIN + 0x5afe;

// A value: its key first, so that cmp_i64 orders values and probes alike.
struct Cell {
    int64_t key;
    std::atomic<uint32_t> state{kUnused};
};

// An owned key's log word: the value it holds (its index in the owner's
// pool plus one; 0 when absent), a busy bit while a call on it runs, and a
// version counted by every call that changed it.
constexpr uint64_t kRefBits = 24;
constexpr uint64_t kBusy = uint64_t{1} << kRefBits;
constexpr uint64_t kRefMask = kBusy - 1;

// What skiplist_defer runs for a value handed back: marks it freed and
// overwrites its key (poisoned too under AddressSanitizer), so that anyone
// who still reads it, a reader or a writer's search, fails.
void free_cell(void *arg)
{
    auto *c = static_cast<Cell *>(arg);
    uint32_t out = kOut;
    if (!c->state.compare_exchange_strong(out, kFreed)) {
        // A second run, or one for a value never handed back: the cell is
        // left unused, and the end's count of freed cells shows it.
        c->state.store(kUnused, std::memory_order_relaxed);
        return;
    }
    c->key = kPoisonKey;
#ifdef SKIPLIST_TEST_ASAN
    ASAN_POISON_MEMORY_REGION(&c->key, sizeof c->key);
#endif
}

bool contended(int64_t k) { return k >= 0 && k < kContended; }
int owner_of(int64_t k)
{
    return k < kFirstOwned || k >= kKeys ? -1 : static_cast<int>((k - kFirstOwned) / kBand);
}

class Stress {
public:
    explicit Stress(bool quarantined, skiplist_prefix_t prefix = nullptr)
        : quarantined_(quarantined),
          prefix_(prefix),
          duration_(std::chrono::duration<double>(0.5 * test_support::scale()))
    {
        skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
        options.cmp = cmp_i64;
        options.flags = SKIPLIST_CONCURRENT_WRITERS;
        options.prefix = prefix_;
        if (quarantined_) {
            hooks_.install(options);
        }
        made_ = skiplist_create_with(&list_, &options);
        for (Writer &w : writers_) {
            w.pool.reset(new Cell[kPool]);
            w.present.assign(kBand, nullptr);
            w.log.reset(new std::atomic<uint64_t>[kBand]);
            for (int64_t j = 0; j < kBand; ++j) {
                w.log[j].store(0, std::memory_order_relaxed);
            }
            w.version.assign(kBand, 0);
        }
    }

    ~Stress()
    {
        if (list_ != nullptr) {
            skiplist_destroy(&list_);
        }
#ifdef SKIPLIST_TEST_ASAN
        for (Writer &w : writers_) {
            ASAN_UNPOISON_MEMORY_REGION(w.pool.get(), kPool * sizeof(Cell));
        }
#endif
    }

    Stress(const Stress &) = delete;
    Stress &operator=(const Stress &) = delete;

    void go()
    {
        ASSERT_EQ(made_, SKIPLIST_OK);
        std::vector<std::thread> threads;
        for (int r = 0; r < kReaders; ++r) {
            threads.emplace_back([this, r] { read(r); });
        }
        for (int w = 0; w < kWriters; ++w) {
            threads.emplace_back([this, w] { write(w); });
        }
        for (std::thread &t : threads) {
            t.join();
        }
        EXPECT_EQ(wrong_.load(), 0u) << first_wrong_;
        EXPECT_GT(ops_.load(), 0u) << "no writer ran";
        EXPECT_GE(sections_.load(), uint64_t{kReaders}) << "a reader never ran";
        std::printf("writers: %llu calls, %llu values deferred; readers: %llu sections, %llu "
                    "held across an erase of their element\n",
                    static_cast<unsigned long long>(ops_.load()),
                    static_cast<unsigned long long>(deferred_.load()),
                    static_cast<unsigned long long>(sections_.load()),
                    static_cast<unsigned long long>(held_erased_.load()));
        check_end();
    }

private:
    struct Writer {
        std::unique_ptr<Cell[]> pool;
        size_t used = 0;
        std::vector<Cell *> present;                  // the owner's model of its band
        std::unique_ptr<std::atomic<uint64_t>[]> log;  // what readers check against
        std::vector<uint64_t> version;
    };

    void fail(const std::string &what)
    {
        if (wrong_.fetch_add(1) == 0) {
            std::lock_guard<std::mutex> lock(first_mutex_);
            first_wrong_ = what;
        }
    }

    static int64_t first_key(int w) { return kFirstOwned + w * kBand; }

    Cell *fresh(Writer &w, int64_t key)
    {
        Cell *c = &w.pool[w.used++];
        c->key = key;
        c->state.store(kIn, std::memory_order_relaxed);
        return c;
    }

    // A cell whose insertion failed: it was never in the list.
    static void unused(Cell *c) { c->state.store(kUnused, std::memory_order_relaxed); }

    // A value a call handed back: it must have been in the list and not yet
    // handed back; it is freed once every section and call that may still
    // read it has ended.
    void take_out(Cell *c, const char *by)
    {
        uint32_t in = kIn;
        if (c == nullptr || !c->state.compare_exchange_strong(in, kOut)) {
            fail(std::string(by) + " handed back a value that was not in the list");
            return;
        }
        if (skiplist_defer(list_, &free_cell, c) != SKIPLIST_OK) {
            fail("defer");
            return;
        }
        deferred_.fetch_add(1, std::memory_order_relaxed);
    }

    // The key of a value met in the list, failing on one that was never
    // handed in or has been freed.
    int64_t key_of(const void *value, const char *where)
    {
        const auto *c = static_cast<const Cell *>(value);
        const uint32_t state = c->state.load(std::memory_order_relaxed);
        if (state != kIn && state != kOut) {
            fail(std::string(where) + (state == kFreed ? ": a freed value" : ": a value never handed in"));
            return kPoisonKey;
        }
        return c->key;
    }

    int64_t key_at(const skiplist_iterator_t &it, const char *where)
    {
        const void *v = skiplist_iterator_value(&it);
        return v == nullptr ? kKeys : key_of(v, where);
    }

    // ---- the owned keys' logs ----

    Cell *logged(int owner, uint64_t word)
    {
        const uint64_t ref = word & kRefMask;
        return ref == 0 ? nullptr : &writers_[owner].pool[ref - 1];
    }

    void begin_change(Writer &w, const std::vector<int64_t> &keys)
    {
        for (int64_t k : keys) {
            const auto j = static_cast<size_t>(k - first_key(owner_of(k)));
            w.log[j].store(w.log[j].load(std::memory_order_relaxed) | kBusy,
                           std::memory_order_relaxed);
        }
        // No fence: the change a reader could see is a release store by the
        // library, after these, so a reader whose acquire load meets it then
        // reads the busy bit (or later) from the log.
    }

    void end_change(Writer &w, const std::vector<int64_t> &keys)
    {
        for (int64_t k : keys) {
            const auto j = static_cast<size_t>(k - first_key(owner_of(k)));
            const Cell *c = w.present[j];
            const uint64_t ref = c == nullptr ? 0 : static_cast<uint64_t>(c - w.pool.get()) + 1;
            w.log[j].store((++w.version[j] << (kRefBits + 1)) | ref, std::memory_order_release);
        }
    }

    uint64_t log_of(int64_t k)
    {
        const int w = owner_of(k);
        return writers_[w].log[static_cast<size_t>(k - first_key(w))].load(
            std::memory_order_acquire);
    }

    // After a reader's calls: the log word read before them is still the
    // current one, and no call on the key ran meanwhile.  The calls' last
    // loads are acquire loads, which keep this one after them.
    bool unchanged(int64_t k, uint64_t before)
    {
        return (before & kBusy) == 0 && log_of(k) == before;
    }

    // ---- writers ----

    void write(int index)
    {
        Writer &w = writers_[index];
        std::mt19937_64 rng(test_support::seed_or(0x5eed) * 31 + static_cast<uint64_t>(index));
        skiplist_reader_t *reader = nullptr;
        const int32_t created = skiplist_reader_create(list_, &reader);
        started_.fetch_add(1, std::memory_order_acq_rel);
        if (created != SKIPLIST_OK) {
            fail("a writer's reader_create");
            writers_done_.fetch_add(1, std::memory_order_acq_rel);
            return;
        }
        while (started_.load(std::memory_order_acquire) != kReaders + kWriters) {
            std::this_thread::yield();
        }
        const auto stop = std::chrono::steady_clock::now() + duration_;
        uint64_t n = 0;
        while (std::chrono::steady_clock::now() < stop && w.used + 16 < kPool) {
            for (int i = 0; i < 32 && w.used + 16 < kPool; ++i, ++n) {
                if (rng() % 5 < 3) {
                    owned_call(w, index, rng, reader);
                } else {
                    contended_call(w, rng, reader);
                }
                ops_.fetch_add(1, std::memory_order_relaxed);
                if (n % 64 == 0) {
                    size_t pending = 0;
                    if (skiplist_reclaim(list_, &pending) != SKIPLIST_OK) {
                        fail("reclaim");
                    }
                }
            }
            std::this_thread::yield();
        }
        skiplist_reader_destroy(&reader);
        writers_done_.fetch_add(1, std::memory_order_acq_rel);
    }

    void owned_fail(const std::string &what, int64_t k) { fail(what + " " + std::to_string(k)); }

    // A call on the writer's own band, every answer checked against its model.
    void owned_call(Writer &w, int index, std::mt19937_64 &rng, skiplist_reader_t *reader)
    {
        const int64_t base = first_key(index);
        const int64_t k = base + static_cast<int64_t>(rng() % kBand);
        const auto j = static_cast<size_t>(k - base);
        Cell *&at = w.present[j];
        void *out = nullptr;
        switch (rng() % 9) {
        case 0:
        case 1: {
            Cell *c = fresh(w, k);
            begin_change(w, {k});
            const int32_t s = skiplist_insert(list_, &c->key, c);
            if (s != (at != nullptr ? SKIPLIST_ERR_EXIST : SKIPLIST_OK)) {
                owned_fail("insert", k);
            }
            if (s == SKIPLIST_OK) {
                at = c;
            } else {
                unused(c);
            }
            end_change(w, {k});
            break;
        }
        case 2: {
            begin_change(w, {k});
            const int32_t s = skiplist_erase(list_, &k, &out);
            if (s != (at != nullptr ? SKIPLIST_OK : SKIPLIST_ERR_NOT_EXIST) ||
                (s == SKIPLIST_OK && out != at)) {
                owned_fail("erase", k);
            }
            at = nullptr;
            end_change(w, {k});
            if (s == SKIPLIST_OK) {
                take_out(static_cast<Cell *>(out), "erase");
            }
            break;
        }
        case 3: {
            // By position: the first element from k on, when it is this
            // writer's; the iterator is held inside a section while the call
            // erases its element.
            skiplist_read_begin(reader);
            skiplist_iterator_t it{};
            skiplist_lower_bound(list_, &k, &it);
            const void *v = skiplist_iterator_value(&it);
            const int64_t found = v == nullptr ? kKeys : key_of(v, "a writer's seek");
            if (owner_of(found) == index) {
                const auto jf = static_cast<size_t>(found - base);
                begin_change(w, {found});
                const int32_t s = skiplist_erase_at(list_, &found, &it, &out);
                if (s != SKIPLIST_OK || out != w.present[jf] || out != v) {
                    owned_fail("erase_at", found);
                }
                w.present[jf] = nullptr;
                end_change(w, {found});
                if (s == SKIPLIST_OK) {
                    take_out(static_cast<Cell *>(out), "erase_at");
                }
            }
            skiplist_read_end(reader);
            break;
        }
        case 4: {
            Cell *c = fresh(w, k);
            begin_change(w, {k});
            const int32_t s = skiplist_update(list_, &k, &c->key, c, &out);
            if (s != (at != nullptr ? SKIPLIST_OK : SKIPLIST_ERR_NOT_EXIST) ||
                (s == SKIPLIST_OK && out != at)) {
                owned_fail("update in place", k);
            }
            if (s == SKIPLIST_OK) {
                at = c;
            } else {
                unused(c);
            }
            end_change(w, {k});
            if (s == SKIPLIST_OK) {
                take_out(static_cast<Cell *>(out), "update in place");
            }
            break;
        }
        case 5: {
            const int64_t to = base + static_cast<int64_t>(rng() % kBand);
            Cell *c = fresh(w, to);
            Cell *&dest = w.present[static_cast<size_t>(to - base)];
            const int32_t want = at == nullptr   ? SKIPLIST_ERR_NOT_EXIST
                                 : to == k        ? SKIPLIST_OK
                                 : dest != nullptr ? SKIPLIST_ERR_EXIST
                                                   : SKIPLIST_OK;
            begin_change(w, {k, to});
            const int32_t s = skiplist_update(list_, &k, &c->key, c, &out);
            if (s != want || (s == SKIPLIST_OK && out != at)) {
                owned_fail("update to " + std::to_string(to) + " from", k);
            }
            if (s == SKIPLIST_OK) {
                at = nullptr;
                dest = c;
            } else {
                unused(c);
            }
            end_change(w, {k, to});
            if (s == SKIPLIST_OK) {
                take_out(static_cast<Cell *>(out), "moving update");
            }
            break;
        }
        case 6: {
            // Four keys from k (within the band), by key.
            const int64_t from = std::min(k, base + kBand - 4);
            const int64_t to = from + 4;
            std::vector<int64_t> keys;
            std::set<const void *> want;
            for (int64_t x = from; x < to; ++x) {
                keys.push_back(x);
                if (w.present[static_cast<size_t>(x - base)] != nullptr) {
                    want.insert(w.present[static_cast<size_t>(x - base)]);
                }
            }
            Released released{this, {}, {}};
            uint32_t erased = 0;
            begin_change(w, keys);
            const int32_t s =
                skiplist_erase_range(list_, &from, &to, &Stress::release, &released, &erased);
            for (int64_t x = from; x < to; ++x) {
                w.present[static_cast<size_t>(x - base)] = nullptr;
            }
            end_change(w, keys);
            if (s != SKIPLIST_OK || erased != want.size() ||
                std::set<const void *>(released.values.begin(), released.values.end()) != want) {
                owned_fail("erase_range", from);
            }
            break;
        }
        case 7: {
            // By position: from k's element up to a later element of the
            // band, both present (only this writer changes them).
            int64_t first = -1;
            int64_t last = -1;
            for (int64_t x = k; x < base + kBand && x < k + 8; ++x) {
                if (w.present[static_cast<size_t>(x - base)] != nullptr) {
                    (first < 0 ? first : last) = x;
                    if (last >= 0) {
                        break;
                    }
                }
            }
            if (last < 0) {
                break;
            }
            std::vector<int64_t> keys;
            std::set<const void *> want;
            for (int64_t x = first; x < last; ++x) {
                keys.push_back(x);
                if (w.present[static_cast<size_t>(x - base)] != nullptr) {
                    want.insert(w.present[static_cast<size_t>(x - base)]);
                }
            }
            skiplist_read_begin(reader);
            skiplist_iterator_t a{};
            skiplist_iterator_t b{};
            skiplist_lower_bound(list_, &first, &a);
            skiplist_lower_bound(list_, &last, &b);
            Released released{this, {}, {}};
            uint32_t erased = 0;
            begin_change(w, keys);
            const int32_t s = skiplist_erase_range_at(list_, &first, &a, &b, &Stress::release,
                                                      &released, &erased);
            for (int64_t x = first; x < last; ++x) {
                w.present[static_cast<size_t>(x - base)] = nullptr;
            }
            end_change(w, keys);
            skiplist_read_end(reader);
            if (s != SKIPLIST_OK || erased != want.size() ||
                std::set<const void *>(released.values.begin(), released.values.end()) != want) {
                owned_fail("erase_range_at", first);
            }
            break;
        }
        default: {
            // A sorted build of the absent keys among four from k.
            const int64_t from = std::min(k, base + kBand - 4);
            std::vector<const void *> keys;
            std::vector<void *> vals;
            std::vector<int64_t> changed;
            for (int64_t x = from; x < from + 4; ++x) {
                if (w.present[static_cast<size_t>(x - base)] == nullptr) {
                    Cell *c = fresh(w, x);
                    keys.push_back(&c->key);
                    vals.push_back(c);
                    changed.push_back(x);
                }
            }
            size_t inserted = 0;
            begin_change(w, changed);
            const int32_t s =
                skiplist_insert_sorted(list_, keys.data(), vals.data(), keys.size(), &inserted);
            for (size_t i = 0; i < vals.size(); ++i) {
                auto *c = static_cast<Cell *>(vals[i]);
                if (i < inserted) {
                    w.present[static_cast<size_t>(c->key - base)] = c;
                } else {
                    unused(c);
                }
            }
            end_change(w, changed);
            if (s != SKIPLIST_OK || inserted != keys.size()) {
                owned_fail("insert_sorted", from);
            }
            break;
        }
        }
    }

    // What a range erase's release callback collects, deferring each value
    // (whose key is read first: once deferred, it may be freed at once).
    struct Released {
        Stress *self;
        std::vector<const void *> values;
        std::vector<int64_t> keys;
    };

    static void release(void *ctx, void *value)
    {
        auto *r = static_cast<Released *>(ctx);
        r->values.push_back(value);
        r->keys.push_back(static_cast<const Cell *>(value)->key);
        r->self->take_out(static_cast<Cell *>(value), "a range erase");
    }

    // A call on the contended keys: any answer a racing call can get, with
    // each success counted in the key's ledger.
    void contended_call(Writer &w, std::mt19937_64 &rng, skiplist_reader_t *reader)
    {
        const auto k = static_cast<int64_t>(rng() % kContended);
        void *out = nullptr;
        auto handed_back = [&](int64_t key, const char *by) {
            auto *c = static_cast<Cell *>(out);
            if (c == nullptr || c->key != key) {
                fail(std::string(by) + " handed back a value of another key");
                return;
            }
            take_out(c, by);
        };
        switch (rng() % 8) {
        case 0:
        case 1: {
            Cell *c = fresh(w, k);
            const int32_t s = skiplist_insert(list_, &c->key, c);
            if (s == SKIPLIST_OK) {
                inserted_[k].fetch_add(1);
            } else {
                unused(c);
                if (s != SKIPLIST_ERR_EXIST) {
                    fail("contended insert: " + std::to_string(s));
                }
            }
            break;
        }
        case 2: {
            const int32_t s = skiplist_erase(list_, &k, &out);
            if (s == SKIPLIST_OK) {
                removed_[k].fetch_add(1);
                handed_back(k, "contended erase");
            } else if (s != SKIPLIST_ERR_NOT_EXIST) {
                fail("contended erase: " + std::to_string(s));
            }
            break;
        }
        case 3: {
            skiplist_read_begin(reader);
            skiplist_iterator_t it{};
            skiplist_lower_bound(list_, &k, &it);
            const void *v = skiplist_iterator_value(&it);
            const int64_t found = v == nullptr ? kKeys : key_of(v, "a writer's seek");
            if (contended(found)) {
                const int32_t s = skiplist_erase_at(list_, &found, &it, &out);
                if (s == SKIPLIST_OK) {
                    // Not necessarily v: an update in place keeps the node.
                    removed_[found].fetch_add(1);
                    handed_back(found, "contended erase_at");
                } else if (s != SKIPLIST_ERR_NOT_EXIST) {
                    fail("contended erase_at: " + std::to_string(s));
                }
            }
            skiplist_read_end(reader);
            break;
        }
        case 4: {
            Cell *c = fresh(w, k);
            const int32_t s = skiplist_update(list_, &k, &c->key, c, &out);
            if (s == SKIPLIST_OK) {
                handed_back(k, "contended update in place");
            } else {
                unused(c);
                if (s != SKIPLIST_ERR_NOT_EXIST) {
                    fail("contended update in place: " + std::to_string(s));
                }
            }
            break;
        }
        case 5: {
            const int64_t to = (k + 1 + static_cast<int64_t>(rng() % (kContended - 1))) % kContended;
            Cell *c = fresh(w, to);
            const int32_t s = skiplist_update(list_, &k, &c->key, c, &out);
            if (s == SKIPLIST_OK) {
                removed_[k].fetch_add(1);
                inserted_[to].fetch_add(1);
                handed_back(k, "contended moving update");
            } else {
                unused(c);
                if (s != SKIPLIST_ERR_NOT_EXIST && s != SKIPLIST_ERR_EXIST) {
                    fail("contended moving update: " + std::to_string(s));
                }
            }
            break;
        }
        case 6: {
            const int64_t from = std::min(k, kContended - 2);
            const int64_t to = from + 2;
            Released released{this, {}, {}};
            uint32_t erased = 0;
            const int32_t s =
                skiplist_erase_range(list_, &from, &to, &Stress::release, &released, &erased);
            if (s != SKIPLIST_OK || erased != released.values.size()) {
                fail("contended erase_range");
            }
            for (const int64_t key : released.keys) {
                if (key < from || key >= to) {
                    fail("contended erase_range [" + std::to_string(from) + ", " +
                         std::to_string(to) + ") released key " + std::to_string(key));
                }
                if (contended(key)) {
                    removed_[key].fetch_add(1);
                }
            }
            break;
        }
        default: {
            const int64_t from = std::min(k, kContended - 3);
            std::vector<const void *> keys;
            std::vector<void *> vals;
            std::vector<int64_t> plain;  // an inserted cell may be freed by the time it returns
            for (int64_t x = from; x < from + 3; ++x) {
                if (rng() % 2 == 0) {
                    Cell *c = fresh(w, x);
                    keys.push_back(&c->key);
                    vals.push_back(c);
                    plain.push_back(x);
                }
            }
            size_t inserted = 0;
            const int32_t s =
                skiplist_insert_sorted(list_, keys.data(), vals.data(), keys.size(), &inserted);
            if (s == SKIPLIST_OK ? inserted != keys.size()
                                 : s != SKIPLIST_ERR_EXIST || inserted >= keys.size()) {
                fail("contended insert_sorted: " + std::to_string(s));
            }
            for (size_t i = 0; i < vals.size(); ++i) {
                if (i < inserted) {
                    inserted_[plain[i]].fetch_add(1);
                } else {
                    unused(static_cast<Cell *>(vals[i]));
                }
            }
            break;
        }
        }
    }

    // ---- readers ----

    // Walks up to steps positions from it, checking the order; visit(key,
    // value) sees each element met, and ends the walk by returning false.
    template <typename Visit>
    void walk(skiplist_iterator_t it, bool forward, int steps, Visit visit)
    {
        int64_t at = key_at(it, "walk");
        if (at == kKeys && forward) {
            at = -1;  // from the end, next goes to the first element
        }
        for (int n = 0; n < steps; ++n) {
            forward ? skiplist_iterator_next(&it) : skiplist_iterator_prev(&it);
            const int64_t next = key_at(it, "walk");
            if (next == kKeys) {
                return;
            }
            if (forward ? next <= at : next >= at) {
                fail(std::string(forward ? "forward" : "backward") + " step from " +
                     std::to_string(at) + " to " + std::to_string(next));
                return;
            }
            if (!visit(next, skiplist_iterator_value(&it))) {
                return;
            }
            at = next;
        }
    }

    // A walk over one writer's band, forward or backward, against the logs:
    // every key whose log did not change meanwhile is met exactly as logged.
    void walk_band(int owner, bool forward)
    {
        const int64_t base = first_key(owner);
        std::vector<uint64_t> before(kBand);
        for (int64_t j = 0; j < kBand; ++j) {
            before[static_cast<size_t>(j)] = log_of(base + j);
        }
        std::vector<const void *> met(kBand, nullptr);
        // From just outside the band, so that every key of it is stepped
        // onto; an element inserted outside it on the way is stepped over.
        skiplist_iterator_t it{};
        const int64_t start = forward ? base : base + kBand;
        skiplist_lower_bound(list_, &start, &it);
        if (forward) {
            skiplist_iterator_prev(&it);
        }
        walk(it, forward, static_cast<int>(kKeys), [&](int64_t key, const void *v) {
            if (forward ? key >= base + kBand : key < base) {
                return false;
            }
            if (key >= base && key < base + kBand) {
                met[static_cast<size_t>(key - base)] = v;
            }
            return true;
        });
        for (int64_t j = 0; j < kBand; ++j) {
            const uint64_t word = before[static_cast<size_t>(j)];
            if (unchanged(base + j, word) && met[static_cast<size_t>(j)] != logged(owner, word)) {
                fail(std::string(forward ? "forward" : "backward") + " walk over " +
                     std::to_string(base + j) + (logged(owner, word) == nullptr
                                                     ? " met an absent element"
                                                     : " missed or changed a present one"));
            }
        }
    }

    void read(int index)
    {
        std::mt19937_64 rng(test_support::seed_or(0x5eed) * 17 + static_cast<uint64_t>(index));
        skiplist_reader_t *reader = nullptr;
        const int32_t created = skiplist_reader_create(list_, &reader);
        started_.fetch_add(1, std::memory_order_acq_rel);
        if (created != SKIPLIST_OK) {
            fail("reader_create");
            return;
        }
        uint64_t sections = 0;
        do {
            ++sections;
            skiplist_read_begin(reader);
            const int owner = static_cast<int>(rng() % kWriters);
            const int64_t owned = first_key(owner) + static_cast<int64_t>(rng() % kBand);
            const auto probe = static_cast<int64_t>(rng() % (kKeys + 2)) - 1;
            void *out = nullptr;
            switch (rng() % 8) {
            case 0: {
                const uint64_t word = log_of(owned);
                const int32_t s = skiplist_exist(list_, &owned, &out);
                if (unchanged(owned, word) &&
                    (s == SKIPLIST_OK ? out != logged(owner, word) : logged(owner, word) != nullptr)) {
                    fail("lookup of " + std::to_string(owned) + " against its log");
                }
                if (s == SKIPLIST_OK && key_of(out, "lookup") != owned) {
                    fail("lookup of " + std::to_string(owned) + " met another key");
                }
                break;
            }
            case 1: {
                const auto k = static_cast<int64_t>(rng() % kContended);
                if (skiplist_exist(list_, &k, &out) == SKIPLIST_OK && key_of(out, "lookup") != k) {
                    fail("lookup of contended " + std::to_string(k) + " met another key");
                }
                break;
            }
            case 2:
            case 3:
                walk_band(owner, rng() % 2 == 0);
                break;
            case 4: {
                // Hold a position while the writers go on, then read it and
                // step from it both ways.
                skiplist_iterator_t it{};
                skiplist_lower_bound(list_, &probe, &it);
                const int64_t held = key_at(it, "held position");
                if (held == kKeys) {
                    break;
                }
                const uint64_t from = ops_.load(std::memory_order_relaxed);
                const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
                while (ops_.load(std::memory_order_relaxed) < from + 512 &&
                       writers_done_.load(std::memory_order_acquire) != kWriters &&
                       std::chrono::steady_clock::now() < give_up) {
                    std::this_thread::yield();
                }
                if (key_at(it, "held position") != held) {
                    fail("a held position changed its key");
                }
                if (skiplist_exist(list_, &held, &out) != SKIPLIST_OK ||
                    out != skiplist_iterator_value(&it)) {
                    held_erased_.fetch_add(1, std::memory_order_relaxed);
                }
                const auto any = [](int64_t, const void *) { return true; };
                walk(it, true, 16, any);
                walk(it, false, 16, any);
                break;
            }
            case 5: {
                // A batch lookup of sixteen keys of one band, against their logs.
                constexpr size_t kBatch = 16;
                const int64_t from = first_key(owner) + static_cast<int64_t>(rng() % (kBand - kBatch));
                int64_t keys[kBatch];
                const void *probes[kBatch];
                uint64_t words[kBatch];
                void *vals[kBatch] = {};
                int32_t statuses[kBatch] = {};
                for (size_t i = 0; i < kBatch; ++i) {
                    keys[i] = from + static_cast<int64_t>(i);
                    probes[i] = &keys[i];
                    words[i] = log_of(keys[i]);
                }
                if (skiplist_exist_batch(list_, probes, kBatch, vals, statuses) != SKIPLIST_OK) {
                    fail("exist_batch");
                    break;
                }
                for (size_t i = 0; i < kBatch; ++i) {
                    const Cell *want = logged(owner, words[i]);
                    if (unchanged(keys[i], words[i]) &&
                        (statuses[i] == SKIPLIST_OK ? vals[i] != want : want != nullptr)) {
                        fail("exist_batch of " + std::to_string(keys[i]) + " against its log");
                    }
                    if (statuses[i] == SKIPLIST_OK && key_of(vals[i], "exist_batch") != keys[i]) {
                        fail("exist_batch met another key");
                    }
                }
                break;
            }
            case 6: {
                // Batch seeks from random probes: each lands at or after its
                // probe, and on a probe whose log held still, as it says.
                constexpr size_t kBatch = 16;
                int64_t keys[kBatch];
                const void *probes[kBatch];
                uint64_t words[kBatch];
                skiplist_iterator_t its[kBatch];
                const bool upper = rng() % 2 == 0;
                for (size_t i = 0; i < kBatch; ++i) {
                    keys[i] = first_key(owner) + static_cast<int64_t>(rng() % kBand);
                    probes[i] = &keys[i];
                    words[i] = log_of(keys[i]);
                }
                const int32_t s = upper ? skiplist_upper_bound_batch(list_, probes, kBatch, its)
                                        : skiplist_lower_bound_batch(list_, probes, kBatch, its);
                if (s != SKIPLIST_OK) {
                    fail("a batch seek");
                    break;
                }
                for (size_t i = 0; i < kBatch; ++i) {
                    const int64_t landed = key_at(its[i], "batch seek");
                    if (upper ? landed <= keys[i] : landed < keys[i]) {
                        fail("a batch seek for " + std::to_string(keys[i]) + " landed on " +
                             std::to_string(landed));
                    }
                    const Cell *want = logged(owner, words[i]);
                    if (!upper && unchanged(keys[i], words[i]) &&
                        (want != nullptr ? skiplist_iterator_value(&its[i]) != want
                                         : landed == keys[i])) {
                        fail("lower_bound_batch for " + std::to_string(keys[i]) +
                             " against its log");
                    }
                }
                walk(its[0], rng() % 2 == 0, 8, [](int64_t, const void *) { return true; });
                break;
            }
            default: {
                skiplist_iterator_t it{};
                const auto any = [](int64_t, const void *) { return true; };
                if (sections % 16 == 0) {
                    // The whole list both ways.
                    skiplist_end(list_, &it);
                    walk(it, true, 4 * static_cast<int>(kKeys), any);
                    walk(it, false, 4 * static_cast<int>(kKeys), any);
                } else {
                    skiplist_lower_bound(list_, &probe, &it);
                    walk(it, rng() % 2 == 0, 32, any);
                }
                uint32_t size = 0;
                if (skiplist_size(list_, &size) != SKIPLIST_OK || size > 2 * static_cast<uint32_t>(kKeys)) {
                    fail("size " + std::to_string(size));
                }
                break;
            }
            }
            skiplist_read_end(reader);
            // Between sections, for a scheduler that runs one thread at a
            // time (valgrind's).
            if (sections % 8 == 0) {
                std::this_thread::yield();
            }
        } while (writers_done_.load(std::memory_order_acquire) != kWriters);
        skiplist_reader_destroy(&reader);
        sections_.fetch_add(sections, std::memory_order_relaxed);
    }

    // ---- the end ----

    void check_end()
    {
        size_t pending = 1;
        ASSERT_EQ(skiplist_reclaim(list_, &pending), SKIPLIST_OK);
        EXPECT_EQ(pending, 0u) << "removed nodes kept back with no reader or writer left";
        EXPECT_TRUE(list_sound(list_, nullptr, prefix_));

        // The list holds exactly the values handed in and never handed back,
        // each once, in order.
        std::set<const void *> in;
        for (Writer &w : writers_) {
            for (size_t i = 0; i < w.used; ++i) {
                if (w.pool[i].state.load() == kIn) {
                    in.insert(&w.pool[i]);
                }
            }
        }
        std::set<const void *> walked;
        skiplist_iterator_t it{};
        skiplist_begin(list_, &it);
        int64_t last = INT64_MIN;
        for (const void *v = skiplist_iterator_value(&it); v != nullptr;
             skiplist_iterator_next(&it), v = skiplist_iterator_value(&it)) {
            const int64_t key = static_cast<const Cell *>(v)->key;
            EXPECT_GT(key, last) << "the list out of order at the end";
            EXPECT_TRUE(walked.insert(v).second) << "a value twice in the list";
            last = key;
        }
        EXPECT_TRUE(walked == in) << walked.size() << " values in the list, " << in.size()
                                  << " handed in and never handed back";
        uint32_t size = 0;
        ASSERT_EQ(skiplist_size(list_, &size), SKIPLIST_OK);
        EXPECT_EQ(size, walked.size()) << "skiplist_size once the writers have stopped";

        // The contended keys' ledgers, and every owned key as its owner left it.
        for (int64_t k = 0; k < kContended; ++k) {
            const int64_t net = static_cast<int64_t>(inserted_[k].load()) -
                                static_cast<int64_t>(removed_[k].load());
            void *out = nullptr;
            const bool present = skiplist_exist(list_, &k, &out) == SKIPLIST_OK;
            EXPECT_TRUE(net == 0 || net == 1)
                << "key " << k << ": " << inserted_[k].load() << " insertions succeeded, "
                << removed_[k].load() << " removals";
            EXPECT_EQ(net == 1, present) << "key " << k << " against its ledger";
        }
        for (int w = 0; w < kWriters; ++w) {
            for (int64_t j = 0; j < kBand; ++j) {
                const int64_t k = first_key(w) + j;
                void *out = nullptr;
                if (skiplist_exist(list_, &k, &out) != SKIPLIST_OK) {
                    out = nullptr;
                }
                EXPECT_EQ(out, writers_[w].present[static_cast<size_t>(j)]) << "key " << k;
            }
        }

        // Destroy runs every deferred function still waiting; each runs once.
        skiplist_destroy(&list_);
        uint64_t freed = 0;
        uint64_t out = 0;
        for (Writer &w : writers_) {
            for (size_t i = 0; i < w.used; ++i) {
                const uint32_t state = w.pool[i].state.load();
                freed += state == kFreed;
                out += state == kOut;
            }
        }
        EXPECT_EQ(out, 0u) << "values deferred whose function never ran";
        EXPECT_EQ(freed, deferred_.load()) << "deferred functions run more or less than once";
        if (quarantined_) {
            EXPECT_EQ(hooks_.live(), 0u) << "blocks live after destroy";
        }
    }

    const bool quarantined_;
    const skiplist_prefix_t prefix_;  // the list's key prefix, or none
    quarantine::Hooks hooks_;
    skiplist_t *list_ = nullptr;
    int32_t made_ = SKIPLIST_ERR_PARAM;
    std::chrono::duration<double> duration_;
    Writer writers_[kWriters];
    std::atomic<uint64_t> inserted_[kContended] = {};
    std::atomic<uint64_t> removed_[kContended] = {};

    std::atomic<int> started_{0};
    std::atomic<int> writers_done_{0};
    std::atomic<uint64_t> ops_{0};  // relaxed: the readers only pace themselves by it
    std::atomic<uint64_t> deferred_{0};
    std::atomic<uint64_t> sections_{0};
    std::atomic<uint64_t> held_erased_{0};
    std::atomic<uint64_t> wrong_{0};
    std::mutex first_mutex_;
    std::string first_wrong_;
};

// A range erase by keys, [4, 6), beside a writer that inserts and erases,
// over and over, the keys just outside it, 3 and 6, so that now and then
// one is linked between the range's searches and its removals, next to the
// nodes those searches found: the range holds neither, and its release
// callback must never receive one.
TEST(ConcurrentWriters, ARangeEraseTakesNothingInsertedJustOutsideItMeanwhile)
{
    skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
    options.cmp = cmp_i64;
    options.flags = SKIPLIST_CONCURRENT_WRITERS;
    skiplist_t *list = nullptr;
    ASSERT_EQ(skiplist_create_with(&list, &options), SKIPLIST_OK);
    struct Range {
        int64_t from;
        int64_t to;
        std::set<int64_t> outside;
    };
    // The values are the keys themselves, never freed, so none needs deferring.
    int64_t neighbours[] = {3, 6};
    std::atomic<bool> done{false};
    std::thread neighbour([&] {
        for (uint64_t i = 0; !done.load(std::memory_order_acquire); ++i) {
            int64_t *k = &neighbours[i / 2 % 2];
            if (skiplist_insert(list, k, k) != SKIPLIST_OK) {
                skiplist_erase(list, k, nullptr);
            }
        }
    });
    Range range{4, 6, {}};
    const auto release = [](void *ctx, void *value) {
        auto *r = static_cast<Range *>(ctx);
        const int64_t key = *static_cast<const int64_t *>(value);
        if (key < r->from || key >= r->to) {
            r->outside.insert(key);
        }
    };
    const uint64_t rounds = test_support::scaled(50000);
    for (uint64_t i = 0; i < rounds && range.outside.size() < 2; ++i) {
        skiplist_erase_range(list, &range.from, &range.to, release, &range, nullptr);
        if (i % 256 == 0) {
            std::this_thread::yield();
        }
    }
    done.store(true, std::memory_order_release);
    neighbour.join();
    EXPECT_EQ(range.outside.count(3), 0u) << "the range [4, 6) released 3, before its start";
    EXPECT_EQ(range.outside.count(6), 0u) << "the range [4, 6) released 6, its end";
    skiplist_destroy(&list);
}

// One writer inserts and removes one key over and over (by key, at a
// position and as a range) while another links ever larger keys below it,
// each in turn the element right in front of it and staying there: a
// removal whose predecessor changed between its search and its locks must
// find the new one, and every removal hands back the value just inserted.
// The comparator yields on the removed key, the removal's last calls before
// it locks, so that the other writer links its key just then.
TEST(ConcurrentWriters, ARemovalFindsItsPredecessorAgainWhenOneIsLinkedInFrontOfIt)
{
    skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
    options.cmp = [](const void *probe, const void *value) {
        if (*static_cast<const int64_t *>(probe) == INT64_MAX) {
            std::this_thread::yield();
        }
        return cmp_i64(probe, value);
    };
    options.flags = SKIPLIST_CONCURRENT_WRITERS;
    skiplist_t *list = nullptr;
    ASSERT_EQ(skiplist_create_with(&list, &options), SKIPLIST_OK);
    std::deque<int64_t> below;  // its elements stay where they are as it grows
    std::atomic<bool> done{false};
    std::atomic<uint64_t> removals{0};
    std::thread neighbour([&] {
        // A few keys per removal, so that the list stays short.
        while (!done.load(std::memory_order_acquire)) {
            if (below.size() > 8 * removals.load(std::memory_order_relaxed) + 8) {
                std::this_thread::yield();
                continue;
            }
            below.push_back(static_cast<int64_t>(below.size()));
            skiplist_insert(list, &below.back(), &below.back());
        }
    });
    skiplist_reader_t *reader = nullptr;
    ASSERT_EQ(skiplist_reader_create(list, &reader), SKIPLIST_OK);
    int64_t target = INT64_MAX;
    uint64_t wrong = 0;
    const uint64_t rounds = test_support::scaled(2000);
    for (uint64_t n = 0; n < rounds; ++n) {
        ASSERT_EQ(skiplist_insert(list, &target, &target), SKIPLIST_OK);
        void *out = nullptr;
        uint32_t erased = 0;
        int32_t s = SKIPLIST_OK;
        switch (n % 3) {
        case 0:
            s = skiplist_erase(list, &target, &out);
            break;
        case 1: {
            skiplist_read_begin(reader);
            skiplist_iterator_t it{};
            skiplist_lower_bound(list, &target, &it);
            s = skiplist_erase_at(list, &target, &it, &out);
            skiplist_read_end(reader);
            break;
        }
        default:
            s = skiplist_erase_range(list, &target, nullptr, nullptr, nullptr, &erased);
            out = erased == 1 ? &target : nullptr;
            break;
        }
        wrong += s != SKIPLIST_OK || out != &target;
        removals.store(n + 1, std::memory_order_relaxed);
    }
    done.store(true, std::memory_order_release);
    neighbour.join();
    EXPECT_EQ(wrong, 0u) << "removals of the key that did not hand it back";
    uint32_t size = 0;
    ASSERT_EQ(skiplist_size(list, &size), SKIPLIST_OK);
    EXPECT_EQ(size, below.size());
    EXPECT_TRUE(list_sound(list));
    skiplist_reader_destroy(&reader);
    skiplist_destroy(&list);
}

// Writers with no reader at all: one inserts and erases the keys of a
// small window, deferring each value it takes out and reclaiming after every
// erase, while three others keep making modifying calls on the same keys, so
// that their searches walk the nodes it removes and compare with their
// values.  On poisoning hooks, a node or value given back while another
// writer's call can still reach it (a collection that overlooks the calls
// in progress) is read as poison: a fault, under AddressSanitizer a report,
// or a value that was freed.
TEST(ConcurrentWriters, ReclaimingAfterEveryEraseNeverFreesWhatAnotherWriterWalks)
{
    constexpr int64_t kWindow = 16;
    constexpr int kWalkers = 3;
    quarantine::Hooks hooks;
    skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
    options.cmp = cmp_i64;
    options.flags = SKIPLIST_CONCURRENT_WRITERS;
    hooks.install(options);
    skiplist_t *list = nullptr;
    ASSERT_EQ(skiplist_create_with(&list, &options), SKIPLIST_OK);
    const size_t per_thread = test_support::scaled(40000);
    std::unique_ptr<Cell[]> cells(new Cell[(kWalkers + 1) * per_thread]);
    std::atomic<uint64_t> wrong{0};
    auto hand_back = [&](void *out, int64_t key) {
        auto *c = static_cast<Cell *>(out);
        uint32_t in = kIn;
        if (c->key != key || !c->state.compare_exchange_strong(in, kOut) ||
            skiplist_defer(list, &free_cell, c) != SKIPLIST_OK) {
            wrong.fetch_add(1);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t <= kWalkers; ++t) {
        threads.emplace_back([&, t] {
            Cell *pool = &cells[static_cast<size_t>(t) * per_thread];
            for (size_t i = 0; i < per_thread; ++i) {
                const auto k = static_cast<int64_t>((i * 7 + static_cast<size_t>(t)) % kWindow);
                Cell *c = &pool[i];
                c->key = k;
                c->state.store(kIn, std::memory_order_relaxed);
                void *out = nullptr;
                int32_t s = SKIPLIST_OK;
                if (t == 0 || i % 3 == 0) {
                    s = skiplist_insert(list, &c->key, c);
                    if (s != SKIPLIST_OK) {
                        c->state.store(kUnused, std::memory_order_relaxed);
                        s = skiplist_erase(list, &k, &out);
                        if (s == SKIPLIST_OK) {
                            hand_back(out, k);
                        }
                        if (t == 0) {
                            skiplist_reclaim(list, nullptr);
                        }
                    }
                } else if (i % 3 == 1) {
                    s = skiplist_update(list, &k, &c->key, c, &out);
                    if (s == SKIPLIST_OK) {
                        hand_back(out, k);
                    } else {
                        c->state.store(kUnused, std::memory_order_relaxed);
                    }
                } else {
                    c->state.store(kUnused, std::memory_order_relaxed);
                    s = skiplist_erase(list, &k, &out);
                    if (s == SKIPLIST_OK) {
                        hand_back(out, k);
                    }
                }
                if (s != SKIPLIST_OK && s != SKIPLIST_ERR_EXIST && s != SKIPLIST_ERR_NOT_EXIST) {
                    wrong.fetch_add(1);
                }
                if (i % 256 == 0) {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    EXPECT_EQ(wrong.load(), 0u) << "values handed back twice, of another key, or not deferred";
    size_t pending = 1;
    ASSERT_EQ(skiplist_reclaim(list, &pending), SKIPLIST_OK);
    EXPECT_EQ(pending, 0u);
    EXPECT_TRUE(list_sound(list));
    skiplist_destroy(&list);
    EXPECT_EQ(hooks.live(), 0u) << "blocks live after destroy";
    size_t waiting = 0;
    for (size_t i = 0; i < (kWalkers + 1) * per_thread; ++i) {
        waiting += cells[i].state.load() == kOut;
    }
    EXPECT_EQ(waiting, 0u) << "deferred values whose function never ran";
#ifdef SKIPLIST_TEST_ASAN
    ASAN_UNPOISON_MEMORY_REGION(cells.get(), (kWalkers + 1) * per_thread * sizeof(Cell));
#endif
}

// The run on malloc and on poisoning hooks, each without a key prefix and
// with a coarse one: eight neighbouring keys share a prefix, so the writers'
// and readers' searches decide most steps by the prefix kept in front of
// each node and call the comparator on the ties, contended keys included.
class SixWritersFourReaders : public ::testing::TestWithParam<test_support::StressKind> {};

TEST_P(SixWritersFourReaders, Run)
{
    SCOPED_TRACE(test_support::seed_trace(test_support::seed_or(0x5eed)));
    Stress run(GetParam().quarantined, GetParam().prefix);
    run.go();
}

INSTANTIATE_TEST_SUITE_P(ConcurrentWriters, SixWritersFourReaders,
                         ::testing::ValuesIn(test_support::kStressKinds),
                         test_support::stress_kind_name);

}  // namespace
