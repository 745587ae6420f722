// SPDX-License-Identifier: MIT
//
// writers_bench.cpp - many threads changing one ordered set at once.  Keys
// are drawn from [0, 2N) and the set starts with N of them, distinct and at
// random; each thread draws its operations and keys at random, so the set
// stays near N elements.  Workloads (lookups/inserts/erases, in percent):
//   90/5/5, 80/10/10, 50/50   every thread runs the same mix
//   1w7r                      8 threads: one writer doing 50/50, seven
//                             readers doing lookups; their rates apart
// Contenders:
//   skiplist_writers  this library, SKIPLIST_CONCURRENT_WRITERS: no lock of
//                     the caller's; every thread holds a reader handle and
//                     makes each lookup in a read section of its own
//   skiplist_mutex    this library, SKIPLIST_CONCURRENT_READERS: lookups in
//                     read sections without a lock, each modifying call
//                     behind one std::mutex (one writer at a time, as that
//                     flag requires)
//   std_set_mutex     std::set<int64_t> behind one std::mutex, lookups too
//   libcds_hp         libcds SkipListSet<gc::HP, int64_t> (when found)
//   libcds_hp_ptr     the same over pointers to the keys, ordered by the
//                     out-of-line comparator the skip lists use
//   tbb_set           oneTBB concurrent_set<int64_t> (when found): its erase
//                     is not safe beside other calls, so it runs 1w7r only,
//                     with a writer that inserts keys outside [0, 2N) (the
//                     set is rebuilt before a round once it has grown by a
//                     quarter)
// The skip lists and libcds_hp_ptr hold pointers into one array of the keys,
// which never moves, and order them by bench/compare.h's comparator; the
// others compare int64_t with <.  bench/java/ measures Java's
// ConcurrentSkipListSet on the same workloads, in the same JSON.
//
// Each round measures every cell (contender, workload, threads) once, in a
// new shuffled order; a cell's figure is its median over the rounds.  Every
// cell checks that the inserts and erases that succeeded account for the
// change of the set's size, and that about half of the lookups hit.
//
//   writers_bench [--seconds 1] [--rounds 5] [--sizes 1e6,1e7] [--threads 1,2,4,8,12]
//                 [--contenders a,b] [--workloads 90/5/5,1w7r] [--cpus 0-7,9]
//                 [--seed N] [--out FILE]
//   writers_bench --rss [--seconds 60] [--sizes 1e6] [--out FILE]
//   writers_bench --compare FILE...
//
// --rss runs 50/50 on skiplist_writers at 8 threads and prints the resident
// set and the list's pending count after 5 s and at the end.  --compare reads
// the JSON of runs (this one's, the Java harness's, an --rss run's) and prints
// the ratios the concurrent list is measured by, from the cells' medians and
// from their best rounds.
#include "compare.h"
#include "harness.h"

#include "skiplist.h"

#if defined(SKIPLIST_BENCH_HAVE_LIBCDS)
#include <cds/container/skip_list_set_hp.h>
#include <cds/gc/hp.h>
#include <cds/init.h>
#endif
#if defined(SKIPLIST_BENCH_HAVE_TBB)
#include <oneapi/tbb/concurrent_set.h>
#endif

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::mix64;
using bench::Rng;

[[noreturn]] void die(const std::string &what)
{
    std::fprintf(stderr, "writers_bench: %s\n", what.c_str());
    std::exit(1);
}

// ---- Workloads ------------------------------------------------------------------------

struct Workload {
    const char *name;
    unsigned lookups;  // percent of operations; inserts and erases share the rest
    unsigned inserts;
    bool one_writer;   // 1w7r: thread 0 writes 50/50, the others look up
};

const Workload kWorkloads[] = {
    {"90/5/5", 90, 5, false},
    {"80/10/10", 80, 10, false},
    {"50/50", 0, 50, false},
    {"1w7r", 100, 0, true},
};
constexpr int kOneWriterThreads = 8;

// The keys 0 .. 2N-1, one array that never moves: the pointer contenders
// hold &keys[k] for key k.  The prefill is N of them in random order.
struct Keys {
    std::vector<uint64_t> all;
    std::vector<size_t> prefill;
    Keys(size_t n, uint64_t seed) : all(2 * n)
    {
        for (size_t k = 0; k < all.size(); ++k) {
            all[k] = k;
        }
        std::vector<size_t> order(all.size());
        for (size_t k = 0; k < order.size(); ++k) {
            order[k] = k;
        }
        Rng rng{seed};
        bench::shuffle(order, rng);
        prefill.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n));
    }
    size_t range() const { return all.size(); }
    const uint64_t *ptr(uint64_t k) const { return &all[k]; }
};

// ---- Contenders -----------------------------------------------------------------------
//
// Each has a constructor that fills it with the prefill, a Worker made on the
// thread that uses it (contains, insert and erase of a key in [0, 2N), each
// telling whether it found, inserted or erased), size(), kErases (false: it
// runs only the one-writer workload, whose writer then only inserts), and
// optionally settle(), run before each of its cells outside the clock.

