// SPDX-License-Identifier: MIT
//
// libFuzzer target: reads its input as a program of list operations on
// sixteen keys and runs it on a list.  In the model mode the comparator is
// true and the suite's model (tests/support/model.h) runs side by side: after
// every operation the statuses, out-parameters, seek positions, positions of
// a ranked list, the number of allocations, size, the held iterators and the
// invariant checker must agree with it; full forward and backward walks are
// compared on demand.  In the lying mode the input also drives the
// comparator's answers, and what must hold whatever it answers is checked
// after every operation instead: each status is one the operation can return,
// an out-parameter names a value the list holds, the values in the list are
// those put in and not handed back (each as often as it went in), both walks
// take exactly size steps over the same nodes, every position is its place in
// the walk, and every invariant but the order holds.  In both modes each
// function given to skiplist_defer marks its entry of a ledger, which says
// when it must have run (at once on a list without concurrent readers, by
// the first reclaim with no section open or by destroy on the others) and
// that it ran once, never inside a section open at its defer.  Any
// disagreement aborts, which libFuzzer reports as a crash with the input
// that caused it.
//
// Input: byte 0 picks the list:
//   bits 0-2  the level factor (an index into factors[], modulo its size);
//   bit 3     SKIPLIST_RANKED;
//   bits 4-5  where its blocks come from: 0 malloc, 1 counting hooks that
//             poison and quarantine what is given back, 2 an arena (alloc
//             without dealloc), 3 the counting hooks again;
//   bit 6     with hooks or an arena, a first create that fails at one of its
//             allocations (which one, from bits 0-1 of byte 1; with bit 2, by
//             a misaligned block) and must leave nothing held; with malloc,
//             no flags and no prefix, skiplist_create in place of
//             skiplist_create_with;
//   bit 7     the lying mode.
// Byte 1 seeds rand(); its high bit also makes the list one with
// SKIPLIST_CONCURRENT_READERS, and its bit 6 one with
// SKIPLIST_CONCURRENT_WRITERS (both bits: the same list as bit 6 alone), which
// must answer alike on this one thread, though its levels are its own (with
// the ranked bit as well, create_with must refuse the pair, and the list is
// made concurrent).  Its bits 4-5 give the list a key prefix: 0 none, 1 an
// exact one (the key with its sign bit flipped), 2 a coarse one (four
// neighbouring keys tie, and the comparator decides), 3 in the model mode a
// constant one (every step a tie), in the lying mode a liar whose answers
// the input drives as the comparator's (see prefix_liar).  On a list with an
// exact, coarse or constant prefix the model checks hold, the checker also
// holds each kept prefix to its value's, and exist, insert, erase and the
// seeks call the prefix function once; with the exact one they call the
// comparator once when the key is there and never when it is not.  Big-list
// batches go to big lists with a prefix of their own (see big_list).
// Then each operation is one opcode byte and one argument byte, some followed
// by more argument bytes.  The opcode's low three bits pick the operation;
// bit 3 picks, for a lookup, the internal batch workers at a forced width,
// and for the others a second set of operations: 0 erase_at, 2 the
// positions of a ranked list, 3 the reader functions, 4 public batches on
// this list, 5 public batches on a list past the batching threshold, 6 the
// remaining queries and positions of another list, 7 skiplist_defer.  Bit 7,
// on a list with hooks or an arena, makes the allocation of the operation
// that bits 4-5 number (0 the first) fail, by returning null or, with bit 6, a block that
// is not 8-aligned: the operation must then return
// SKIPLIST_ERR_NOMEM and leave the list as it was (a sorted build: holding
// the prefix it reports), and in the model mode every operation must make
// exactly the allocations the model says.  Walk operations whose argument has
// its high bit set are bulk operations instead: a range erase by keys or by
// positions (opcode 4) and a sorted build (opcode 5); with bit 4 of its
// opcode, a range erase's release defers a function for each value it is
// handed (with bit 7 as well, the defer that bits 4-5 number fails).
//
// In the lying mode each comparator call takes one byte from the end of the
// input, and so does each call of the liar prefix, so the answers and the
// program meet in the middle.  Short inputs simply stop early; once the
// input is used up the comparator and the liar tell the truth.
#include "model.h"
#include "quarantine_hooks.h"
#include "skiplist_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iterator>
#include <map>
#include <vector>

namespace {

constexpr int kKeys = 16;

// Two distinct values for every key, so that an in-place update and a missed
// update are told apart; the key of a value is what it points to.
int64_t cells[kKeys][2];

int key_of(const void *value) { return static_cast<int>(*static_cast<const int64_t *>(value)); }

class Input;
Input *answers = nullptr;  // the lying mode: where the comparator's answers come from
int32_t answer(int32_t truth);

uint64_t cmp_calls = 0;     // comparator calls, for the exact prefix's counts
uint64_t prefix_calls = 0;  // calls of any key prefix function

int32_t cmp(const void *probe, const void *value)
{
    ++cmp_calls;
    const int64_t a = *static_cast<const int64_t *>(probe);
    const int64_t b = *static_cast<const int64_t *>(value);
    const int32_t truth = a < b ? -1 : (a > b ? 1 : 0);
    return answers == nullptr ? truth : answer(truth);
}

// ---- Key prefixes ---------------------------------------------------------------

enum class Prefix { none, exact, coarse, constant, liar };

uint64_t exact_of(const void *key)
{
    return static_cast<uint64_t>(*static_cast<const int64_t *>(key)) ^ (uint64_t{1} << 63);
}

uint64_t prefix_exact(const void *key)
{
    ++prefix_calls;
    return exact_of(key);
}

uint64_t prefix_coarse(const void *key)
{
    ++prefix_calls;
    return exact_of(key) >> 2;
}

uint64_t prefix_constant(const void *key)
{
    ++prefix_calls;
    static_cast<void>(*static_cast<const int64_t *>(key));  // a key it is given must be readable
    return 0x5eed;
}

uint8_t liar_byte();

// The liar: each call takes one byte from the end of the input, as the
// comparator does.  Its low two bits: 0 the exact prefix, 1 that prefix
// inverted (the reverse order), 2 the byte's high six bits (an order of its
// own over a few values), 3 the exact prefix moved by the high six bits less
// 32 (near keys out of order); so the same key may get a different prefix
// at every call.  Once the input is used up it tells the truth.
uint64_t prefix_liar(const void *key)
{
    ++prefix_calls;
    const uint64_t truth = exact_of(key);
    const uint8_t c = liar_byte();
    switch (c & 3) {
    case 0:
        return truth;
    case 1:
        return ~truth;
    case 2:
        return c >> 2;
    default:
        return truth + static_cast<uint64_t>((c >> 2) - 32);
    }
}

// The big lists kept with the exact prefix answer a lying run's probes
// through the liar.
bool liar_active = false;

uint64_t prefix_exact_or_liar(const void *key)
{
    return liar_active ? prefix_liar(key) : prefix_exact(key);
}

skiplist_prefix_t prefix_function(Prefix p)
{
    switch (p) {
    case Prefix::exact:
        return prefix_exact;
    case Prefix::coarse:
        return prefix_coarse;
    case Prefix::constant:
        return prefix_constant;
    case Prefix::liar:
        return prefix_liar;
    default:
        return nullptr;
    }
}

[[noreturn]] void fail(const char *what, long a = 0, long b = 0)
{
    std::fprintf(stderr, "skiplist_fuzz: %s (%ld, %ld)\n", what, a, b);
    std::abort();
}

void expect(bool ok, const char *what, long a = 0, long b = 0)
{
    if (!ok) {
        fail(what, a, b);
    }
}

// The program is read from the front, the comparator's answers from the back.
class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), end_(size) {}
    bool more() const { return pos_ < end_; }
    uint8_t byte() { return pos_ < end_ ? data_[pos_++] : 0; }
    uint8_t last() { return pos_ < end_ ? data_[--end_] : 0; }

private:
    const uint8_t *data_;
    size_t end_;
    size_t pos_ = 0;
};

// Low three bits: 0-3 the truth, 4 the truth inverted, 5 always before, 6
// equal, 7 always after; the high bit turns -1 and 1 into INT32_MIN and
// INT32_MAX.
int32_t answer(int32_t truth)
{
    const uint8_t c = answers->last();
    static const int32_t fixed[] = {-1, 0, 1};
    int32_t r = truth;
    if ((c & 7) == 4) {
        r = -truth;
    } else if ((c & 7) > 4) {
        r = fixed[(c & 7) - 5];
    }
    if ((c & 0x80) != 0) {
        r = r < 0 ? INT32_MIN : (r > 0 ? INT32_MAX : 0);
    }
    return r;
}

uint8_t liar_byte() { return answers->last(); }

void *const kCanary = reinterpret_cast<void *>(uintptr_t{0xFEEDF00D});
skiplist_node_t *const kNodeCanary = reinterpret_cast<skiplist_node_t *>(uintptr_t{0xFEEDF00D});

// ---- Where a list's blocks come from --------------------------------------------

// The list's allocator: malloc (nothing counted), the quarantine hooks, or an
// arena that hands out 8-aligned pieces of larger chunks and never takes one
// back.  With hooks or an arena every allocation is counted, and the one the
// input arms fails.
class Heap {
public:
    enum class Kind { system, hooks, arena };

    explicit Heap(Kind kind) : kind_(kind) {}
    ~Heap()
    {
        for (void *chunk : chunks_) {
            std::free(chunk);
        }
    }
    Heap(const Heap &) = delete;
    Heap &operator=(const Heap &) = delete;

    Kind kind() const { return kind_; }
    bool counts() const { return kind_ != Kind::system; }

    void install(skiplist_options_t &options)
    {
        if (kind_ == Kind::system) {
            return;
        }
        options.alloc = &Heap::alloc;
        options.dealloc = kind_ == Kind::hooks ? &Heap::dealloc : nullptr;
        options.ctx = this;
    }

    // Zeroes the count of allocations; the one numbered at (0 the first)
    // fails, none when at is negative: it returns null, or with misaligned a
    // block that is not 8-aligned, which the list must give straight back
    // (an arena's stays the arena's) and take as a failure.
    void arm(long at, bool misaligned = false)
    {
        calls_ = 0;
        fail_at_ = at;
        misaligned_ = misaligned;
    }
    uint64_t calls() const { return calls_; }
    bool failed() const { return fail_at_ >= 0 && calls_ > static_cast<uint64_t>(fail_at_); }

    // Blocks held: given out and not given back (an arena's: all it gave).
    uint64_t live() const { return kind_ == Kind::hooks ? quarantine_.live() : blocks_; }

private:
    static constexpr size_t kChunk = size_t{1} << 14;

    static void *alloc(void *ctx, size_t size)
    {
        auto *self = static_cast<Heap *>(ctx);
        const bool fails =
            self->fail_at_ >= 0 && self->calls_ == static_cast<uint64_t>(self->fail_at_);
        ++self->calls_;
        if (fails && !self->misaligned_) {
            return nullptr;
        }
        void *const block = self->take(size);
        return fails ? static_cast<unsigned char *>(block) + kSkew : block;
    }

    void *take(size_t size)
    {
        if (kind_ == Kind::hooks) {
            return quarantine::Hooks::alloc(&quarantine_, size + kSkew);
        }
        size = (size + kSkew + 7) & ~size_t{7};
        if (size > left_) {
            const size_t bytes = std::max(kChunk, size);
            bump_ = static_cast<unsigned char *>(std::malloc(bytes));
            expect(bump_ != nullptr, "arena chunk");
            chunks_.push_back(bump_);
            left_ = bytes;
        }
        void *const block = bump_;
        bump_ += size;
        left_ -= size;
        ++blocks_;
        return block;
    }

    static void dealloc(void *ctx, void *block)
    {
        auto *raw = static_cast<unsigned char *>(block);
        if ((reinterpret_cast<uintptr_t>(raw) & 7) != 0) {
            raw -= kSkew;
        }
        quarantine::Hooks::dealloc(&static_cast<Heap *>(ctx)->quarantine_, raw);
    }

    // How far from 8-aligned a misaligned block is; the blocks have room
    // for it past their size.
    static constexpr size_t kSkew = 4;

