// SPDX-License-Identifier: MIT
//
// alloc_hook.h - fault injection and live-allocation counting, the one failing
// allocator of the suite.  White-box test binaries are linked with
// -Wl,--wrap=malloc,--wrap=free, so every malloc/free made by the library's
// objects (and by the test's own C-style calls) passes through here, while
// operator new in the C++ runtime does not.  Each block comes filled with a
// non-zero pattern, so reading a field that was never written fails in any
// build.  This works the same under ASan+UBSan and valgrind.
//
// A binary linked with --wrap=realloc as well has realloc counted and failed
// like malloc (a realloc that fails leaves its block held).  Programs that
// cannot call these functions (the C examples' failure builds) link
// alloc_env.cpp too, which arms the hook from the environment.
#ifndef SKIPLIST_TEST_ALLOC_HOOK_H
#define SKIPLIST_TEST_ALLOC_HOOK_H

#include <cstddef>
#include <cstdint>

namespace alloc_hook {

// Makes the k-th allocation (malloc or realloc) from now fail (1 = the next
// one), once; 0 disarms.
void fail_nth(uint64_t k);

// Makes every allocation fail until disarmed with fail_nth(0) or reset().
void fail_all();

// Disarms any failure and zeroes the call counters (live blocks stay counted).
void reset();

// Allocation calls since the last reset (failed ones included).
uint64_t calls();

// Failures injected since the last reset.
uint64_t failures();

// Blocks obtained through malloc or realloc and not yet freed.
uint64_t live();

// Size of the most recent successful allocation.
size_t last_size();

// RAII: zeroes the counters on entry and disarms on exit.
struct Scope {
    Scope() { reset(); }
    ~Scope() { reset(); }
    Scope(const Scope &) = delete;
    Scope &operator=(const Scope &) = delete;
};

}  // namespace alloc_hook

#endif  // SKIPLIST_TEST_ALLOC_HOOK_H