skiplist_t *make_list(uint32_t flags, const Keys &keys)
{
    skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
    options.cmp = bench_comparator();
    options.flags = flags;
    skiplist_t *list = nullptr;
    if (skiplist_create_with(&list, &options) != SKIPLIST_OK) {
        return nullptr;
    }
    std::srand(1);
    for (size_t k : keys.prefill) {
        if (skiplist_insert(list, keys.ptr(k), const_cast<uint64_t *>(keys.ptr(k))) != SKIPLIST_OK) {
            die("prefill insert failed");
        }
    }
    return list;
}

int64_t list_size(const skiplist_t *list)
{
    uint32_t size = 0;
    skiplist_size(list, &size);
    return size;
}

// A reader handle of the calling thread's own, given up when it goes.
struct ReaderHandle {
    skiplist_reader_t *handle = nullptr;
    explicit ReaderHandle(skiplist_t *list)
    {
        if (skiplist_reader_create(list, &handle) != SKIPLIST_OK) {
            die("reader_create failed");
        }
    }
    ~ReaderHandle() { skiplist_reader_destroy(&handle); }
    ReaderHandle(const ReaderHandle &) = delete;
    ReaderHandle &operator=(const ReaderHandle &) = delete;
};

class SkiplistWriters {
public:
    static constexpr bool kErases = true;
    explicit SkiplistWriters(const Keys &keys) : keys_(keys), list_(make_list(SKIPLIST_CONCURRENT_WRITERS, keys))
    {
    }
    ~SkiplistWriters()
    {
        if (list_ != nullptr) {
            skiplist_destroy(&list_);
        }
    }
    bool ok() const { return list_ != nullptr; }
    skiplist_t *list() { return list_; }
    class Worker {
    public:
        explicit Worker(SkiplistWriters &s) : keys_(s.keys_), list_(s.list_), reader_(s.list_) {}
        bool contains(uint64_t k)
        {
            skiplist_read_begin(reader_.handle);
            const bool found = skiplist_exist(list_, keys_.ptr(k), nullptr) == SKIPLIST_OK;
            skiplist_read_end(reader_.handle);
            return found;
        }
        bool insert(uint64_t k)
        {
            return skiplist_insert(list_, keys_.ptr(k), const_cast<uint64_t *>(keys_.ptr(k))) == SKIPLIST_OK;
        }
        bool erase(uint64_t k) { return skiplist_erase(list_, keys_.ptr(k), nullptr) == SKIPLIST_OK; }

    private:
        const Keys &keys_;
        skiplist_t *list_;
        ReaderHandle reader_;
    };
    int64_t size() const { return list_size(list_); }

private:
    const Keys &keys_;
    skiplist_t *list_;
};

class SkiplistMutex {
public:
    static constexpr bool kErases = true;
    explicit SkiplistMutex(const Keys &keys) : keys_(keys), list_(make_list(SKIPLIST_CONCURRENT_READERS, keys))
    {
        if (list_ == nullptr) {
            die("create with concurrent readers failed");
        }
    }
    ~SkiplistMutex() { skiplist_destroy(&list_); }
    class Worker {
    public:
        explicit Worker(SkiplistMutex &s) : self_(s), reader_(s.list_) {}
        bool contains(uint64_t k)
        {
            skiplist_read_begin(reader_.handle);
            const bool found = skiplist_exist(self_.list_, self_.keys_.ptr(k), nullptr) == SKIPLIST_OK;
            skiplist_read_end(reader_.handle);
            return found;
        }
        bool insert(uint64_t k)
        {
            const uint64_t *p = self_.keys_.ptr(k);
            std::lock_guard<std::mutex> lock(self_.mutex_);
            return skiplist_insert(self_.list_, p, const_cast<uint64_t *>(p)) == SKIPLIST_OK;
        }
        bool erase(uint64_t k)
        {
            std::lock_guard<std::mutex> lock(self_.mutex_);
            return skiplist_erase(self_.list_, self_.keys_.ptr(k), nullptr) == SKIPLIST_OK;
        }

    private:
        SkiplistMutex &self_;
        ReaderHandle reader_;
    };
    int64_t size() const { return list_size(list_); }

private:
    const Keys &keys_;
    skiplist_t *list_;
    std::mutex mutex_;
};

class StdSetMutex {
public:
    static constexpr bool kErases = true;
    explicit StdSetMutex(const Keys &keys)
    {
        for (size_t k : keys.prefill) {
            set_.insert(static_cast<int64_t>(k));
        }
    }
    class Worker {
    public:
        explicit Worker(StdSetMutex &s) : self_(s) {}
        bool contains(uint64_t k)
        {
            std::lock_guard<std::mutex> lock(self_.mutex_);
            return self_.set_.count(static_cast<int64_t>(k)) != 0;
        }
        bool insert(uint64_t k)
        {
            std::lock_guard<std::mutex> lock(self_.mutex_);
            return self_.set_.insert(static_cast<int64_t>(k)).second;
        }
        bool erase(uint64_t k)
        {
            std::lock_guard<std::mutex> lock(self_.mutex_);
            return self_.set_.erase(static_cast<int64_t>(k)) != 0;
        }

