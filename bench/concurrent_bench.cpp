// SPDX-License-Identifier: MIT
//
// concurrent_bench.cpp - readers while one writer changes an ordered set of N
// keys: total reader lookups per second for 1, 2, 4, 8 and 11 reader threads,
// with the writer alternating an insertion and an erasure as fast as it can
// (at a constant size), and the writer's operations per second.  Contenders:
//   concurrent      this library, a list made with SKIPLIST_CONCURRENT_READERS:
//                   each reader holds a reader handle and makes each lookup
//                   in a read section of its own; the writer takes no lock
//   rwlock          an ordinary list behind a pthread_rwlock_t that prefers
//                   writers (glibc's default prefers readers, and a writer
//                   among busy readers then never gets in)
//   std_set_shared  std::set<uint64_t> behind a std::shared_mutex
//   tbb_set         oneTBB concurrent_set<uint64_t> (when TBB is found): its
//                   erase is not safe beside readers, so its writer only
//                   inserts new keys
// and, with no writer: concurrent (the ceiling of the readers) and plain (an
// ordinary list, no lock, the single-thread reference); and every writer on
// its own, with no reader.
//
// Every skip list is ordered by bench/compare.h's out-of-line comparator;
// the std and TBB sets use uint64_t's own <, which is what their users would
// write (so they are favoured per comparison).  Readers look up keys that are
// present throughout (hits), drawn at random.  Threads are not pinned.  A
// run's numbers are the median of --reps timed intervals of --seconds each.
//
//   concurrent_bench [--n 1e6] [--seconds 1] [--reps 3] [--readers 1,2,4,8,11]
#include "compare.h"
#include "harness.h"

#include "skiplist.h"

#if defined(SKIPLIST_BENCH_HAVE_TBB)
#include <oneapi/tbb/concurrent_set.h>
#endif

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::mix64;
using bench::Rng;

// The keys: stable[i] present throughout, writer[j] those the writer moves
// in and out (half of them present at any time).  Distinct, since mix64 is a
// bijection on distinct inputs.
struct Keys {
    std::vector<uint64_t> stable;
    std::vector<uint64_t> writer;
    Keys(size_t n, size_t w)
    {
        for (size_t i = 0; i < n; ++i) {
            stable.push_back(mix64(i));
        }
        for (size_t j = 0; j < w; ++j) {
            writer.push_back(mix64(n + j));
        }
    }
};

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "concurrent_bench: %s\n", what);
    std::exit(1);
}

// ---- Contenders -----------------------------------------------------------------------
//
// Each has: a constructor that builds it on the keys (all stable keys and the
// first half of the writer's), make_reader() for a reader thread's state with
// a lookup(key) that returns whether it found it, and write(j), the writer's
// j-th operation.

skiplist_t *make_list(uint32_t flags, const Keys &keys)
{
    skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
    options.cmp = bench_comparator();
    options.flags = flags;
    skiplist_t *list = nullptr;
    if (skiplist_create_with(&list, &options) != SKIPLIST_OK) {
        die("create failed");
    }
    std::srand(1);
    for (const uint64_t &k : keys.stable) {
        skiplist_insert(list, &k, const_cast<uint64_t *>(&k));
    }
    for (size_t j = 0; j < keys.writer.size() / 2; ++j) {
        skiplist_insert(list, &keys.writer[j], const_cast<uint64_t *>(&keys.writer[j]));
    }
    return list;
}

// The writer's j-th operation on a skip list: even j inserts a key of the
// absent half, odd j erases the one that leaves the window, so the present
// writer keys are always a window of half of them.
void list_write(skiplist_t *list, const Keys &keys, uint64_t j)
{
    const size_t w = keys.writer.size();
    const uint64_t pair = j / 2;
    if (j % 2 == 0) {
        const uint64_t *k = &keys.writer[(pair + w / 2) % w];
        skiplist_insert(list, k, const_cast<uint64_t *>(k));
    } else {
        skiplist_erase(list, &keys.writer[pair % w], nullptr);
    }
}