    const Kind kind_;
    quarantine::Hooks quarantine_{64};
    uint64_t calls_ = 0;
    long fail_at_ = -1;
    bool misaligned_ = false;
    std::vector<void *> chunks_;
    unsigned char *bump_ = nullptr;
    size_t left_ = 0;
    uint64_t blocks_ = 0;
};

// ---- Lists past the batching threshold --------------------------------------------

// Batches through the entry points run in rounds only on lists that leave the
// caches; the sixteen keys never get there.  These lists (one plain, one with
// concurrent readers, one with many writers) hold the even keys 0, 2, ...,
// 2 * (kBig - 1), are built once per process before any input seeds rand(),
// and are only ever read, so that every input sees the same ones.  Those
// with a key prefix (exact or coarse; a run with the constant prefix uses
// the coarse ones, a lying run with the liar the exact ones, whose function
// then lies) are built the first time a run asks for one, drawing their
// levels from a generator of their own, so they are the same whenever they
// are built.
constexpr uint32_t kBig = uint32_t{1} << 17;
int64_t big_cells[kBig];
skiplist_t *big_lists[3][3];  // [none, exact, coarse][plain, readers, writers]

skiplist_t *build_big(uint32_t flags, skiplist_prefix_t prefix)
{
    for (uint32_t i = 0; i < kBig; ++i) {
        big_cells[i] = 2 * int64_t{i};
    }
    std::vector<const void *> keys(kBig);
    std::vector<void *> vals(kBig);
    for (uint32_t i = 0; i < kBig; ++i) {
        keys[i] = &big_cells[i];
        vals[i] = &big_cells[i];
    }
    skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
    options.cmp = cmp;
    options.flags = flags;
    options.prefix = prefix;
    skiplist_t *list = nullptr;
    expect(skiplist_create_with(&list, &options) == SKIPLIST_OK, "create the big list");
    size_t inserted = 0;
    expect(skiplist_insert_sorted(list, keys.data(), vals.data(), kBig, &inserted) ==
                   SKIPLIST_OK &&
               inserted == kBig,
           "build the big list", static_cast<long>(inserted));
    return list;
}

// A small ranked list of its own keys, whose positions the run's list must
// refuse: built once, never changed.
constexpr int kForeign = 8;
int64_t foreign_cells[kForeign];
skiplist_t *foreign_list;

bool build_big_lists()
{
    skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
    options.cmp = cmp;
    options.flags = SKIPLIST_RANKED;
    expect(skiplist_create_with(&foreign_list, &options) == SKIPLIST_OK, "create the foreign list");
    for (int k = 0; k < kForeign; ++k) {
        foreign_cells[k] = k;
        expect(skiplist_insert(foreign_list, &foreign_cells[k], &foreign_cells[k]) == SKIPLIST_OK,
               "fill the foreign list");
    }
    big_lists[0][0] = build_big(0, nullptr);
    big_lists[0][1] = build_big(SKIPLIST_CONCURRENT_READERS, nullptr);
    big_lists[0][2] = build_big(SKIPLIST_CONCURRENT_WRITERS, nullptr);
    return true;
}

// The big list of a kind (0 plain, 1 with concurrent readers, 2 with many
// writers) for a run's prefix.
const skiplist_t *big_list(Prefix prefix, size_t kind)
{
    static const uint32_t flags[] = {0, SKIPLIST_CONCURRENT_READERS, SKIPLIST_CONCURRENT_WRITERS};
    const size_t p = prefix == Prefix::none
                         ? 0
                         : (prefix == Prefix::exact || prefix == Prefix::liar ? 1 : 2);
    skiplist_t *&list = big_lists[p][kind];
    if (list == nullptr) {
        // Built on the truth, whatever the run's comparator and prefix say.
        Input *const lies = answers;
        const bool liar = liar_active;
        answers = nullptr;
        liar_active = false;
        list = build_big(flags[kind] | SKIPLIST_OWN_LEVELS,
                         p == 1 ? prefix_exact_or_liar : prefix_coarse);
        answers = lies;
        liar_active = liar;
    }
    // Otherwise its batches would run one by one like the small list's.
    expect(skiplist_engine::batch_width(list, 2) > 1, "a big list is below the batching threshold");
    return list;
}

// The answers on a big list, from the arithmetic of its keys.
void *big_value(int64_t probe)
{
    return probe >= 0 && probe < 2 * int64_t{kBig} && probe % 2 == 0 ? &big_cells[probe / 2]
                                                                     : nullptr;
}

void *big_seek(int64_t probe, bool upper)
{
    const int64_t index = probe < 0 ? 0 : (upper ? probe / 2 + 1 : (probe + 1) / 2);
    return index < int64_t{kBig} ? &big_cells[index] : nullptr;
}

bool is_big_value(const void *v)
{
    return v >= static_cast<const void *>(big_cells) &&
           v < static_cast<const void *>(big_cells + kBig);
}

// A public batch's keys: n of them (up to kMaxBatch), stepping from start by
// stride and wrapping in a range of `range` keys from `low` (so keys repeat),
// and with the high bit of `shape` one of them null.  Bit 6 of shape asks for
// no values, bit 5 for the upper bound.
constexpr size_t kMaxBatch = 512;

struct PublicBatch {
    int64_t probes[kMaxBatch];
    const void *keys[kMaxBatch];
    size_t n;
    size_t null_at;  // n when none is null
    bool with_vals;
    bool upper;
};

void fill_batch(PublicBatch &b, size_t n, int64_t start, int64_t stride, int64_t low,
                int64_t range, uint8_t shape)
{
    b.n = std::min(n, kMaxBatch);
    for (size_t j = 0; j < b.n; ++j) {
        b.probes[j] = low + (start + static_cast<int64_t>(j) * stride) % range;
        b.keys[j] = &b.probes[j];
    }
    b.null_at = (shape & 0x80) != 0 && b.n > 0 ? (shape * size_t{7}) % b.n : b.n;
    if (b.null_at < b.n) {
        b.keys[b.null_at] = nullptr;
    }
    b.with_vals = (shape & 0x40) == 0;
    b.upper = (shape & 0x20) != 0;
}

// Runs the lookup batch and one seek batch of b through the entry points
// (only the lookups or only the seeks when told): with n == 0 the arrays
// passed are null, which is allowed.  A null key gets status 2 from the
// lookups and makes the seeks refuse the whole call, writing nothing;
// answer(j, status, value, position) checks each other key, with status 5
// and no value when the lookups did not run, and no position when the seeks
// did not.
template <class Answer>
void run_public_batch(const skiplist_t *list, const PublicBatch &b, Answer &&answer_ok,
                      bool lookups = true, bool seeks = true)
{
    static void *vals[kMaxBatch];
    static int32_t statuses[kMaxBatch];
    static skiplist_iterator_t its[kMaxBatch];
    std::fill(vals, vals + b.n, kCanary);
    std::fill(statuses, statuses + b.n, -1);
    for (size_t j = 0; j < b.n; ++j) {
        its[j].node = kNodeCanary;
    }
    const bool none = b.n == 0;
    if (lookups) {
        expect(skiplist_exist_batch(list, none ? nullptr : b.keys, b.n,
                                    none || !b.with_vals ? nullptr : vals,
                                    none ? nullptr : statuses) == SKIPLIST_OK,
               "exist batch", static_cast<long>(b.n));
    } else {
        std::fill(statuses, statuses + b.n, SKIPLIST_ERR_NOT_EXIST);
        if (b.null_at < b.n) {
            statuses[b.null_at] = SKIPLIST_ERR_PARAM;
        }
    }
    if (seeks) {
        const int32_t seek = (b.upper ? skiplist_upper_bound_batch : skiplist_lower_bound_batch)(
            list, none ? nullptr : b.keys, b.n, none ? nullptr : its);
        expect(seek == (b.null_at < b.n ? SKIPLIST_ERR_PARAM : SKIPLIST_OK), "seek batch", seek,
               static_cast<long>(b.n));
    }
    skiplist_iterator_t end{};
    expect(skiplist_end(list, &end) == SKIPLIST_OK, "end");
    for (size_t j = 0; j < b.n; ++j) {
        if (j == b.null_at) {
            expect(statuses[j] == SKIPLIST_ERR_PARAM && vals[j] == kCanary, "batch null key");
        }
        if (b.null_at < b.n || !seeks) {
            expect(its[j].node == kNodeCanary, "refused seek batch wrote", static_cast<long>(j));
        }
        if (j == b.null_at) {
            continue;
        }
        expect(b.with_vals || vals[j] == kCanary, "batch values not asked for");
        void *const value = statuses[j] == SKIPLIST_OK && b.with_vals ? vals[j] : nullptr;
        expect(statuses[j] != SKIPLIST_OK || !b.with_vals || vals[j] != kCanary, "batch value");
        expect(statuses[j] == SKIPLIST_OK || vals[j] == kCanary, "batch value on a miss");
        void *const at = b.null_at < b.n || !seeks || skiplist_iterator_equal(&its[j], &end) == 1
                             ? nullptr
                             : skiplist_iterator_value(&its[j]);
        answer_ok(j, statuses[j], value, at);
    }
}

// One operation's two bytes: the operation, then its argument byte, which
// gives the key, which of the key's two cells it uses, and whether the
// optional out-parameters are passed (its other bits serve single operations).
struct Op {
    uint8_t op;
    uint8_t arg;
    int key;
    int which;
    bool with_out;
};

// A range erase's release: collects the values in order.
void collect(void *ctx, void *value) { static_cast<std::vector<void *> *>(ctx)->push_back(value); }

// A sorted build's keys: one to four from key up, each one to four apart,
// below kKeys; with bit 0x40 of the argument the last two are swapped, and
// with bit 4 of the next byte the last repeats the one before it.
std::vector<int> sorted_keys(Input &in, const Op &o)
{
    const uint8_t b = in.byte();
    std::vector<int> keys;
    for (int k = o.key, n = (b & 3) + 1; k < kKeys && n > 0; k += ((b >> 2) & 3) + 1, --n) {
        keys.push_back(k);
    }
    if ((o.arg & 0x40) != 0 && keys.size() > 1) {
        std::swap(keys[keys.size() - 2], keys.back());
    }
    if ((b & 0x10) != 0 && keys.size() > 1) {
        keys.back() = keys[keys.size() - 2];
    }
    return keys;
}

// Positions i and j from begin for a range erase by positions: j a few
// steps after i, or one before it.
struct Span {
    size_t i;
    size_t j;
};

Span positions(Input &in, const Op &o, size_t size)
{
    const uint8_t b = in.byte();
    const size_t i = static_cast<size_t>(o.key) % (size + 1);
    size_t j = std::min(size, i + (b & 7));
    if ((b & 8) != 0 && i > 0) {
        j = i - 1;
    }
    return {i, j};
}

// A batch's keys and the number of searches in flight for the internal
// workers: one more byte gives one to eight keys from key up, each 1 to 4
// apart (wrapping, so they may repeat), and the width: the library's choice,
// 1, 2 or 32.
struct Batch {
    int64_t probes[8];
    const void *keys[8];
    size_t n;
    size_t width;
};

Batch batch_of(Input &in, int key)
{
    static const size_t widths[] = {0, 1, 2, 32};
    const uint8_t b = in.byte();
    Batch batch{};
    batch.n = (b & 7) + 1U;
    batch.width = widths[(b >> 5) & 3];
    for (size_t j = 0; j < batch.n; ++j) {
        batch.probes[j] = (key + static_cast<int>(j) * (((b >> 3) & 3) + 1)) % kKeys;
        batch.keys[j] = &batch.probes[j];
    }
    return batch;
}

Op decode(Input &in)
{
    const uint8_t op = in.byte();
    const uint8_t arg = in.byte();
    return Op{op, arg, arg & (kKeys - 1), (arg >> 4) & 1, (arg & 0x20) == 0};
}

// How the list of a run is made (from the input's first two bytes).
struct Config {
    double factor;
    uint32_t flags;
    Heap::Kind heap;
    bool plain_create;  // skiplist_create rather than skiplist_create_with
    long create_fail;   // the allocation at which a first create fails; -1: none
    bool create_misaligned;  // by a block that is not 8-aligned
    Prefix prefix;
};

