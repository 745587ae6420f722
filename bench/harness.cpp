// SPDX-License-Identifier: MIT
//
// harness.cpp - the paired harness: the skip list against the ordered
// containers a user would pick instead, measured in pairs.  Every contender of
// a run is alive at once, and each round runs the same block of work on every
// one of them, in a freshly shuffled order, so that whatever else the machine
// is doing falls on all of them alike and the ratio of two times from one
// round holds even when the absolute times drift.  The report takes medians
// and quartiles of those per-round ratios.  The contenders are in
// contenders.cpp, the workloads in workloads.cpp; harness.h says how to add
// either.
//
// Each repetition makes new keys and builds every container anew from a seed
// derived from the run's seed, the size and the repetition, so the
// repetitions measure different lists; every skip list of a repetition gets
// the same rand() seed before it is built, so builds of the library compared
// with each other hold the same towers.  The seeds are printed.  Every block
// returns a checksum of what it found, and the contenders that run a
// workload must agree on it in every round, so a container that gives a
// wrong answer stops the run.
//
// Output: a JSON file of every per-round time, read by scripts/bench_report.py.
#include "harness.h"

#include "alloc_count.h"
#include "compare.h"
#include "contenders.h"
#include "workloads.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace bench {

// Lays 2n numbers in one store, mixed from the consecutive inputs seed to seed + 2n - 1, and hands
// out pointers into it. With n = 1000, store[0..999] become the present keys and store[1000..1999]
// the absent ones, so a search for an absent key has the same kind of value to compare as one for
// a present key.
Keys make_keys(size_t n, uint64_t seed)
{
    Keys k;
    k.store.resize(2 * n);
    for (size_t i = 0; i < n; ++i) {
        k.store[i] = mix64(seed + i);
        k.store[n + i] = mix64(seed + n + i);
    }
    // The pointers are taken only now that the store has its final size; growing it afterwards
    // could move the numbers and leave every pointer dangling. Returning k by value moves the
    // vectors at most, which keeps their buffers in place.
    k.present.resize(n);
    k.absent.resize(n);
    for (size_t i = 0; i < n; ++i) {
        k.present[i] = &k.store[i];
        k.absent[i] = &k.store[n + i];
    }
    return k;
}

// Collects the distinct runs of ASCII letters and digits in the file, with upper and lower case
// kept apart. The test on bytes does not depend on the locale, so the same file gives the same
// words on any machine.
std::vector<std::string> read_vocabulary(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "skiplist_bench: cannot read %s\n", path.c_str());
        std::exit(1);
    }
    std::unordered_set<std::string> seen;
    // The word being read lives outside the read loop, so a word cut by the end of one buffer goes
    // on in the next instead of being split into two.
    std::string word;
    std::vector<char> buf(size_t{1} << 20);
    auto is_word_byte = [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    };
    for (;;) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        // The last read is usually short and puts the stream into a failed state, yet gcount still
        // tells how many bytes arrived. Those are handled, and the next read yields 0 and ends the
        // loop.
        const auto got = static_cast<size_t>(in.gcount());
        if (got == 0) {
            break;
        }
        for (size_t i = 0; i < got; ++i) {
            if (is_word_byte(static_cast<unsigned char>(buf[i]))) {
                word += buf[i];
            } else if (!word.empty()) {
                seen.insert(word);
                word.clear();
            }
        }
    }
    // A file that ends in a word has no separator after it to trigger the insert above.
    if (!word.empty()) {
        seen.insert(word);
    }
    // The set's iteration order is unspecified, and make_word_keys picks words by index. Sorting
    // makes the index of a word depend on the text alone, so a seed picks the same keys again.
    std::vector<std::string> words(seen.begin(), seen.end());
    std::sort(words.begin(), words.end());
    return words;
}

