// SPDX-License-Identifier: MIT
//
// readers.cpp - what lets readers run on a list made with
// SKIPLIST_CONCURRENT_READERS while one writer changes it: the reader handles
// and their read sections.  The walks and splices themselves are the ones
// every list uses, through the concurrent policy of policy.h; what a reader's
// epoch holds back, and when the writer gives it back, is in reclaim.cpp.
//
// Reader handles.  A handle is its slot's address with the slot's generation
// (the number of times the slot was given up, modulo the slot alignment) in
// its low bits, so a copy kept past skiplist_reader_destroy no longer
// matches its slot, even once the slot has a new owner, and is refused: it
// can neither join nor end the new owner's sections.  The generation wraps,
// so this catches a stale handle as a rule, not always; the header says so.
#include "epochs.h"
#include "policy.h"
#include "reclaim.h"

#include <atomic>
#include <cstdint>
#include <type_traits>

using namespace skiplist_engine;

namespace {

// A slot on lines of its own: readers write only their own slot, so the read
// path shares no written line between readers.
constexpr size_t kLine = kEpochsLine;

// A handle from a slot and the slot's current generation: an address inside
// the slot, as the generation is below the slot's size.
skiplist_reader_t *handle_of(skiplist_reader *r)
{
    return reinterpret_cast<skiplist_reader_t *>(reinterpret_cast<unsigned char *>(r) +
                                                 r->generation.load(std::memory_order_relaxed));
}

// The slot behind a handle, or null when the handle is stale: its slot has
// been given up since it was made.  Only the slot's own line is read.
template <class Slot>  // skiplist_reader, or const skiplist_reader
Slot *slot_of(Slot *handle)
{
    using Byte = std::conditional_t<std::is_const_v<Slot>, const unsigned char, unsigned char>;
    const uintptr_t tag = reinterpret_cast<uintptr_t>(handle) & (kLine - 1);
    Slot *const r = reinterpret_cast<Slot *>(reinterpret_cast<Byte *>(handle) - tag);
    if (r->generation.load(std::memory_order_relaxed) != tag ||
        r->taken.load(std::memory_order_relaxed) == 0) {
        return nullptr;
    }
    return r;
}

}  // namespace

// ---- Entry points -------------------------------------------------------------

int32_t skiplist_reader_create(const skiplist_t *list, skiplist_reader_t **reader)
{
    if (list == nullptr || reader == nullptr || !takes_readers(list)) {
        return SKIPLIST_ERR_PARAM;
    }
    Epochs *const ep = list->epochs;
    for (skiplist_reader *r = ep->readers.load(std::memory_order_acquire); r != nullptr;
         r = r->next) {
        if (take_free(r->taken)) {
            *reader = handle_of(r);
            return SKIPLIST_OK;
        }
    }
    skiplist_reader *const r = make_aligned<skiplist_reader>(list);
    if (r == nullptr) {
        *reader = nullptr;
        return SKIPLIST_ERR_NOMEM;
    }
    r->taken.store(1, std::memory_order_relaxed);
    r->list = list;
    skiplist_reader *head = ep->readers.load(std::memory_order_relaxed);
    do {
        r->next = head;
    } while (!ep->readers.compare_exchange_weak(head, r, std::memory_order_release,
                                                std::memory_order_relaxed));
    ep->slots.fetch_add(1, std::memory_order_relaxed);
    *reader = handle_of(r);
    return SKIPLIST_OK;
}

int32_t skiplist_reader_destroy(skiplist_reader_t **reader)
{
    if (reader == nullptr || *reader == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    skiplist_reader *const r = slot_of(*reader);
    if (r == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    r->depth = 0;
    r->epoch.store(0, std::memory_order_release);
    const uint32_t next = (r->generation.load(std::memory_order_relaxed) + 1) % kLine;
    r->generation.store(next, std::memory_order_relaxed);
    // Release: whoever takes the slot next sees it outside a section, and
    // its new generation.
    r->taken.store(0, std::memory_order_release);
    *reader = nullptr;
    return SKIPLIST_OK;
}

int32_t skiplist_read_begin(skiplist_reader_t *reader)
{
    skiplist_reader *const r = reader == nullptr ? nullptr : slot_of(reader);
    if (r == nullptr || r->depth == UINT32_MAX) {
        return SKIPLIST_ERR_PARAM;
    }
    if (r->depth++ == 0) {
        const uint64_t now = r->list->epochs->global.load(std::memory_order_acquire);
        store_then_fence(r->epoch, now);
    }
    return SKIPLIST_OK;
}

int32_t skiplist_read_end(skiplist_reader_t *reader)
{
    skiplist_reader *const r = reader == nullptr ? nullptr : slot_of(reader);
    if (r == nullptr || r->depth == 0) {
        return SKIPLIST_ERR_PARAM;
    }
    if (--r->depth == 0) {
        // Release: the section's reads are over before a writer that sees
        // the 0 gives back what they read.
        r->epoch.store(0, std::memory_order_release);
    }
    return SKIPLIST_OK;
}

int32_t skiplist_reader_lagging(const skiplist_reader_t *reader, int32_t *lagging)
{
    const skiplist_reader *const r = reader == nullptr ? nullptr : slot_of(reader);
    if (r == nullptr || lagging == nullptr) {
        return SKIPLIST_ERR_PARAM;
    }
    const uint64_t mine = r->epoch.load(std::memory_order_relaxed);
    const uint64_t oldest = oldest_kept(r->list);
    *lagging = (mine != 0 && oldest != 0 && mine <= oldest) ? 1 : 0;
    return SKIPLIST_OK;
}

