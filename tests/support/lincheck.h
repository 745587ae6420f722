// SPDX-License-Identifier: MIT
//
// lincheck.h - a brute-force linearizability checker for short concurrent
// histories of an ordered set, in the manner of Knossos and Lincheck.  Each
// call of a history carries the times it was invoked and returned (taken
// from one counter that every thread increments, so that a call that
// returned before another was invoked has the smaller time) and the result
// it got.  The history is linearizable when some total order of its calls
// that keeps every real-time precedence (a call that returned before another
// was invoked comes first) gives each call, run one after another on the
// sequential set, the result it got.  check() searches those orders depth
// first and remembers every (calls done, set state) pair it has left behind,
// so a history of a few dozen calls on a few keys is decided at once.
//
// The set holds up to kMaxKeys small integer keys; a value is a non-zero id
// (0 stands for none).  Results follow the library's: statuses, the value an
// erase, a lookup or an update hands back, and the key and value a lower
// bound lands on.  Free of gtest, so that any harness can use it.
#ifndef SKIPLIST_TEST_LINCHECK_H
#define SKIPLIST_TEST_LINCHECK_H

#include "skiplist.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>
#include <vector>

namespace lincheck {

constexpr int kMaxKeys = 8;
constexpr int kEnd = -1;   // the key of the end position
constexpr size_t kMaxCalls = 64;

enum class Op : uint8_t { insert, erase, exist, update, lower_bound };

// One call and what it got.
struct Call {
    int thread = 0;
    Op op = Op::exist;
    int key = 0;           // the key; update: the old key
    int to = 0;            // update: the new key (equal to key: in place)
    uint32_t value = 0;    // insert, update: the id of the value handed in
    int32_t status = SKIPLIST_OK;
    uint32_t out = 0;      // erase, exist, update: the id handed back (0: none);
                           // lower_bound: the id at the position (0: the end)
    int at = kEnd;         // lower_bound: the key it landed on
    uint64_t invoked = 0;  // before the call began
    uint64_t returned = 0; // after it returned
};

// The sequential set: the value id under each key, 0 when the key is absent.
struct State {
    uint32_t value[kMaxKeys] = {};

