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
// Every call takes effect at one instant but one: an update that moves an
// element and succeeds takes two, in order, as the list promises for it.
// First it unlinks the element from its old key (the new key is absent, and
// stays so, since the update holds the new place from before), then it
// links the new value under the new key; between the two, the element is
// under neither key.  An update that replaces a value in place, or fails,
// takes one; but see Options for a move refused because its new key is
// taken.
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
constexpr size_t kMaxCalls = 32;  // each takes at most two of the 64 bits of a search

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

// What one instant of a call does: all of it, one of the two halves of a
// moving update, or one of the two sightings of a move refused apart (see
// Options).
enum class Part : uint8_t { whole, unlink, link, old_seen, new_seen };

struct Options {
    // A move refused with 4 (its new key taken) is explained by one instant
    // at which its old key and its new key were both present (false), or
    // by two, in either order, one with the old key present and one with
    // the new (true): a list that finds the old element and then, in a
    // second look, the new key taken, without seeing both at once.
    bool refused_move_apart = false;
};

// Whether c takes two instants: a moving update that succeeded, and under
// refused_move_apart one refused with 4.
inline bool moves(const Call &c)
{
    return c.op == Op::update && c.to != c.key && c.status == SKIPLIST_OK;
}
inline bool refused_apart(const Call &c, const Options &options)
{
    return options.refused_move_apart && c.op == Op::update && c.to != c.key &&
           c.status == SKIPLIST_ERR_EXIST && c.out == 0;
}

// Runs part of c on s as the sequential set would and tells whether c's
// recorded result is the one it gives; s changes only when it is.
inline bool step(State &s, const Call &c, Part part = Part::whole)
{
    const auto in = [](int k) { return k >= 0 && k < kMaxKeys; };
    if (!in(c.key) || (c.op == Op::update && !in(c.to))) {
        return false;
    }
    uint32_t &held = s.value[c.key];
    if (part == Part::unlink) {
        if (held == 0 || held != c.out || s.value[c.to] != 0) {
            return false;
        }
        held = 0;
        return true;
    }
    if (part == Part::link) {
        if (s.value[c.to] != 0) {
            return false;
        }
        s.value[c.to] = c.value;
        return true;
    }
    if (part == Part::old_seen || part == Part::new_seen) {
        return s.value[part == Part::old_seen ? c.key : c.to] != 0;
    }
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
inline Verdict check(const std::vector<Call> &history, const State &initial,
                     const Options &options = Options{})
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
    // The instants to order: one per call, two for a moving update (its
    // unlink, then its link) and for a move refused apart.  need[t]: the
    // instants every order puts ahead of instant t, those of each call that
    // returned before t's call was invoked, and for a link its own unlink.
    struct Instant {
        size_t call;
        Part part;
    };
    std::vector<Instant> instants;
    std::vector<uint64_t> bits_of(n, 0);
    for (size_t i = 0; i < n; ++i) {
        std::vector<Part> parts{Part::whole};
        if (moves(history[i])) {
            parts = {Part::unlink, Part::link};
        } else if (refused_apart(history[i], options)) {
            parts = {Part::old_seen, Part::new_seen};
        }
        for (Part part : parts) {
            bits_of[i] |= uint64_t{1} << instants.size();
            instants.push_back(Instant{i, part});
        }
    }
    const size_t m = instants.size();
    std::vector<uint64_t> need(m, 0);
    for (size_t t = 0; t < m; ++t) {
        const size_t i = instants[t].call;
        for (size_t j = 0; j < n; ++j) {
            if (history[j].returned < history[i].invoked) {
                need[t] |= bits_of[j];
            }
        }
        if (instants[t].part == Part::link) {
            need[t] |= uint64_t{1} << (t - 1);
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
    const uint64_t all = m == 64 ? ~uint64_t{0} : (uint64_t{1} << m) - 1;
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
            for (size_t t = 0; t < m; ++t) {
                const uint64_t bit = uint64_t{1} << t;
                if ((done & bit) != 0 || (need[t] & ~done) != 0) {
                    continue;
                }
                State next = state;
                if (step(next, history[instants[t].call], instants[t].part) &&
                    search(done | bit, next, depth + 1)) {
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
                      std::to_string(deepest) + " of " + std::to_string(m) + " instants):\n" +
                      describe(history, initial);
    }
    return verdict;
}

}  // namespace lincheck

#endif  // SKIPLIST_TEST_LINCHECK_H