class Concurrent {
public:
    explicit Concurrent(const Keys &keys) : keys_(keys), list_(make_list(SKIPLIST_CONCURRENT_READERS, keys)) {}
    ~Concurrent() { skiplist_destroy(&list_); }
    struct Reader {
        skiplist_t *list;
        skiplist_reader_t *handle = nullptr;
        explicit Reader(skiplist_t *l) : list(l)
        {
            if (skiplist_reader_create(list, &handle) != SKIPLIST_OK) {
                die("reader_create failed");
            }
        }
        ~Reader() { skiplist_reader_destroy(&handle); }
        bool lookup(const uint64_t &k)
        {
            skiplist_read_begin(handle);
            const bool found = skiplist_exist(list, &k, nullptr) == SKIPLIST_OK;
            skiplist_read_end(handle);
            return found;
        }
    };
    std::unique_ptr<Reader> make_reader() { return std::make_unique<Reader>(list_); }
    void write(uint64_t j) { list_write(list_, keys_, j); }

private:
    const Keys &keys_;
    skiplist_t *list_;
};

// An ordinary list read with no lock: the single-thread reference, never
// run with a writer.
class Plain {
public:
    explicit Plain(const Keys &keys) : keys_(keys), list_(make_list(0, keys)) {}
    ~Plain() { skiplist_destroy(&list_); }
    struct Reader {
        skiplist_t *list;
        bool lookup(const uint64_t &k) { return skiplist_exist(list, &k, nullptr) == SKIPLIST_OK; }
    };
    std::unique_ptr<Reader> make_reader() { return std::make_unique<Reader>(Reader{list_}); }
    void write(uint64_t j) { list_write(list_, keys_, j); }

private:
    const Keys &keys_;
    skiplist_t *list_;
};

class RwLock {
public:
    explicit RwLock(const Keys &keys) : keys_(keys), list_(make_list(0, keys))
    {
        pthread_rwlockattr_t attr;
        pthread_rwlockattr_init(&attr);
        pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
        pthread_rwlock_init(&lock_, &attr);
        pthread_rwlockattr_destroy(&attr);
    }
    ~RwLock()
    {
        pthread_rwlock_destroy(&lock_);
        skiplist_destroy(&list_);
    }
    struct Reader {
        RwLock *self;
        bool lookup(const uint64_t &k)
        {
            pthread_rwlock_rdlock(&self->lock_);
            const bool found = skiplist_exist(self->list_, &k, nullptr) == SKIPLIST_OK;
            pthread_rwlock_unlock(&self->lock_);
            return found;
        }
    };
    std::unique_ptr<Reader> make_reader() { return std::make_unique<Reader>(Reader{this}); }
    void write(uint64_t j)
    {
        pthread_rwlock_wrlock(&lock_);
        list_write(list_, keys_, j);
        pthread_rwlock_unlock(&lock_);
    }

private:
    const Keys &keys_;
    skiplist_t *list_;
    pthread_rwlock_t lock_;
};

class StdSetShared {
public:
    explicit StdSetShared(const Keys &keys) : keys_(keys)
    {
        set_.insert(keys.stable.begin(), keys.stable.end());
        set_.insert(keys.writer.begin(), keys.writer.begin() + static_cast<std::ptrdiff_t>(keys.writer.size() / 2));
    }
    struct Reader {
        StdSetShared *self;
        bool lookup(const uint64_t &k)
        {
            std::shared_lock<std::shared_mutex> lock(self->mutex_);
            return self->set_.find(k) != self->set_.end();
        }
    };
    std::unique_ptr<Reader> make_reader() { return std::make_unique<Reader>(Reader{this}); }
    void write(uint64_t j)
    {
        const size_t w = keys_.writer.size();
        const uint64_t pair = j / 2;
        std::unique_lock<std::shared_mutex> lock(mutex_);
        if (j % 2 == 0) {
            set_.insert(keys_.writer[(pair + w / 2) % w]);
        } else {
            set_.erase(keys_.writer[pair % w]);
        }
    }

private:
    const Keys &keys_;
    std::set<uint64_t> set_;
    std::shared_mutex mutex_;
};