    private:
        StdSetMutex &self_;
    };
    int64_t size() const { return static_cast<int64_t>(set_.size()); }

private:
    std::set<int64_t> set_;
    std::mutex mutex_;
};

#if defined(SKIPLIST_BENCH_HAVE_LIBCDS)
// Every thread that touches a libcds container is attached to its hazard
// pointers for as long as it does.
struct CdsThread {
    CdsThread() { cds::threading::Manager::attachThread(); }
    ~CdsThread() { cds::threading::Manager::detachThread(); }
    CdsThread(const CdsThread &) = delete;
    CdsThread &operator=(const CdsThread &) = delete;
};

// The library's comparator, called through its pointer as the skip list
// calls it.
struct PtrCompare {
    int operator()(const uint64_t *a, const uint64_t *b) const { return cmp(a, b); }
    static bench_cmp_fn cmp;
};
bench_cmp_fn PtrCompare::cmp = nullptr;

struct CdsKeyTraits : cds::container::skip_list::traits {
    typedef std::less<int64_t> less;
    typedef cds::atomicity::item_counter item_counter;
};
struct CdsPtrTraits : cds::container::skip_list::traits {
    typedef PtrCompare compare;
    typedef cds::atomicity::item_counter item_counter;
};

class LibcdsKey {
public:
    static constexpr bool kErases = true;
    explicit LibcdsKey(const Keys &keys)
    {
        for (size_t k : keys.prefill) {
            set_.insert(static_cast<int64_t>(k));
        }
    }
    class Worker {
    public:
        explicit Worker(LibcdsKey &s) : set_(s.set_) {}
        bool contains(uint64_t k) { return set_.contains(static_cast<int64_t>(k)); }
        bool insert(uint64_t k) { return set_.insert(static_cast<int64_t>(k)); }
        bool erase(uint64_t k) { return set_.erase(static_cast<int64_t>(k)); }

    private:
        CdsThread attached_;
        cds::container::SkipListSet<cds::gc::HP, int64_t, CdsKeyTraits> &set_;
    };
    int64_t size() const { return static_cast<int64_t>(set_.size()); }

private:
    cds::container::SkipListSet<cds::gc::HP, int64_t, CdsKeyTraits> set_;
};

class LibcdsPtr {
public:
    static constexpr bool kErases = true;
    explicit LibcdsPtr(const Keys &keys) : keys_(keys)
    {
        for (size_t k : keys.prefill) {
            set_.insert(keys.ptr(k));
        }
    }
    class Worker {
    public:
        explicit Worker(LibcdsPtr &s) : keys_(s.keys_), set_(s.set_) {}
        bool contains(uint64_t k) { return set_.contains(keys_.ptr(k)); }
        bool insert(uint64_t k) { return set_.insert(keys_.ptr(k)); }
        bool erase(uint64_t k) { return set_.erase(keys_.ptr(k)); }

    private:
        CdsThread attached_;
        const Keys &keys_;
        cds::container::SkipListSet<cds::gc::HP, const uint64_t *, CdsPtrTraits> &set_;
    };
    int64_t size() const { return static_cast<int64_t>(set_.size()); }

private:
    const Keys &keys_;
    cds::container::SkipListSet<cds::gc::HP, const uint64_t *, CdsPtrTraits> set_;
};
#endif

#if defined(SKIPLIST_BENCH_HAVE_TBB)
class TbbSet {
public:
    static constexpr bool kErases = false;
    explicit TbbSet(const Keys &keys) : keys_(keys) { build(); }
    class Worker {
    public:
        explicit Worker(TbbSet &s) : self_(s) {}
        bool contains(uint64_t k) { return self_.set_->contains(static_cast<int64_t>(k)); }
        // Its writer only inserts, keys above the readers' range that it has
        // not inserted before (almost always: they are drawn at random from
        // 2^40 of them).
        bool insert(uint64_t)
        {
            const uint64_t fresh = self_.keys_.range() + (mix64(self_.next_++) >> 24);
            return self_.set_->insert(static_cast<int64_t>(fresh)).second;
        }
        bool erase(uint64_t) { die("tbb_set cannot erase beside other calls"); }

    private:
        TbbSet &self_;
    };
    int64_t size() const { return static_cast<int64_t>(set_->size()); }
    void settle()
    {
        if (set_->size() > keys_.prefill.size() + keys_.prefill.size() / 4) {
            build();
        }
    }

private:
    void build()
    {
        set_ = std::make_unique<tbb::concurrent_set<int64_t>>();
        for (size_t k : keys_.prefill) {
            set_->insert(static_cast<int64_t>(k));
        }
    }
    const Keys &keys_;
    std::atomic<uint64_t> next_{0};
    std::unique_ptr<tbb::concurrent_set<int64_t>> set_;
};
#endif

template <class C>
auto settle(C &c, int) -> decltype(c.settle(), void())
{
    c.settle();
}
template <class C>
void settle(C &, long)
{
}

// ---- Threads --------------------------------------------------------------------------