// The list of one run and what both modes keep alike: the held iterator, the
// reader handles with their read sections and an iterator held inside one,
// the list's nodes as the last walk met them, and the removals counted from
// them.  The run ends with a destroy that must succeed, clear the handle and,
// with hooks, leave no block held.
class ListSession {
public:
    explicit ListSession(Config config) : heap_(config.heap), prefix_(config.prefix)
    {
        skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
        options.factor = config.factor;
        options.cmp = cmp;
        options.flags = config.flags;
        options.prefix = prefix_function(prefix_);
        heap_.install(options);
        const uint32_t concurrent = SKIPLIST_CONCURRENT_READERS | SKIPLIST_CONCURRENT_WRITERS;
        if ((config.flags & SKIPLIST_RANKED) != 0 && (config.flags & concurrent) != 0) {
            list_ = reinterpret_cast<skiplist_t *>(kCanary);
            expect(skiplist_create_with(&list_, &options) == SKIPLIST_ERR_PARAM &&
                       list_ == reinterpret_cast<skiplist_t *>(kCanary),
                   "create ranked and concurrent", static_cast<long>(config.flags));
            list_ = nullptr;
            options.flags &= ~SKIPLIST_RANKED;
        }
        // A record smaller than this version's, or one too large to be
        // read, is refused before anything is allocated.
        for (const size_t size : {sizeof options - 1, size_t{4097}}) {
            skiplist_options_t odd = options;
            odd.size = size;
            list_ = reinterpret_cast<skiplist_t *>(kCanary);
            heap_.arm(-1);
            expect(skiplist_create_with(&list_, &odd) == SKIPLIST_ERR_PARAM &&
                       list_ == reinterpret_cast<skiplist_t *>(kCanary) && heap_.calls() == 0,
                   "create with an options size", static_cast<long>(size));
        }
        list_ = nullptr;
        ranked_ = (options.flags & SKIPLIST_RANKED) != 0;
        concurrent_ = (options.flags & concurrent) != 0;
        writers_ = (options.flags & SKIPLIST_CONCURRENT_WRITERS) != 0;
        // The record and the sentinel, a concurrent list's epochs, and a
        // list of many writers' slots.
        const long blocks = writers_ ? 4 : (concurrent_ ? 3 : 2);
        if (config.create_fail >= 0 && heap_.counts()) {
            // A misaligned block fails any of them, as a null one does.
            const long at = config.create_fail % blocks;
            heap_.arm(at, config.create_misaligned);
            list_ = reinterpret_cast<skiplist_t *>(kCanary);
            expect(skiplist_create_with(&list_, &options) == SKIPLIST_ERR_NOMEM && list_ == nullptr,
                   "create with a failed allocation", at);
            expect(heap_.kind() == Heap::Kind::arena || heap_.live() == 0,
                   "a failed create holds blocks", static_cast<long>(heap_.live()));
        }
        heap_.arm(-1);
        if (config.plain_create && options.flags == 0 && options.prefix == nullptr &&
            !heap_.counts()) {
            expect(skiplist_create(&list_, config.factor, cmp) == SKIPLIST_OK, "create");
        } else {
            expect(skiplist_create_with(&list_, &options) == SKIPLIST_OK, "create with");
        }
        expect(!heap_.counts() || heap_.calls() == static_cast<uint64_t>(blocks),
               "allocations at create", static_cast<long>(heap_.calls()));
        base_live_ = heap_.live();
        skiplist_cmp_t got = nullptr;
        expect(skiplist_getcmp(list_, &got) == SKIPLIST_OK && got == cmp, "getcmp");
    }
    ~ListSession()
    {
        heap_.arm(-1);
        // Destroy frees the handles, which ends their sections.
        depth_[0] = depth_[1] = 0;
        expect(skiplist_destroy(&list_) == SKIPLIST_OK && list_ == nullptr, "destroy");
        expect(skiplist_destroy(&list_) == SKIPLIST_ERR_PARAM, "destroy twice");
        expect(heap_.kind() != Heap::Kind::hooks || heap_.live() == 0,
               "blocks held after destroy", static_cast<long>(heap_.live()));
        for (const Deferred &d : deferred_) {
            expect(d.refused || d.runs == 1, "a deferred function not run by destroy");
        }
    }
    ListSession(const ListSession &) = delete;
    ListSession &operator=(const ListSession &) = delete;

protected:
    // Arms the operation's failing allocation (see the top of the file);
    // returns its number, or -1.
    long arm(uint8_t op)
    {
        const long at = (op & 0x80) != 0 && heap_.counts() ? (op >> 4) & 3 : -1;
        armed_misaligned_ = (op & 0x40) != 0;
        heap_.arm(at, armed_misaligned_);
        return at;
    }

    // The list's nodes in walk order, both walks bounded by size + 1 steps
    // and required to agree.  Nodes met by the walk before and missing now
    // are counted as removed.
    void walk_nodes()
    {
        uint32_t size = 0;
        expect(skiplist_size(list_, &size) == SKIPLIST_OK, "size");
        skiplist_iterator_t it{}, end{};
        expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
        expect(skiplist_begin(list_, &it) == SKIPLIST_OK, "begin");
        std::vector<skiplist_node_t *> now;
        while (skiplist_iterator_equal(&it, &end) == 0 && now.size() <= size) {
            now.push_back(it.node);
            skiplist_iterator_next(&it);
        }
        expect(now.size() == size, "forward walk length", static_cast<long>(now.size()),
               static_cast<long>(size));
        skiplist_iterator_assign(&it, &end);
        skiplist_iterator_prev(&it);
        for (auto n = now.rbegin(); n != now.rend(); ++n) {
            expect(it.node == *n, "backward walk is not the forward reversed");
            skiplist_iterator_prev(&it);
        }
        expect(skiplist_iterator_equal(&it, &end) == 1, "backward walk goes past the first");
        for (skiplist_node_t *node : nodes_) {
            if (std::find(now.begin(), now.end(), node) == now.end()) {
                ++removed_;
            }
        }
        nodes_ = now;
    }

    bool in_list(const skiplist_node_t *node) const
    {
        return std::find(nodes_.begin(), nodes_.end(), node) != nodes_.end();
    }

    // What holds in both modes after every operation, once walk_nodes has
    // run: every position of a ranked list is its place in the walk (an
    // unranked list refuses them), the iterator held in a read section still
    // reads the value its element had, and the blocks held are the list's own.
    void check_shared()
    {
        const auto size = static_cast<uint32_t>(nodes_.size());
        skiplist_iterator_t it{}, end{};
        expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
        uint32_t rank = UINT32_MAX;
        if (ranked_) {
            for (uint32_t i = 0; i < size; ++i) {
                const skiplist_iterator_t at_i{nodes_[i]};
                expect(skiplist_iterator_rank(list_, &at_i, &rank) == SKIPLIST_OK && rank == i,
                       "position of an element", static_cast<long>(i), static_cast<long>(rank));
                expect(skiplist_at(list_, i, &it) == SKIPLIST_OK && it.node == nodes_[i],
                       "element at a position", static_cast<long>(i));
            }
            expect(skiplist_iterator_rank(list_, &end, &rank) == SKIPLIST_OK && rank == size,
                   "position of the end", static_cast<long>(rank));
            it.node = kNodeCanary;
            expect(skiplist_at(list_, size, &it) == SKIPLIST_ERR_NOT_EXIST &&
                       it.node == kNodeCanary,
                   "element past the last");
        }
        if (sec_valid_ && !sec_at_end_) {
            if (in_list(sec_.node)) {
                sec_value_ = skiplist_iterator_value(&sec_);
            } else {
                if (!sec_erased_) {
                    sec_erased_ = true;
                    sec_erased_at_ = serial_;
                }
                expect(skiplist_iterator_value(&sec_) == sec_value_,
                       "an erased element held in a read section changed its value");
            }
        }
        if (heap_.kind() == Heap::Kind::hooks) {
            const uint64_t own = base_live_ + size + slots_;
            // A concurrent list also keeps removed nodes until it can give
            // them back.
            expect(concurrent_ ? heap_.live() >= own : heap_.live() == own, "blocks held",
                   static_cast<long>(heap_.live()), static_cast<long>(own));
        }
    }

    // The positions an unranked list refuses, writing nothing.
    void refused_positions()
    {
        uint32_t rank = 12345;
        skiplist_iterator_t it{kNodeCanary}, end{};
        expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
        expect(skiplist_rank(list_, &probe_, &rank) == SKIPLIST_ERR_PARAM && rank == 12345,
               "rank on an unranked list");
        expect(skiplist_at(list_, 0, &it) == SKIPLIST_ERR_PARAM && it.node == kNodeCanary,
               "at on an unranked list");
        expect(skiplist_iterator_rank(list_, &end, &rank) == SKIPLIST_ERR_PARAM && rank == 12345,
               "iterator_rank on an unranked list");
    }

    // The reader functions: the argument's low three bits pick one (or a
    // step of the iterator held in a section, forward with bit 4), bit 3
    // which of two handles.  Only a concurrent list gives handles; a handle
    // given up is reused before a new block is taken.
    void reader_op(Input &in, uint8_t arg)
    {
        const unsigned h = (arg >> 3) & 1;
        skiplist_reader_t *&handle = readers_[h];
        switch (arg & 7) {
        case 0: {
            if (!concurrent_) {
                skiplist_reader_t *r = reinterpret_cast<skiplist_reader_t *>(kCanary);
                expect(skiplist_reader_create(list_, &r) == SKIPLIST_ERR_PARAM &&
                           r == reinterpret_cast<skiplist_reader_t *>(kCanary),
                       "reader on a list without concurrent readers");
                break;
            }
            if (handle != nullptr) {
                break;
            }
            // A reader slot's block fails by null or by misalignment alike.
            heap_.arm(armed_, armed_misaligned_);
            const uint64_t allocs = free_slots_ > 0 ? 0 : 1;
            const bool fails = armed_ >= 0 && armed_ < static_cast<long>(allocs);
            expected_allocs_ = allocs;
            handle = reinterpret_cast<skiplist_reader_t *>(kCanary);
            const int32_t status = skiplist_reader_create(list_, &handle);
            if (fails) {
                expect(status == SKIPLIST_ERR_NOMEM && handle == nullptr,
                       "reader create, no memory", status);
                break;
            }
            expect(status == SKIPLIST_OK && handle != nullptr &&
                       handle != reinterpret_cast<skiplist_reader_t *>(kCanary),
                   "reader create", status);
            allocs == 0 ? --free_slots_ : ++slots_;
            break;
        }
        case 1:
            if (handle == nullptr) {
                expect(skiplist_reader_destroy(&handle) == SKIPLIST_ERR_PARAM,
                       "destroy of no reader");
                expect(skiplist_reader_destroy(nullptr) == SKIPLIST_ERR_PARAM,
                       "destroy of a null handle");
                break;
            }
            stale_ = handle;
            expect(skiplist_reader_destroy(&handle) == SKIPLIST_OK && handle == nullptr,
                   "reader destroy");
            ++free_slots_;
            section_ended(h);
            // A copy kept past destroy is refused, as long as its slot has
            // not been reused a whole cycle of generations since.
            if (++destroyed_ < 100) {
                skiplist_reader_t *copy = stale_;
                int32_t lagging = 7;
                expect(skiplist_read_begin(stale_) == SKIPLIST_ERR_PARAM &&
                           skiplist_read_end(stale_) == SKIPLIST_ERR_PARAM &&
                           skiplist_reader_lagging(stale_, &lagging) == SKIPLIST_ERR_PARAM &&
                           lagging == 7 && skiplist_reader_destroy(&copy) == SKIPLIST_ERR_PARAM &&
                           copy == stale_,
                       "a handle given up is still taken");
            }
            break;
        case 2:
            if (handle == nullptr) {
                expect(skiplist_read_begin(nullptr) == SKIPLIST_ERR_PARAM, "begin, no reader");
                break;
            }
            expect(skiplist_read_begin(handle) == SKIPLIST_OK, "read begin");
            if (depth_[h]++ == 0) {
                ++sections_[h];
                begun_[h] = removed_;
                begun_defers_[h] = defers_;
                clean_begin_[h] = clean_at_ == removed_ && clean_defers_ == defers_;
            }
            break;
        case 3:
            if (handle == nullptr || depth_[h] == 0) {
                expect(skiplist_read_end(handle) == SKIPLIST_ERR_PARAM, "end outside a section");
                break;
            }
            expect(skiplist_read_end(handle) == SKIPLIST_OK, "read end");
            if (--depth_[h] == 0) {
                section_ended(h);
            }
            break;
        case 4:
            reclaim();
            break;
        case 5:
            if (depth_[h] > 0) {
                seat_sec(h, in.byte());
            }
            break;
        case 6:
            break;  // stepping: in each mode's own step_sec
        default:
            lagging(h);
            break;
        }
    }