// Draws 2n distinct codes, of which the first n become present keys and the rest absent ones. A
// code below v is a single word; any other stands for two words joined by '_'. With v = 1000, code
// 3005 gives pair 2005, which is words 2 and 5. The '_' is not a word byte, so no pair can equal a
// single word or another pair.
Keys make_word_keys(size_t n, uint64_t seed, const std::vector<std::string> &vocabulary)
{
    // The seed is altered here because main seeds its own generator with the same number; without
    // the change both would yield the same stream.
    Rng rng{mix64(seed ^ 0x776f726473ULL)};
    const size_t v = vocabulary.size();
    if (v < 2) {
        std::fprintf(stderr, "skiplist_bench: the vocabulary has fewer than 2 words\n");
        std::exit(1);
    }
    // Each key as an index into the vocabulary, or past it a pair of two.
    std::vector<uint64_t> codes;
    // With enough single words no pairs are needed. This is the front part of a Fisher-Yates
    // shuffle: step i swaps in one of the words not yet chosen, from position i onwards, and stops
    // after 2n steps, so no index is picked twice.
    if (2 * n <= v) {
        std::vector<uint64_t> all(v);
        for (size_t i = 0; i < v; ++i) {
            all[i] = i;
        }
        for (size_t i = 0; i < 2 * n; ++i) {
            std::swap(all[i], all[i + rng.below(v - i)]);
        }
        codes.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(2 * n));
    } else {
        const uint64_t pairs = static_cast<uint64_t>(v) * v;
        // In this branch 2n is greater than v, so the unsigned subtraction cannot wrap. The check
        // must come before the drawing loop, which would never end if fewer distinct pairs exist
        // than it has to find.
        if (pairs < 2 * n - v) {
            std::fprintf(stderr, "skiplist_bench: the vocabulary is too small for N=%zu\n", n);
            std::exit(1);
        }
        std::vector<uint64_t> drawn;
        // Every single word is used, and pairs make up the rest. With v = 1000 and n = 10000,
        // 19000 distinct pairs are needed out of 1000000. Duplicates are removed after each batch,
        // and the loop draws again until enough are left.
        while (drawn.size() < 2 * n - v) {
            const size_t want = 2 * n - v - drawn.size();
            // A sixteenth more than needed, and 16 besides, usually covers the duplicates in one
            // batch: for 19000 wanted it draws 19000 + 1187 + 16 = 20203.
            for (size_t i = 0; i < want + want / 16 + 16; ++i) {
                drawn.push_back(rng.next() % pairs);
            }
            std::sort(drawn.begin(), drawn.end());
            drawn.erase(std::unique(drawn.begin(), drawn.end()), drawn.end());
        }
        // The sort left the pairs in ascending order and there may be some to spare. Taking the
        // front without a shuffle would favour pairs that begin with words early in the
        // vocabulary.
        shuffle(drawn, rng);
        codes.resize(v);
        for (size_t i = 0; i < v; ++i) {
            codes[i] = i;
        }
        for (size_t i = 0; i < 2 * n - v; ++i) {
            codes.push_back(v + drawn[i]);
        }
        // Up to here the single words all come first. Without this shuffle they would fill the
        // present half before the absent one, and hits and misses would be searches for texts of
        // different shape.
        shuffle(codes, rng);
    }
    // The texts, each padded with zero bytes to whole words of 8 bytes, at
    // least one of them a terminator.
    auto text_of = [&](uint64_t code) {
        if (code < v) {
            return vocabulary[code];
        }
        const uint64_t pair = code - v;
        return vocabulary[pair / v] + '_' + vocabulary[pair % v];
    };
    Keys k;
    // Two passes over the codes: the first finds where each text starts and how many words the
    // store needs, the second copies the texts. The store is thus sized once, before any pointer
    // into it is taken.
    std::vector<size_t> at(2 * n);
    size_t words = 0;
    for (size_t i = 0; i < 2 * n; ++i) {
        at[i] = words;
        // A text of 5 bytes takes 5 / 8 + 1 = 1 word, one of 7 bytes also 1, with a single zero
        // after it, and one of 8 bytes takes 2, the second all zero.
        words += text_of(codes[i]).size() / 8 + 1;
    }
    k.store.assign(words, 0);
    for (size_t i = 0; i < 2 * n; ++i) {
        const std::string t = text_of(codes[i]);
        // Only the text itself is copied; the padding and the terminator are the zeros the store
        // was filled with.
        std::memcpy(&k.store[at[i]], t.data(), t.size());
    }
    k.present.resize(n);
    k.absent.resize(n);
    for (size_t i = 0; i < n; ++i) {
        k.present[i] = &k.store[at[i]];
        k.absent[i] = &k.store[at[n + i]];
    }
    return k;
}

// The smallest power of two that is at least n, held between 2^17 and 2^20: 131072 for n = 1000,
// 262144 for n = 200000 and 1048576 for n = 10000000.
size_t sequence_length(size_t n)
{
    size_t len = size_t{1} << 17;
    while (len < n && len < (size_t{1} << 20)) {
        len <<= 1;
    }
    return len;
}

// Draws with replacement, so a key may turn up several times and another not at all. The probes
// are copies of the pointers, not of the key data, and stay valid only as long as the store behind
// the keys. The list of keys must not be empty.
std::vector<Key> random_draws(const std::vector<Key> &keys, size_t len, Rng &rng)
{
    std::vector<Key> probes(len);
    for (auto &p : probes) {
        p = keys[rng.below(keys.size())];
    }
    return probes;
}

}  // namespace bench

