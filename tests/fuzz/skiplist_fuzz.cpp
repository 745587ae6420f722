// SPDX-License-Identifier: MIT
//
// libFuzzer target: reads its input as a program of list operations on
// sixteen keys and runs it on a list and on a std::map model side by side.
// After every operation the statuses, out-parameters, size, a held iterator
// and the invariant checker must agree with the model; full forward and
// backward walks are compared on demand.  Any disagreement aborts, which
// libFuzzer reports as a crash with the input that caused it.
//
// Input: byte 0 picks the level factor, byte 1 seeds rand(), then each
// operation is one opcode byte followed by its argument bytes.  Short inputs
// simply stop early.
#include "skiplist_internal.h"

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

int32_t cmp(const void *probe, const void *value)
{
    const int64_t a = *static_cast<const int64_t *>(probe);
    const int64_t b = *static_cast<const int64_t *>(value);
    return a < b ? -1 : (a > b ? 1 : 0);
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

class Input {
public:
    Input(const uint8_t *data, size_t size) : data_(data), size_(size) {}
    bool more() const { return pos_ < size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

private:
    const uint8_t *data_;
    size_t size_;
    size_t pos_ = 0;
};

void *const kCanary = reinterpret_cast<void *>(uintptr_t{0xFEEDF00D});

class Session {
public:
    explicit Session(double factor)
    {
        expect(skiplist_create(&list_, factor, cmp) == SKIPLIST_OK, "create");
    }
    ~Session()
    {
        expect(skiplist_destroy(&list_) == SKIPLIST_OK && list_ == nullptr, "destroy");
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    void step(Input &in)
    {
        const uint8_t op = in.byte();
        const uint8_t arg = in.byte();
        const int key = arg & (kKeys - 1);
        const int which = (arg >> 4) & 1;
        const bool with_out = (arg & 0x20) == 0;
        probe_ = key;
        void *out = kCanary;
        void **outp = with_out ? &out : nullptr;
        auto at = model_.find(key);
        const bool present = at != model_.end();

        switch (op % 8) {
        case 0: {
            int64_t *val = &cells[key][which];
            const int32_t status = skiplist_insert(list_, &probe_, val);
            expect(status == (present ? SKIPLIST_ERR_EXIST : SKIPLIST_OK), "insert", key, status);
            if (!present) {
                model_[key] = val;
            }
            break;
        }
        case 1: {
            const int32_t status = skiplist_exist(list_, &probe_, outp);
            expect(status == (present ? SKIPLIST_OK : SKIPLIST_ERR_NOT_EXIST), "exist", key,
                   status);
            expect(out == (present && with_out ? at->second : kCanary), "exist out", key);
            break;
        }
        case 2: {
            const int32_t status = skiplist_erase(list_, &probe_, outp);
            expect(status == (present ? SKIPLIST_OK : SKIPLIST_ERR_NOT_EXIST), "erase", key,
                   status);
            expect(out == (present && with_out ? at->second : kCanary), "erase out", key);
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
            int32_t expected = SKIPLIST_OK;
            if (!present) {
                expected = SKIPLIST_ERR_NOT_EXIST;
            } else if (new_key != key && model_.count(new_key) != 0) {
                expected = SKIPLIST_ERR_EXIST;
            }
            expect(status == expected, "update", key * 100 + new_key, status);
            expect(out == (expected == SKIPLIST_OK && with_out ? at->second : kCanary),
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
            walk_forward();
            break;
        case 5:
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

    skiplist_t *list_ = nullptr;
    std::map<int, void *> model_;
    int64_t probe_ = 0;
    int64_t probe2_ = 0;
    skiplist_iterator_t held_{};
    bool held_valid_ = false;
    bool held_at_end_ = false;
    int held_key_ = 0;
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
    const double factor = factors[in.byte() % std::size(factors)];
    std::srand(in.byte());
    Session session(factor);
    while (in.more()) {
        session.step(in);
    }
    return 0;
}
