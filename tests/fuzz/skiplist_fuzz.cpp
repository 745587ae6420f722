// SPDX-License-Identifier: MIT
//
// libFuzzer target: reads its input as a program of list operations on
// sixteen keys and runs it on a list.  In the model mode the comparator is
// true and the suite's model (tests/support/model.h) runs side by side: after every operation the
// statuses, out-parameters, seek positions, size, a held iterator and the
// invariant checker must agree with it; full forward and backward walks are
// compared on demand.  In the lying mode the input also drives the
// comparator's answers, and what must hold whatever it answers is checked
// after every operation instead: each status is one the operation can return,
// an out-parameter names a value the list holds, the values in the list are
// those put in and not handed back (each as often as it went in), both walks
// take exactly size steps over the same nodes, and every invariant but the
// order holds.  Any disagreement aborts, which libFuzzer reports as a crash
// with the input that caused it.
//
// Walk operations whose argument has its high bit set are bulk operations
// instead: a range erase by keys or by positions (opcode 4) and a sorted
// build (opcode 5).
//
// Input: byte 0 picks the level factor (its high bit the lying mode), byte 1
// seeds rand() (its high bit also makes the list one with
// SKIPLIST_CONCURRENT_READERS, which must answer alike), then each operation is one opcode byte followed by its
// argument bytes.  In the lying mode each comparator call takes one byte from
// the end of the input, so the answers and the program meet in the middle.
// Short inputs simply stop early; once the input is used up the comparator
// tells the truth.
#include "model.h"
#include "skiplist_internal.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <vector>