namespace {

using namespace bench;

// ---- Options ---------------------------------------------------------------------------------

struct SizePlan {
    size_t n;
    // Each repetition builds new containers from new keys; each round runs every workload once on
    // the containers of its repetition.
    int reps;
    int rounds;
};

// What the command line asked for, filled by parse and constant from then on. The overrides are
// already worked into the sizes when parse returns, so main reads repetitions and rounds from
// there.
struct Options {
    std::vector<SizePlan> sizes;
    std::vector<std::string> structures;  // empty: all
    std::vector<std::string> workloads;   // empty: all
    uint64_t seed = 20261222;
    std::string out = "bench-results.json";
    // Pairs from --context, copied as strings into the context object of the results.
    std::vector<std::pair<std::string, std::string>> context;
    // Block size for workloads that leave the container as it is. Those that change it get a
    // smaller one, derived in main from N: for N = 1000 it is 1000 / 16 = 62, rounded down to a
    // multiple of four, 60; for N = 1000000 the cap of 1024 holds.
    size_t block = 1024;
    // Zero or less keeps the number from default_plan; the same goes for the rounds.
    int reps_override = 0;
    int rounds_override = 0;
    std::string words;  // the text of the word keys; empty: 64-bit numbers
};

// Repetitions and rounds per size: more lists where one list is a small
// sample of the layouts a list can take, fewer where building is slow.
SizePlan default_plan(size_t n)
{
    // The upper bounds are inclusive: 10000 elements still get 9 repetitions, 10001 get 7.
    if (n <= 10000) {
        return {n, 9, 60};
    }
    if (n <= 100000) {
        return {n, 7, 60};
    }
    if (n <= 1000000) {
        return {n, 5, 40};
    }
    return {n, 2, 40};
}

// Empty items are dropped, so "a,,b" gives two names. An empty argument gives an empty list, which
// selected takes to mean everything.
std::vector<std::string> split(const std::string &s, char sep)
{
    std::vector<std::string> out;
    std::stringstream in(s);
    std::string item;
    while (std::getline(in, item, sep)) {
        if (!item.empty()) {
            out.push_back(item);
        }
    }
    return out;
}

// Exits with status 2, for a command line that cannot be used; failures during the run end with
// status 1.
[[noreturn]] void usage(const char *why)
{
    std::fprintf(stderr,
                 "skiplist_bench: %s\n"
                 "usage: skiplist_bench [--sizes 1e3,1e4,...] [--reps R] [--rounds K]\n"
                 "         [--structures a,b,...] [--workloads a,b,...] [--block B]\n"
                 "         [--seed S] [--out FILE] [--context KEY=VALUE]... [--quick]\n"
                 "         [--keys u64|words --words TEXT-FILE]\n",
                 why);
    std::exit(2);
}

// Arguments are taken from left to right and a later one overrides an earlier one. That matters
// for --quick, which sets sizes, repetitions and rounds where it stands: "--quick --sizes 1e4"
// runs 10000 elements with one repetition, while "--sizes 1e4 --quick" goes back to 1000.
Options parse(int argc, char **argv)
{
    Options o;
    std::vector<size_t> sizes = {1000, 10000, 100000, 1000000, 10000000};
    std::string key_kind = "u64";
    std::string words;
    // The environment replaces the built-in seed, and --seed replaces both since it is read later.
    // A variable set to nothing counts as unset. Base 0 lets the seed be given in decimal or, with
    // 0x, in hexadecimal.
    if (const char *env = std::getenv("SKIPLIST_BENCH_SEED"); env != nullptr && *env != '\0') {
        o.seed = std::strtoull(env, nullptr, 0);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Takes the argument after the current one and advances the loop's own index, so that the
        // value is not read as an option in the next turn. It must be called only once per option.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) {
                usage(("missing value after " + arg).c_str());
            }
            return argv[++i];
        };
        if (arg == "--sizes") {
            sizes.clear();
            for (const auto &s : split(value(), ',')) {
                // Read as a floating-point number so that 1e6 works. Text that is no number gives
                // 0, which the check for at least 64 below turns down.
                sizes.push_back(static_cast<size_t>(std::strtod(s.c_str(), nullptr)));
            }
        } else if (arg == "--reps") {
            o.reps_override = std::atoi(value().c_str());
        } else if (arg == "--rounds") {
            o.rounds_override = std::atoi(value().c_str());
        } else if (arg == "--structures") {
            o.structures = split(value(), ',');
        } else if (arg == "--workloads") {
            o.workloads = split(value(), ',');
        } else if (arg == "--block") {
            o.block = static_cast<size_t>(std::strtoull(value().c_str(), nullptr, 0));
        } else if (arg == "--seed") {
            o.seed = std::strtoull(value().c_str(), nullptr, 0);
        } else if (arg == "--out") {
            o.out = value();
        } else if (arg == "--context") {
            const std::string kv = value();
            // The first '=' splits the argument, so the value may hold more of them: "flags=-O2
            // -march=native" has the key "flags".
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) {
                usage("--context takes KEY=VALUE");
            }
            o.context.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (arg == "--keys") {
            key_kind = value();
            if (key_kind != "u64" && key_kind != "words") {
                usage("--keys takes u64 or words");
            }
        } else if (arg == "--words") {
            words = value();
        } else if (arg == "--quick") {
            sizes = {1000};
            o.reps_override = 1;
            o.rounds_override = 3;
        } else {
            usage(("unknown argument " + arg).c_str());
        }
    }
    // Done after the last argument is read, so --reps and --rounds apply to all sizes whether they
    // come before or after --sizes.
    for (size_t n : sizes) {
        if (n < 64) {
            usage("sizes must be at least 64");
        }
        SizePlan p = default_plan(n);
        if (o.reps_override > 0) {
            p.reps = o.reps_override;
        }
        if (o.rounds_override > 0) {
            p.rounds = o.rounds_override;
        }
        o.sizes.push_back(p);
    }
    if (o.block < 16) {
        usage("--block must be at least 16");
    }
    // The path is passed on only for word keys. main takes a non-empty path as the sign for them,
    // so --words without "--keys words" has no effect.
    if (key_kind == "words") {
        if (words.empty()) {
            usage("--keys words needs --words TEXT-FILE");
        }
        o.words = words;
    }
    return o;
}