    // Outside a section a handle holds nothing back.  A deferred function
    // waits as a removed node does, so it counts as kept (an arena's list
    // keeps no node, but its deferred functions wait).  When its section is
    // the only one open and began with nothing kept, what is kept is what it
    // holds: the nodes removed and the functions deferred since it began.
    // And when it is the only one open, a reclaim leaves kept exactly what
    // that section holds, so it lags just when something is left.
    void lagging(unsigned h)
    {
        int32_t lag = 7;
        if (readers_[h] == nullptr) {
            expect(skiplist_reader_lagging(nullptr, &lag) == SKIPLIST_ERR_PARAM && lag == 7,
                   "lagging of no reader");
            return;
        }
        expect(skiplist_reader_lagging(readers_[h], nullptr) == SKIPLIST_ERR_PARAM,
               "lagging without an answer");
        const bool alone = depth_[h] > 0 && depth_[h ^ 1] == 0;
        const bool arena = heap_.kind() == Heap::Kind::arena;
        if (alone && clean_begin_[h]) {
            const bool holds = (!arena && removed_ > begun_[h]) || defers_ > begun_defers_[h];
            expect(skiplist_reader_lagging(readers_[h], &lag) == SKIPLIST_OK &&
                       lag == (holds ? 1 : 0),
                   "lagging of a section begun with nothing kept", holds);
        }
        size_t pending = 0;
        const uint64_t waiting = alone ? reclaim(&pending) : waiting_defers();
        expect(skiplist_reader_lagging(readers_[h], &lag) == SKIPLIST_OK && (lag == 0 || lag == 1),
               "lagging", lag);
        if (depth_[h] == 0 || (arena && waiting == 0)) {
            expect(lag == 0, "lagging outside a section or with nothing kept", lag);
        } else if (alone) {
            expect(lag == (pending > 0 || waiting > 0 ? 1 : 0), "lagging of the only section",
                   static_cast<long>(pending), static_cast<long>(waiting));
        }
    }

    // Nothing removed during a read section still open may be given back;
    // with no section open every removed node is.  An arena gives nothing
    // back and keeps nothing.  Returns the number of deferred functions
    // still waiting.
    uint64_t reclaim(size_t *left = nullptr)
    {
        size_t pending = 99999;
        expect(skiplist_reclaim(list_, nullptr) == SKIPLIST_OK, "reclaim, no count");
        expect(skiplist_reclaim(list_, &pending) == SKIPLIST_OK, "reclaim");
        uint64_t must_keep = 0;
        for (unsigned h = 0; h < 2; ++h) {
            if (depth_[h] > 0) {
                must_keep = std::max(must_keep, removed_ - begun_[h]);
            }
        }
        const bool none_open = depth_[0] == 0 && depth_[1] == 0;
        if (!concurrent_ || heap_.kind() == Heap::Kind::arena || none_open) {
            expect(pending == 0, "reclaim left nodes", static_cast<long>(pending));
            clean_at_ = removed_;
            if (none_open) {
                clean_defers_ = defers_;
            }
        } else {
            expect(pending >= must_keep, "reclaim gave back what a reader may reach",
                   static_cast<long>(pending), static_cast<long>(must_keep));
        }
        if (left != nullptr) {
            *left = pending;
        }
        // Deferred functions wait as removed nodes do: with no section
        // open, none is left.
        const uint64_t waiting = waiting_defers();
        expect(waiting == 0 || (concurrent_ && !none_open),
               "a deferred function left with no section open", static_cast<long>(waiting));
        if (heap_.kind() == Heap::Kind::hooks) {
            expect(heap_.live() == base_live_ + nodes_.size() + slots_ + pending + waiting,
                   "blocks held after reclaim", static_cast<long>(heap_.live()),
                   static_cast<long>(pending));
        }
        return waiting;
    }

    uint64_t waiting_defers() const
    {
        uint64_t waiting = 0;
        for (const Deferred &d : deferred_) {
            waiting += !d.refused && d.runs == 0 ? 1 : 0;
        }
        return waiting;
    }

    // A function deferred by defer_op, and what was open when it was.
    struct Deferred {
        ListSession *owner = nullptr;
        bool open[2] = {false, false};   // each handle was in a section
        uint64_t section[2] = {0, 0};    // which one (sections_ then)
        bool refused = false;            // the defer failed: it must never run
        int runs = 0;
    };

    // Whether a section open at d's defer is still open.
    bool holds_back(const Deferred &d) const
    {
        for (unsigned h = 0; h < 2; ++h) {
            if (d.open[h] && depth_[h] > 0 && sections_[h] == d.section[h]) {
                return true;
            }
        }
        return false;
    }

    static void deferred_ran(void *arg)
    {
        auto *d = static_cast<Deferred *>(arg);
        expect(!d->refused, "a function whose defer failed ran");
        expect(++d->runs == 1, "a deferred function ran twice");
        expect(!d->owner->holds_back(*d), "a deferred function ran inside a section before it");
    }

    // skiplist_defer of a function that marks its entry of the ledger; with
    // bit 6 of the argument, of no function, which is refused.  It runs at
    // once on a list without concurrent readers; on the others never while a
    // section open at the call is, and by the first reclaim with no section
    // open (see reclaim).  Its record is the call's one allocation there,
    // and when that fails nothing runs.
    void defer_op(uint8_t arg)
    {
        if ((arg & 0x40) != 0) {
            expect(skiplist_defer(list_, nullptr, this) == SKIPLIST_ERR_PARAM, "defer of null");
            return;
        }
        defer_one();
    }

    // One defer, whose record is the operation's next allocation: the one
    // armed fails, and the operation's later ones go on (allocs_go_on_).
    void defer_one()
    {
        deferred_.emplace_back();
        Deferred &d = deferred_.back();
        d.owner = this;
        for (unsigned h = 0; h < 2; ++h) {
            d.open[h] = depth_[h] > 0;
            d.section[h] = sections_[h];
        }
        const bool fails = concurrent_ && armed_ == static_cast<long>(expected_allocs_);
        expected_allocs_ += concurrent_ ? 1 : 0;
        allocs_go_on_ = true;
        const int32_t status = skiplist_defer(list_, deferred_ran, &d);
        if (fails) {
            expect(status == SKIPLIST_ERR_NOMEM && d.runs == 0, "defer, no memory", status);
            d.refused = true;
            return;
        }
        expect(status == SKIPLIST_OK, "defer", status);
        expect(concurrent_ || d.runs == 1, "a defer without readers did not run at once");
        defers_ += concurrent_ ? 1 : 0;
    }

    // A range erase's release, as collect, that also defers a function for
    // each value it is handed, the way a program frees what it erases.
    static void collect_and_defer(void *ctx, void *value)
    {
        auto *self = static_cast<ListSession *>(ctx);
        self->released_->push_back(value);
        self->defer_one();
    }

    // The release and its ctx for a range erase of the operation op into
    // released: with bit 4 of the opcode, collect_and_defer.
    skiplist_release_t releaser(uint8_t op, std::vector<void *> &released, void **ctx)
    {
        if ((op & 0x10) == 0) {
            *ctx = &released;
            return collect;
        }
        released_ = &released;
        *ctx = this;
        return collect_and_defer;
    }

    void section_ended(unsigned h)
    {
        depth_[h] = 0;
        if (sec_valid_ && sec_owner_ == h) {
            sec_valid_ = false;
        }
    }

    void seat_sec(unsigned h, uint8_t index_byte)
    {
        const size_t index = index_byte % (nodes_.size() + 1);
        expect(skiplist_begin(list_, &sec_) == SKIPLIST_OK, "begin");
        for (size_t i = 0; i < index; ++i) {
            skiplist_iterator_next(&sec_);
        }
        sec_valid_ = true;
        sec_owner_ = h;
        sec_at_end_ = index == nodes_.size();
        sec_erased_ = false;
        sec_value_ = sec_at_end_ ? nullptr : skiplist_iterator_value(&sec_);
    }

    // One step of the iterator held in a read section, on to the first node
    // still in the list (or the end): from an erased element the walk may
    // pass other erased ones, each readable, in order.  Returns the values of
    // the erased nodes passed.
    std::vector<void *> step_sec(bool forward)
    {
        std::vector<void *> passed;
        skiplist_iterator_t end{};
        expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
        for (uint64_t steps = 0;; ++steps) {
            expect(steps <= removed_ + 1, "a walk from an erased element does not end");
            forward ? skiplist_iterator_next(&sec_) : skiplist_iterator_prev(&sec_);
            if (skiplist_iterator_equal(&sec_, &end) == 1 || in_list(sec_.node)) {
                break;
            }
            passed.push_back(skiplist_iterator_value(&sec_));
        }
        sec_at_end_ = skiplist_iterator_equal(&sec_, &end) == 1;
        sec_erased_ = false;
        sec_value_ = sec_at_end_ ? nullptr : skiplist_iterator_value(&sec_);
        return passed;
    }

    // getcmp, size with a null list, and the iterator functions that take no
    // list.
    void queries()
    {
        skiplist_cmp_t got = nullptr;
        expect(skiplist_getcmp(list_, &got) == SKIPLIST_OK && got == cmp, "getcmp");
        uint32_t size = 77;
        expect(skiplist_size(nullptr, &size) == SKIPLIST_ERR_PARAM && size == 0, "size of null");
        skiplist_iterator_t a{}, b{}, end{};
        expect(skiplist_iterator_create(&a) == SKIPLIST_OK, "iterator create");
        expect(skiplist_begin(list_, &a) == SKIPLIST_OK && skiplist_end(list_, &end) == SKIPLIST_OK,
               "begin, end");
        expect(skiplist_iterator_equal(&a, &end) == (nodes_.empty() ? 1 : 0), "begin is the end");
        expect(skiplist_iterator_value(&end) == nullptr, "the end's value");
        skiplist_iterator_assign(&b, &a);
        expect(skiplist_iterator_equal(&a, &b) == 1, "assigned iterators differ");
        skiplist_iterator_prev(&b);
        expect(skiplist_iterator_equal(&b, &end) == 1, "prev from the first");
        skiplist_iterator_destroy(&a);
        skiplist_iterator_destroy(&b);
        foreign_positions();
    }

    // Positions of another list name no element of this one: erase_at and
    // erase_range_at refuse them with 5 and change nothing here or there,
    // and so does iterator_rank on a ranked list.
    void foreign_positions()
    {
        skiplist_iterator_t theirs{}, mine{}, end{};
        const auto index = static_cast<uint32_t>(serial_ % (kForeign + 1));
        if (index == kForeign) {
            expect(skiplist_end(foreign_list, &theirs) == SKIPLIST_OK, "foreign end");
        } else {
            expect(skiplist_at(foreign_list, index, &theirs) == SKIPLIST_OK, "foreign at");
        }
        const skiplist_iterator_t before = theirs;
        probe_ = static_cast<int64_t>(index % kKeys);
        void *out = kCanary;
        if (index < kForeign) {
            expect(skiplist_erase_at(list_, &probe_, &theirs, &out) == SKIPLIST_ERR_NOT_EXIST &&
                       out == kCanary && theirs.node == before.node,
                   "erase at a position of another list", static_cast<long>(index));
        }
        expect(skiplist_begin(list_, &mine) == SKIPLIST_OK &&
                   skiplist_end(list_, &end) == SKIPLIST_OK,
               "begin, end");
        std::vector<void *> released;
        uint32_t erased = 0xDEAD;
        if (index < kForeign) {
            expect(skiplist_erase_range_at(list_, &probe_, &theirs, &end, collect, &released,
                                           &erased) == SKIPLIST_ERR_NOT_EXIST &&
                       released.empty() && erased == 0xDEAD,
                   "erase range from a position of another list", static_cast<long>(index));
        }
        if (!nodes_.empty()) {
            probe_ = key_of(skiplist_iterator_value(&mine));
            expect(skiplist_erase_range_at(list_, &probe_, &mine, &theirs, collect, &released,
                                           &erased) == SKIPLIST_ERR_NOT_EXIST &&
                       released.empty() && erased == 0xDEAD,
                   "erase range to a position of another list", static_cast<long>(index));
        }
        if (ranked_) {
            uint32_t rank = 12345;
            expect(skiplist_iterator_rank(list_, &theirs, &rank) == SKIPLIST_ERR_NOT_EXIST &&
                       rank == 12345,
                   "position of a position of another list", static_cast<long>(index));
        }
        char why[256] = {0};
        uint32_t size = 0;
        expect(skiplist_engine::check(foreign_list, nullptr, why, sizeof why,
                                      skiplist_engine::order::ignored) == 1 &&
                   skiplist_size(foreign_list, &size) == SKIPLIST_OK && size == kForeign,
               "the other list changed");
    }

