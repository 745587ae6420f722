// SPDX-License-Identifier: MIT
//
// armed_cmp.h - the armed comparator: a call counter that, once armed at call
// k, makes the k-th comparator call from then on misbehave, by throwing
// armed_cmp::Thrown (as a C++ caller's comparator may) or by lying: answering
// "the probe orders after the value", "before" or "equal" whatever the truth
// (a comparator that contradicts what it said before).
// armed_cmp::cmp_i64 is test_support::cmp_i64 wired to it; a comparator of
// another type (the C++ layer's) passes its true answer through
// armed_cmp::answer(), or, to throw or say "after", calls armed_cmp::tick()
// first.
// The state is one per process: tests that arm it run one list at a time.
#ifndef SKIPLIST_TEST_ARMED_CMP_H
#define SKIPLIST_TEST_ARMED_CMP_H

#include "test_support.h"

#include <cstdint>

namespace armed_cmp {

// What the armed call does.
enum class Mode { throws, says_after, says_before, says_equal };

// Thrown by the armed call in Mode::throws; call is its number.
struct Thrown {
    uint64_t call;
};

struct State {
    uint64_t calls = 0;
    uint64_t at = 0;  // 0: disarmed
    Mode mode = Mode::throws;
};

inline State &state()
{
    static State s;
    return s;
}

// Restarts the count and arms call k (k = 0 counts without arming).
inline void arm(uint64_t k, Mode mode = Mode::throws)
{
    state() = State{0, k, mode};
}

// Stops any misbehaviour; the count goes on.
inline void disarm() { state().at = 0; }

// Comparator calls since the last arm().
inline uint64_t calls() { return state().calls; }

// Counts one comparator call.  The armed call throws in Mode::throws and
// returns true in the other modes (which callers of tick() read as "after");
// every other call returns false.
inline bool tick()
{
    State &s = state();
    ++s.calls;
    if (s.at == 0 || s.calls != s.at) {
        return false;
    }
    if (s.mode == Mode::throws) {
        throw Thrown{s.calls};
    }
    return true;
}

// Counts one comparator call whose true answer is truth, and gives what the
// comparator answers: the armed call throws or lies as its mode says, every
// other call tells the truth.
inline int32_t answer(int32_t truth)
{
    if (!tick()) {
        return truth;
    }
    switch (state().mode) {
    case Mode::says_before:
        return -1;
    case Mode::says_equal:
        return 0;
    default:
        return 1;
    }
}

inline int32_t cmp_i64(const void *probe, const void *value)
{
    return answer(test_support::cmp_i64(probe, value));
}

}  // namespace armed_cmp

#endif  // SKIPLIST_TEST_ARMED_CMP_H
