// SPDX-License-Identifier: MIT
//
// skiplist/readers.hpp - lock-free readers of a list made with
// skiplist::concurrent_readers: the tag, a reader thread's handle
// (skiplist::reader) and its read section (skiplist::read_guard).  Part of
// <skiplist.hpp>; the rules in full are in skiplist.h's Concurrent readers block.
#ifndef SKIPLIST_READERS_HPP
#define SKIPLIST_READERS_HPP

#include "../skiplist.h"
#include "errors.hpp"

#include <cstdint>
#include <utility>

namespace skiplist {

// ---- Concurrent readers ------------------------------------------------------
//
// For lists made with skiplist::concurrent_readers (SKIPLIST_CONCURRENT_READERS
// in C): one thread at a time changes the list while any number of others
// read it without locks.  Each reader thread owns a skiplist::reader, and
// makes its reads (find, contains, lower_bound, iteration, size, ...) inside a
// skiplist::read_guard on it; an iterator is valid until the guard it was
// obtained under ends, and stays usable meanwhile even when the writer erases
// its element.  The rules in full are in skiplist.h's Concurrent readers block.
//
//   skiplist::list<item, by_id> items(skiplist::concurrent_readers);
//   // on each reader thread:
//   skiplist::reader me(items);
//   {
//       skiplist::read_guard section(me);
//       if (const item *it = items.find(42)) { ... }
//   }
//
// What the writer may do beside readers: insert (one object or a range),
// erase (by key, by position, a range), erase_if, replace, update, rekey and
// clear().  clear() here keeps the C list and its reader handles and removes
// the elements as erase does (skiplist_erase_range over the whole list), so
// a reader keeps its handle and, inside a guard, its iterators; their nodes
// are given back once no reader can reach them.  Moving from the list,
// assigning to it, swapping it and destroying it may not run beside readers
// (nor beside anything else; see Threads in skiplist.hpp).
//
// A reader belongs to the C list it was made from, not to the list object:
//   - after a move or a swap, it reads that C list through the list object
//     that now holds it (the one moved to, the other one of the swap);
//   - destroying the list object that holds its C list, or assigning to that
//     object, destroys the C list and every handle of it: the readers made
//     from it must be destroyed (or moved from) before that, and never used
//     after;
//   - a list object that holds no C list (moved from) has no readers; the one
//     it makes on its next insertion is a new C list.

// The tag that makes a list with concurrent readers.
struct concurrent_readers_t {
    explicit concurrent_readers_t() = default;
};
inline constexpr concurrent_readers_t concurrent_readers{};

namespace detail {

[[noreturn]] inline void throw_not_concurrent()
{
    throw_invalid("skiplist::reader: the list was not made with concurrent_readers");
}

}  // namespace detail

// A reader thread's handle (skiplist_reader_create).  Move-only; it must not
// outlive its C list, whose destruction frees it (see above).  Used by one
// thread at a time.  A moved-from reader holds no handle: it may be
// destroyed or assigned to, and enter() on it throws.
class reader {
public:
    // Throws std::bad_alloc when the handle cannot be allocated, or
    // std::invalid_argument when the list was not made with
    // concurrent_readers (or holds no list, being moved from).  A handle that
    // a destroyed reader of the same C list gave back is reused.
    explicit reader(const skiplist_t *list)
    {
        switch (skiplist_reader_create(list, &handle_)) {
        case SKIPLIST_OK:
            break;
        case SKIPLIST_ERR_NOMEM:
            detail::throw_bad_alloc();
        default:
            detail::throw_not_concurrent();
        }
    }
    // Any list of this header: a reader of its C list.
    template <class List, class = decltype(std::declval<const List &>().native_handle())>
    explicit reader(const List &list) : reader(list.native_handle())
    {
    }

    ~reader()
    {
        if (handle_ != nullptr) {
            skiplist_reader_destroy(&handle_);
        }
    }
    reader(const reader &) = delete;
    reader &operator=(const reader &) = delete;
    reader(reader &&other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
    // Gives this reader's handle back first (ending its read section, if it
    // is in one), then takes other's.
    reader &operator=(reader &&other) noexcept
    {
        if (this != &other) {
            if (handle_ != nullptr) {
                skiplist_reader_destroy(&handle_);
            }
            handle_ = std::exchange(other.handle_, nullptr);
        }
        return *this;
    }

    // A read section by hand (read_guard does it for a scope).  Sections
    // nest.  Neither waits for anything.  enter() throws
    // std::invalid_argument when the reader holds no handle (moved from) or
    // its sections are nested 2^32 - 1 deep already; it is then not in a
    // section it was not in before.  leave() must match an enter() that
    // returned; unmatched, it does nothing.
    void enter()
    {
        if (handle_ == nullptr) {
            detail::throw_invalid("skiplist::reader: enter() on a reader holding no handle "
                                  "(moved from)");
        }
        if (skiplist_read_begin(handle_) != SKIPLIST_OK) {
            detail::throw_invalid("skiplist::reader: read sections nested too deep");
        }
    }
    void leave() noexcept { static_cast<void>(skiplist_read_end(handle_)); }

    // Whether this reader is in a read section that holds removed elements'
    // memory back (skiplist_reader_lagging).  Any thread may ask, to find a
    // reader thread that has stopped inside its section: one that stays
    // lagging across several clear() or erase calls has.  False for a
    // reader holding no handle.
    bool lagging() const noexcept
    {
        int32_t lags = 0;
        return skiplist_reader_lagging(handle_, &lags) == SKIPLIST_OK && lags != 0;
    }

    // The C handle, or null when the reader was moved from.
    skiplist_reader_t *native_handle() noexcept { return handle_; }

private:
    skiplist_reader_t *handle_ = nullptr;
};

// A read section for the guard's scope: enter() on construction (so it throws
// as enter() does, and then no section is held), leave() on destruction.  A
// guard that is not named, as in `skiplist::read_guard{me};`, would end its
// section at the semicolon: the constructor is [[nodiscard]], so the
// compiler warns about one.  Neither copied nor moved: the section is the
// scope's.
class read_guard {
public:
    [[nodiscard]] explicit read_guard(reader &r) : reader_(r) { reader_.enter(); }
    ~read_guard() { reader_.leave(); }
    read_guard(const read_guard &) = delete;
    read_guard &operator=(const read_guard &) = delete;

private:
    reader &reader_;
};

// ---- End of concurrent readers -------------------------------------------------

}  // namespace skiplist

#endif  // SKIPLIST_READERS_HPP