    // A public batch of up to a few hundred keys on the big list of the
    // run's kind, over its whole range of keys (hits, misses between them
    // and beyond both ends): lookups, or with bit 4 of shape seeks;
    // answer(batch, j, status, value, position) checks each key, and is
    // told which ran.  One per input, to bound the work of one run.
    template <class Answer>
    void big_batch(Input &in, const Op &o, Answer &&answer_ok)
    {
        static const int64_t strides[] = {1, 2, 977, 40961};
        const uint8_t start = in.byte();
        const uint8_t shape = in.byte();
        if (big_batches_ == kBigBatches) {
            return;
        }
        ++big_batches_;
        static PublicBatch b;
        fill_batch(b, 1 + o.arg + 64u * ((shape >> 1) & 1),
                   (int64_t{start} << 10) + o.key * 4099, strides[(shape >> 2) & 3], -2,
                   2 * int64_t{kBig} + 4, shape);
        const bool seeks = (shape & 0x10) != 0;
        const skiplist_t *const big = big_list(prefix_, writers_ ? 2 : (concurrent_ ? 1 : 0));
        cmp_calls = 0;
        run_public_batch(
            big, b,
            [&](size_t j, int32_t status, void *value, void *pos) {
                answer_ok(b, j, status, value, pos, seeks);
            },
            !seeks, seeks);
    }
    static constexpr int kBigBatches = 1;

    // The size of a public batch on the run's list, within what is left of
    // the keys one run may look up that way.
    size_t batch_size(size_t n)
    {
        n = std::min(n, batch_keys_left_);
        batch_keys_left_ -= n;
        return n;
    }

    Heap heap_;
    const Prefix prefix_;
    skiplist_t *list_ = nullptr;
    bool ranked_ = false;
    bool concurrent_ = false;  // with concurrent readers, or many writers
    bool writers_ = false;
    uint64_t base_live_ = 0;
    int64_t probe_ = 0;
    int64_t probe2_ = 0;
    skiplist_iterator_t held_{};
    bool held_valid_ = false;
    long armed_ = -1;                // this operation's armed allocation
    bool armed_misaligned_ = false;  // and whether it fails by misalignment
    uint64_t expected_allocs_ = 0;   // the model mode: what it must allocate
    uint64_t serial_ = 0;            // operations run
    std::vector<skiplist_node_t *> nodes_;
    uint64_t removed_ = 0;           // nodes that have left the list
    int big_batches_ = 0;
    size_t batch_keys_left_ = 1024;

    skiplist_reader_t *readers_[2] = {nullptr, nullptr};
    uint32_t depth_[2] = {0, 0};
    uint64_t begun_[2] = {0, 0};     // removed_ when the outermost section began
    uint64_t sections_[2] = {0, 0};  // outermost sections begun on each handle
    uint64_t defers_ = 0;            // functions deferred on a concurrent list
    uint64_t begun_defers_[2] = {0, 0};  // defers_ when the outermost section began
    uint64_t clean_defers_ = 0;      // defers_ when nothing was last kept
    uint64_t clean_at_ = 0;          // removed_ when nothing was last kept
    bool clean_begin_[2] = {false, false};  // the section began with nothing kept
    skiplist_reader_t *stale_ = nullptr;     // the last handle given up
    uint64_t destroyed_ = 0;
    uint64_t slots_ = 0;             // reader blocks taken
    uint64_t free_slots_ = 0;        // of those, given up for reuse
    std::deque<Deferred> deferred_;  // every defer_op, in order
    bool allocs_go_on_ = false;      // the operation allocates on past a failure
    std::vector<void *> *released_ = nullptr;  // collect_and_defer's values

    skiplist_iterator_t sec_{};      // held inside a read section of sec_owner_
    bool sec_valid_ = false;
    unsigned sec_owner_ = 0;
    bool sec_at_end_ = false;
    bool sec_erased_ = false;
    uint64_t sec_erased_at_ = 0;
    void *sec_value_ = nullptr;
};

class Session : ListSession {
public:
    using ListSession::ListSession;

    void step(Input &in)
    {
        const Op o = decode(in);
        const auto [op, arg, key, which, with_out] = o;
        probe_ = key;
        armed_ = arm(op);
        expected_allocs_ = 0;
        allocs_go_on_ = false;
        ++serial_;
        void *out = kCanary;
        void **outp = with_out ? &out : nullptr;
        auto at = model_.find(key);
        const bool present = at != model_.end();
        cmp_calls = 0;
        prefix_calls = 0;

        if ((op & 0x08) != 0 && op % 8 != 1) {
            step_more(in, o);
        } else {
            switch (op % 8) {
            case 0: {
                int64_t *val = &cells[key][which];
                const int32_t status = skiplist_insert(list_, &probe_, val);
                one_key_calls(present);
                int32_t expected = model::insert_status(model_, key);
                if (expected == SKIPLIST_OK && fails(1)) {
                    expected = SKIPLIST_ERR_NOMEM;
                }
                expect(status == expected, "insert", key, status);
                if (expected == SKIPLIST_OK) {
                    put(key, val);
                }
                break;
            }
            case 1: {
                if ((op & 0x08) != 0) {
                    batch(in, key, with_out, (arg & 0x40) != 0);
                    break;
                }
                if ((arg & 0x80) != 0) {
                    seek(key, (arg & 0x40) != 0);
                    one_key_calls(present);
                    break;
                }
                const int32_t status = skiplist_exist(list_, &probe_, outp);
                one_key_calls(present);
                expect(status == model::lookup_status(model_, key), "exist", key, status);
                expect(out == (present && with_out ? model::handed_out(model_, key, status)
                                                   : kCanary),
                       "exist out", key);
                break;
            }
            case 2: {
                const int32_t status = skiplist_erase(list_, &probe_, outp);
                one_key_calls(present);
                expect(status == model::lookup_status(model_, key), "erase", key, status);
                expect(out == (present && with_out ? model::handed_out(model_, key, status)
                                                   : kCanary),
                       "erase out", key);
                if (present) {
                    drop(key);
                }
                break;
            }
            case 3: {
                const int new_key = in.byte() & (kKeys - 1);
                probe2_ = new_key;
                int64_t *val = &cells[new_key][which];
                const int32_t status = skiplist_update(list_, &probe_, &probe2_, val, outp);
                int32_t expected = model::update_status(model_, key, new_key);
                if (expected == SKIPLIST_OK && new_key != key && fails(1)) {
                    expected = SKIPLIST_ERR_NOMEM;
                }
                expect(status == expected, "update", key * 100 + new_key, status);
                expect(out == (expected == SKIPLIST_OK && with_out
                                   ? model::handed_out(model_, key, expected)
                                   : kCanary),
                       "update out", key, new_key);
                if (expected == SKIPLIST_OK) {
                    if (new_key == key) {
                        at->second = val;  // in place: the held iterators stay valid
                    } else {
                        drop(key);
                        put(new_key, val);
                    }
                }
                break;
            }
            case 4:
                if ((arg & 0x80) != 0) {
                    (arg & 0x40) != 0 ? erase_positions(in, o) : erase_keys(in, o);
                    break;
                }
                walk_forward();
                break;
            case 5:
                if ((arg & 0x80) != 0) {
                    insert_sorted(in, o);
                    break;
                }
                walk_backward();
                break;
            case 6:
                seat_held(arg);
                break;
            default:
                move_held(arg & 1);
                break;
            }
        }
        const uint64_t calls = !allocs_go_on_ && armed_ >= 0 &&
                                       static_cast<uint64_t>(armed_) < expected_allocs_
                                   ? static_cast<uint64_t>(armed_) + 1
                                   : expected_allocs_;
        expect(!heap_.counts() || heap_.calls() == calls, "allocations",
               static_cast<long>(heap_.calls()), static_cast<long>(calls));
        check();
    }

private:
    // After exist, insert, erase or a seek on a prefixed list: the prefix
    // function was called once, for the key; under the exact prefix the
    // comparator was called once if the key is there (at its element, where
    // the prefixes tie), else never.
    void one_key_calls(bool present) const
    {
        if (prefix_ == Prefix::none) {
            return;
        }
        expect(prefix_calls == 1, "prefix calls of a one-key call",
               static_cast<long>(prefix_calls));
        expect(prefix_ != Prefix::exact || cmp_calls == (present ? 1 : 0),
               "comparator calls under the exact prefix", static_cast<long>(cmp_calls), present);
    }

    // Under the exact prefix a batch calls the comparator once for each of
    // its keys that is there (lookups and seeks alike) and never for one
    // that is not, in rounds as one by one.
    void exact_calls(uint64_t hits, const char *what) const
    {
        expect(prefix_ != Prefix::exact || cmp_calls == hits, what, static_cast<long>(cmp_calls),
               static_cast<long>(hits));
    }

    // The operation is to make allocs allocations; whether the armed one is
    // among them.
    bool fails(uint64_t allocs)
    {
        expected_allocs_ = allocs;
        return armed_ >= 0 && static_cast<uint64_t>(armed_) < allocs;
    }

    void put(int key, void *val)
    {
        model_[key] = val;
        born_[key] = serial_;
    }

    void drop(int key)
    {
        drop_held(key);
        model_.erase(key);
    }

    // The second set of operations (opcode bit 3).
    void step_more(Input &in, const Op &o)
    {
        switch (o.op % 8) {
        case 0:
            erase_at(o);
            break;
        case 2:
            positions_of(o);
            break;
        case 3:
            reader_op(in, o.arg);
            if ((o.arg & 7) == 6 && sec_valid_) {
                step_sec_model((o.arg & 0x10) != 0);
            }
            break;
        case 4: {
            const uint8_t shape = in.byte();
            static PublicBatch b;
            fill_batch(b, batch_size((o.arg + 256u * (shape & 1)) % 321), o.key,
                       ((shape >> 1) & 7) + 1, -1, kKeys + 2, shape);
            cmp_calls = 0;
            uint64_t hits = 0;
            run_public_batch(list_, b, [&](size_t j, int32_t status, void *value, void *pos) {
                const int k = static_cast<int>(b.probes[j]);
                hits += model_.count(k);
                expect(status == model::lookup_status(model_, k), "public batch status", k, status);
                expect(value == (b.with_vals ? model::handed_out(model_, k, status) : nullptr),
                       "public batch value", k);
                expect(b.null_at < b.n || pos == model::seek_value(model_, k, b.upper),
                       "public batch position", k, b.upper);
            });
            // The lookups, then the seeks unless a null key refused them.
            exact_calls(hits + (b.null_at < b.n ? 0 : hits), "public batches");
            break;
        }
        case 5: {
            uint64_t hits = 0;
            bool refused = false;
            big_batch(in, o, [&](const PublicBatch &b, size_t j, int32_t status, void *value,
                                 void *pos, bool seeks) {
                hits += big_value(b.probes[j]) != nullptr ? 1 : 0;
                refused = seeks && b.null_at < b.n;
                if (!seeks) {
                    void *const hit = big_value(b.probes[j]);
                    expect(status == (hit != nullptr ? SKIPLIST_OK : SKIPLIST_ERR_NOT_EXIST),
                           "big batch status", static_cast<long>(b.probes[j]), status);
                    expect(value == (b.with_vals ? hit : nullptr), "big batch value",
                           static_cast<long>(b.probes[j]));
                } else {
                    expect(b.null_at < b.n || pos == big_seek(b.probes[j], b.upper),
                           "big batch position", static_cast<long>(b.probes[j]), b.upper);
                }
            });
            exact_calls(refused ? 0 : hits, "a big batch");
            break;
        }
        case 6:
            queries();
            break;
        default:
            defer_op(o.arg);
            break;
        }
    }