    bool operator==(const State &other) const
    {
        return std::equal(value, value + kMaxKeys, other.value);
    }
};

// Runs c on s as the sequential set would and tells whether c's recorded
// result is the one it gives; s changes only when it is.
inline bool step(State &s, const Call &c)
{
    const auto in = [](int k) { return k >= 0 && k < kMaxKeys; };
    if (!in(c.key) || (c.op == Op::update && !in(c.to))) {
        return false;
    }
    uint32_t &held = s.value[c.key];
    switch (c.op) {
    case Op::insert:
        if (held != 0) {
            return c.status == SKIPLIST_ERR_EXIST;
        }
        if (c.status != SKIPLIST_OK) {
            return false;
        }
        held = c.value;
        return true;
    case Op::erase:
        if (held == 0) {
            return c.status == SKIPLIST_ERR_NOT_EXIST && c.out == 0;
        }
        if (c.status != SKIPLIST_OK || c.out != held) {
            return false;
        }
        held = 0;
        return true;
    case Op::exist:
        return held == 0 ? c.status == SKIPLIST_ERR_NOT_EXIST && c.out == 0
                         : c.status == SKIPLIST_OK && c.out == held;
    case Op::update: {
        if (held == 0) {
            return c.status == SKIPLIST_ERR_NOT_EXIST && c.out == 0;
        }
        uint32_t &dest = s.value[c.to];
        if (c.to != c.key && dest != 0) {
            return c.status == SKIPLIST_ERR_EXIST && c.out == 0;
        }
        if (c.status != SKIPLIST_OK || c.out != held) {
            return false;
        }
        held = 0;
        dest = c.value;
        return true;
    }
    case Op::lower_bound:
        for (int k = c.key; k < kMaxKeys; ++k) {
            if (s.value[k] != 0) {
                return c.status == SKIPLIST_OK && c.at == k && c.out == s.value[k];
            }
        }
        return c.status == SKIPLIST_OK && c.at == kEnd && c.out == 0;
    }
    return false;
}

inline std::string describe(const Call &c)
{
    static const char *const names[] = {"insert", "erase", "exist", "update", "lower_bound"};
    std::string s = "t" + std::to_string(c.thread) + " [" + std::to_string(c.invoked) + "," +
                    std::to_string(c.returned) + "] " + names[static_cast<int>(c.op)] + "(" +
                    std::to_string(c.key);
    if (c.op == Op::update) {
        s += "->" + std::to_string(c.to);
    }
    if (c.op == Op::insert || c.op == Op::update) {
        s += ", v" + std::to_string(c.value);
    }
    s += ") = " + std::to_string(c.status);
    if (c.op == Op::lower_bound) {
        s += c.at == kEnd ? " at end" : " at " + std::to_string(c.at);
    }
    if (c.out != 0) {
        s += " v" + std::to_string(c.out);
    }
    return s;
}

// The calls in order of invocation, one a line, after the initial state.
inline std::string describe(const std::vector<Call> &history, const State &initial)
{
    std::string s = "initial:";
    for (int k = 0; k < kMaxKeys; ++k) {
        if (initial.value[k] != 0) {
            s += " " + std::to_string(k) + "=v" + std::to_string(initial.value[k]);
        }
    }
    std::vector<Call> sorted = history;
    std::sort(sorted.begin(), sorted.end(),
              [](const Call &a, const Call &b) { return a.invoked < b.invoked; });
    for (const Call &c : sorted) {
        s += "\n  " + describe(c);
    }
    return s;
}

struct Verdict {
    bool linearizable = false;
    std::string why;  // when not: the history, and how far the best order got
};

// Decides whether history, run from initial, is linearizable.  Every call
// must have returned (returned > invoked); at most kMaxCalls calls.
inline Verdict check(const std::vector<Call> &history, const State &initial)
{
    const size_t n = history.size();
    Verdict verdict;
    if (n > kMaxCalls) {
        verdict.why = "more calls than the checker takes";
        return verdict;
    }
    for (const Call &c : history) {
        if (c.returned <= c.invoked) {
            verdict.why = "a call returned before it was invoked: " + describe(c);
            return verdict;
        }
    }
    // before[i]: the calls that returned before call i was invoked, which
    // every order puts ahead of it.
    std::vector<uint64_t> before(n, 0);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            if (history[j].returned < history[i].invoked) {
                before[i] |= uint64_t{1} << j;
            }
        }
    }
    struct Seen {
        uint64_t done;
        State state;
        bool operator==(const Seen &o) const { return done == o.done && state == o.state; }
    };
    struct Hash {
        size_t operator()(const Seen &s) const
        {
            uint64_t h = s.done * 0x9e3779b97f4a7c15ULL;
            for (uint32_t v : s.state.value) {
                h = (h ^ v) * 0x100000001b3ULL;
            }
            return static_cast<size_t>(h ^ (h >> 29));
        }
    };
    std::unordered_set<Seen, Hash> dead;
    const uint64_t all = n == 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1;
    size_t deepest = 0;
    std::function<bool(uint64_t, const State &, size_t)> search =
        [&](uint64_t done, const State &state, size_t depth) {
            if (done == all) {
                return true;
            }
            deepest = std::max(deepest, depth);
            if (dead.count(Seen{done, state}) != 0) {
                return false;
            }
            for (size_t i = 0; i < n; ++i) {
                const uint64_t bit = uint64_t{1} << i;
                if ((done & bit) != 0 || (before[i] & ~done) != 0) {
                    continue;
                }
                State next = state;
                if (step(next, history[i]) && search(done | bit, next, depth + 1)) {
                    return true;
                }
            }
            dead.insert(Seen{done, state});
            return false;
        };
    verdict.linearizable = search(0, initial, 0);
    if (!verdict.linearizable) {
        verdict.why = "no order of the calls that keeps their real-time order explains their "
                      "results (the best order explains " +
                      std::to_string(deepest) + " of " + std::to_string(n) + "):\n" +
                      describe(history, initial);
    }
    return verdict;
}

}  // namespace lincheck

#endif  // SKIPLIST_TEST_LINCHECK_H