std::vector<int> parse_cpus(const std::string &text)
{
    std::vector<int> cpus;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        const size_t dash = part.find('-');
        const int lo = std::atoi(part.substr(0, dash).c_str());
        const int hi = dash == std::string::npos ? lo : std::atoi(part.substr(dash + 1).c_str());
        if (part.empty() || hi < lo) {
            die("bad cpu list '" + text + "'");
        }
        for (int c = lo; c <= hi; ++c) {
            cpus.push_back(c);
        }
    }
    return cpus;
}

void pin_to(const std::vector<int> &cpus, int index)
{
    if (cpus.empty()) {
        return;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpus[static_cast<size_t>(index) % cpus.size()], &set);
    pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

struct Result {
    double ops = 0;         // all threads, per second
    double reader_ops = 0;  // 1w7r: the readers' lookups per second
    double writer_ops = 0;  // 1w7r: the writer's operations per second
};

// One thread's tally, a cache line of its own.  The lookups' hits are
// counted so that no lookup is dropped: inlined into this loop, a lookup
// whose answer went unused would be a read the compiler may leave out.
struct alignas(64) Tally {
    uint64_t ops = 0;
    uint64_t lookups = 0;
    uint64_t found = 0;
    int64_t inserted = 0;
    int64_t erased = 0;
};

// Runs w on `threads` threads for `seconds` and counts what they did.  In a
// one-writer workload thread 0 is the writer.
template <class C>
Result run_cell(C &c, const char *name, const Keys &keys, const Workload &w, int threads,
                double seconds, const std::vector<int> &cpus, uint64_t seed)
{
    settle(c, 0);
    const int64_t size_before = c.size();
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<bool> stop{false};
    std::vector<Tally> tallies(static_cast<size_t>(threads));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            pin_to(cpus, t);
            typename C::Worker worker(c);
            Rng rng{mix64(seed + static_cast<uint64_t>(t) * 7919)};
            const uint64_t range = keys.range();
            const bool writer = w.one_writer && t == 0;
            const unsigned look = writer ? 0 : w.lookups;
            const unsigned ins = writer ? (C::kErases ? 50 : 100) : w.inserts;
            Tally tally;
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire)) {
            }
            while (!stop.load(std::memory_order_relaxed)) {
                for (int i = 0; i < 32; ++i) {
                    const uint64_t r = rng.next();
                    const uint64_t k = (r & 0xffffffffULL) % range;
                    const unsigned op = static_cast<unsigned>((r >> 32) % 100);
                    if (op < look) {
                        ++tally.lookups;
                        tally.found += worker.contains(k);
                    } else if (op < look + ins) {
                        tally.inserted += worker.insert(k);
                    } else {
                        tally.erased += worker.erase(k);
                    }
                }
                tally.ops += 32;
            }
            tallies[static_cast<size_t>(t)] = tally;
        });
    }
    while (ready.load() != threads) {
        std::this_thread::yield();
    }
    const auto t0 = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop.store(true);
    for (std::thread &t : pool) {
        t.join();
    }
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const int64_t size_after = c.size();
    int64_t net = 0;
    uint64_t lookups = 0;
    uint64_t found = 0;
    Result res;
    for (size_t t = 0; t < tallies.size(); ++t) {
        net += tallies[t].inserted - tallies[t].erased;
        lookups += tallies[t].lookups;
        found += tallies[t].found;
        const double rate = static_cast<double>(tallies[t].ops) / elapsed;
        res.ops += rate;
        if (w.one_writer) {
            (t == 0 ? res.writer_ops : res.reader_ops) += rate;
        }
    }
    // About half of [0, 2N) is in the set all along, so about half of the
    // lookups hit.
    if (lookups >= 10000 && (found < lookups / 4 || found > lookups - lookups / 4)) {
        die(std::string(name) + " " + w.name + ": " + std::to_string(found) + " of " +
            std::to_string(lookups) + " lookups hit");
    }
    if (size_after - size_before != net) {
        die(std::string(name) + " " + w.name + ": size moved by " + std::to_string(size_after - size_before) +
            " but the calls inserted " + std::to_string(net) + " net");
    }
    return res;
}

// ---- The plan -------------------------------------------------------------------------

struct Options {
    double seconds = 1.0;
    int rounds = 5;
    std::vector<size_t> sizes{1000000, 10000000};
    std::vector<int> threads{1, 2, 4, 8, 12};
    std::vector<std::string> contenders;  // empty: all
    std::vector<std::string> workloads;   // empty: all
    std::vector<int> cpus;
    uint64_t seed = 0x5eed;
    std::string out;
    bool rss = false;
    bool seconds_given = false;
    std::vector<std::string> compare;  // files for --compare
};

std::vector<std::string> split(const std::string &text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    std::string part;
    while (std::getline(in, part, ',')) {
        if (!part.empty()) {
            parts.push_back(part);
        }
    }
    return parts;
}

bool wanted(const std::vector<std::string> &list, const std::string &name)
{
    return list.empty() || std::find(list.begin(), list.end(), name) != list.end();
}