    // Erases the element at a position from begin (the held iterator itself
    // with bit 0x40 when it is held), by its own key or, with bit 0x10, by a
    // key that leads the search elsewhere.  The iterator moves to the next
    // element; at the end the call is refused.
    void erase_at(const Op &o)
    {
        const bool use_held = (o.arg & 0x40) != 0 && held_valid_;
        skiplist_iterator_t mine{};
        skiplist_iterator_t &it = use_held ? held_ : mine;
        size_t index = 0;
        if (use_held) {
            index = held_at_end_ ? model_.size()
                                 : static_cast<size_t>(std::distance(model_.begin(),
                                                                     model_.find(held_key_)));
        } else {
            index = static_cast<size_t>(o.arg) % (model_.size() + 1);
            expect(skiplist_begin(list_, &it) == SKIPLIST_OK, "begin");
            for (size_t n = 0; n < index; ++n) {
                skiplist_iterator_next(&it);
            }
        }
        void *out = kCanary;
        if (index == model_.size()) {
            probe_ = o.key;
            const skiplist_iterator_t before = it;
            expect(skiplist_erase_at(list_, &probe_, &it, o.with_out ? &out : nullptr) ==
                           SKIPLIST_ERR_PARAM &&
                       out == kCanary && it.node == before.node,
                   "erase at the end");
            return;
        }
        const auto at = std::next(model_.begin(), static_cast<long>(index));
        const int k = at->first;
        void *const value = at->second;
        probe_ = (o.arg & 0x10) != 0 ? (k + 1 + o.key) % kKeys : k;
        const int32_t status = skiplist_erase_at(list_, &probe_, &it, o.with_out ? &out : nullptr);
        expect(status == SKIPLIST_OK, "erase at", k, status);
        expect(out == (o.with_out ? value : kCanary), "erase at out", k);
        const auto next = std::next(at);
        skiplist_iterator_t end{};
        expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
        expect(next == model_.end() ? skiplist_iterator_equal(&it, &end) == 1
                                    : skiplist_iterator_value(&it) == next->second,
               "erase at moves to the next", k);
        const bool held_here = held_valid_ && !held_at_end_ && held_key_ == k;
        drop(k);
        if (use_held || held_here) {
            // It followed to the next element, or is lost with it.
            held_valid_ = use_held;
            held_at_end_ = next == model_.end();
            if (!held_at_end_) {
                held_key_ = next->first;
            }
        }
    }

    // The rank of the key, the element at the argument's position and the
    // held iterator's position, against the model.
    void positions_of(const Op &o)
    {
        if (!ranked_) {
            refused_positions();
            return;
        }
        uint32_t rank = UINT32_MAX;
        expect(skiplist_rank(list_, &probe_, &rank) == SKIPLIST_OK, "rank");
        expect(rank == std::distance(model_.begin(), model_.lower_bound(o.key)), "rank", o.key,
               static_cast<long>(rank));
        const uint32_t index = o.arg % (static_cast<uint32_t>(model_.size()) + 1);
        skiplist_iterator_t it{kNodeCanary};
        const int32_t status = skiplist_at(list_, index, &it);
        if (index == model_.size()) {
            expect(status == SKIPLIST_ERR_NOT_EXIST && it.node == kNodeCanary, "at past the last");
        } else {
            expect(status == SKIPLIST_OK &&
                       skiplist_iterator_value(&it) ==
                           std::next(model_.begin(), static_cast<long>(index))->second,
                   "at", static_cast<long>(index), status);
        }
        if (held_valid_) {
            const auto want =
                held_at_end_ ? model_.size()
                             : static_cast<size_t>(
                                   std::distance(model_.begin(), model_.find(held_key_)));
            expect(skiplist_iterator_rank(list_, &held_, &rank) == SKIPLIST_OK && rank == want,
                   "position of the held iterator", static_cast<long>(rank));
        }
    }

    // What the iterator held in a read section meets on one step: from an
    // element still in the list, the model's neighbour; from an erased one,
    // erased elements in order and then an element beyond the erased one
    // with nothing between them but elements inserted since it was erased.
    void step_sec_model(bool forward)
    {
        const bool was_erased = sec_erased_;
        const bool was_end = sec_at_end_;
        const int from = was_end ? 0 : key_of(sec_value_);
        const uint64_t erased_at = sec_erased_at_;
        const std::vector<void *> passed = step_sec(forward);
        expect(was_erased || passed.empty(), "a step from an element passed erased ones");
        int last = from;
        for (void *v : passed) {
            expect(forward ? key_of(v) > last : key_of(v) < last, "erased elements out of order",
                   last, key_of(v));
            last = key_of(v);
        }
        if (sec_at_end_) {
            if (!was_erased && !was_end) {
                expect(forward ? model_.upper_bound(from) == model_.end()
                               : model_.lower_bound(from) == model_.begin(),
                       "a step reached the end early", from);
            }
        } else {
            const int to = key_of(sec_value_);
            auto here = model_.find(to);
            expect(here != model_.end() && here->second == sec_value_, "the step's element", to);
            if (!was_end) {
                expect(forward ? to > from : to < from, "a step went the wrong way", from, to);
            }
        }
        if (was_end) {
            expect(sec_at_end_ == model_.empty(), "a step from the end");
            if (!model_.empty()) {
                expect(key_of(sec_value_) ==
                           (forward ? model_.begin()->first : model_.rbegin()->first),
                       "a step from the end");
            }
            return;
        }
        // Every element strictly between is one inserted since the erasure.
        const int to = sec_at_end_ ? (forward ? kKeys + 1 : -1) : key_of(sec_value_);
        const int lo = std::min(from, to);
        const int hi = std::max(from, to);
        for (auto it = model_.upper_bound(lo); it != model_.end() && it->first < hi; ++it) {
            expect(was_erased && born_[it->first] >= erased_at, "a step passed an element",
                   from, it->first);
        }
    }

    // From key to the next byte's key; bit 0x10 makes from open, bit 0x20
    // to.  Bit 6 of the opcode passes neither release nor erased, which may
    // both be null: the size and the walks then tell what went.
    void erase_keys(Input &in, const Op &o)
    {
        const int key = o.key;
        const int to = in.byte() & (kKeys - 1);
        probe2_ = to;
        const bool from_open = (o.arg & 0x10) != 0;
        const bool to_open = (o.arg & 0x20) != 0;
        const bool quiet = (o.op & 0x40) != 0;
        const int *f = from_open ? nullptr : &key;
        const int *t = to_open ? nullptr : &to;
        const std::vector<void *> expected = model::range_values(model_, f, t);
        std::vector<void *> released;
        uint32_t erased = 0;
        void *ctx = nullptr;
        const skiplist_release_t release = quiet ? nullptr : releaser(o.op, released, &ctx);
        const int32_t status =
            skiplist_erase_range(list_, from_open ? nullptr : &probe_, to_open ? nullptr : &probe2_,
                                 release, ctx, quiet ? nullptr : &erased);
        expect(status == SKIPLIST_OK, "erase range", key, status);
        expect(released == (quiet ? std::vector<void *>{} : expected), "erase range values", key,
               to);
        expect(erased == (quiet ? 0 : expected.size()), "erase range count", key, to);
        for (void *v : expected) {
            drop(key_of(v));
        }
    }

    void erase_positions(Input &in, const Op &o)
    {
        const Span span = positions(in, o, model_.size());
        skiplist_iterator_t first{}, last{};
        expect(skiplist_begin(list_, &first) == SKIPLIST_OK, "begin");
        for (size_t n = 0; n < span.i; ++n) {
            skiplist_iterator_next(&first);
        }
        skiplist_iterator_assign(&last, &first);
        for (size_t n = span.i; n < span.j; ++n) {
            skiplist_iterator_next(&last);
        }
        if (span.j < span.i) {
            skiplist_iterator_prev(&last);
        }
        const bool at_end = span.i == model_.size();
        void *const key = at_end ? nullptr : skiplist_iterator_value(&first);
        std::vector<void *> released;
        uint32_t erased = 0xDEAD;
        void *ctx = nullptr;
        const skiplist_release_t release = releaser(o.op, released, &ctx);
        const int32_t status =
            skiplist_erase_range_at(list_, key, &first, &last, release, ctx, &erased);
        if (span.j < span.i) {
            expect(status == SKIPLIST_ERR_NOT_EXIST && released.empty() && erased == 0xDEAD,
                   "erase range at, reversed", static_cast<long>(span.i), status);
            return;
        }
        std::vector<void *> expected;
        auto at = std::next(model_.begin(), static_cast<long>(span.i));
        for (size_t n = span.i; n < span.j; ++n, ++at) {
            expected.push_back(at->second);
        }
        expect(status == SKIPLIST_OK, "erase range at", static_cast<long>(span.i), status);
        expect(released == expected && erased == expected.size(), "erase range at values",
               static_cast<long>(span.i), static_cast<long>(span.j));
        for (void *v : expected) {
            drop(key_of(v));
        }
    }

    // A failed allocation stops the build at the armed element, keeping the
    // prefix before it.
    void insert_sorted(Input &in, const Op &o)
    {
        const std::vector<int> keys = sorted_keys(in, o);
        std::vector<const void *> ks;
        std::vector<void *> vs;
        for (int k : keys) {
            ks.push_back(&cells[k][o.which ^ 1]);  // a key cell apart from the value
            vs.push_back(&cells[k][o.which]);
        }
        size_t inserted = 99;
        const int32_t status = skiplist_insert_sorted(list_, ks.data(), vs.data(), ks.size(),
                                                      o.with_out ? &inserted : nullptr);
        model::SortedBuild build = model::sorted_build(model_, keys);
        if (fails(build.inserted)) {
            build = {SKIPLIST_ERR_NOMEM, static_cast<size_t>(armed_)};
        }
        expect(status == build.status && inserted == (o.with_out ? build.inserted : 99),
               "insert sorted", status, static_cast<long>(inserted));
        for (size_t j = 0; j < build.inserted; ++j) {
            put(keys[j], vs[j]);
        }
    }

    // A lookup batch and a seek batch through the internal workers at a
    // forced width: each key answers as the model says.
    void batch(Input &in, int key, bool with_out, bool upper)
    {
        const Batch b = batch_of(in, key);
        void *vals[8];
        int32_t statuses[8];
        skiplist_iterator_t its[8];
        std::fill(vals, vals + 8, kCanary);
        uint64_t hits = 0;
        for (size_t j = 0; j < b.n; ++j) {
            hits += model_.count(static_cast<int>(b.probes[j]));
        }
        cmp_calls = prefix_calls = 0;
        skiplist_engine::exist_batch(list_, b.keys, b.n, with_out ? vals : nullptr, statuses,
                                     b.width);
        exact_calls(hits, "a lookup batch");
        expect(prefix_ == Prefix::none || prefix_calls == b.n, "prefix calls of a lookup batch",
               static_cast<long>(prefix_calls));
        cmp_calls = prefix_calls = 0;
        (upper ? skiplist_engine::upper_bound_batch
               : skiplist_engine::lower_bound_batch)(list_, b.keys, b.n, its, b.width);
        exact_calls(hits, "a seek batch");
        expect(prefix_ == Prefix::none || prefix_calls == b.n, "prefix calls of a seek batch",
               static_cast<long>(prefix_calls));
        skiplist_iterator_t end{};
        expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
        for (size_t j = 0; j < b.n; ++j) {
            const int k = static_cast<int>(b.probes[j]);
            expect(statuses[j] == model::lookup_status(model_, k), "batch status", k,
                   statuses[j]);
            expect(vals[j] == (with_out && statuses[j] == SKIPLIST_OK
                                   ? model::handed_out(model_, k, statuses[j])
                                   : kCanary),
                   "batch out", k);
            void *const first = model::seek_value(model_, k, upper);
            expect(first == nullptr ? skiplist_iterator_equal(&its[j], &end) == 1
                                    : skiplist_iterator_value(&its[j]) == first,
                   "batch position", k, upper);
        }
    }
    void seek(int key, bool upper)
    {
        skiplist_iterator_t it{}, end{};
        const int32_t status = upper ? skiplist_upper_bound(list_, &probe_, &it)
                                     : skiplist_lower_bound(list_, &probe_, &it);
        expect(status == SKIPLIST_OK, "seek", key, status);
        expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
        void *const first = model::seek_value(model_, key, upper);
        if (first == nullptr) {
            expect(skiplist_iterator_equal(&it, &end) == 1, "seek past the last", key, upper);
        } else {
            expect(skiplist_iterator_equal(&it, &end) == 0, "seek at the end", key, upper);
            expect(skiplist_iterator_value(&it) == first, "seek position", key, upper);
        }
    }