// An empty list selects every name; otherwise the match must be exact.
bool selected(const std::vector<std::string> &wanted, const std::string &name)
{
    return wanted.empty() || std::find(wanted.begin(), wanted.end(), name) != wanted.end();
}

// ---- The machine -----------------------------------------------------------------------------

std::string read_file(const std::string &path)
{
    // A file that is missing or unreadable gives an empty string and no error, which callers rely
    // on: caches_json ends its list there, and the other fields are written out empty.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    // Files under /proc and /sys end in a newline, which would otherwise show up as an escape in
    // the JSON.
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return text;
}

std::string json_string(const std::string &s)
{
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            // Six characters and the terminating zero need 7 bytes.
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string cpu_model()
{
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) == 0) {
            const size_t colon = line.find(':');
            // The value begins after the colon and one space, hence the 2.
            return colon == std::string::npos ? line : line.substr(colon + 2);
        }
    }
    return "unknown";
}

// The caches of the CPU the run is on, as the kernel reports them.
std::string caches_json(int cpu)
{
    std::string out = "[";
    for (int i = 0; i < 8; ++i) {
        const std::string dir =
            "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cache/index" + std::to_string(i);
        const std::string level = read_file(dir + "/level");
        // The kernel numbers the cache directories from 0 without gaps, so the first one with no
        // level ends the list. The level is written as a bare JSON number and must not be empty
        // for that reason too.
        if (level.empty()) {
            break;
        }
        if (i != 0) {
            out += ", ";
        }
        out += "{\"level\": " + level + ", \"type\": " + json_string(read_file(dir + "/type")) +
               ", \"size\": " + json_string(read_file(dir + "/size")) +
               ", \"shared_cpus\": " + json_string(read_file(dir + "/shared_cpu_list")) + "}";
    }
    return out + "]";
}

// Lists the CPUs the process may run on, such as "0,1,4", so that a pinned run can be told from a
// free one in the results.
std::string affinity()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return "unknown";
    }
    std::string out;
    for (int c = 0; c < CPU_SETSIZE; ++c) {
        if (CPU_ISSET(c, &set)) {
            out += (out.empty() ? "" : ",") + std::to_string(c);
        }
    }
    return out;
}

// How much of the process's anonymous memory the kernel backs with huge
// pages right now, in KiB (0 when it cannot tell): it shows whether
// GLIBC_TUNABLES=glibc.malloc.hugetlb=1 took effect.
long anon_huge_kib()
{
    std::ifstream in("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("AnonHugePages:", 0) == 0) {
            // The name and its colon take 14 characters; strtol skips the blanks after them and
            // stops at the unit.
            return std::strtol(line.c_str() + 14, nullptr, 10);
        }
    }
    return 0;
}