const char kUsage[] =
    "usage: writers_bench [--seconds S] [--rounds R] [--sizes 1e6,1e7] [--threads 1,2,4,8,12]\n"
    "                     [--contenders A,B] [--workloads 90/5/5,80/10/10,50/50,1w7r]\n"
    "                     [--cpus LIST] [--seed N] [--out FILE]\n"
    "       writers_bench --rss [--seconds 60] [--sizes N] [--cpus LIST] [--out FILE]\n"
    "       writers_bench --compare FILE...\n";

Options parse(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rss") {
            o.rss = true;
            continue;
        }
        if (arg == "--compare") {
            for (++i; i < argc; ++i) {
                o.compare.push_back(argv[i]);
            }
            if (o.compare.empty()) {
                die("--compare needs the JSON files of runs");
            }
            break;
        }
        if (i + 1 >= argc) {
            std::fputs(kUsage, stderr);
            std::exit(1);
        }
        const std::string v = argv[++i];
        if (arg == "--seconds") {
            o.seconds = std::strtod(v.c_str(), nullptr);
            o.seconds_given = true;
        } else if (arg == "--rounds") {
            o.rounds = std::atoi(v.c_str());
        } else if (arg == "--sizes") {
            o.sizes.clear();
            for (const std::string &s : split(v)) {
                o.sizes.push_back(static_cast<size_t>(std::strtod(s.c_str(), nullptr)));
            }
        } else if (arg == "--threads") {
            o.threads.clear();
            for (const std::string &s : split(v)) {
                o.threads.push_back(std::atoi(s.c_str()));
            }
        } else if (arg == "--contenders") {
            o.contenders = split(v);
        } else if (arg == "--workloads") {
            o.workloads = split(v);
        } else if (arg == "--cpus") {
            o.cpus = parse_cpus(v);
        } else if (arg == "--seed") {
            o.seed = std::strtoull(v.c_str(), nullptr, 0);
        } else if (arg == "--out") {
            o.out = v;
        } else {
            std::fputs(kUsage, stderr);
            std::exit(1);
        }
    }
    if (o.seconds <= 0 || o.rounds <= 0 || o.sizes.empty() || o.threads.empty()) {
        die("bad option value");
    }
    for (size_t n : o.sizes) {
        if (n < 2 || n > 1000000000) {
            die("a size must be in [2, 1e9]");
        }
    }
    for (int t : o.threads) {
        if (t < 1 || t > 64) {
            die("a thread count must be in [1, 64]");
        }
    }
    for (const std::string &w : o.workloads) {
        bool known = false;
        for (const Workload &k : kWorkloads) {
            known = known || w == k.name;
        }
        if (!known) {
            die("unknown workload '" + w + "'");
        }
    }
    return o;
}

// A cell: what it measures and its figures, round by round.
struct Cell {
    std::string contender;
    const Workload *workload;
    int threads;
    std::function<Result(uint64_t seed)> measure;
    std::vector<double> ops, reader_ops, writer_ops;
};

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.empty()) {
        return 0;
    }
    const size_t h = v.size() / 2;
    return v.size() % 2 == 1 ? v[h] : (v[h - 1] + v[h]) / 2;
}

std::string json_list(const std::vector<double> &v)
{
    std::string s = "[";
    char buf[32];
    for (size_t i = 0; i < v.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%s%.4f", i == 0 ? "" : ",", v[i] / 1e6);
        s += buf;
    }
    return s + "]";
}

// One line per cell, so that --compare and the chart script read it with no
// JSON library of their own (the Java harness writes the same lines).
std::string cell_json(const Cell &c, size_t n)
{
    char head[256];
    std::snprintf(head, sizeof head,
                  "{\"contender\": \"%s\", \"workload\": \"%s\", \"n\": %zu, \"threads\": %d, "
                  "\"mops\": %.4f, ",
                  c.contender.c_str(), c.workload->name, n, c.threads, median(c.ops) / 1e6);
    std::string s = head;
    if (c.workload->one_writer) {
        char rw[128];
        std::snprintf(rw, sizeof rw, "\"reader_mops\": %.4f, \"writer_mops\": %.4f, ",
                      median(c.reader_ops) / 1e6, median(c.writer_ops) / 1e6);
        s += rw;
        s += "\"reader_rounds\": " + json_list(c.reader_ops) + ", \"writer_rounds\": " +
             json_list(c.writer_ops) + ", ";
    }
    return s + "\"rounds\": " + json_list(c.ops) + "}";
}

template <class C>
void add_cells(std::vector<Cell> &cells, C &c, const char *name, const Keys &keys, const Options &o)
{
    for (const Workload &w : kWorkloads) {
        if (!wanted(o.workloads, w.name) || (!C::kErases && !w.one_writer)) {
            continue;
        }
        std::vector<int> counts = o.threads;
        if (w.one_writer) {
            counts = {kOneWriterThreads};
        }
        for (int t : counts) {
            const Workload *wp = &w;
            cells.push_back({name, wp, t,
                             [&c, name, &keys, wp, t, &o](uint64_t seed) {
                                 return run_cell(c, name, keys, *wp, t, o.seconds, o.cpus, seed);
                             },
                             {},
                             {},
                             {}});
        }
    }
}