    void drop_held(int key)
    {
        if (held_valid_ && !held_at_end_ && held_key_ == key) {
            held_valid_ = false;
        }
    }

    std::vector<void *> model_values() const
    {
        std::vector<void *> v;
        for (const auto &kv : model_) {
            v.push_back(kv.second);
        }
        return v;
    }

    void walk_forward()
    {
        const std::vector<void *> expected = model_values();
        skiplist_iterator_t it{}, end{};
        expect(skiplist_begin(list_, &it) == SKIPLIST_OK, "begin");
        expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
        for (void *v : expected) {
            expect(skiplist_iterator_equal(&it, &end) == 0, "forward walk ends early");
            expect(skiplist_iterator_value(&it) == v, "forward walk value");
            skiplist_iterator_next(&it);
        }
        expect(skiplist_iterator_equal(&it, &end) == 1, "forward walk goes past the last");
        // Circular: next from the end is the first element again.
        skiplist_iterator_next(&it);
        skiplist_iterator_t first{};
        expect(skiplist_begin(list_, &first) == SKIPLIST_OK, "begin");
        expect(skiplist_iterator_equal(&it, &first) == 1, "next from the end");
    }

    void walk_backward()
    {
        const std::vector<void *> expected = model_values();
        skiplist_iterator_t it{}, end{};
        expect(skiplist_end(list_, &it) == SKIPLIST_OK, "end");
        expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
        skiplist_iterator_prev(&it);
        for (auto v = expected.rbegin(); v != expected.rend(); ++v) {
            expect(skiplist_iterator_equal(&it, &end) == 0, "backward walk ends early");
            expect(skiplist_iterator_value(&it) == *v, "backward walk value");
            skiplist_iterator_prev(&it);
        }
        expect(skiplist_iterator_equal(&it, &end) == 1, "backward walk goes past the first");
    }

    void seat_held(uint8_t arg)
    {
        const size_t index = arg % (model_.size() + 1);
        expect(skiplist_begin(list_, &held_) == SKIPLIST_OK, "begin");
        for (size_t i = 0; i < index; ++i) {
            skiplist_iterator_next(&held_);
        }
        held_valid_ = true;
        held_at_end_ = index == model_.size();
        if (!held_at_end_) {
            held_key_ = std::next(model_.begin(), static_cast<long>(index))->first;
        }
    }

    // One step of the held iterator, with the model telling where it lands.
    void move_held(bool forward)
    {
        if (!held_valid_) {
            return;
        }
        forward ? skiplist_iterator_next(&held_) : skiplist_iterator_prev(&held_);
        if (model_.empty()) {
            return;  // the end stays the end
        }
        if (held_at_end_) {
            held_key_ = forward ? model_.begin()->first : model_.rbegin()->first;
            held_at_end_ = false;
            return;
        }
        auto at = model_.find(held_key_);
        if (forward) {
            ++at;
            held_at_end_ = at == model_.end();
        } else {
            held_at_end_ = at == model_.begin();
            if (!held_at_end_) {
                --at;
            }
        }
        if (!held_at_end_) {
            held_key_ = at->first;
        }
    }

    void check()
    {
        char why[256] = {0};
        if (skiplist_engine::check(list_, nullptr, why, sizeof why,
                                   skiplist_engine::order::checked,
                                   prefix_function(prefix_)) != 1) {
            std::fprintf(stderr, "skiplist_fuzz: %s\n", why);
            std::abort();
        }
        uint32_t size = 0;
        expect(skiplist_size(list_, &size) == SKIPLIST_OK, "size");
        expect(size == model_.size(), "size", static_cast<long>(size),
               static_cast<long>(model_.size()));
        walk_nodes();
        check_shared();
        auto m = model_.begin();
        for (skiplist_node_t *node : nodes_) {
            const skiplist_iterator_t at{node};
            expect(skiplist_iterator_value(&at) == m->second, "walk value", m->first);
            ++m;
        }
        if (sec_valid_ && !sec_at_end_ && !sec_erased_) {
            auto at = model_.find(key_of(sec_value_));
            expect(at != model_.end() && at->second == sec_value_,
                   "the iterator held in a read section", key_of(sec_value_));
        }
        if (held_valid_) {
            skiplist_iterator_t end{};
            expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
            if (held_at_end_) {
                expect(skiplist_iterator_equal(&held_, &end) == 1, "held iterator left the end");
            } else {
                auto at = model_.find(held_key_);
                expect(at != model_.end(), "held key lost", held_key_);
                expect(skiplist_iterator_equal(&held_, &end) == 0, "held iterator at the end");
                expect(skiplist_iterator_value(&held_) == at->second, "held iterator value",
                       held_key_);
            }
        }
    }

    std::map<int, void *> model_;
    std::map<int, uint64_t> born_;  // the operation that put each key's element in
    bool held_at_end_ = false;
    int held_key_ = 0;
};

// The lying mode.  No model can say what a lying comparator makes the list
// answer, so each operation is checked against what any list must do: the
// values it holds after the operation are those it held before, plus the one
// put in and minus the one handed back that the status claims.
class LyingSession : ListSession {
public:
    using ListSession::ListSession;

    void step(Input &in)
    {
        const auto [op, arg, key, which, with_out] = decode(in);
        probe_ = key;
        void *out = kCanary;
        void **outp = with_out ? &out : nullptr;
        int32_t status = SKIPLIST_OK;
        void *added = nullptr;
        bool removes = false;
        std::vector<void *> added_many;    // a sorted build's prefix
        std::vector<void *> removed_many;  // a range erase's values, or erase_at's
        armed_ = arm(op);
        expected_allocs_ = 0;
        ++serial_;
        // The allocations the operation may make: exactly lo, or up to hi.
        uint64_t calls_lo = 0;
        uint64_t calls_hi = 0;

        switch ((op & 0x08) != 0 && op % 8 != 1 ? 8 : op % 8) {
        case 0:
            added = &cells[key][which];
            status = skiplist_insert(list_, &probe_, added);
            expect(status == SKIPLIST_OK || status == SKIPLIST_ERR_NOMEM ||
                       status == SKIPLIST_ERR_EXIST,
                   "insert status", key, status);
            expect((status == SKIPLIST_ERR_NOMEM) == heap_.failed(), "insert, no memory", status);
            calls_lo = calls_hi = status == SKIPLIST_ERR_EXIST ? 0 : 1;
            break;
        case 1:
            if ((op & 0x08) != 0) {
                batch(in, key, (arg & 0x40) != 0);
                break;
            }
            if ((arg & 0x80) != 0) {
                seek(key, (arg & 0x40) != 0);
                break;
            }
            status = skiplist_exist(list_, &probe_, outp);
            expect(status == SKIPLIST_OK || status == SKIPLIST_ERR_NOT_EXIST, "exist status",
                   key, status);
            expect_out(status, with_out, out, "exist out");
            break;
        case 2:
            status = skiplist_erase(list_, &probe_, outp);
            expect(status == SKIPLIST_OK || status == SKIPLIST_ERR_NOT_EXIST, "erase status",
                   key, status);
            expect_out(status, with_out, out, "erase out");
            removes = true;
            break;
        case 3: {
            const int new_key = in.byte() & (kKeys - 1);
            probe2_ = new_key;
            added = &cells[new_key][which];
            status = skiplist_update(list_, &probe_, &probe2_, added, outp);
            expect(status == SKIPLIST_OK || status == SKIPLIST_ERR_NOMEM ||
                       status == SKIPLIST_ERR_EXIST || status == SKIPLIST_ERR_NOT_EXIST,
                   "update status", key * 100 + new_key, status);
            expect_out(status, with_out, out, "update out");
            expect((status == SKIPLIST_ERR_NOMEM) == heap_.failed(), "update, no memory", status);
            calls_lo = status == SKIPLIST_ERR_NOMEM ? 1 : 0;
            calls_hi = status == SKIPLIST_OK || status == SKIPLIST_ERR_NOMEM ? 1 : 0;
            removes = true;
            break;
        }
        case 4:
            if ((arg & 0x80) != 0) {
                erase_range(in, Op{op, arg, key, which, with_out}, removed_many);
                calls_lo = calls_hi = expected_allocs_;
            }
            break;  // both full walks follow every operation
        case 5:
            if ((arg & 0x80) != 0) {
                const std::vector<int> keys = sorted_keys(in, Op{op, arg, key, which, with_out});
                std::vector<const void *> ks;
                std::vector<void *> vs;
                for (int k : keys) {
                    ks.push_back(&cells[k][which ^ 1]);
                    vs.push_back(&cells[k][which]);
                }
                size_t inserted = 99;
                status = skiplist_insert_sorted(list_, ks.data(), vs.data(), ks.size(), &inserted);
                expect(status == SKIPLIST_OK || status == SKIPLIST_ERR_PARAM ||
                           status == SKIPLIST_ERR_NOMEM || status == SKIPLIST_ERR_EXIST,
                       "insert sorted status", key, status);
                expect(inserted <= ks.size() && (inserted == ks.size()) == (status == SKIPLIST_OK),
                       "insert sorted count", static_cast<long>(inserted), status);
                expect((status == SKIPLIST_ERR_NOMEM) == heap_.failed() &&
                           (!heap_.failed() || inserted == static_cast<size_t>(armed_)),
                       "insert sorted, no memory", status, static_cast<long>(inserted));
                calls_lo = calls_hi = inserted + (status == SKIPLIST_ERR_NOMEM ? 1 : 0);
                added_many.assign(vs.begin(), vs.begin() + static_cast<long>(inserted));
                status = SKIPLIST_OK;
            }
            break;
        case 6:
            seat_held(arg);
            break;
        case 7:
            if (held_valid_) {
                (arg & 1) != 0 ? skiplist_iterator_next(&held_) : skiplist_iterator_prev(&held_);
            }
            break;
        default:
            status = step_more(in, Op{op, arg, key, which, with_out}, removed_many);
            calls_lo = calls_hi = expected_allocs_;
            break;
        }
        if (heap_.counts()) {
            expect(heap_.calls() >= calls_lo && heap_.calls() <= calls_hi, "allocations",
                   static_cast<long>(heap_.calls()), static_cast<long>(calls_hi));
        }
        const std::vector<void *> now = check();
        if (status != SKIPLIST_OK) {
            added = nullptr;
            removes = false;
        }
        if (added != nullptr) {
            added_many.push_back(added);
        }
        follow(now, added_many, removed_many, removes, with_out ? out : nullptr);
    }

private:
    // The second set of operations (opcode bit 3).
    int32_t step_more(Input &in, const Op &o, std::vector<void *> &removed)
    {
        switch (o.op % 8) {
        case 0:
            erase_at(o, removed);
            break;
        case 2:
            ranked_ ? positions_of(o) : refused_positions();
            break;
        case 3:
            reader_op(in, o.arg);
            if ((o.arg & 7) == 6 && sec_valid_) {
                static_cast<void>(step_sec((o.arg & 0x10) != 0));
            }
            break;
        case 4: {
            const uint8_t shape = in.byte();
            static PublicBatch b;
            fill_batch(b, batch_size((o.arg + 256u * (shape & 1)) % 321), o.key,
                       ((shape >> 1) & 7) + 1, -1, kKeys + 2, shape);
            run_public_batch(list_, b, [&](size_t j, int32_t status, void *value, void *pos) {
                expect(status == SKIPLIST_OK || status == SKIPLIST_ERR_NOT_EXIST,
                       "public batch status", static_cast<long>(j), status);
                expect(value == nullptr || held_values_.count(value) != 0, "public batch value");
                expect(pos == nullptr || held_values_.count(pos) != 0, "public batch position");
            });
            break;
        }
        case 5:
            big_batch(in, o, [](const PublicBatch &, size_t j, int32_t status, void *value,
                                void *pos, bool) {
                expect(status == SKIPLIST_OK || status == SKIPLIST_ERR_NOT_EXIST,
                       "big batch status", static_cast<long>(j), status);
                expect(value == nullptr || is_big_value(value), "big batch value");
                expect(pos == nullptr || is_big_value(pos), "big batch position");
            });
            break;
        case 6:
            queries();
            break;
        default:
            defer_op(o.arg);
            break;
        }
        return SKIPLIST_OK;
    }