namespace {

constexpr int kKeys = 16;

// Two distinct values for every key, so that an in-place update and a missed
// update are told apart; the key of a value is what it points to.
int64_t cells[kKeys][2];

class Input;
Input *answers = nullptr;  // the lying mode: where the comparator's answers come from
int32_t answer(int32_t truth);

int32_t cmp(const void *probe, const void *value)
{
    const int64_t a = *static_cast<const int64_t *>(probe);
    const int64_t b = *static_cast<const int64_t *>(value);
    const int32_t truth = a < b ? -1 : (a > b ? 1 : 0);
    return answers == nullptr ? truth : answer(truth);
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

void *const kCanary = reinterpret_cast<void *>(uintptr_t{0xFEEDF00D});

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
// below kKeys; with bit 0x40 of the argument the last two are swapped.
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

Op decode(Input &in)
{
    const uint8_t op = in.byte();
    const uint8_t arg = in.byte();
    return Op{op, arg, arg & (kKeys - 1), (arg >> 4) & 1, (arg & 0x20) == 0};
}

// The list of one run and the probes and held iterator that both modes keep;
// the run ends with a destroy that must succeed and clear the handle.
class ListSession {
public:
    ListSession(double factor, uint32_t flags)
    {
        skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
        options.factor = factor;
        options.cmp = cmp;
        options.flags = flags;
        expect(skiplist_create_with(&list_, &options) == SKIPLIST_OK, "create");
    }
    ~ListSession()
    {
        expect(skiplist_destroy(&list_) == SKIPLIST_OK && list_ == nullptr, "destroy");
    }
    ListSession(const ListSession &) = delete;
    ListSession &operator=(const ListSession &) = delete;

protected:
    skiplist_t *list_ = nullptr;
    int64_t probe_ = 0;
    int64_t probe2_ = 0;
    skiplist_iterator_t held_{};
    bool held_valid_ = false;
};

class Session : ListSession {
public:
    using ListSession::ListSession;

    void step(Input &in)
    {
        const auto [op, arg, key, which, with_out] = decode(in);
        probe_ = key;
        void *out = kCanary;
        void **outp = with_out ? &out : nullptr;
        auto at = model_.find(key);
        const bool present = at != model_.end();

        switch (op % 8) {
        case 0: {
            int64_t *val = &cells[key][which];
            const int32_t status = skiplist_insert(list_, &probe_, val);
            expect(status == model::insert_status(model_, key), "insert", key, status);
            if (!present) {
                model_[key] = val;
            }
            break;
        }
        case 1: {
            if ((arg & 0x80) != 0) {
                seek(key, (arg & 0x40) != 0);
                break;
            }
            const int32_t status = skiplist_exist(list_, &probe_, outp);
            expect(status == model::lookup_status(model_, key), "exist", key, status);
            expect(out == (present && with_out ? model::handed_out(model_, key, status) : kCanary),
                   "exist out", key);
            break;
        }
        case 2: {
            const int32_t status = skiplist_erase(list_, &probe_, outp);
            expect(status == model::lookup_status(model_, key), "erase", key, status);
            expect(out == (present && with_out ? model::handed_out(model_, key, status) : kCanary),
                   "erase out", key);
            if (present) {
                drop_held(key);
                model_.erase(at);
            }
            break;
        }
        case 3: {
            const int new_key = in.byte() & (kKeys - 1);
            probe2_ = new_key;
            int64_t *val = &cells[new_key][which];
            const int32_t status = skiplist_update(list_, &probe_, &probe2_, val, outp);
            const int32_t expected = model::update_status(model_, key, new_key);
            expect(status == expected, "update", key * 100 + new_key, status);
            expect(out == (expected == SKIPLIST_OK && with_out
                               ? model::handed_out(model_, key, expected)
                               : kCanary),
                   "update out", key, new_key);
            if (expected == SKIPLIST_OK) {
                if (new_key == key) {
                    at->second = val;  // in place: the held iterator stays valid
                } else {
                    drop_held(key);
                    model_.erase(at);
                    model_[new_key] = val;
                }
            }
            break;
        }
        case 4:
            if ((arg & 0x80) != 0) {
                (arg & 0x40) != 0 ? erase_positions(in, decode_of(op, arg, key, which, with_out))
                                  : erase_keys(in, key, arg);
                break;
            }
            walk_forward();
            break;
        case 5:
            if ((arg & 0x80) != 0) {
                insert_sorted(in, decode_of(op, arg, key, which, with_out));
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
        check();
    }

private:
    static Op decode_of(uint8_t op, uint8_t arg, int key, int which, bool with_out)
    {
        return Op{op, arg, key, which, with_out};
    }

    // From key to the next byte's key; bit 0x10 makes from open, bit 0x20 to.
    void erase_keys(Input &in, int key, uint8_t arg)
    {
        const int to = in.byte() & (kKeys - 1);
        probe2_ = to;
        const bool from_open = (arg & 0x10) != 0;
        const bool to_open = (arg & 0x20) != 0;
        const int *f = from_open ? nullptr : &key;
        const int *t = to_open ? nullptr : &to;
        const std::vector<void *> expected = model::range_values(model_, f, t);
        std::vector<void *> released;
        uint32_t erased = 0;
        const int32_t status =
            skiplist_erase_range(list_, from_open ? nullptr : &probe_, to_open ? nullptr : &probe2_,
                                 collect, &released, &erased);
        expect(status == SKIPLIST_OK, "erase range", key, status);
        expect(released == expected, "erase range values", key, to);
        expect(erased == expected.size(), "erase range count", key, to);
        for (void *v : expected) {
            const int k = static_cast<int>(*static_cast<int64_t *>(v));
            drop_held(k);
            model_.erase(k);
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
        const int32_t status =
            skiplist_erase_range_at(list_, key, &first, &last, collect, &released, &erased);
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
            const int k = static_cast<int>(*static_cast<int64_t *>(v));
            drop_held(k);
            model_.erase(k);
        }
    }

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
        const int32_t status =
            skiplist_insert_sorted(list_, ks.data(), vs.data(), ks.size(), &inserted);
        const model::SortedBuild build = model::sorted_build(model_, keys);
        expect(status == build.status && inserted == build.inserted, "insert sorted", status,
               static_cast<long>(inserted));
        for (size_t j = 0; j < inserted; ++j) {
            model_[keys[j]] = vs[j];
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
        if (__skiplist_check(list_, nullptr, why, sizeof why) != 1) {
            std::fprintf(stderr, "skiplist_fuzz: %s\n", why);
            std::abort();
        }
        uint32_t size = 0;
        expect(skiplist_size(list_, &size) == SKIPLIST_OK, "size");
        expect(size == model_.size(), "size", static_cast<long>(size),
               static_cast<long>(model_.size()));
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
        std::vector<void *> removed_many;  // a range erase's values

        switch (op % 8) {
        case 0:
            added = &cells[key][which];
            status = skiplist_insert(list_, &probe_, added);
            expect(status == SKIPLIST_OK || status == SKIPLIST_ERR_NOMEM ||
                       status == SKIPLIST_ERR_EXIST,
                   "insert status", key, status);
            break;
        case 1:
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
            removes = true;
            break;
        }
        case 4:
            if ((arg & 0x80) != 0) {
                erase_range(in, Op{op, arg, key, which, with_out}, removed_many);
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
                added_many.assign(vs.begin(), vs.begin() + static_cast<long>(inserted));
                status = SKIPLIST_OK;
            }
            break;
        case 6:
            seat_held(arg);
            break;
        default:
            if (held_valid_) {
                (arg & 1) != 0 ? skiplist_iterator_next(&held_) : skiplist_iterator_prev(&held_);
            }
            break;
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
    // By keys (bit 0x40 clear) or by positions; whatever the comparator
    // answers, the values handed to release must be held, and by positions
    // they are exactly the ones between.
    void erase_range(Input &in, const Op &o, std::vector<void *> &released)
    {
        uint32_t erased = 0xDEAD;
        if ((o.arg & 0x40) == 0) {
            probe2_ = in.byte() & (kKeys - 1);
            const int32_t status = skiplist_erase_range(
                list_, (o.arg & 0x10) != 0 ? nullptr : &probe_,
                (o.arg & 0x20) != 0 ? nullptr : &probe2_, collect, &released, &erased);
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
            list_, span.i == size ? nullptr : &probe_, &first, &last, collect, &released, &erased);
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
        if (__skiplist_check(list_, nullptr, why, sizeof why, __skiplist_order::ignored) != 1) {
            std::fprintf(stderr, "skiplist_fuzz: %s\n", why);
            std::abort();
        }
        uint32_t size = 0;
        expect(skiplist_size(list_, &size) == SKIPLIST_OK, "size");
        skiplist_iterator_t it{}, end{};
        expect(skiplist_end(list_, &end) == SKIPLIST_OK, "end");
        std::vector<skiplist_node_t *> nodes;
        expect(skiplist_begin(list_, &it) == SKIPLIST_OK, "begin");
        while (skiplist_iterator_equal(&it, &end) == 0 && nodes.size() <= size) {
            nodes.push_back(it.node);
            skiplist_iterator_next(&it);
        }
        expect(nodes.size() == size, "forward walk length", static_cast<long>(nodes.size()),
               static_cast<long>(size));
        skiplist_iterator_assign(&it, &end);
        skiplist_iterator_prev(&it);
        for (auto n = nodes.rbegin(); n != nodes.rend(); ++n) {
            expect(it.node == *n, "backward walk is not the forward reversed");
            skiplist_iterator_prev(&it);
        }
        expect(skiplist_iterator_equal(&it, &end) == 1, "backward walk goes past the first");

        // The held iterator is given up once its node has left the list.
        if (held_valid_ && skiplist_iterator_equal(&held_, &end) == 0 &&
            std::find(nodes.begin(), nodes.end(), held_.node) == nodes.end()) {
            held_valid_ = false;
        }
        std::vector<void *> values;
        for (skiplist_node_t *node : nodes) {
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
    for (int k = 0; k < kKeys; ++k) {
        cells[k][0] = k;
        cells[k][1] = k;
    }
    Input in(data, size);
    const uint8_t mode = in.byte();
    const double factor = factors[(mode & 0x7f) % std::size(factors)];
    const uint8_t seed = in.byte();
    std::srand(seed);
    const uint32_t flags = (seed & 0x80) != 0 ? SKIPLIST_CONCURRENT_READERS : 0;
    if ((mode & 0x80) == 0) {
        answers = nullptr;
        Session session(factor, flags);
        while (in.more()) {
            session.step(in);
        }
    } else {
        answers = &in;
        LyingSession session(factor, flags);
        while (in.more()) {
            session.step(in);
        }
        answers = nullptr;
    }
    return 0;
}