#if defined(SKIPLIST_BENCH_HAVE_TBB)
class TbbSet {
public:
    explicit TbbSet(const Keys &keys) : keys_(keys), next_(keys.stable.size() + keys.writer.size())
    {
        build();
    }
    struct Reader {
        TbbSet *self;
        bool lookup(const uint64_t &k) { return self->set_->contains(k); }
    };
    std::unique_ptr<Reader> make_reader() { return std::make_unique<Reader>(Reader{this}); }
    // Inserts only: a key never seen before (the set grows).
    void write(uint64_t) { set_->insert(mix64(next_++)); }
    // Between runs: a set grown by more than its first size is built again.
    void settle()
    {
        if (set_->size() > 2 * keys_.stable.size()) {
            build();
        }
    }

private:
    void build()
    {
        set_ = std::make_unique<tbb::concurrent_set<uint64_t>>();
        set_->insert(keys_.stable.begin(), keys_.stable.end());
        set_->insert(keys_.writer.begin(),
                     keys_.writer.begin() + static_cast<std::ptrdiff_t>(keys_.writer.size() / 2));
    }
    const Keys &keys_;
    uint64_t next_;
    std::unique_ptr<tbb::concurrent_set<uint64_t>> set_;
};
#endif

// ---- Runs -----------------------------------------------------------------------------

struct Result {
    double reader_ops = 0;  // lookups per second, all readers together
    double writer_ops = 0;  // writer operations per second
};

template <class C>
Result run(C &c, const Keys &keys, int readers, bool writer, double seconds)
{
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::vector<uint64_t> counts(static_cast<size_t>(readers) * 16, 0);  // a line apart
    std::atomic<uint64_t> missed{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            auto state = c.make_reader();
            Rng rng{mix64(static_cast<uint64_t>(r) + 77)};
            const size_t n = keys.stable.size();
            uint64_t done = 0;
            uint64_t miss = 0;
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) {
            }
            while (!stop.load(std::memory_order_relaxed)) {
                for (int i = 0; i < 64; ++i) {
                    miss += !state->lookup(keys.stable[rng.next() % n]);
                }
                done += 64;
            }
            counts[static_cast<size_t>(r) * 16] = done;
            missed.fetch_add(miss);
        });
    }
    uint64_t writes = 0;
    std::thread w;
    if (writer) {
        w = std::thread([&] {
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) {
            }
            uint64_t j = 0;
            while (!stop.load(std::memory_order_relaxed)) {
                c.write(j++);
            }
            // Back to the starting set: finish the pair in flight.
            if (j % 2 == 1) {
                c.write(j++);
            }
            writes = j;
        });
    }
    const int expected = readers + (writer ? 1 : 0);
    while (ready.load() != expected) {
        std::this_thread::yield();
    }
    const auto t0 = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    for (std::thread &t : threads) {
        t.join();
    }
    if (w.joinable()) {
        w.join();
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (missed.load() != 0) {
        die("a reader missed a key present throughout");
    }
    Result res;
    for (int r = 0; r < readers; ++r) {
        res.reader_ops += static_cast<double>(counts[static_cast<size_t>(r) * 16]);
    }
    res.reader_ops /= elapsed;
    res.writer_ops = static_cast<double>(writes) / elapsed;
    return res;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A measured configuration: a contender, a number of readers, with or
// without the writer.
struct Point {
    std::string name;
    int readers;
    bool writer;
    std::function<Result()> measure;
    std::vector<double> reads, writes;
};

template <class C>
auto settle(C &c, int) -> decltype(c.settle(), void())
{
    c.settle();
}
template <class C>
void settle(C &, long)
{
}

struct Options {
    size_t n = 1000000;
    double seconds = 1.0;
    int reps = 3;
    std::vector<int> readers{1, 2, 4, 8, 11};
};

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) {
            die("an option needs a value");
        }
        const char *v = argv[++i];
        if (arg == "--n") {
            o.n = static_cast<size_t>(std::strtod(v, nullptr));
        } else if (arg == "--seconds") {
            o.seconds = std::strtod(v, nullptr);
        } else if (arg == "--reps") {
            o.reps = std::atoi(v);
        } else if (arg == "--readers") {
            o.readers.clear();
            for (const char *p = v; *p != '\0';) {
                char *end = nullptr;
                o.readers.push_back(static_cast<int>(std::strtol(p, &end, 10)));
                p = *end == ',' ? end + 1 : end;
            }
        } else {
            die("usage: concurrent_bench [--n 1e6] [--seconds 1] [--reps 3] [--readers 1,2,4,8,11]");
        }
    }
    if (o.n == 0 || o.seconds <= 0 || o.reps <= 0) {
        die("bad option value");
    }
    return o;
}