std::string now_utc()
{
    const std::time_t t = std::time(nullptr);
    char buf[32];
    std::tm tm{};
    gmtime_r(&t, &tm);
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// ---- The run ---------------------------------------------------------------------------------

using Clock = std::chrono::steady_clock;

// Uses the steady clock, which never goes back, so a correction of the system time during a run
// cannot spoil a duration.
double seconds_since(Clock::time_point t0)
{
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

// One workload at one size in one repetition, written as one record. The vectors of the containers
// run in parallel: entry k of each comes from the same round, and only entries with the same index
// may be divided by each other. Builds and destroys happen once per repetition, so their vectors
// hold a single time, and their seed is written as 0.
struct Series {
    std::string workload;
    size_t n;
    int rep;
    uint64_t seed;
    size_t ops;  // operations per block
    std::vector<std::pair<std::string, std::vector<double>>> ns_per_op;  // per container, per round
};

// Heap use of one container at one size, divided by N. It is taken from the build in the first
// repetition only.
struct Memory {
    size_t n;
    std::string key;
    double bytes_per_elem;
    double allocs_per_elem;
    double requested_per_elem;
};

struct Built {
    // Points into main's list of contenders, which must not grow or move while a repetition is
    // running.
    const Contender *contender;
    std::unique_ptr<Container> c;
    // Each container has its own position, handed to every run and kept from round to round, so
    // that one contender's progress never affects another's.
    uint64_t cursor = 0;
};

// Ends the process before the results file is opened, so a run with differing checksums leaves no
// new results behind.
[[noreturn]] void disagree(const char *workload, size_t n, int rep, int round, const std::string &a,
                           const std::string &b)
{
    std::fprintf(stderr,
                 "skiplist_bench: %s at N=%zu, repetition %d, round %d: %s and %s disagree\n",
                 workload, n, rep, round, a.c_str(), b.c_str());
    std::exit(1);
}

}  // namespace

int main(int argc, char **argv)
{
    const Options opt = parse(argc, argv);
    const auto run_start = Clock::now();
    // Read before the work starts, because the benchmark itself raises the load average.
    const std::string load_before = read_file("/proc/loadavg");
    const std::string started = now_utc();

    // Word keys: chosen before any container is made, since each takes the
    // comparator when it is made.  A walk's cursor keeps the value it
    // stopped at and a range erase bounds its range by the last key plus
    // one, both numbers, not words; std::set<uint64_t> holds numbers.  They
    // are left out.
    const bool word_keys = !opt.words.empty();
    std::vector<std::string> vocabulary;
    if (word_keys) {
        // This must stay ahead of all_contenders and of the builds below.
        bench_set_key_kind(BENCH_KEYS_WORDS);
        vocabulary = read_vocabulary(opt.words);
        std::printf("skiplist_bench: %zu distinct words in %s\n", vocabulary.size(), opt.words.c_str());
    }
    auto numbers_only = [](Workload w) { return w == Workload::walk || range_width(w) != 0; };

    std::vector<Contender> contenders;
    for (Contender &s : all_contenders()) {
        if (word_keys && s.key == "std_set_native") {
            continue;
        }
        if (selected(opt.structures, s.key)) {
            contenders.push_back(std::move(s));
        }
    }
    if (std::none_of(contenders.begin(), contenders.end(), [](const Contender &s) { return s.key == "std_set"; })) {
        usage("std_set must be among the structures: every ratio is taken against it");
    }
    std::vector<WorkloadInfo> workloads;
    for (size_t i = 0; i < kWorkloadCount; ++i) {
        if (word_keys && numbers_only(kWorkloads[i].id)) {
            continue;
        }
        if (selected(opt.workloads, kWorkloads[i].name)) {
            workloads.push_back(kWorkloads[i]);
        }
    }
    // These three are timed by main itself, outside the rounds, though they are chosen by the same
    // --workloads list. Building always happens and is always timed; the first flag only decides
    // whether the times are reported.
    const bool time_builds = selected(opt.workloads, "build");
    const bool time_sorted_builds = selected(opt.workloads, "build_sorted");
    const bool time_destroys = selected(opt.workloads, "destroy");

    std::vector<Series> series;
    std::vector<Memory> memory;
    long huge_kib = 0;  // the most memory seen in huge pages, once all is built
    // Orders come from a generator of their own. How many numbers it uses depends on the
    // contenders and rounds, so if keys and draws came from it too, leaving out one structure
    // would change the data for the others.
    Rng order_rng{mix64(opt.seed ^ 0x6f72646572ULL)};

    std::printf("skiplist_bench: seed %" PRIu64 ", block %zu, %zu containers\n", opt.seed,
                opt.block, contenders.size());
    for (const SizePlan &plan : opt.sizes) {
        const size_t n = plan.n;
        // Blocks that change the container stay small beside N, so that its
        // size stays within a few percent of N.
        const size_t change_block = std::max<size_t>(16, std::min(opt.block, n / 16)) & ~size_t{3};
        const size_t seq = sequence_length(n);
        // One flat table with a row per repetition: the value for contender i is at rep *
        // contenders + i. With 3 contenders, repetition 2 and contender 1 use slot 7.
        std::vector<double> build_ns(contenders.size() * static_cast<size_t>(plan.reps), 0.0);
        // Sorted builds in one call and one insert at a time, and destroys;
        // negative where a contender has no such build.
        std::vector<double> sorted_ns(build_ns.size(), -1.0);
        std::vector<double> singly_ns(build_ns.size(), -1.0);
        // Stays at -1 throughout when destroys are not asked for, which keeps them out of the
        // results.
        std::vector<double> destroy_ns(build_ns.size(), -1.0);
        // Only a build of N inserts is timed beside the others.
        std::vector<bool> built_by_inserts(contenders.size(), false);
        for (int rep = 0; rep < plan.reps; ++rep) {
            // Depends on the run's seed, the size and the repetition, not on the position in the
            // plan. Running a single size again with the same seed therefore gives the same
            // repetition seeds as the full run.
            const uint64_t seed = mix64(opt.seed ^ mix64(n) ^ mix64(0x726570ULL + static_cast<uint64_t>(rep)));
            const auto t_rep = Clock::now();
            std::printf("N=%zu repetition %d/%d: seed %" PRIu64 " ...", n, rep + 1, plan.reps, seed);
            // The line stays open until the repetition is finished, so it needs a flush to be seen
            // in the meantime.
            std::fflush(stdout);
            Rng rng{seed};
            const Keys keys = opt.words.empty() ? make_keys(n, seed) : make_word_keys(n, seed, vocabulary);
            // Kept to 31 bits, and drawn once per repetition so that all skip lists share it.
            const auto level_seed = static_cast<unsigned>(rng.next() & 0x7fffffffU);

            // Build every container, in a shuffled order; the first
            // repetition also counts what each takes from the heap.
            std::vector<Built> built;
            for (const Contender &s : contenders) {
                built.push_back({&s, nullptr, 0});
            }
            // Indices into built, which is in the same order as contenders. The order is shuffled
            // while the results still go to the slot of their contender.
            std::vector<size_t> build_order(built.size());
            for (size_t i = 0; i < build_order.size(); ++i) {
                build_order[i] = i;
            }
            shuffle(build_order, order_rng);
            for (size_t i : build_order) {
                Built &b = built[i];
                // The empty container is made before both the clock and the allocation count
                // start, so only the filling is measured.
                b.c = b.contender->make();
                if (b.contender->is_skiplist) {
                    // rand() has one state for the whole process, and a list built earlier has
                    // already advanced it. Seeding once before the loop would give each list
                    // different towers.
                    std::srand(level_seed);
                }
                const bool count = rep == 0;
                if (count) {
                    alloc_count_start();
                }
                const auto t0 = Clock::now();
                b.c->build(keys.present);
                const double secs = seconds_since(t0);
                if (count) {
                    // The clock has already been read, so stopping the count does not add to the
                    // build time.
                    const alloc_count held = alloc_count_stop();
                    // Without working allocation counts no record is kept, and the memory list in
                    // the results stays empty.
                    if (alloc_count_available() != 0) {
                        memory.push_back({n, b.contender->key, static_cast<double>(held.footprint) / n,
                                          static_cast<double>(held.allocs) / n,
                                          static_cast<double>(held.requested) / n});
                    }
                }
                build_ns[static_cast<size_t>(rep) * contenders.size() + i] = secs * 1e9 / n;
                // A container that cannot be modified did not get its keys through N inserts.
                built_by_inserts[i] = (b.c->caps() & kModify) != 0;
            }

            huge_kib = std::max(huge_kib, anon_huge_kib());

            // Builds from the keys in ascending order, each into a container
            // of its own that is destroyed (untimed) before the next.
            if (time_sorted_builds) {
                // Sorted with the comparator for the chosen key kind. A Key is a pointer, so a
                // plain sort would order the keys by address; the two kinds of key also differ in
                // what ascending means.
                std::vector<Key> sorted = keys.present;
                const bench_cmp_fn cmp = bench_comparator();
                std::sort(sorted.begin(), sorted.end(), [cmp](Key a, Key b) { return cmp(a, b) < 0; });
                // The same keys again as untyped pointers, with each key serving as its own value.
                // The arrays are made once here, so that no contender pays for the conversion in
                // its timed build.
                std::vector<const void *> c_keys(sorted.begin(), sorted.end());
                std::vector<void *> c_vals;
                c_vals.reserve(n);
                for (Key k : sorted) {
                    c_vals.push_back(const_cast<uint64_t *>(k));
                }
                // Holds only pointers to the three vectors above, which must outlive every build
                // that reads it.
                const SortedInput in{&sorted, c_keys.data(), c_vals.data()};
                for (const bool bulk : {true, false}) {
                    // Shuffles the order left by the previous pass. It is still a permutation of
                    // all the indices, so it need not be filled anew.
                    shuffle(build_order, order_rng);
                    for (size_t i : build_order) {
                        std::unique_ptr<Container> c = built[i].contender->make();
                        if (built[i].contender->is_skiplist) {
                            std::srand(level_seed);
                        }
                        const auto t0 = Clock::now();
                        const bool done = c->build_sorted(in, bulk);
                        const double secs = seconds_since(t0);
                        // A contender that returns false has no such build; its slot keeps the -1
                        // and the time is thrown away.
                        if (done) {
                            (bulk ? sorted_ns : singly_ns)[static_cast<size_t>(rep) * contenders.size() + i] =
                                secs * 1e9 / n;
                        }
                    }
                }
            }

            // The work every round draws its next block from.
            const Draws draws = make_draws(keys, seq, change_block, rng);

            struct Plan {
                WorkloadInfo info;
                Input input;
                // Where the next block starts in the input sequence. It moves on from round to
                // round, so successive rounds work on different keys.
                size_t next = 0;
                std::vector<size_t> members;  // indices into built
                // One vector per entry of members, in the same order.
                std::vector<std::vector<double>> times;
            };
            std::vector<Plan> plans;
            for (const WorkloadInfo &w : workloads) {
                Plan p{w, input_of(w.id, draws, opt.block, change_block), 0, {}, {}};
                if (p.input.count == 0 && w.id != Workload::walk) {
                    continue;  // no input at this size
                }
                for (size_t i = 0; i < built.size(); ++i) {
                    // All the bits a workload needs must be there; having some of them is not
                    // enough.
                    if ((built[i].c->caps() & w.needs) == w.needs) {
                        p.members.push_back(i);
                    }
                }
                if (p.members.empty()) {
                    continue;  // no selected contender can run it
                }
                p.times.resize(p.members.size());
                plans.push_back(std::move(p));
            }

            // Round 0 warms up and is not recorded.
            for (int round = 0; round <= plan.rounds; ++round) {
                // The workloads take turns within a round instead of each running all its rounds
                // at once, so a slow spell of the machine is spread over all of them. They share
                // the containers, which is why a workload that changes one must undo its work.
                for (Plan &p : plans) {
                    Block block;
                    const Input &in = p.input;
                    block.count = in.count;
                    if (in.keys != nullptr) {
                        const size_t len = in.keys->size();
                        // Goes back to the start when a whole block no longer fits. With 131072
                        // keys and blocks of 1024, 128 blocks fit and the 129th starts over. Only
                        // the start is reset, so the sequence has to hold at least one block.
                        if (p.next + in.count > len) {
                            p.next = 0;
                        }
                        // Every contender of the round gets this same block, which is what makes
                        // their times and checksums comparable.
                        block.keys = in.keys->data() + p.next;
                    } else if (in.ops != nullptr) {
                        if (p.next + in.count > in.ops->size()) {
                            p.next = 0;
                        }
                        block.ops = in.ops->data() + p.next;
                    }
                    p.next += in.count;

                    std::vector<size_t> order(p.members.size());
                    for (size_t i = 0; i < order.size(); ++i) {
                        order[i] = i;
                    }
                    shuffle(order, order_rng);
                    uint64_t expected = 0;
                    // Marks that no contender has run yet. The checksum cannot serve for this, as
                    // 0 may be a real one.
                    size_t first = SIZE_MAX;
                    for (size_t slot : order) {
                        Built &b = built[p.members[slot]];
                        const auto t0 = Clock::now();
                        const uint64_t sum = b.c->run(p.info.id, block, &b.cursor);
                        const auto t1 = Clock::now();
                        // Called after t1 is taken, so the clean-up is not in the time, and with
                        // the same block, so it can tell what was changed.
                        if (p.info.modifies()) {
                            b.c->undo(p.info.id, block);
                        }
                        if (first == SIZE_MAX) {
                            first = slot;
                            expected = sum;
                        } else if (sum != expected) {
                            disagree(p.info.name, n, rep, round, b.contender->key,
                                     built[p.members[first]].contender->key);
                        }
                        if (round > 0) {
                            // Stored by slot and not by running order, so round r ends up at index
                            // r - 1 for every contender.
                            p.times[slot].push_back(std::chrono::duration<double, std::nano>(t1 - t0).count() /
                                                    static_cast<double>(in.count));
                        }
                    }
                    // Answers every container must give, whatever they agree on.
                    const bool right = right_answer(p.info.id, expected, in.count);
                    if (!right) {
                        std::fprintf(stderr, "skiplist_bench: %s at N=%zu gave a wrong answer\n",
                                     p.info.name, n);
                        return 1;
                    }
                }
            }
            for (Plan &p : plans) {
                // The times are moved out, which leaves the plans empty; they are not used again
                // in this repetition.
                Series s{p.info.name, n, rep, seed, p.input.count, {}};
                for (size_t slot = 0; slot < p.members.size(); ++slot) {
                    s.ns_per_op.emplace_back(built[p.members[slot]].contender->key, std::move(p.times[slot]));
                }
                series.push_back(std::move(s));
            }
            if (time_destroys) {
                shuffle(build_order, order_rng);
                for (size_t i : build_order) {
                    const auto t0 = Clock::now();
                    // One container goes at a time while those not yet reached are still alive, so
                    // each destroy runs in a heap of the usual size for that point.
                    built[i].c.reset();
                    destroy_ns[static_cast<size_t>(rep) * contenders.size() + i] = seconds_since(t0) * 1e9 / n;
                }
            }
            // Destroys whatever the timed part has not, before the duration is printed and while
            // the keys the containers were built from still exist.
            built.clear();
            std::printf(" %.1f s\n", seconds_since(t_rep));
            std::fflush(stdout);
        }
        // Build times: the counting repetition is left out when there are others.
        if (time_builds) {
            // With --quick there is only repetition 0, and its time is used although the
            // allocations were counted during it.
            for (int rep = plan.reps > 1 ? 1 : 0; rep < plan.reps; ++rep) {
                Series s{"build", n, rep, 0, n, {}};
                for (size_t i = 0; i < contenders.size(); ++i) {
                    if (!built_by_inserts[i]) {
                        continue;  // a sort, not N inserts
                    }
                    s.ns_per_op.push_back(
                        {contenders[i].key, {build_ns[static_cast<size_t>(rep) * contenders.size() + i]}});
                }
                series.push_back(std::move(s));
            }
        }
        // Sorted builds and destroys, paired by repetition as builds are.
        const std::pair<const char *, const std::vector<double> *> once[] = {
            {"build_sorted", &sorted_ns}, {"build_sorted_singly", &singly_ns}, {"destroy", &destroy_ns}};
        for (const auto &[name, ns] : once) {
            for (int rep = 0; rep < plan.reps; ++rep) {
                Series s{name, n, rep, 0, n, {}};
                for (size_t i = 0; i < contenders.size(); ++i) {
                    const double v = (*ns)[static_cast<size_t>(rep) * contenders.size() + i];
                    // Negative slots were never filled: a build the contender lacks, or a
                    // measurement that was not selected.
                    if (v >= 0) {
                        s.ns_per_op.push_back({contenders[i].key, {v}});
                    }
                }
                // If nobody has a time, no record is written at all, so a measurement that was not
                // asked for leaves no empty series.
                if (!s.ns_per_op.empty()) {
                    series.push_back(std::move(s));
                }
            }
        }
    }

    // ---- Results ----
    std::ofstream out(opt.out);
    if (!out) {
        std::fprintf(stderr, "skiplist_bench: cannot write %s\n", opt.out.c_str());
        return 1;
    }
    // Starts out all zero, and the last byte is never offered to gethostname, so the name is
    // terminated even if it had to be cut.
    char host[256] = "";
    gethostname(host, sizeof host - 1);
    // The CPU at this moment, used to pick whose caches to describe; if it cannot be told, CPU 0
    // stands in.
    const int cpu = sched_getcpu();
    out << "{\n  \"context\": {\n";
    out << "    \"started\": " << json_string(started) << ",\n";
    out << "    \"seconds\": " << seconds_since(run_start) << ",\n";
    out << "    \"host\": " << json_string(host) << ",\n";
    out << "    \"cpu_model\": " << json_string(cpu_model()) << ",\n";
    out << "    \"online_cpus\": " << sysconf(_SC_NPROCESSORS_ONLN) << ",\n";
    out << "    \"affinity\": " << json_string(affinity()) << ",\n";
    out << "    \"caches\": " << caches_json(cpu < 0 ? 0 : cpu) << ",\n";
    // The page size is turned into KiB first, 4096 / 1024 = 4, and then multiplied by the number
    // of pages.
    out << "    \"memory_kib\": " << sysconf(_SC_PHYS_PAGES) * (sysconf(_SC_PAGESIZE) / 1024) << ",\n";
    out << "    \"loadavg_before\": " << json_string(load_before) << ",\n";
    out << "    \"loadavg_after\": " << json_string(read_file("/proc/loadavg")) << ",\n";
    out << "    \"thp\": " << json_string(read_file("/sys/kernel/mm/transparent_hugepage/enabled")) << ",\n";
    const char *tunables = std::getenv("GLIBC_TUNABLES");
    out << "    \"anon_huge_kib_max\": " << huge_kib << ",\n";
    out << "    \"glibc_tunables\": " << json_string(tunables != nullptr ? tunables : "") << ",\n";
#if defined(__clang__)
    // Clang defines __GNUC__ too, so it has to be tested first or it would be reported as g++.
    out << "    \"compiler\": " << json_string("clang " __clang_version__) << ",\n";
#elif defined(__GNUC__)
    out << "    \"compiler\": " << json_string("g++ " __VERSION__) << ",\n";
#endif
    out << "    \"seed\": " << opt.seed << ",\n";
    out << "    \"keys\": " << json_string(word_keys ? "words" : "u64") << ",\n";
    if (word_keys) {
        out << "    \"words_file\": " << json_string(opt.words) << ",\n";
        out << "    \"vocabulary\": " << vocabulary.size() << ",\n";
    }
    out << "    \"block\": " << opt.block << ",\n";
    out << "    \"range_steps\": " << kRangeSteps << ",\n";
    out << "    \"alloc_counting\": " << (alloc_count_available() != 0 ? "true" : "false") << ",\n";
    out << "    \"variants\": [";
    // Each list below uses this flag to put commas between its entries and none before the first;
    // it must be set again before every list.
    bool first = true;
    for (const VariantInfo &v : variants()) {
        out << (first ? "" : ", ") << "{\"name\": " << json_string(v.name)
            << ", \"source\": " << json_string(v.source) << ", \"commit\": " << json_string(v.commit)
            << "}";
        first = false;
    }
    out << "],\n    \"plan\": [";
    first = true;
    for (const SizePlan &p : opt.sizes) {
        out << (first ? "" : ", ") << "{\"n\": " << p.n << ", \"reps\": " << p.reps
            << ", \"rounds\": " << p.rounds << "}";
        first = false;
    }
    out << "]";
    // These come last in the context object, so each brings the comma that separates it from the
    // entry before.
    for (const auto &kv : opt.context) {
        out << ",\n    " << json_string(kv.first) << ": " << json_string(kv.second);
    }
    out << "\n  },\n  \"structures\": [";
    first = true;
    for (const Contender &s : contenders) {
        out << (first ? "" : ", ") << "{\"key\": " << json_string(s.key)
            << ", \"label\": " << json_string(s.label) << "}";
        first = false;
    }
    out << "],\n  \"memory\": [";
    first = true;
    for (const Memory &m : memory) {
        out << (first ? "\n" : ",\n") << "    {\"n\": " << m.n << ", \"structure\": " << json_string(m.key)
            << ", \"bytes_per_elem\": " << m.bytes_per_elem << ", \"allocs_per_elem\": " << m.allocs_per_elem
            << ", \"requested_bytes_per_elem\": " << m.requested_per_elem
            << "}";
        first = false;
    }
    out << "\n  ],\n  \"series\": [";
    first = true;
    char num[32];
    for (const Series &s : series) {
        out << (first ? "\n" : ",\n") << "    {\"workload\": " << json_string(s.workload) << ", \"n\": " << s.n
            << ", \"rep\": " << s.rep << ", \"seed\": " << s.seed << ", \"ops\": " << s.ops
            << ", \"ns_per_op\": {";
        bool first_c = true;
        for (const auto &c : s.ns_per_op) {
            out << (first_c ? "" : ", ") << json_string(c.first) << ": [";
            for (size_t i = 0; i < c.second.size(); ++i) {
                // Two decimals, a hundredth of a nanosecond, which also keeps the file small given
                // one number per round and container.
                std::snprintf(num, sizeof num, "%.2f", c.second[i]);
                out << (i == 0 ? "" : ",") << num;
            }
            out << "]";
            first_c = false;
        }
        out << "}}";
        first = false;
    }
    out << "\n  ]\n}\n";
    // Closed here so that the data is flushed before the message that names the file.
    out.close();
    std::printf("skiplist_bench: wrote %s (%.0f s)\n", opt.out.c_str(), seconds_since(run_start));
    return 0;
}
