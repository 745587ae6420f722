// SPDX-License-Identifier: MIT
//
// rand_script.h - scripted rand() for white-box tests.  Those binaries are
// linked with -Wl,--wrap=rand, so every rand() call, the library's level
// draws included, passes through here: while a script is loaded, each call
// returns its next value; otherwise it is the C library's rand().  Levels are
// then worked out from the values a test chose, not from a second copy of the
// library's draw.
#ifndef SKIPLIST_TEST_RAND_SCRIPT_H
#define SKIPLIST_TEST_RAND_SCRIPT_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace rand_script {

// The next rand() calls return these values in order; then rand() is the C
// library's again.  Replaces any script still loaded.
void play(const std::vector<int> &values);

// Values of the script not yet drawn.
size_t remaining();

// rand() calls since the last play() (scripted or not).
uint64_t draws();

// The draws that give a new node exactly this level under any factor up to 1:
// level - 1 draws of 2147483647 (each at or above the threshold) and a 0.
std::vector<int> for_level(int32_t level);

// Unloads the script at scope exit.
struct Scope {
    Scope() = default;
    ~Scope() { play({}); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

}  // namespace rand_script

#endif  // SKIPLIST_TEST_RAND_SCRIPT_H