template <class C>
void add_points(std::vector<Point> &points, C &c, const char *name, const Keys &keys,
                const std::vector<int> &readers, bool with_writer, double seconds)
{
    std::vector<int> counts = readers;
    if (with_writer) {
        counts.insert(counts.begin(), 0);
    }
    for (int r : counts) {
        points.push_back({name, r, with_writer,
                          [&c, &keys, r, with_writer, seconds] {
                              settle(c, 0);
                              return run(c, keys, r, with_writer, seconds);
                          },
                          {},
                          {}});
    }
}

const Point *find(const std::vector<Point> &points, const char *name, int readers, bool writer)
{
    for (const Point &p : points) {
        if (p.name == name && p.readers == readers && p.writer == writer) {
            return &p;
        }
    }
    return nullptr;
}

}  // namespace

int main(int argc, char **argv)
{
    const Options o = parse(argc, argv);
    const Keys keys(o.n, std::max<size_t>(o.n / 10, 2));
    std::printf("concurrent_bench: N = %zu (+%zu writer keys, half present), %d rounds x %.2f s "
                "per point, median; %u CPUs online\n",
                o.n, keys.writer.size() / 2, o.reps, o.seconds, std::thread::hardware_concurrency());
    std::fflush(stdout);
    Concurrent concurrent(keys);
    RwLock rwlock(keys);
    StdSetShared std_set(keys);
    Plain plain(keys);
    std::vector<Point> points;
    add_points(points, concurrent, "concurrent", keys, o.readers, true, o.seconds);
    add_points(points, rwlock, "rwlock", keys, o.readers, true, o.seconds);
    add_points(points, std_set, "std_set_shared", keys, o.readers, true, o.seconds);
#if defined(SKIPLIST_BENCH_HAVE_TBB)
    TbbSet tbb(keys);
    add_points(points, tbb, "tbb_set", keys, o.readers, true, o.seconds);
#endif
    add_points(points, concurrent, "concurrent", keys, o.readers, false, o.seconds);
    add_points(points, plain, "plain", keys, o.readers, false, o.seconds);

    // Every round measures every point once, in a new order, so that what
    // else the machine does falls on all of them alike.
    std::vector<size_t> order(points.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    Rng shuffle{0x5eedULL};
    for (int round = 0; round < o.reps; ++round) {
        for (size_t i = order.size(); i > 1; --i) {
            std::swap(order[i - 1], order[shuffle.next() % i]);
        }
        for (size_t i : order) {
            const Result r = points[i].measure();
            points[i].reads.push_back(r.reader_ops);
            points[i].writes.push_back(r.writer_ops);
        }
        std::fprintf(stderr, "round %d/%d done\n", round + 1, o.reps);
    }

    std::printf("%-16s %-7s %7s %12s %12s\n", "contender", "writer", "readers", "reads M/s",
                "writes M/s");
    for (const Point &p : points) {
        std::printf("%-16s %-7s %7d %12.3f %12.3f\n", p.name.c_str(), p.writer ? "yes" : "no",
                    p.readers, median(p.reads) / 1e6, median(p.writes) / 1e6);
    }
    // The ratios the concurrent list is built for, from the medians.
    auto reads = [&](const char *name, int r, bool w) {
        const Point *p = find(points, name, r, w);
        return p != nullptr ? median(p->reads) : 0.0;
    };
    auto writes = [&](const char *name, int r) {
        const Point *p = find(points, name, r, true);
        return p != nullptr ? median(p->writes) : 0.0;
    };
    std::printf("\nratios (medians):\n");
    for (int r : o.readers) {
        std::printf("  %2d readers: concurrent reads with writer / without %.2f; / rwlock %.1fx; "
                    "writer with readers / alone %.2f\n",
                    r, reads("concurrent", r, true) / reads("concurrent", r, false),
                    reads("concurrent", r, true) / reads("rwlock", r, true),
                    writes("concurrent", r) / writes("concurrent", 0));
    }
    if (find(points, "plain", 1, false) != nullptr) {
        std::printf("  single thread: ordinary list lookups / concurrent list's %.3f\n",
                    reads("plain", 1, false) / reads("concurrent", 1, false));
    }
    return 0;
}
