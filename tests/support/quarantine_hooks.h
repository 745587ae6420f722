// SPDX-License-Identifier: MIT
//
// quarantine_hooks.h - allocator hooks for skiplist_options_t that make a
// read of memory the list has given back fail: every block given back is
// filled with a pattern, poisoned when the test is built with
// AddressSanitizer (so any load from it is reported), and kept in quarantine
// instead of being freed, so no later allocation hands the same address out
// while a reader might still hold it.  They count live blocks, and may be
// called from several threads at once (a concurrent list's reader handles
// are allocated on the readers' threads).  Not a failing allocator: that is
// alloc_hook.h.
#ifndef SKIPLIST_TEST_QUARANTINE_HOOKS_H
#define SKIPLIST_TEST_QUARANTINE_HOOKS_H

#include "skiplist.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

#if defined(__SANITIZE_ADDRESS__)
#define SKIPLIST_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SKIPLIST_TEST_ASAN 1
#endif
#endif
#ifdef SKIPLIST_TEST_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace quarantine {

// What a block given back is filled with: as a pointer, an address no
// process maps, so following a link read from a freed node faults.
constexpr unsigned char kPattern = 0xdb;

class Hooks {
public:
    // keep: how many blocks given back stay in quarantine before the oldest
    // is really freed.
    explicit Hooks(size_t keep = size_t{1} << 18) : keep_(keep) {}
    ~Hooks()
    {
        while (!held_.empty()) {
            release_oldest();
        }
    }
    Hooks(const Hooks &) = delete;
    Hooks &operator=(const Hooks &) = delete;

    // Sets the options' hooks to these.
    void install(skiplist_options_t &options)
    {
        options.alloc = &Hooks::alloc;
        options.dealloc = &Hooks::dealloc;
        options.ctx = this;
    }

    uint64_t live() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return live_;
    }

    static void *alloc(void *ctx, size_t size)
    {
        auto *self = static_cast<Hooks *>(ctx);
        auto *raw = static_cast<unsigned char *>(std::malloc(kHeader + size));
        if (raw == nullptr) {
            return nullptr;
        }
        std::memcpy(raw, &size, sizeof size);
        std::lock_guard<std::mutex> lock(self->mutex_);
        ++self->live_;
        return raw + kHeader;
    }

    static void dealloc(void *ctx, void *block)
    {
        auto *self = static_cast<Hooks *>(ctx);
        unsigned char *const raw = static_cast<unsigned char *>(block) - kHeader;
        size_t size = 0;
        std::memcpy(&size, raw, sizeof size);
        std::memset(block, kPattern, size);
#ifdef SKIPLIST_TEST_ASAN
        ASAN_POISON_MEMORY_REGION(block, size);
#endif
        std::lock_guard<std::mutex> lock(self->mutex_);
        --self->live_;
        self->held_.push_back(raw);
        if (self->held_.size() > self->keep_) {
            self->release_oldest();
        }
    }

private:
    // Keeps the block's size in front of it, and the block aligned as
    // malloc's are.
    static constexpr size_t kHeader = 16;

    void release_oldest()
    {
        unsigned char *const raw = held_.front();
        held_.pop_front();
#ifdef SKIPLIST_TEST_ASAN
        size_t size = 0;
        std::memcpy(&size, raw, sizeof size);
        ASAN_UNPOISON_MEMORY_REGION(raw + kHeader, size);
#endif
        std::free(raw);
    }

    const size_t keep_;
    mutable std::mutex mutex_;
    uint64_t live_ = 0;
    std::deque<unsigned char *> held_;
};

}  // namespace quarantine

#endif  // SKIPLIST_TEST_QUARANTINE_HOOKS_H