    // Whatever the comparator answers, erase_at takes exactly the node its
    // iterator names, hands back its value and moves the iterator to the
    // node that followed it; the end is refused.
    void erase_at(const Op &o, std::vector<void *> &removed)
    {
        const bool use_held = (o.arg & 0x40) != 0 && held_valid_;
        skiplist_iterator_t mine{};
        skiplist_iterator_t &it = use_held ? held_ : mine;
        if (!use_held) {
            const size_t index = static_cast<size_t>(o.arg) % (nodes_.size() + 1);
            expect(skiplist_begin(list_, &it) == SKIPLIST_OK, "begin");
            for (size_t n = 0; n < index; ++n) {
                skiplist_iterator_next(&it);
            }
        }
        skiplist_iterator_t end{};
        expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
        void *out = kCanary;
        if (skiplist_iterator_equal(&it, &end) == 1) {
            probe_ = o.key;
            expect(skiplist_erase_at(list_, &probe_, &it, o.with_out ? &out : nullptr) ==
                           SKIPLIST_ERR_PARAM &&
                       out == kCanary && it.node == end.node,
                   "erase at the end");
            return;
        }
        const auto where = std::find(nodes_.begin(), nodes_.end(), it.node);
        expect(where != nodes_.end(), "erase at: the iterator left the list");
        skiplist_node_t *const next = where + 1 == nodes_.end() ? end.node : *(where + 1);
        void *const value = skiplist_iterator_value(&it);
        probe_ = (o.arg & 0x10) != 0 ? (key_of(value) + 1 + o.key) % kKeys : key_of(value);
        const int32_t status = skiplist_erase_at(list_, &probe_, &it, o.with_out ? &out : nullptr);
        expect(status == SKIPLIST_OK, "erase at", key_of(value), status);
        expect(out == (o.with_out ? value : kCanary), "erase at out");
        expect(it.node == next, "erase at moves to the next");
        removed.push_back(value);
    }

    // Positions are the list's structure, whatever the comparator says: the
    // rank is at most the size, and the element at a position and the held
    // iterator's position are those of the walk.
    void positions_of(const Op &o)
    {
        uint32_t rank = UINT32_MAX;
        expect(skiplist_rank(list_, &probe_, &rank) == SKIPLIST_OK && rank <= nodes_.size(),
               "rank", o.key, static_cast<long>(rank));
        const auto index = static_cast<uint32_t>(o.arg % (nodes_.size() + 1));
        skiplist_iterator_t it{kNodeCanary};
        const int32_t status = skiplist_at(list_, index, &it);
        expect(index == nodes_.size()
                   ? status == SKIPLIST_ERR_NOT_EXIST && it.node == kNodeCanary
                   : status == SKIPLIST_OK && it.node == nodes_[index],
               "at", static_cast<long>(index), status);
        if (held_valid_) {
            const auto where = std::find(nodes_.begin(), nodes_.end(), held_.node);
            expect(skiplist_iterator_rank(list_, &held_, &rank) == SKIPLIST_OK &&
                       rank == static_cast<uint32_t>(where - nodes_.begin()),
                   "position of the held iterator", static_cast<long>(rank));
        }
    }
    // By keys (bit 0x40 clear) or by positions; whatever the comparator
    // answers, the values handed to release must be held, and by positions
    // they are exactly the ones between.
    void erase_range(Input &in, const Op &o, std::vector<void *> &released)
    {
        uint32_t erased = 0xDEAD;
        void *ctx = nullptr;
        const skiplist_release_t release = releaser(o.op, released, &ctx);
        if ((o.arg & 0x40) == 0) {
            probe2_ = in.byte() & (kKeys - 1);
            const int32_t status = skiplist_erase_range(
                list_, (o.arg & 0x10) != 0 ? nullptr : &probe_,
                (o.arg & 0x20) != 0 ? nullptr : &probe2_, release, ctx, &erased);
            expect(status == SKIPLIST_OK && erased == released.size(), "erase range", o.key,
                   status);
            return;
        }
        uint32_t size = 0;
        expect(skiplist_size(list_, &size) == SKIPLIST_OK, "size");
        const Span span = positions(in, o, size);
        skiplist_iterator_t first{}, last{};
        expect(skiplist_begin(list_, &first) == SKIPLIST_OK, "begin");
        for (size_t n = 0; n < span.i; ++n) {
            skiplist_iterator_next(&first);
        }
        skiplist_iterator_assign(&last, &first);
        std::vector<void *> between;
        for (size_t n = span.i; n < span.j; ++n) {
            between.push_back(skiplist_iterator_value(&last));
            skiplist_iterator_next(&last);
        }
        if (span.j < span.i) {
            skiplist_iterator_prev(&last);
        }
        const int32_t status = skiplist_erase_range_at(
            list_, span.i == size ? nullptr : &probe_, &first, &last, release, ctx, &erased);
        if (span.j < span.i) {
            expect(status == SKIPLIST_ERR_NOT_EXIST && released.empty(), "erase range at, reversed",
                   static_cast<long>(span.i), status);
            return;
        }
        expect(status == SKIPLIST_OK && released == between && erased == between.size(),
               "erase range at values", static_cast<long>(span.i), status);
    }

    // An out-parameter is written on success only, and then names a held value.
    void expect_out(int32_t status, bool with_out, void *out, const char *what)
    {
        if (status == SKIPLIST_OK && with_out) {
            auto at = held_values_.find(out);
            expect(at != held_values_.end() && at->second > 0, what);
        } else {
            expect(out == kCanary, what);
        }
    }

    // Whatever the comparator answers: each key's status is 0 or 5, a value
    // is handed out only for a 0 and is one the list holds, a position is the
    // end or a held value.
    void batch(Input &in, int key, bool upper)
    {
        const Batch b = batch_of(in, key);
        void *vals[8];
        int32_t statuses[8];
        skiplist_iterator_t its[8];
        std::fill(vals, vals + 8, kCanary);
        skiplist_engine::exist_batch(list_, b.keys, b.n, vals, statuses, b.width);
        (upper ? skiplist_engine::upper_bound_batch
               : skiplist_engine::lower_bound_batch)(list_, b.keys, b.n, its, b.width);
        skiplist_iterator_t end{};
        expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
        for (size_t j = 0; j < b.n; ++j) {
            expect(statuses[j] == SKIPLIST_OK || statuses[j] == SKIPLIST_ERR_NOT_EXIST,
                   "batch status", key, statuses[j]);
            expect_out(statuses[j], true, vals[j], "batch out");
            if (skiplist_iterator_equal(&its[j], &end) == 0) {
                expect(held_values_.count(skiplist_iterator_value(&its[j])) != 0,
                       "batch position", key);
            }
        }
    }

    void seek(int key, bool upper)
    {
        skiplist_iterator_t it{}, end{};
        const int32_t status = upper ? skiplist_upper_bound(list_, &probe_, &it)
                                     : skiplist_lower_bound(list_, &probe_, &it);
        expect(status == SKIPLIST_OK, "seek", key, status);
        expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
        if (skiplist_iterator_equal(&it, &end) == 0) {
            expect(held_values_.count(skiplist_iterator_value(&it)) != 0, "seek position", key);
        }
    }

    void seat_held(uint8_t arg)
    {
        uint32_t size = 0;
        expect(skiplist_size(list_, &size) == SKIPLIST_OK, "size");
        const size_t index = arg % (size + 1);
        expect(skiplist_begin(list_, &held_) == SKIPLIST_OK, "begin");
        for (size_t i = 0; i < index; ++i) {
            skiplist_iterator_next(&held_);
        }
        held_valid_ = true;
    }

    // The structure, both walks and the held iterator; returns the values of
    // the forward walk.
    std::vector<void *> check()
    {
        char why[256] = {0};
        if (skiplist_engine::check(list_, nullptr, why, sizeof why,
                                   skiplist_engine::order::ignored) != 1) {
            std::fprintf(stderr, "skiplist_fuzz: %s\n", why);
            std::abort();
        }
        walk_nodes();
        check_shared();
        skiplist_iterator_t end{};
        expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
        // The held iterator is given up once its node has left the list.
        if (held_valid_ && skiplist_iterator_equal(&held_, &end) == 0 && !in_list(held_.node)) {
            held_valid_ = false;
        }
        std::vector<void *> values;
        for (skiplist_node_t *node : nodes_) {
            const skiplist_iterator_t at{node};
            values.push_back(skiplist_iterator_value(&at));
        }
        return values;
    }

    // The list now holds `now`; it held held_values_ before an operation that
    // put in the values added, handed back the values removed, and, when
    // removes, handed back one more: out, or, when out was not asked for,
    // whichever one is missing.
    void follow(const std::vector<void *> &now, const std::vector<void *> &added,
                const std::vector<void *> &removed, bool removes, void *out)
    {
        std::map<void *, int> expected = held_values_;
        for (void *v : added) {
            ++expected[v];
        }
        for (void *v : removed) {
            auto at = expected.find(v);
            expect(at != expected.end() && at->second > 0, "released a value not held");
            if (--at->second == 0) {
                expected.erase(at);
            }
        }
        std::map<void *, int> seen;
        for (void *v : now) {
            ++seen[v];
        }
        if (removes) {
            void *gone = out;
            if (gone == nullptr) {
                for (const auto &kv : expected) {
                    const auto s = seen.find(kv.first);
                    if (kv.second > (s == seen.end() ? 0 : s->second)) {
                        gone = kv.first;
                        break;
                    }
                }
            }
            auto at = expected.find(gone);
            expect(at != expected.end() && at->second > 0, "handed back a value not held");
            if (--at->second == 0) {
                expected.erase(at);
            }
        }
        expect(seen == expected, "the values held are not those put in and not handed back");
        held_values_ = seen;
    }

    std::map<void *, int> held_values_;  // value -> times held
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const double factors[] = {0.5, 0.25, 0.75, 1.0, 1.000001, std::nan(""), 0.05};
    static const Heap::Kind heaps[] = {Heap::Kind::system, Heap::Kind::hooks, Heap::Kind::arena,
                                       Heap::Kind::hooks};
    // Before any input seeds rand(), so that each input draws the same levels
    // however many ran before it.
    static const bool big_built = build_big_lists();
    static_cast<void>(big_built);
    for (int k = 0; k < kKeys; ++k) {
        cells[k][0] = k;
        cells[k][1] = k;
    }
    Input in(data, size);
    const uint8_t mode = in.byte();
    const uint8_t seed = in.byte();
    std::srand(seed);
    Config config{};
    config.factor = factors[(mode & 7) % std::size(factors)];
    config.flags = ((mode & 0x08) != 0 ? SKIPLIST_RANKED : 0) |
                   ((seed & 0x80) != 0 ? SKIPLIST_CONCURRENT_READERS : 0) |
                   ((seed & 0x40) != 0 ? SKIPLIST_CONCURRENT_WRITERS : 0);
    config.heap = heaps[(mode >> 4) & 3];
    config.plain_create = (mode & 0x40) != 0;
    config.create_fail = (mode & 0x40) != 0 ? (seed & 3) : -1;
    config.create_misaligned = (seed & 4) != 0;
    const bool lying = (mode & 0x80) != 0;
    static const Prefix prefixes[] = {Prefix::none, Prefix::exact, Prefix::coarse,
                                      Prefix::constant};
    config.prefix = prefixes[(seed >> 4) & 3];
    if (lying && config.prefix == Prefix::constant) {
        config.prefix = Prefix::liar;
    }
    if (!lying) {
        answers = nullptr;
        Session session(config);
        while (in.more()) {
            session.step(in);
        }
    } else {
        answers = &in;
        liar_active = config.prefix == Prefix::liar;
        LyingSession session(config);
        while (in.more()) {
            session.step(in);
        }
        answers = nullptr;
        liar_active = false;
    }
    return 0;
}