std::string now_utc()
{
    const std::time_t t = std::time(nullptr);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&t));
    return buf;
}

// The load averages over 1, 5 and 15 minutes, as /proc/loadavg gives them:
// what else the machine ran beside the benchmark.
std::string load_average()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::string context_json(const Options &o, const std::string &load_before)
{
    char buf[512];
    std::snprintf(buf, sizeof buf,
                  "\"context\": {\"date\": \"%s\", \"cpus_online\": %u, \"seconds\": %.3f, "
                  "\"rounds\": %d, \"pinned\": %s, \"load_before\": \"%s\", \"load_after\": \"%s\"}",
                  now_utc().c_str(), std::thread::hardware_concurrency(), o.seconds, o.rounds,
                  o.cpus.empty() ? "false" : "true", load_before.c_str(), load_average().c_str());
    return buf;
}

// Runs every cell of one size, round after round in shuffled orders, and
// returns the JSON lines of its cells.
std::vector<std::string> run_size(size_t n, const Options &o)
{
    std::fprintf(stderr, "N = %zu: building the contenders\n", n);
    const Keys keys(n, o.seed ^ n);
    std::vector<Cell> cells;
    cells.reserve(256);
    std::unique_ptr<SkiplistWriters> writers;
    std::unique_ptr<SkiplistMutex> mutex;
    std::unique_ptr<StdSetMutex> std_set;
    if (wanted(o.contenders, "skiplist_writers")) {
        writers = std::make_unique<SkiplistWriters>(keys);
        if (writers->ok()) {
            add_cells(cells, *writers, "skiplist_writers", keys, o);
        } else {
            std::fprintf(stderr, "skiplist_writers: this build refuses SKIPLIST_CONCURRENT_WRITERS, "
                                 "left out\n");
        }
    }
    if (wanted(o.contenders, "skiplist_mutex")) {
        mutex = std::make_unique<SkiplistMutex>(keys);
        add_cells(cells, *mutex, "skiplist_mutex", keys, o);
    }
    if (wanted(o.contenders, "std_set_mutex")) {
        std_set = std::make_unique<StdSetMutex>(keys);
        add_cells(cells, *std_set, "std_set_mutex", keys, o);
    }
#if defined(SKIPLIST_BENCH_HAVE_LIBCDS)
    std::unique_ptr<LibcdsKey> cds_key;
    std::unique_ptr<LibcdsPtr> cds_ptr;
    if (wanted(o.contenders, "libcds_hp")) {
        cds_key = std::make_unique<LibcdsKey>(keys);
        add_cells(cells, *cds_key, "libcds_hp", keys, o);
    }
    if (wanted(o.contenders, "libcds_hp_ptr")) {
        cds_ptr = std::make_unique<LibcdsPtr>(keys);
        add_cells(cells, *cds_ptr, "libcds_hp_ptr", keys, o);
    }
#endif
#if defined(SKIPLIST_BENCH_HAVE_TBB)
    std::unique_ptr<TbbSet> tbb;
    if (wanted(o.contenders, "tbb_set")) {
        tbb = std::make_unique<TbbSet>(keys);
        add_cells(cells, *tbb, "tbb_set", keys, o);
    }
#endif
    std::vector<size_t> order(cells.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    Rng shuffle{mix64(o.seed + n)};
    for (int round = 0; round < o.rounds; ++round) {
        bench::shuffle(order, shuffle);
        for (size_t i : order) {
            const Result r = cells[i].measure(mix64(o.seed ^ (i << 16) ^ static_cast<uint64_t>(round)));
            cells[i].ops.push_back(r.ops);
            cells[i].reader_ops.push_back(r.reader_ops);
            cells[i].writer_ops.push_back(r.writer_ops);
        }
        std::fprintf(stderr, "N = %zu: round %d/%d done\n", n, round + 1, o.rounds);
    }
    std::printf("\nN = %zu, M operations per second (all threads), median of %d rounds of %.2f s\n", n,
                o.rounds, o.seconds);
    std::printf("%-18s %-9s %7s %10s %10s %10s\n", "contender", "workload", "threads", "total",
                "readers", "writer");
    std::vector<std::string> lines;
    for (const Cell &c : cells) {
        if (c.workload->one_writer) {
            std::printf("%-18s %-9s %7d %10.3f %10.3f %10.3f\n", c.contender.c_str(), c.workload->name,
                        c.threads, median(c.ops) / 1e6, median(c.reader_ops) / 1e6,
                        median(c.writer_ops) / 1e6);
        } else {
            std::printf("%-18s %-9s %7d %10.3f\n", c.contender.c_str(), c.workload->name, c.threads,
                        median(c.ops) / 1e6);
        }
        lines.push_back(cell_json(c, n));
    }
    std::fflush(stdout);
    std::fprintf(stderr, "N = %zu: releasing the contenders\n", n);
    return lines;
}

void write_out(const Options &o, const std::string &load_before, const std::vector<std::string> &lines,
               const std::string &extra)
{
    if (o.out.empty()) {
        return;
    }
    std::ofstream out(o.out);
    out << "{\"bench\": \"writers_bench\",\n" << context_json(o, load_before) << ",\n";
    if (!extra.empty()) {
        out << extra << ",\n";
    }
    out << "\"cells\": [\n";
    for (size_t i = 0; i < lines.size(); ++i) {
        out << lines[i] << (i + 1 < lines.size() ? ",\n" : "\n");
    }
    out << "]}\n";
    if (!out) {
        die("cannot write " + o.out);
    }
}

// ---- Memory -----------------------------------------------------------------------------

// The resident set, in KiB, from /proc/self/statm (its second field, in pages).
long resident_kib()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

int run_rss(const Options &o)
{
    const size_t n = o.sizes.front();
    const double seconds = o.seconds_given ? o.seconds : 60.0;
    const double early = std::min(5.0, seconds);
    const std::string load_before = load_average();
    const Keys keys(n, o.seed ^ n);
    SkiplistWriters writers(keys);
    if (!writers.ok()) {
        std::printf("rss: this build refuses SKIPLIST_CONCURRENT_WRITERS; nothing to measure\n");
        return 0;
    }
    const Workload &w = kWorkloads[2];
    const int threads = kOneWriterThreads;
    std::printf("rss: %s on skiplist_writers, N = %zu, %d threads, %.0f s; resident set after the "
                "prefill %ld KiB\n",
                w.name, n, threads, seconds, resident_kib());
    std::fflush(stdout);
    long rss_early = 0;
    long rss_end = 0;
    size_t pending_early = 0;
    size_t pending_end = 0;
    std::thread sampler([&] {
        std::this_thread::sleep_for(std::chrono::duration<double>(early));
        rss_early = resident_kib();
        skiplist_reclaim(writers.list(), &pending_early);
    });
    run_cell(writers, "skiplist_writers", keys, w, threads, seconds, o.cpus, o.seed);
    sampler.join();
    rss_end = resident_kib();
    skiplist_reclaim(writers.list(), &pending_end);
    std::printf("rss at %.0f s: %ld KiB, pending %zu\nrss at %.0f s: %ld KiB, pending %zu "
                "(after the writers stopped)\nrss %.0f s / %.0f s: %.3f\n",
                early, rss_early, pending_early, seconds, rss_end, pending_end, seconds, early,
                static_cast<double>(rss_end) / static_cast<double>(rss_early));
    char extra[512];
    std::snprintf(extra, sizeof extra,
                  "\"rss\": {\"contender\": \"skiplist_writers\", \"workload\": \"%s\", \"n\": %zu, "
                  "\"threads\": %d, \"early_s\": %.1f, \"end_s\": %.1f, \"early_kib\": %ld, "
                  "\"end_kib\": %ld, \"early_pending\": %zu, \"end_pending\": %zu}",
                  w.name, n, threads, early, seconds, rss_early, rss_end, pending_early, pending_end);
    Options rss_options = o;
    rss_options.seconds = seconds;
    rss_options.rounds = 1;
    write_out(rss_options, load_before, {}, extra);
    return 0;
}

// ---- Aims -------------------------------------------------------------------------------

// The number after "key": on a line of this program's JSON, or NaN.
double field(const std::string &line, const std::string &key)
{
    const std::string tag = "\"" + key + "\": ";
    const size_t at = line.find(tag);
    if (at == std::string::npos) {
        return std::nan("");
    }
    return std::strtod(line.c_str() + at + tag.size(), nullptr);
}

std::string text_field(const std::string &line, const std::string &key)
{
    const std::string tag = "\"" + key + "\": \"";
    const size_t at = line.find(tag);
    if (at == std::string::npos) {
        return "";
    }
    const size_t from = at + tag.size();
    return line.substr(from, line.find('"', from) - from);
}

int run_compare(const Options &o)
{
    // (contender, workload, n, threads) -> the line's figures
    std::map<std::string, std::string> cells;
    double rss_early = std::nan("");
    double rss_end = std::nan("");
    for (const std::string &path : o.compare) {
        std::ifstream in(path);
        if (!in) {
            die("cannot read " + path);
        }
        std::string line;
        while (std::getline(in, line)) {
            if (line.find("\"rss\": {") != std::string::npos) {
                rss_early = field(line, "early_kib");
                rss_end = field(line, "end_kib");
            } else if (line.find("\"contender\": ") != std::string::npos) {
                const std::string key = text_field(line, "contender") + " " + text_field(line, "workload") +
                                        " " + std::to_string(static_cast<long>(field(line, "n"))) + " " +
                                        std::to_string(static_cast<long>(field(line, "threads")));
                cells[key] = line;
            }
        }
    }
    // A cell's figure: its median, or its best round (on a machine that runs
    // other work, the round the least disturbed).
    auto figure = [](const std::string &line, const std::string &what, bool best_round) {
        if (!best_round) {
            return field(line, what);
        }
        const std::string rounds = what == "mops" ? "rounds" : what.substr(0, what.find('_')) + "_rounds";
        const std::string tag = "\"" + rounds + "\": [";
        size_t at = line.find(tag);
        if (at == std::string::npos) {
            return std::nan("");
        }
        double most = std::nan("");
        const char *p = line.c_str() + at + tag.size();
        while (*p != ']' && *p != '\0') {
            char *end = nullptr;
            const double v = std::strtod(p, &end);
            if (end == p) {
                break;
            }
            most = std::isnan(most) ? v : std::max(most, v);
            p = *end == ',' ? end + 1 : end;
        }
        return most;
    };
    struct Aim {
        std::string what;
        double value[2];  // from the medians, from the best rounds
        bool at_least;
        double bound;
        const char *bound_text;
    };
    std::vector<Aim> aims(6);
    for (int mode = 0; mode < 2; ++mode) {
        const bool best_round = mode == 1;
        auto get = [&](const std::string &c, const char *w, long t, const char *what = "mops") {
            const auto it = cells.find(c + " " + w + " 1000000 " + std::to_string(t));
            return it == cells.end() ? std::nan("") : figure(it->second, what, best_round);
        };
        std::string fastest = "none";
        double best = std::nan("");
        for (const auto &entry : cells) {
            const std::string c = text_field(entry.second, "contender");
            if (c.rfind("skiplist_", 0) == 0 || text_field(entry.second, "workload") != "80/10/10" ||
                field(entry.second, "n") != 1e6 || field(entry.second, "threads") != 8) {
                continue;
            }
            const double v = figure(entry.second, "mops", best_round);
            if (!(v <= best)) {
                best = v;
                fastest = c;
            }
        }
        const Aim row[6] = {
            {"80/10/10 8 threads ours / fastest peer (" + fastest + ")",
             {get("skiplist_writers", "80/10/10", 8) / best, 0}, true, 1.2, ">= 1.2"},
            {"50/50 8 threads ours / skiplist_mutex",
             {get("skiplist_writers", "50/50", 8) / get("skiplist_mutex", "50/50", 8), 0}, true, 5, ">= 5"},
            {"50/50 ours 8 threads / ours 1 thread",
             {get("skiplist_writers", "50/50", 8) / get("skiplist_writers", "50/50", 1), 0}, true, 4, ">= 4"},
            {"80/10/10 1 thread ours / skiplist_mutex",
             {get("skiplist_writers", "80/10/10", 1) / get("skiplist_mutex", "80/10/10", 1), 0}, true,
             1 / 1.15, ">= 1/1.15"},
            {"1w7r readers ours / skiplist_mutex",
             {get("skiplist_writers", "1w7r", 8, "reader_mops") / get("skiplist_mutex", "1w7r", 8, "reader_mops"),
              0},
             true, 1.0, ">= 1.0"},
            {"RSS 50/50 8 threads end / 5 s", {rss_end / rss_early, 0}, false, 1.2, "<= 1.2"},
        };
        for (size_t i = 0; i < aims.size(); ++i) {
            if (!best_round) {
                aims[i] = row[i];
            } else {
                aims[i].value[1] = row[i].value[0];
                if (i == 0) {
                    aims[i].what += "; best rounds: " + fastest;
                }
            }
        }
    }
    std::printf("aims at N = 1e6, from the medians and from the best rounds (the verdict from the "
                "medians):\n");
    for (const Aim &a : aims) {
        const double v = a.value[0];
        const char *verdict = std::isnan(v) ? "not measured"
                              : (a.at_least ? v >= a.bound : v <= a.bound) ? "met"
                                                                           : "not met";
        std::printf("  %-72s %8.3f %8.3f  %-10s %s\n", a.what.c_str(), v, a.value[1], a.bound_text, verdict);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    const Options o = parse(argc, argv);
    if (!o.compare.empty()) {
        return run_compare(o);
    }
#if defined(SKIPLIST_BENCH_HAVE_LIBCDS)
    // The hazard pointers a skip list of libcds needs per thread, for as many
    // threads as the plan runs and the main one.
    cds::Initialize();
    PtrCompare::cmp = bench_comparator();
    const int most = *std::max_element(o.threads.begin(), o.threads.end());
    cds::gc::HP hazard_pointers(cds::container::SkipListSet<cds::gc::HP, int64_t, CdsKeyTraits>::c_nHazardPtrCount,
                                static_cast<size_t>(std::max(most, kOneWriterThreads)) + 2);
    CdsThread main_attached;
#endif
    if (o.rss) {
        return run_rss(o);
    }
    std::printf("writers_bench: keys from [0, 2N), N of them present; %d rounds x %.2f s per cell, "
                "median; %u CPUs online; threads %s\n",
                o.rounds, o.seconds, std::thread::hardware_concurrency(),
                o.cpus.empty() ? "not pinned" : "pinned");
    std::fflush(stdout);
    const std::string load_before = load_average();
    std::vector<std::string> lines;
    for (size_t n : o.sizes) {
        for (std::string &line : run_size(n, o)) {
            lines.push_back(std::move(line));
        }
    }
    write_out(o, load_before, lines, "");
    return 0;
}
