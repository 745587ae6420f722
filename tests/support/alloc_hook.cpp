// SPDX-License-Identifier: MIT
//
// alloc_hook.cpp - the --wrap=malloc/--wrap=realloc/--wrap=free side of
// alloc_hook.h.  Live
// blocks are tracked in a fixed open-addressing table (it must not allocate),
// so a free of a block that did not come through the wrapper is passed on
// without being counted.  New blocks are handed out filled with a non-zero
// pattern.
#include "alloc_hook.h"

#include <cstdlib>
#include <cstring>

// Under memcheck the filled block is marked undefined again, so valgrind runs
// still report a read of a field never written.  Without the header the mark
// is left out; the macro is a no-op outside valgrind anyway.
#if defined(__has_include)
#if __has_include(<valgrind/memcheck.h>)
#include <valgrind/memcheck.h>
#endif
#endif
#ifndef VALGRIND_MAKE_MEM_UNDEFINED
#define VALGRIND_MAKE_MEM_UNDEFINED(addr, len) static_cast<void>(0)
#endif

extern "C" void *__real_malloc(size_t size);
extern "C" void *__real_realloc(void *ptr, size_t size);
extern "C" void __real_free(void *ptr);

namespace {

constexpr size_t kSlots = size_t{1} << 21;  // enough for any test's live set
void *const kTombstone = reinterpret_cast<void *>(uintptr_t{1});

// Every new block is filled with this byte, so that a field the library never
// initialises reads as garbage (a non-null pointer, a huge count) in a plain
// build too, not as the zero a fresh page happens to hold.
constexpr int kFill = 0xA5;

void *table[kSlots];
uint64_t live_blocks = 0;
uint64_t used_slots = 0;  // live blocks plus tombstones

uint64_t call_count = 0;
uint64_t failure_count = 0;
uint64_t fail_at = 0;  // 0: disarmed
bool failing_all = false;
size_t last = 0;

size_t slot_of(const void *ptr)
{
    auto h = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ptr));
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<size_t>(h) & (kSlots - 1);
}

void remember(void *ptr)
{
    if (used_slots + 1 >= kSlots / 2) {
        // Too full to probe well: drop the tombstones by rehashing in place.
        for (size_t i = 0; i < kSlots; ++i) {
            if (table[i] == kTombstone) {
                table[i] = nullptr;
            }
        }
        used_slots = 0;
        for (size_t i = 0; i < kSlots; ++i) {
            void *p = table[i];
            if (p == nullptr) {
                continue;
            }
            table[i] = nullptr;
            size_t j = slot_of(p);
            while (table[j] != nullptr) {
                j = (j + 1) & (kSlots - 1);
            }
            table[j] = p;
            ++used_slots;
        }
        if (used_slots + 1 >= kSlots / 2) {
            std::abort();  // a test holds far more blocks than any should
        }
    }
    size_t i = slot_of(ptr);
    while (table[i] != nullptr && table[i] != kTombstone) {
        i = (i + 1) & (kSlots - 1);
    }
    if (table[i] == nullptr) {
        ++used_slots;
    }
    table[i] = ptr;
    ++live_blocks;
}

void forget(void *ptr)
{
    size_t i = slot_of(ptr);
    while (table[i] != nullptr) {
        if (table[i] == ptr) {
            table[i] = kTombstone;
            --live_blocks;
            return;
        }
        i = (i + 1) & (kSlots - 1);
    }
}

}  // namespace

namespace {

// Counts an allocation call and tells whether it is to fail.
bool inject()
{
    ++call_count;
    if (failing_all || (fail_at != 0 && call_count == fail_at)) {
        ++failure_count;
        return true;
    }
    return false;
}

}  // namespace

extern "C" void *__wrap_malloc(size_t size)
{
    if (inject()) {
        return nullptr;
    }
    void *ptr = __real_malloc(size);
    if (ptr != nullptr) {
        std::memset(ptr, kFill, size);
        VALGRIND_MAKE_MEM_UNDEFINED(ptr, size);
        remember(ptr);
        last = size;
    }
    return ptr;
}

// The part a realloc adds is not filled: the old size is not known here.
extern "C" void *__wrap_realloc(void *ptr, size_t size)
{
    if (inject()) {
        return nullptr;
    }
    void *moved = __real_realloc(ptr, size);
    if (moved != nullptr) {
        if (ptr != nullptr) {
            forget(ptr);
        }
        remember(moved);
        last = size;
    }
    return moved;
}

extern "C" void __wrap_free(void *ptr)
{
    if (ptr != nullptr) {
        forget(ptr);
    }
    __real_free(ptr);
}

namespace alloc_hook {

void fail_nth(uint64_t k)
{
    failing_all = false;
    fail_at = k == 0 ? 0 : call_count + k;
}

void fail_all() { failing_all = true; }

void reset()
{
    fail_at = 0;
    failing_all = false;
    call_count = 0;
    failure_count = 0;
}

uint64_t calls() { return call_count; }
uint64_t failures() { return failure_count; }
uint64_t live() { return live_blocks; }
size_t last_size() { return last; }

}  // namespace alloc_hook
