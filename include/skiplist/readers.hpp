// SPDX-License-Identifier: MIT
//
// skiplist/readers.hpp - lists that threads share: the tags that make them
// (skiplist::concurrent_readers, skiplist::concurrent_writers), a reader
// thread's handle (skiplist::reader), its read section (skiplist::read_guard)
// and what list::defer and list::erase_and_dispose hand to skiplist_defer.
// Part of <skiplist.hpp>; the rules in full are in skiplist.h's Concurrent
// readers and writers block.
#ifndef SKIPLIST_READERS_HPP
#define SKIPLIST_READERS_HPP

#include "../skiplist.h"
#include "errors.hpp"

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace skiplist {

// ---- Concurrent readers and writers ------------------------------------------
//
// For lists made with skiplist::concurrent_readers (SKIPLIST_CONCURRENT_READERS
// in C): one thread at a time changes the list while any number of others
// read it without locks.  Each reader thread owns a skiplist::reader, and
// makes its reads (find, contains, lower_bound, iteration, size, ...) inside a
// skiplist::read_guard on it; an iterator is valid until the guard it was
// obtained under ends, and stays usable meanwhile even when the writer erases
// its element.  The rules in full are in skiplist.h's Concurrent readers and
// writers block.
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
// erase (by key, by position, a range), erase_if, replace, update,
// erase_and_dispose, defer and clear().  Not rekey: its apply writes the key
// of an object the list holds, which a reader whose guard began before may be
// comparing with at that moment (a data race); beside readers, update to a
// new object instead.  clear() here keeps the C list and
// its reader handles and removes the elements as erase does
// (skiplist_erase_range over the whole list), so a reader keeps its handle
// and, inside a guard, its iterators; their nodes are given back once no
// reader can reach them.  Moving from the list, assigning to it, swapping it
// and destroying it may not run beside readers (nor beside anything else; see
// Threads in skiplist.hpp).
//
// Lists made with skiplist::concurrent_writers (SKIPLIST_CONCURRENT_WRITERS)
// are read the same way, and any number of threads change them at once:
//   - the members that change the list by key or by value need no guard and
//     may run on any number of threads at once: insert (one object or a
//     range), erase(key), replace, update, erase_and_dispose, defer and
//     clear();
//   - rekey is not one of them, as beside readers: its apply writes the key
//     of an object the list holds, which another writer may compare with
//     meanwhile and then misplace its own element; rekey there only while no
//     other thread uses the list, or update to a new object;
//   - every other use is a read and goes inside a read_guard, on writer
//     threads too: lookups, seeks, iteration and size, and the members that
//     take or give positions, whose nodes another writer may erase and the
//     list give back meanwhile (erase(pos), erase(first, last), erase_if and
//     insert(hint, object));
//   - each change takes effect at one instant; an update that moves an
//     element is seen under its old key, under neither or under the new one,
//     never under both; clear() and erase(first, last) remove one element at
//     a time, so an element another writer inserts meanwhile may stay;
//   - size() is a count the list had about then while writers run, exact
//     once they have stopped;
//   - levels come from generators of the list's own, not from rand().
// A list object holding no C list (moved from) makes one on its next
// insertion, which must not run beside any other use of that object: give
// it its C list before writers share it.
//
// Freeing what was erased.  An object erased, replaced or updated away may
// still be read by readers whose guard began before that call returned (and,
// with many writers, by the other writers' calls then running), so it must
// stay alive until they have ended.  list::erase_and_dispose(key, disposer)
// erases and hands the object to disposer (std::default_delete<T> unless
// another is given) once that is so; list::defer(f) runs any f() then, to
// free an object obtained some other way:
//
//   items.erase_and_dispose(42);                   // delete, once safe
//   if (item *old = items.replace(fresh))
//       items.defer([old] { delete old; });
//
// Both go through skiplist_defer: f runs on the thread of a later modifying
// call or skiplist_reclaim (any writer's), or when the list is destroyed,
// and must not use the list; on a list without concurrent readers or writers
// it runs before the member returns.  f, and disposer, must not throw: the
// call runs inside a noexcept function, so a throw ends the program with
// std::terminate.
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

// The tag that makes a list with many writers (and concurrent readers).
struct concurrent_writers_t {
    explicit concurrent_writers_t() = default;
};
inline constexpr concurrent_writers_t concurrent_writers{};

namespace detail {

[[noreturn]] inline void throw_not_concurrent()
{
    throw_invalid("skiplist::reader: the list was not made with concurrent_readers or "
                  "concurrent_writers");
}

// What skiplist_defer runs for a deferred_call: the heap copy of the
// callable, run once and freed.  noexcept, so that a callable that throws
// ends the program here rather than unwind into the C library, which called
// it.
template <class Fn>
void run_deferred(void *arg) noexcept
{
    Fn *const f = static_cast<Fn *>(arg);
    (*f)();
    delete f;
}

template <class Fn>
void run_now(Fn &f) noexcept
{
    f();
}

// A callable on its way to skiplist_defer.  It is made first, so that a call
// that changes the list and then defers (erase_and_dispose) runs out of
// memory for it before anything changes; submit() then runs it as
// skiplist_defer runs a function.  On a list without concurrent readers
// (concurrent false, or no C list at all, so no reader either) it stays in
// place and submit() runs it at once, allocating nothing; else it moves to a
// heap copy that skiplist_defer runs once every read section (and modifying
// call) that began before submit() has ended.  Dropped unsubmitted, it is
// never run.  The callable in place is always a live object (moved from,
// when the heap copy took it over), so that no path reads one that is not.
template <class Fn>
class deferred_call {
    static_assert(std::is_invocable_v<Fn &>, "defer takes a callable that takes no argument");

public:
    // Throws std::bad_alloc when the heap copy cannot be allocated.
    template <class F>
    deferred_call(skiplist_t *list, bool concurrent, F &&f)
        : list_(concurrent ? list : nullptr), local_(std::forward<F>(f))
    {
        if (list_ != nullptr) {
            heap_ = new (std::nothrow) Fn(std::move(local_));
            if (heap_ == nullptr) {
                throw_bad_alloc();
            }
        }
    }
    ~deferred_call() { delete heap_; }
    deferred_call(const deferred_call &) = delete;
    deferred_call &operator=(const deferred_call &) = delete;

    Fn &get() noexcept { return heap_ != nullptr ? *heap_ : local_; }

    // Runs the function at once, or hands it to the C list.  Returns false
    // when the C list cannot record the function (its only failure, list and
    // fn being set); the copy is then freed unrun.
    [[nodiscard]] bool submit()
    {
        if (heap_ == nullptr) {
            run_now(local_);
            return true;
        }
        if (skiplist_defer(list_, &run_deferred<Fn>, heap_) != SKIPLIST_OK) {
            return false;
        }
        heap_ = nullptr;  // the C list's now, and maybe run and freed already
        return true;
    }

private:
    skiplist_t *list_;
    Fn local_;
    Fn *heap_ = nullptr;
};

// erase_and_dispose's deferred call: the disposer, and the erased object
// once there is one.
template <class T, class Disposer>
class disposal {
public:
    explicit disposal(Disposer dispose) : dispose_(std::move(dispose)) {}
    void take(T *object) noexcept { object_ = object; }
    void operator()() { dispose_(object_); }

private:
    Disposer dispose_;
    T *object_ = nullptr;
};

}  // namespace detail

// A reader thread's handle (skiplist_reader_create).  Move-only; it must not
// outlive its C list, whose destruction frees it (see above).  Used by one
// thread at a time.  A moved-from reader holds no handle: it may be
// destroyed or assigned to, and enter() on it throws.
class reader {
public:
    // Throws std::bad_alloc when the handle cannot be allocated, or
    // std::invalid_argument when the list was made with neither
    // concurrent_readers nor concurrent_writers (or holds no list, being
    // moved from).  A handle that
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

// ---- End of concurrent readers and writers -----------------------------------

}  // namespace skiplist

#endif  // SKIPLIST_READERS_HPP
