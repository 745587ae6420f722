// SPDX-License-Identifier: MIT
//
// skiplist.hpp - a header-only C++17 layer over the C interface in skiplist.h.
//
// skiplist::list<T, Compare> is an owning, move-only ordered set of objects
// that the caller owns, with std::set's names where its model allows.  It
// stores T* pointers, exactly as the C library stores void* values, so each
// element costs the one node the C library allocates and nothing else.
//
// How it differs from std::set<T, Compare>
// ----------------------------------------
// This is the one list of the differences; every member not named here does
// what std::set's member of the same name does.
// - It stores T*, not T: insert(obj) links the caller's object, and the
//   object must stay where it is and outlive its membership.  The list never
//   copies, moves or destroys an object; clear() and the destructor only drop
//   the pointers.  It is move-only (copying would share the objects).  So
//   there is no emplace, and insert takes an lvalue: insert(T&),
//   insert(hint, const T&) (const so that std::inserter can call it; the
//   object is still handed out as T&), insert(first, last) with *first a T&.
//   What goes in is the address of the object the reference names, so that
//   object must be one that stays: an iterator whose * refers to storage of
//   its own, which the next ++ overwrites (std::istream_iterator, a view that
//   transforms as it reads), would leave the list holding addresses of one
//   reused, or destroyed, object.  Read such a range into stable storage
//   first, then insert from there:
//     std::deque<int> read(std::istream_iterator<int>(in), {});  // stays put
//     l.insert(read.begin(), read.end());
//   (a std::vector does as well, if nothing is added to it while the list
//   holds its elements).  insert(first, last) refuses std::istream_iterator
//   at compile time; it cannot see the same through std::inserter, nor
//   through other iterators.
// - insert(obj) returns bool (false: an element equal to obj is present, and
//   nothing changed), not pair<iterator, bool>.
// - find(key) returns T* (null when absent), not an iterator; lower_bound(key)
//   or iterator_to(obj) give a position.
// - erase(key) returns the removed T* (null when absent), not a count.
// - Elements are reachable as T& through a non-const list, so their other
//   fields can change in place; their key must not.  A key changes only
//   through rekey(), which moves the element first and then lets the caller
//   write the new key; update() and replace() put another object in an
//   element's place.  Changing a key any other way breaks the order.
// - a == b compares identities: the same objects in the same order.  There is
//   no <, <=, > or >= between lists.
// - Lookups with a key of another type than T work without is_transparent
//   whenever the comparator accepts the key (see The comparator).
// - There is no merge, extract, node_type or allocator_type.
// - Moving a list, and swapping two, keeps every iterator valid, end()
//   included: an iterator names a node, and the nodes travel with the list.
// - Running out of memory throws std::bad_alloc, or with exceptions disabled
//   prints a message on stderr and aborts, as the standard containers do.
//
// The comparator
// --------------
// The list keeps a Compare, given to its constructor or default-constructed;
// key_comp() and value_comp() return a copy.  Function objects with state,
// lambdas (with or without captures) and function pointers all work.
// compare(probe, element) is one of:
//   1. a `<` predicate, recognised by returning exactly bool, as std::less<>
//      does; it is then also called with the arguments swapped to tell
//      "after" from "equal";
//   2. a three-way comparison whose result r is ordered by r < 0 and r > 0:
//      a signed integer (its sign is used, never a narrowed value), a
//      floating-point number or, in C++20, std::strong_ordering /
//      std::weak_ordering.
// The trap is a C-style `<` predicate returning int (std::set takes it): the
// list would read its 1 as "after" and its 0 as "equal".  So:
//   - A result of int, short, signed char or char is three-way only when the
//     comparator says so, by the member `using is_three_way = void;` or by
//     being wrapped as skiplist::three_way(f) (lambdas, function pointers).
//     Unmarked, it is still read as three-way, as in version 1.1, but every
//     constructor of such a list is deprecated, so the compiler warns at the
//     line that makes the list and names this fix.  A `<` predicate returns
//     bool instead.
//   - An unsigned result (a difference of unsigned keys, say) cannot be
//     negative, so it is refused by a static_assert.
// long, long long and the orderings are never ambiguous.  The comparator is
// called as a const object and must give the same answer for the same pair
// for as long as the elements are in the list.
//
// A lookup probe may be of another type K than the element: find, contains,
// count, lower_bound, upper_bound, equal_range, erase, update and rekey
// accept any K for which compare accepts (K, T) (and, for a predicate, (T, K)
// as well).  When the comparator has no is_transparent member and K is
// neither T nor derived from it but converts to T implicitly, the key is
// converted to T once per call, as std::set does, rather than once per
// comparison (std::less<std::string> and a const char *); a comparator that
// takes such a K itself declares is_transparent to be given it.  Inserting
// uses the object itself as the probe, so compare must accept (T, T).
//
// How the typed comparison reaches the C library: the C comparator of every
// list is the single function detail::dispatch.  Each call passes, instead of
// the bare key, a record on its own stack frame holding the key's address,
// the address of the list's comparator and the comparison routine for the
// key's type; so one list can be probed with several key types, and a
// comparator with state is used in place: it is never copied for a call, and
// nothing is allocated or kept outside the list.
//
// Iterators and what invalidates them
// -----------------------------------
// iterator and const_iterator are bidirectional and follow the comparator
// order; const_iterator yields const T&, iterator converts to it (not back),
// and a const list gives only const_iterators and const T* / const T&.
// An iterator stays valid while its element's node is in the list:
//   - insert(), and erasing other elements, keep every iterator valid;
//   - erase() invalidates iterators at the erased elements only; erasing by
//     position removes exactly the elements the iterators name, whatever the
//     comparator answers and whatever became of their keys, and never hands
//     back a position at a node it freed;
//   - replace(), and update()/rekey() to a key equal to the element's own,
//     keep the node: iterators at it stay valid and read the new object;
//   - update()/rekey() that move an element to another key invalidate the
//     iterators at it (the element gets a new node);
//   - clear(), the destructor and being assigned to invalidate all of them
//     (on a list made with concurrent_readers, a reader keeps using those it
//     obtained inside its read_guard until the guard ends, as for erase).
//
// Costs
// -----
// With n elements: insert, find, contains, count, erase (of one element, by
// key or by position), replace, update, rekey, lower_bound, upper_bound,
// equal_range and iterator_to each make one search, O(log n) comparisons
// expected (update and rekey that move an element, two; insert(hint, obj),
// which does not use its hint, two).  erase(pos) and erase_if take each
// element by identity: one search per erased element, and when that search
// does not lead to the element's node (a comparator that lies, a key changed
// in place) an O(n) walk that makes no comparator call.  erase(first, last)
// is one search for first's key and one pass over the k erased elements,
// O(log n + k), taking them by identity too (skiplist_erase_range_at).
// insert(first, last) inserts a run of ascending elements with each search
// starting where the previous insertion left off (skiplist_insert_sorted):
// O(1) comparator calls per element for a run that lands after the list's
// last element; an element out of order or already present is inserted (or
// refused) alone and the next run starts after it.  insert allocates one
// node, and update/rekey that move an element one node; nothing else
// allocates after construction, except that a lookup converts a key to T
// once when The comparator says so.  begin, end, ++, --, size and empty are
// O(1); clear, the destructor, == and erase_if's walk are O(n); moving and
// swapping are O(1).
//
// Threads: lookups, seeks, iteration, size and the other members callable on
// a const list make only the C library's read-only calls, so any number of
// threads may make them on one list at once if the comparator is safe to call
// concurrently.  insert, erase, erase_if, replace, update, rekey and clear
// change the list and must not overlap any other use of it, unless the list
// was made with skiplist::concurrent_readers: then one thread at a time may
// make them while others read without locks, each through a
// skiplist::reader of its own and inside a skiplist::read_guard (see the
// block "Concurrent readers" below and Thread safety in skiplist.h).  Moving
// from a list, assigning to it, swapping it and destroying it replace or
// free the C list the list object holds, so they must never overlap any
// other use of that object, concurrent readers or not.
//
// Errors: a key that is present (on insert) or missing (on lookup, erase and
// update) is reported in the return value.  Running out of memory throws
// std::bad_alloc; a level factor out of range, allocator hooks with dealloc
// but no alloc, and the misuses of a reader named at skiplist::reader throw
// std::invalid_argument, whose what() names which (with exceptions disabled,
// each prints that message on stderr and aborts).  A
// comparator that throws unwinds through the C library to the caller: the C
// library makes every comparison of an operation before it changes the list,
// so the list is left as it was and nothing is held.  This needs the library
// and the caller built with exceptions enabled (the default for C++ with GCC
// and Clang; with MSVC, /EHs rather than /EHsc, which would treat the
// extern "C" functions as non-throwing).
#ifndef SKIPLIST_HPP
#define SKIPLIST_HPP

#include "skiplist.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

#if defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND)
#define SKIPLIST_HPP_EXCEPTIONS 1
#else
#define SKIPLIST_HPP_EXCEPTIONS 0
#endif

// The warning of the deprecated constructors; undefined at the end.
#define SKIPLIST_HPP_UNMARKED                                                                   \
    "this comparator returns int (or short, signed char, char), which skiplist::list reads as " \
    "a three-way comparison (<0, 0, >0), so a C-style `<` predicate would be misread: if it is " \
    "a `<` predicate, return bool; if it is three-way, add `using is_three_way = void;` to it " \
    "or wrap it as skiplist::three_way(f)"

namespace skiplist {

namespace detail {

// What every call hands the C library as its probe.  order receives the
// record itself, so that dispatch only forwards it and a stateless
// comparator's address is never even read.
struct probe {
    const void *key;
    const void *compare;  // the list's Compare
    int32_t (*order)(const probe *self, const void *element);
};

// The C comparator of every list made here; it must stay free of noexcept so
// that a throwing comparison can unwind through it.
inline int32_t dispatch(const void *p, const void *element)
{
    const auto *pr = static_cast<const probe *>(p);
    return pr->order(pr, element);
}

template <class Compare, class A, class B>
using compare_result_t =
    decltype(std::declval<const Compare &>()(std::declval<const A &>(), std::declval<const B &>()));

template <class Compare, class A, class B>
using plain_result_t = std::remove_cv_t<std::remove_reference_t<compare_result_t<Compare, A, B>>>;

template <class Compare, class K, class T>
constexpr bool is_predicate_v = std::is_same_v<plain_result_t<Compare, K, T>, bool>;

// The results that a `<` predicate written in C style returns as well.
template <class R>
constexpr bool is_int_like_v = std::is_same_v<R, int> || std::is_same_v<R, short> ||
                               std::is_same_v<R, signed char> ||
                               (std::is_same_v<R, char> && std::is_signed_v<char>);

template <class R>
constexpr bool is_unsigned_result_v =
    std::is_integral_v<R> && std::is_unsigned_v<R> && !std::is_same_v<R, bool>;

template <class C, class = void>
struct marked_three_way : std::false_type {
};
template <class C>
struct marked_three_way<C, std::void_t<typename C::is_three_way>> : std::true_type {
};

template <class C, class = void>
struct transparent : std::false_type {
};
template <class C>
struct transparent<C, std::void_t<typename C::is_transparent>> : std::true_type {
};

// Whether Compare compares elements with an int-like result and does not say
// that it is three-way: the constructors of such a list are deprecated.
template <class Compare, class T, bool = std::is_invocable_v<const Compare &, const T &, const T &>>
struct unmarked_int : std::false_type {
};
template <class Compare, class T>
struct unmarked_int<Compare, T, true>
    : std::bool_constant<is_int_like_v<plain_result_t<Compare, T, T>> &&
                         !marked_three_way<Compare>::value> {
};
template <class Compare, class T>
constexpr bool unmarked_int_v = unmarked_int<Compare, T>::value;

// Whether a lookup converts key to the element type once, in the place of
// the comparator converting it at every call (see The comparator).
template <class Compare, class T, class K>
constexpr bool converts_key_v =
    !transparent<Compare>::value && !std::is_same_v<std::remove_cv_t<K>, std::remove_cv_t<T>> &&
    !std::is_base_of_v<std::remove_cv_t<T>, std::remove_cv_t<K>> &&
    std::is_convertible_v<const K &, std::remove_cv_t<T>>;

template <class U, class K>
U implicitly(const K &key)
{
    return key;
}

template <class Compare, class K, class T>
constexpr void check_comparable()
{
    static_assert(std::is_invocable_v<const Compare &, const K &, const T &>,
                  "the comparator cannot compare this key type with the element type");
    if constexpr (std::is_invocable_v<const Compare &, const K &, const T &>) {
        static_assert(!is_unsigned_result_v<plain_result_t<Compare, K, T>>,
                      "skiplist::list: the comparator returns an unsigned type, which cannot be "
                      "negative, so it cannot order a probe before an element: return a signed "
                      "type (sign of the difference), std::strong_ordering, or bool from a `<` "
                      "predicate");
        if constexpr (is_predicate_v<Compare, K, T>) {
            static_assert(std::is_invocable_r_v<bool, const Compare &, const T &, const K &>,
                          "a `<` predicate must also accept (element, key) to tell after from "
                          "equal");
        }
    }
}

// -1, 0 or 1 as key orders before, with or after element.
template <class Compare, class K, class T>
int32_t compare3(const Compare &compare, const K &key, const T &element)
{
    check_comparable<Compare, K, T>();
    if constexpr (is_predicate_v<Compare, K, T>) {
        if (compare(key, element)) {
            return -1;
        }
        return compare(element, key) ? 1 : 0;
    } else if constexpr (!is_unsigned_result_v<plain_result_t<Compare, K, T>>) {
        const auto r = compare(key, element);
        if (r < 0) {
            return -1;
        }
        return r > 0 ? 1 : 0;
    } else {
        return 0;  // refused by check_comparable
    }
}

// Whether key orders before element; one call of a predicate as of a
// three-way comparison.
template <class Compare, class K, class T>
bool before(const Compare &compare, const K &key, const T &element)
{
    check_comparable<Compare, K, T>();
    if constexpr (is_predicate_v<Compare, K, T>) {
        return static_cast<bool>(compare(key, element));
    } else if constexpr (!is_unsigned_result_v<plain_result_t<Compare, K, T>>) {
        return compare(key, element) < 0;
    } else {
        return false;  // refused by check_comparable
    }
}

template <class Compare, class K, class T>
int32_t order(const probe *self, const void *element)
{
    return compare3(*static_cast<const Compare *>(self->compare),
                    *static_cast<const K *>(self->key), *static_cast<const T *>(element));
}

template <class T, class Compare, class K>
probe make_probe(const Compare &compare, const K &key) noexcept
{
    return probe{static_cast<const void *>(std::addressof(key)),
                 static_cast<const void *>(std::addressof(compare)), &order<Compare, K, T>};
}

// Holds a list's comparator, as a private base of the list so that an empty
// one takes no room (the layout std::set's implementations use too).
template <class C, bool = std::is_empty_v<C> && !std::is_final_v<C>>
class compare_box : private C {
public:
    template <class... A>
    explicit compare_box(A &&...a) noexcept(std::is_nothrow_constructible_v<C, A...>)
        : C(std::forward<A>(a)...)
    {
    }
    const C &comparator() const noexcept { return *this; }
    C &comparator() noexcept { return *this; }
};

template <class C>
class compare_box<C, false> {
public:
    template <class... A>
    explicit compare_box(A &&...a) noexcept(std::is_nothrow_constructible_v<C, A...>)
        : c_(std::forward<A>(a)...)
    {
    }
    const C &comparator() const noexcept { return c_; }
    C &comparator() noexcept { return c_; }

private:
    C c_;
};

// Whether a list may make its own comparator: a default-made function pointer
// is null.
template <class C>
constexpr bool default_makeable_v = std::is_default_constructible_v<C> && !std::is_pointer_v<C>;

// What a move takes from its source's comparator: a copy when there can be
// one, so that the source keeps working, as its documentation promises.
template <class C>
constexpr bool keeps_source_v = std::is_copy_constructible_v<C>;

template <class C>
decltype(auto) take_compare(C &source) noexcept
{
    if constexpr (keeps_source_v<C>) {
        return static_cast<const C &>(source);
    } else {
        return static_cast<C &&>(source);
    }
}

// Out of memory (or a misuse that would throw std::invalid_argument) with
// exceptions disabled: end the program with a message, as the standard
// containers do.
[[noreturn]] inline void fail(const char *what) noexcept
{
    // The program ends either way; a message that cannot be written is lost.
    static_cast<void>(std::fprintf(stderr, "skiplist::list: %s\n", what));
    static_cast<void>(std::fflush(stderr));
    std::abort();
}

[[noreturn]] inline void throw_bad_alloc()
{
#if SKIPLIST_HPP_EXCEPTIONS
    throw std::bad_alloc();
#else
    fail("out of memory (std::bad_alloc)");
#endif
}

// message: what() of the std::invalid_argument, naming the class and the
// fault; with exceptions disabled, the line printed before the abort.
[[noreturn]] inline void throw_invalid(const char *message)
{
#if SKIPLIST_HPP_EXCEPTIONS
    throw std::invalid_argument(message);
#else
    static_cast<void>(std::fprintf(stderr, "%s (std::invalid_argument)\n", message));
    static_cast<void>(std::fflush(stderr));
    std::abort();
#endif
}

// Why skiplist_create_with refused a list's options with status 2.  The
// layer always passes a comparator, its own record size and flags that go
// together (no type offers both ranked and concurrent readers), so the fault
// is in what the caller gave: the hooks, or the factor (skiplist_create's
// rule, tested the way the C library tests it).
[[noreturn]] inline void throw_refused(double factor, bool dealloc_without_alloc)
{
    if (dealloc_without_alloc) {
        throw_invalid("skiplist::list: a dealloc hook without an alloc hook");
    }
    if (factor <= 1e-6 || factor - 1.0 >= 1e-6) {
        throw_invalid("skiplist::list: level factor out of range");
    }
    throw_invalid("skiplist::list: options refused by skiplist_create_with");
}

// Whether It can be stepped and compared, and *it is a U (an lvalue of the
// element type).
template <class It, class U, class = void>
struct yields : std::false_type {
};
template <class It, class U>
struct yields<It, U,
              std::void_t<decltype(*std::declval<It &>()), decltype(++std::declval<It &>()),
                          decltype(std::declval<const It &>() != std::declval<const It &>())>>
    : std::bool_constant<std::is_lvalue_reference_v<decltype(*std::declval<It &>())> &&
                         std::is_convertible_v<decltype(*std::declval<It &>()), U>> {
};
template <class It, class U>
constexpr bool yields_v = yields<It, U>::value;

template <class Apply, class T>
void apply_noexcept(Apply &apply, T &object) noexcept
{
    std::invoke(apply, object);
}

template <class U>
constexpr bool always_false_v = false;

// The order of a range_rank probe, which stands for no key but for the edge
// of the range on Lower's side: it orders after every element outside that
// side and before every element inside it, and never equals one, so the
// lower-bound search stops at the edge.  compare is the bounder.
template <class Bounder, class T, bool Lower>
int32_t bounder_order(const probe *self, const void *element)
{
    const Bounder &bounder = *static_cast<const Bounder *>(self->compare);
    const bool inside = static_cast<bool>(std::invoke(bounder, *static_cast<const T *>(element)));
    if constexpr (Lower) {
        return inside ? -1 : 1;
    } else {
        return inside ? 1 : -1;
    }
}

}  // namespace detail

// Marks f, a three-way comparator with an int-like result, as three-way (see
// The comparator): for lambdas and function pointers, which cannot carry the
// member `using is_three_way = void;`.  three_way_t<F> is F itself with the
// marker when F is a class that can be derived from (so an empty one stays
// empty), else a holder that forwards each call.
template <class F, bool = std::is_class_v<F> && !std::is_final_v<F>>
struct three_way_t : F {
    using is_three_way = void;
    using F::operator();

    three_way_t() = default;
    three_way_t(const F &f) : F(f) {}  // NOLINT(google-explicit-constructor): a mark, not a change
    three_way_t(F &&f) : F(std::move(f)) {}  // NOLINT(google-explicit-constructor)
};

template <class F>
struct three_way_t<F, false> {
    using is_three_way = void;

    three_way_t(F f) : function_(std::move(f)) {}  // NOLINT(google-explicit-constructor)

    template <class A, class B>
    auto operator()(const A &a, const B &b) const
        -> decltype(std::invoke(std::declval<const F &>(), a, b))
    {
        return std::invoke(function_, a, b);
    }

    // The function it marks.
    const F &target() const noexcept { return function_; }

private:
    F function_;
};

template <class F>
three_way_t<std::decay_t<F>> three_way(F &&f)
{
    return three_way_t<std::decay_t<F>>(std::forward<F>(f));
}

// Where a list's blocks come from (see skiplist_options_t): both null for
// malloc and free, alloc alone for an arena that its owner frees as a whole
// (the list never gives a block back, and destroying it is O(1)).  The hooks
// travel with the list when it is moved or swapped, like its level factor.
struct allocator_hooks {
    skiplist_alloc_t alloc = nullptr;
    skiplist_dealloc_t dealloc = nullptr;
    void *ctx = nullptr;
};

// The outcome of update() and rekey().
enum class status {
    ok,         // done
    not_found,  // no element equals the old key; nothing changed
    exists,     // another element equals the new key; nothing changed
};

template <class T>
struct update_result {
    status outcome;
    T *previous;  // the element that was replaced, or null unless outcome is ok

    explicit operator bool() const noexcept { return outcome == status::ok; }
};

// ---- Concurrent readers ------------------------------------------------------
//
// For lists made with skiplist::concurrent_readers (SKIPLIST_CONCURRENT_READERS
// in C): one thread at a time changes the list while any number of others
// read it without locks.  Each reader thread owns a skiplist::reader, and
// makes its reads (find, contains, lower_bound, iteration, size, ...) inside a
// skiplist::read_guard on it; an iterator is valid until the guard it was
// obtained under ends, and stays usable meanwhile even when the writer erases
// its element.  The rules in full are under Thread safety in skiplist.h.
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
// (nor beside anything else; see Threads above).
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

template <class T, class Compare>
class ranked_list;

// Flags: the creation flags every list of this type is made with (0, or
// SKIPLIST_RANKED for ranked_list below); a list made with concurrent_readers
// adds SKIPLIST_CONCURRENT_READERS to them, which only a type without
// SKIPLIST_RANKED offers.  flags_ holds what the C list is made with.
template <class T, class Compare = std::less<>, uint32_t Flags = 0>
class list : private detail::compare_box<Compare> {
    using box = detail::compare_box<Compare>;

    static_assert(std::is_object_v<T> && !std::is_array_v<T>, "elements are objects");
    static_assert(std::is_object_v<Compare>,
                  "the comparator is a function object or a pointer to a function");

    template <bool Const>
    class basic_iterator;

public:
    using value_type = T;
    using key_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T &;
    using const_reference = const T &;
    using pointer = T *;
    using const_pointer = const T *;
    using key_compare = Compare;
    using value_compare = Compare;

    // Bidirectional; iterator yields T&, const_iterator const T&.
    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

private:
    // Whether erase(const K &) takes K: not a position of this list, and a
    // key the comparator accepts.  The positions are tested first, so that
    // the comparator is never asked about them.
    template <class K>
    static constexpr bool is_key_v = std::conjunction_v<
        std::negation<std::disjunction<std::is_same<K, iterator>, std::is_same<K, const_iterator>,
                                       std::is_same<K, reverse_iterator>,
                                       std::is_same<K, const_reverse_iterator>>>,
        std::is_invocable<const Compare &, const K &, const T &>>;

public:
    // ---- Construction ------------------------------------------------------

    // O(1), two allocations: an empty list with a default-constructed
    // comparator, whose node levels are drawn with the given factor (the
    // chance that a node stops growing at each level; see skiplist_create),
    // 0.5 when none is given.  Throws std::bad_alloc, or
    // std::invalid_argument for a factor out of range.  Not for a function
    // pointer, which would be null: give it to the next constructors.  The
    // default constructor is not explicit, so `list l = {};`, `return {};`
    // and aggregates holding a list work as with std::set.
    //
    // Every constructor comes twice: the second is chosen for a comparator
    // whose int-like result does not say it is three-way, and is deprecated
    // (see The comparator).
    template <class C = Compare, std::enable_if_t<detail::default_makeable_v<C> &&
                                                      !detail::unmarked_int_v<C, T>,
                                                  int> = 0>
    list() : list(made, 0.5)
    {
    }
    template <class C = Compare, std::enable_if_t<detail::default_makeable_v<C> &&
                                                      detail::unmarked_int_v<C, T>,
                                                  int> = 0>
    [[deprecated(SKIPLIST_HPP_UNMARKED)]] list() : list(made, 0.5)
    {
    }
    template <class C = Compare, std::enable_if_t<detail::default_makeable_v<C> &&
                                                      !detail::unmarked_int_v<C, T>,
                                                  int> = 0>
    explicit list(double factor) : list(made, factor)
    {
    }
    template <class C = Compare, std::enable_if_t<detail::default_makeable_v<C> &&
                                                      detail::unmarked_int_v<C, T>,
                                                  int> = 0>
    [[deprecated(SKIPLIST_HPP_UNMARKED)]] explicit list(double factor) : list(made, factor)
    {
    }

    // An empty list ordered by compare (a copy of it is kept); otherwise as
    // above.
    template <class C = Compare, std::enable_if_t<!detail::unmarked_int_v<C, T>, int> = 0>
    explicit list(const Compare &compare, double factor = 0.5) : list(made, factor, compare)
    {
    }
    template <class C = Compare, std::enable_if_t<detail::unmarked_int_v<C, T>, int> = 0>
    [[deprecated(SKIPLIST_HPP_UNMARKED)]] explicit list(const Compare &compare,
                                                        double factor = 0.5)
        : list(made, factor, compare)
    {
    }
    template <class C = Compare, std::enable_if_t<!detail::unmarked_int_v<C, T>, int> = 0>
    explicit list(Compare &&compare, double factor = 0.5) : list(made, factor, std::move(compare))
    {
    }
    template <class C = Compare, std::enable_if_t<detail::unmarked_int_v<C, T>, int> = 0>
    [[deprecated(SKIPLIST_HPP_UNMARKED)]] explicit list(Compare &&compare, double factor = 0.5)
        : list(made, factor, std::move(compare))
    {
    }

    // An empty list whose blocks come from hooks, with a default-made
    // comparator or a copy of compare; otherwise as above.  dealloc without
    // alloc is refused with std::invalid_argument.
    template <class C = Compare, std::enable_if_t<detail::default_makeable_v<C>, int> = 0>
    explicit list(allocator_hooks hooks, double factor = 0.5) : list(made, hooks, factor)
    {
    }
    list(allocator_hooks hooks, const Compare &compare, double factor = 0.5)
        : list(made, hooks, factor, compare)
    {
    }

    // Concurrent readers: as above, for a list that readers with a
    // skiplist::reader each may read while one thread changes it.  The flag
    // stays with the list across moves and swaps, and a moved-from list makes
    // its next list with it too.
    // A ranked type offers neither (see SKIPLIST_RANKED in skiplist.h).
    template <class C = Compare, uint32_t F = Flags,
              std::enable_if_t<detail::default_makeable_v<C> && (F & SKIPLIST_RANKED) == 0, int> = 0>
    explicit list(concurrent_readers_t, double factor = 0.5)
        : list(made, SKIPLIST_CONCURRENT_READERS, allocator_hooks{}, factor)
    {
    }
    template <uint32_t F = Flags, std::enable_if_t<(F & SKIPLIST_RANKED) == 0, int> = 0>
    list(concurrent_readers_t, const Compare &compare, double factor = 0.5)
        : list(made, SKIPLIST_CONCURRENT_READERS, allocator_hooks{}, factor, compare)
    {
    }

    // O(n): drops every element (the objects are not touched) and destroys
    // the C list, with the handles of its readers: not beside readers.
    ~list() { release(); }

    list(const list &) = delete;
    list &operator=(const list &) = delete;

    // O(1).  The source is left empty, holding no list, with its comparator
    // (copied from it when Compare can be copied, so noexcept when that copy
    // is) and level factor; it may be destroyed, assigned to or used again
    // (its next insertion makes a new list).  Iterators into the source now
    // belong to this list, and so do the readers made from it.  Not beside
    // readers of the source.
    list(list &&other) noexcept(std::is_nothrow_constructible_v<
                                Compare, decltype(detail::take_compare(std::declval<Compare &>()))>)
        : box(detail::take_compare(other.comparator())),
          handle_(std::exchange(other.handle_, nullptr)),
          factor_(other.factor_), hooks_(other.hooks_), flags_(other.flags_)
    {
    }

    // O(n) for the list released here, else O(1); the source is left as by
    // the move constructor.  Needs a Compare that can be assigned.  The C list
    // this list held is destroyed with the handles of its readers, which must
    // be gone by then; the source's readers now read this list.  Not beside
    // readers of either list.
    list &operator=(list &&other) noexcept(
        std::is_nothrow_assignable_v<Compare &,
                                     decltype(detail::take_compare(std::declval<Compare &>()))>)
    {
        if (this != &other) {
            this->comparator() = detail::take_compare(other.comparator());
            release();
            handle_ = std::exchange(other.handle_, nullptr);
            factor_ = other.factor_;
            hooks_ = other.hooks_;
            flags_ = other.flags_;
        }
        return *this;
    }

    // O(1): exchanges the lists, the comparators, the level factors, the
    // hooks and the flags; iterators and readers follow their C lists.  Needs
    // a Compare that can be swapped.  Not beside readers of either list.
    void swap(list &other) noexcept(std::is_nothrow_swappable_v<Compare>)
    {
        using std::swap;
        swap(this->comparator(), other.comparator());
        swap(handle_, other.handle_);
        swap(factor_, other.factor_);
        swap(hooks_, other.hooks_);
        swap(flags_, other.flags_);
    }
    friend void swap(list &a, list &b) noexcept(noexcept(a.swap(b))) { a.swap(b); }

    // ---- Size --------------------------------------------------------------

    // O(1).
    size_type size() const noexcept
    {
        uint32_t n = 0;
        if (handle_ != nullptr) {
            skiplist_size(handle_, &n);
        }
        return n;
    }
    // O(1).
    bool empty() const noexcept { return size() == 0; }

    // O(n): drops every element (the objects are not touched).  Without
    // concurrent readers the list is then as after a move from it (its C list
    // is destroyed, and the next insertion makes another).  With them, the C
    // list stays, with its readers' handles: its elements are erased as a
    // range erase with open bounds erases them (skiplist_erase_range from
    // NULL to NULL, which calls no comparator), so that one writer may clear
    // while others read (see Concurrent readers), and each node is given back
    // once no reader can reach it.
    void clear() noexcept
    {
        if (handle_ == nullptr) {
            return;
        }
        if ((flags_ & SKIPLIST_CONCURRENT_READERS) == 0) {
            release();
            return;
        }
        static_cast<void>(
            skiplist_erase_range(handle_, nullptr, nullptr, nullptr, nullptr, nullptr));
        static_cast<void>(skiplist_reclaim(handle_, nullptr));
    }

    // ---- Modifiers ---------------------------------------------------------

    // O(log n), one allocation (and first the list's own blocks when it holds
    // none: after a move, or clear() without concurrent readers): adds
    // object, placed by its own key.
    // Returns false, changing nothing, when an element equal to it is
    // present.  Throws std::bad_alloc.  (std::set returns
    // pair<iterator, bool>.)
    bool insert(T &object)
    {
        if (handle_ == nullptr) {
            create();
        }
        const detail::probe p = probe_for(as_const(object));
        const int32_t s = skiplist_insert(handle_, &p, as_value(object));
        if (s == SKIPLIST_ERR_NOMEM) {
            detail::throw_bad_alloc();
        }
        return s == SKIPLIST_OK;
    }

    // O(log n) and two searches (the hint is not used): as insert(object),
    // then returns the position of object, or of the element equal to it that
    // kept it out, as std::set's does; std::inserter calls this.  object is a
    // const T& because std::inserter passes one, but it is stored and handed
    // out as T&, as by insert(T&): it must not be an object defined const
    // unless T is.  Comparator calls: those of insert(object), then those of
    // lower_bound(object); when object went in and that search does not lead
    // to it (a comparator that lies) the list is walked for it without any.
    iterator insert(const_iterator hint, const T &object)
    {
        static_cast<void>(hint);
        T &linked = const_cast<T &>(object);
        const bool inserted = insert(linked);
        skiplist_iterator_t it = seek(object, &skiplist_lower_bound);
        if (inserted && skiplist_iterator_value(&it) != as_value(linked)) {
            it = walk_to(as_value(linked));
        }
        return iterator(it);
    }
    // A temporary would be gone before the list is used again.
    iterator insert(const_iterator hint, T &&object) = delete;

    // Refused: a std::istream_iterator's * names the one value it holds,
    // which each ++ reads over, so every element would be that same object
    // (see How it differs from std::set for the way to insert a stream).
    template <class U, class C, class Traits, class D>
    void insert(std::istream_iterator<U, C, Traits, D>, std::istream_iterator<U, C, Traits, D>)
    {
        static_assert(detail::always_false_v<U>,
                      "skiplist::list keeps the address of each object inserted, and a "
                      "std::istream_iterator reads every value into the same object of its "
                      "own: read the stream into stable storage (a std::deque, say) and insert "
                      "from there");
    }

    // Inserts each object of [first, last), where *it is a T& (so a range of
    // objects, as in a std::vector<T> or a std::deque<T>); objects equal to
    // one present are left out, as by insert(T&).  The objects go in by runs
    // of ascending ones (skiplist_insert_sorted), each search starting where
    // the previous insertion left off: a sorted range that lands after the
    // list's last element costs O(1) comparator calls per object, any sorted
    // range O(log d) for a gap of d, an unsorted one O(log n) per object.  An
    // object that is not after the one before it, or equals one present, is
    // inserted (or left out) alone, and the next run starts after it.  When
    // an allocation fails the objects before it stay in and std::bad_alloc is
    // thrown.
    template <class It, std::enable_if_t<detail::yields_v<It, T &>, int> = 0>
    void insert(It first, It last)
    {
        constexpr size_t kRun = 64;
        detail::probe probes[kRun];
        const void *keys[kRun];
        void *vals[kRun];
        while (first != last) {
            size_t n = 0;
            for (; n < kRun && first != last; ++first, ++n) {
                T &object = *first;
                probes[n] = probe_for(as_const(object));
                keys[n] = &probes[n];
                vals[n] = as_value(object);
            }
            if (handle_ == nullptr) {
                create();
            }
            for (size_t done = 0; done < n;) {
                size_t inserted = 0;
                const int32_t s =
                    skiplist_insert_sorted(handle_, keys + done, vals + done, n - done, &inserted);
                done += inserted;
                if (s == SKIPLIST_OK) {
                    break;
                }
                if (s == SKIPLIST_ERR_NOMEM) {
                    detail::throw_bad_alloc();
                }
                // Out of order (2) or present (4): this one alone.
                if (skiplist_insert(handle_, keys[done], vals[done]) == SKIPLIST_ERR_NOMEM) {
                    detail::throw_bad_alloc();
                }
                ++done;
            }
        }
    }

    // O(log n): removes the element equal to key and returns it, or null
    // when there is none.  (std::set returns the count.)  Only for a key the
    // comparator accepts, so a wrong argument (a reverse_iterator, or the T*
    // that find returns) is refused at the caller's line.
    template <class K, std::enable_if_t<is_key_v<K>, int> = 0>
    T *erase(const K &key)
    {
        if (handle_ == nullptr) {
            return nullptr;
        }
        const auto &k = lookup_key(key);
        const detail::probe p = probe_for(k);
        void *removed = nullptr;
        return skiplist_erase(handle_, &p, &removed) == SKIPLIST_OK ? static_cast<T *>(removed)
                                                                    : nullptr;
    }

    // O(log n) (a search for the element's key): removes the very element at
    // pos, which must be a position of this list other than end(), and
    // returns the position after it.  The element is taken by identity, so a
    // comparator that lies or a key changed in place cannot make another
    // element go (the search then gives way to an O(n) walk that makes no
    // comparator call; see skiplist_erase_at).  Given end(), or a position of
    // no element of this list, it changes nothing and returns end().
    // Comparator calls: those of the search alone.
    iterator erase(const_iterator pos)
    {
        skiplist_iterator_t it = pos.pos_;
        return erase_at(it) ? iterator(it) : end();
    }
    iterator erase(iterator pos) { return erase(const_iterator(pos)); }

    // O(log n + k) for k elements: removes the elements of [first, last),
    // taken by identity (whatever the comparator answers or whatever became
    // of the keys, exactly those nodes go), and returns last.  When
    // [first, last) is not a range of this list (last before first, or a
    // position of another list) nothing is erased.  Comparator calls: the
    // search for first's key, and none when first == last; see
    // skiplist_erase_range_at.
    iterator erase(const_iterator first, const_iterator last)
    {
        if (handle_ != nullptr && first != last) {
            const void *value = skiplist_iterator_value(&first.pos_);
            if (value != nullptr) {
                const detail::probe p = probe_for(*static_cast<const T *>(value));
                static_cast<void>(skiplist_erase_range_at(handle_, &p, &first.pos_, &last.pos_,
                                                          nullptr, nullptr, nullptr));
            }
        }
        return iterator(last.pos_);
    }

    // O(log n): puts object in the place of the element equal to it, keeping
    // that element's node: iterators at it stay valid and read object.
    // Returns the replaced element, or null (nothing changed) when none
    // equals object.
    T *replace(T &object)
    {
        const update_result<T> r = update(as_const(object), object);
        return r.previous;
    }

    // O(log n): replaces the element equal to old_key by object, placed by
    // object's own key.  When that key equals the element's, the node is kept
    // as in replace(); otherwise the element moves to a new node (iterators
    // at it become invalid).  Returns {ok, the replaced element}, or
    // {not_found or exists, null} with nothing changed.  Throws std::bad_alloc
    // when the move cannot allocate; the list is then as it was.
    template <class K>
    update_result<T> update(const K &old_key, T &object)
    {
        return update_to(lookup_key(old_key), as_const(object), object);
    }

    // O(log n): moves object, which is in the list under its current key, to
    // new_key, then calls apply(object), which must make object compare as
    // new_key (typically by assigning the key field).  apply is called only on
    // success, and must not throw: the list holds object at its new place
    // already, so a throw terminates the program rather than leave the order
    // broken.  Returns {ok, &object}, or {exists, null} with nothing changed
    // when another element equals new_key.  Iterators at object stay valid
    // when new_key equals its key, else become invalid.  Throws std::bad_alloc
    // as update() does.
    template <class K, class Apply>
    update_result<T> rekey(T &object, const K &new_key, Apply &&apply)
    {
        const update_result<T> r = update_to(as_const(object), lookup_key(new_key), object);
        if (r) {
            detail::apply_noexcept(apply, object);
        }
        return r;
    }

    // ---- Lookup ------------------------------------------------------------

    // O(log n): the element equal to key, or null.  (std::set returns an
    // iterator; lower_bound gives one.)
    template <class K>
    T *find(const K &key)
    {
        return const_cast<T *>(std::as_const(*this).find(key));
    }
    template <class K>
    const T *find(const K &key) const
    {
        if (handle_ == nullptr) {
            return nullptr;
        }
        const auto &k = lookup_key(key);
        const detail::probe p = probe_for(k);
        void *found = nullptr;
        return skiplist_exist(handle_, &p, &found) == SKIPLIST_OK ? static_cast<const T *>(found)
                                                                  : nullptr;
    }

    // O(log n): whether an element equals key.
    template <class K>
    bool contains(const K &key) const
    {
        return find(key) != nullptr;
    }

    // O(log n): 1 when an element equals key, else 0.
    template <class K>
    size_type count(const K &key) const
    {
        return contains(key) ? 1 : 0;
    }

    // O(log n): the first element that does not order before key, or end().
    template <class K>
    iterator lower_bound(const K &key)
    {
        return iterator(seek(key, &skiplist_lower_bound));
    }
    template <class K>
    const_iterator lower_bound(const K &key) const
    {
        return const_iterator(seek(key, &skiplist_lower_bound));
    }

    // O(log n): the first element that orders after key, or end().
    template <class K>
    iterator upper_bound(const K &key)
    {
        return iterator(seek(key, &skiplist_upper_bound));
    }
    template <class K>
    const_iterator upper_bound(const K &key) const
    {
        return const_iterator(seek(key, &skiplist_upper_bound));
    }

    // O(log n), one comparison more than lower_bound: the range of the
    // elements equal to key, as {lower_bound(key), upper_bound(key)}; empty,
    // at lower_bound(key), when none is.
    template <class K>
    std::pair<iterator, iterator> equal_range(const K &key)
    {
        const auto r = std::as_const(*this).equal_range(key);
        return {iterator(r.first.pos_), iterator(r.second.pos_)};
    }
    template <class K>
    std::pair<const_iterator, const_iterator> equal_range(const K &key) const
    {
        const auto &k = lookup_key(key);
        const const_iterator first = lower_bound(k);
        const_iterator last = first;
        if (first != end() && !detail::before(this->comparator(), k, *first)) {
            ++last;
        }
        return {first, last};
    }

    // O(log n): the position of object, which the list holds, found by its
    // key; end() when the element equal to it is another object or there is
    // none.
    iterator iterator_to(T &object) { return iterator(locate(object)); }
    const_iterator iterator_to(const T &object) const { return const_iterator(locate(object)); }

    // ---- Iteration ---------------------------------------------------------

    // O(1).
    iterator begin() noexcept { return iterator(first_pos()); }
    const_iterator begin() const noexcept { return const_iterator(first_pos()); }
    const_iterator cbegin() const noexcept { return begin(); }
    iterator end() noexcept { return iterator(end_pos()); }
    const_iterator end() const noexcept { return const_iterator(end_pos()); }
    const_iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
    const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    const_reverse_iterator crbegin() const noexcept { return rbegin(); }
    reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
    const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }
    const_reverse_iterator crend() const noexcept { return rend(); }

    // O(1): the first and the last element; the list must not be empty.
    T &front() noexcept { return *begin(); }
    const T &front() const noexcept { return *begin(); }
    T &back() noexcept { return *std::prev(end()); }
    const T &back() const noexcept { return *std::prev(end()); }

    // ---- Observers ---------------------------------------------------------

    // A copy of the list's comparator; the element is its own key, so
    // value_comp() is the same comparator.
    key_compare key_comp() const { return this->comparator(); }
    value_compare value_comp() const { return this->comparator(); }

    // The most elements a list can hold (the C library counts them in 32
    // bits); insert throws std::bad_alloc beyond it.
    size_type max_size() const noexcept
    {
        return static_cast<size_type>(std::min<uintmax_t>(
            UINT32_MAX, static_cast<uintmax_t>(std::numeric_limits<size_type>::max())));
    }

    // O(n), no comparator call: whether a and b hold the same objects (by
    // address) in the same order.  Lists with different comparators may
    // hold the same objects in different orders, and are then unequal.
    friend bool operator==(const list &a, const list &b) noexcept
    {
        if (a.size() != b.size()) {
            return false;
        }
        const_iterator i = a.begin();
        const_iterator j = b.begin();
        for (; i != a.end(); ++i, ++j) {
            if (std::addressof(*i) != std::addressof(*j)) {
                return false;
            }
        }
        return true;
    }
    friend bool operator!=(const list &a, const list &b) noexcept { return !(a == b); }

    // The C handle, or null when the list holds none (after a move, or
    // clear() of a list without concurrent readers).
    // Its comparator expects the probes this class makes, so use the handle
    // with the size, iteration and walk functions, not with the keyed ones.
    skiplist_t *native_handle() noexcept { return handle_; }
    const skiplist_t *native_handle() const noexcept { return handle_; }

    // ==== Batches: many lookups or seeks in one call =========================
    //
    // Each of these looks up (or seeks) every key of [first, last) and writes
    // one result per key to out, in key order, as find(key) (null when
    // absent) or lower_bound(key) / upper_bound(key) would give it; it returns
    // out past the last result.  The keys go to the C library's batch
    // functions (skiplist_exist_batch, skiplist_lower_bound_batch,
    // skiplist_upper_bound_batch) some at a time, which keep several searches
    // in flight on a long list so that their waits for memory overlap: on a
    // list past the caches this takes less time per key than calling find in
    // a loop, and on a short one the same.  The keys must stay where they are
    // during the call: the range is read through a forward iterator whose *
    // gives a reference; any other range, and keys that the comparator
    // converts to T, are looked up one at a time, with the same results.
    // Keys in ascending order that lie close together in the list can be
    // looked up faster by find in a loop (see skiplist.h).  Comparator calls: for each key
    // exactly those of its one-key member, in the same order; the calls for
    // different keys interleave (a comparator's answer for one key must not
    // depend on another's calls).  Nothing is allocated.  A comparator that
    // throws unwinds out of the call, the list unchanged; by then the results
    // of some keys may have been written to out and others not.  Read-only
    // calls, as find and lower_bound are.
    template <class InputIt, class OutputIt>
    OutputIt find_each(InputIt first, InputIt last, OutputIt out)
    {
        return found_each<T>(first, last, out);
    }
    template <class InputIt, class OutputIt>
    OutputIt find_each(InputIt first, InputIt last, OutputIt out) const
    {
        return found_each<const T>(first, last, out);
    }
    template <class InputIt, class OutputIt>
    OutputIt lower_bound_each(InputIt first, InputIt last, OutputIt out)
    {
        return bound_each<iterator, false>(first, last, out);
    }
    template <class InputIt, class OutputIt>
    OutputIt lower_bound_each(InputIt first, InputIt last, OutputIt out) const
    {
        return bound_each<const_iterator, false>(first, last, out);
    }
    template <class InputIt, class OutputIt>
    OutputIt upper_bound_each(InputIt first, InputIt last, OutputIt out)
    {
        return bound_each<iterator, true>(first, last, out);
    }
    template <class InputIt, class OutputIt>
    OutputIt upper_bound_each(InputIt first, InputIt last, OutputIt out) const
    {
        return bound_each<const_iterator, true>(first, last, out);
    }

private:
    // Keys handed to the C library per call: enough that its searches in
    // flight stay busy, few enough for the probes to live on the stack.
    static constexpr size_t batch_keys = 128;

    // Whether the keys of [first, last) can be passed by address for a whole
    // batch: they are references that stay valid while the range is read, and
    // are probed as they are.
    template <class InputIt>
    static constexpr bool batchable_v =
        std::is_base_of_v<std::forward_iterator_tag,
                          typename std::iterator_traits<InputIt>::iterator_category> &&
        std::is_reference_v<typename std::iterator_traits<InputIt>::reference> &&
        !detail::converts_key_v<
            Compare, T, std::remove_reference_t<typename std::iterator_traits<InputIt>::reference>>;

    // Fills probes and keys from [first, last), batch_keys at most; returns
    // how many.
    template <class InputIt>
    size_t take_keys(InputIt &first, InputIt last, detail::probe *probes,
                     const void **keys) const noexcept
    {
        size_t n = 0;
        for (; n < batch_keys && first != last; ++first, ++n) {
            probes[n] = probe_for(*first);
            keys[n] = &probes[n];
        }
        return n;
    }

    template <class U, class InputIt, class OutputIt>
    OutputIt found_each(InputIt first, InputIt last, OutputIt out) const
    {
        if constexpr (!batchable_v<InputIt>) {
            for (; first != last; ++first) {
                *out = const_cast<U *>(find(*first));
                ++out;
            }
        } else {
            detail::probe probes[batch_keys];
            const void *keys[batch_keys];
            void *vals[batch_keys];
            int32_t statuses[batch_keys];
            while (first != last) {
                const size_t n = take_keys(first, last, probes, keys);
                if (handle_ != nullptr) {
                    skiplist_exist_batch(handle_, keys, n, vals, statuses);
                }
                for (size_t i = 0; i < n; ++i) {
                    const bool hit = handle_ != nullptr && statuses[i] == SKIPLIST_OK;
                    *out = hit ? static_cast<U *>(vals[i]) : nullptr;
                    ++out;
                }
            }
        }
        return out;
    }

    template <class Iterator, bool Upper, class InputIt, class OutputIt>
    OutputIt bound_each(InputIt first, InputIt last, OutputIt out) const
    {
        if constexpr (!batchable_v<InputIt>) {
            for (; first != last; ++first) {
                *out = Iterator(seek(*first, Upper ? &skiplist_upper_bound : &skiplist_lower_bound));
                ++out;
            }
        } else {
            detail::probe probes[batch_keys];
            const void *keys[batch_keys];
            skiplist_iterator_t its[batch_keys];
            while (first != last) {
                const size_t n = take_keys(first, last, probes, keys);
                if (handle_ != nullptr) {
                    (Upper ? skiplist_upper_bound_batch
                           : skiplist_lower_bound_batch)(handle_, keys, n, its);
                }
                for (size_t i = 0; i < n; ++i) {
                    *out = Iterator(handle_ != nullptr ? its[i] : skiplist_iterator_t{});
                    ++out;
                }
            }
        }
        return out;
    }
    // ==== End of the batches =================================================

private:
    template <bool Const>
    class basic_iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = std::remove_cv_t<T>;
        using difference_type = std::ptrdiff_t;
        using pointer = std::conditional_t<Const, const T *, T *>;
        using reference = std::conditional_t<Const, const T &, T &>;

        basic_iterator() noexcept = default;

        // iterator -> const_iterator, implicitly as in the standard
        // containers; there is no way back.
        template <bool C = Const, std::enable_if_t<C, int> = 0>
        basic_iterator(const basic_iterator<false> &other) noexcept
            : pos_(other.pos_)
        {
        }

        reference operator*() const noexcept { return *operator->(); }
        pointer operator->() const noexcept
        {
            return static_cast<pointer>(skiplist_iterator_value(&pos_));
        }

        basic_iterator &operator++() noexcept
        {
            skiplist_iterator_next(&pos_);
            return *this;
        }
        basic_iterator operator++(int) noexcept
        {
            basic_iterator before = *this;
            ++*this;
            return before;
        }
        basic_iterator &operator--() noexcept
        {
            skiplist_iterator_prev(&pos_);
            return *this;
        }
        basic_iterator operator--(int) noexcept
        {
            basic_iterator before = *this;
            --*this;
            return before;
        }

        // A position is its node pointer, so comparing the pointers is what
        // skiplist_iterator_equal does, and also works for default-made
        // iterators, which name no node.  An iterator meets a const_iterator
        // here through the conversion above.
        friend bool operator==(const basic_iterator &a, const basic_iterator &b) noexcept
        {
            return a.pos_.node == b.pos_.node;
        }
        friend bool operator!=(const basic_iterator &a, const basic_iterator &b) noexcept
        {
            return !(a == b);
        }

    private:
        friend class list;
        template <bool>
        friend class basic_iterator;

        explicit basic_iterator(skiplist_iterator_t pos) noexcept : pos_(pos) {}

        skiplist_iterator_t pos_{};
    };

    struct made_t {
    };
    static constexpr made_t made{};

    // What every public constructor does: compare is the arguments of
    // Compare's constructor (none: default-made).
    template <class... A>
    list(made_t, double factor, A &&...compare)
        : list(made, allocator_hooks{}, factor, std::forward<A>(compare)...)
    {
    }
    template <class... A>
    list(made_t, allocator_hooks hooks, double factor, A &&...compare)
        : list(made, uint32_t{0}, hooks, factor, std::forward<A>(compare)...)
    {
    }
    // flags: the creation flags beyond the type's (concurrent readers).
    template <class... A>
    list(made_t, uint32_t flags, allocator_hooks hooks, double factor, A &&...compare)
        : box(std::forward<A>(compare)...), factor_(factor), hooks_(hooks), flags_(Flags | flags)
    {
        if constexpr (std::is_invocable_v<const Compare &, const T &, const T &>) {
            detail::check_comparable<Compare, T, T>();
        }
        create();
    }

    static const T &as_const(T &object) noexcept { return object; }
    static void *as_value(T &object) noexcept
    {
        return const_cast<void *>(static_cast<const void *>(std::addressof(object)));
    }

    template <class K>
    detail::probe probe_for(const K &key) const noexcept
    {
        return detail::make_probe<T>(this->comparator(), key);
    }

    // The key a lookup probes with: key itself, or the T it converts to, made
    // once for the call (see The comparator).
    template <class K>
    decltype(auto) lookup_key(const K &key) const
    {
        if constexpr (detail::converts_key_v<Compare, T, K>) {
            return detail::implicitly<std::remove_cv_t<T>>(key);
        } else {
            return (key);
        }
    }

    // Removes the element at it by identity and moves it to the next
    // position; false, with nothing changed, when it is the end or names no
    // element of this list.
    bool erase_at(skiplist_iterator_t &it)
    {
        if (handle_ == nullptr || it.node == nullptr) {
            return false;
        }
        const void *value = skiplist_iterator_value(&it);
        if (value == nullptr) {
            return false;
        }
        const detail::probe p = probe_for(*static_cast<const T *>(value));
        return skiplist_erase_at(handle_, &p, &it, nullptr) == SKIPLIST_OK;
    }

    // The position of the node holding value, by a walk that makes no
    // comparator call; the end when there is none.
    skiplist_iterator_t walk_to(const void *value) const noexcept
    {
        skiplist_iterator_t it = first_pos();
        const skiplist_iterator_t stop = end_pos();
        while (it.node != stop.node && skiplist_iterator_value(&it) != value) {
            skiplist_iterator_next(&it);
        }
        return it;
    }

    skiplist_iterator_t first_pos() const noexcept
    {
        skiplist_iterator_t it{};
        if (handle_ != nullptr) {
            skiplist_begin(handle_, &it);
        }
        return it;
    }
    skiplist_iterator_t end_pos() const noexcept
    {
        skiplist_iterator_t it{};
        if (handle_ != nullptr) {
            skiplist_end(handle_, &it);
        }
        return it;
    }

    template <class K>
    skiplist_iterator_t seek(const K &key,
                             int32_t (*bound)(const skiplist_t *, const void *,
                                              skiplist_iterator_t *)) const
    {
        skiplist_iterator_t it{};
        if (handle_ != nullptr) {
            const auto &k = lookup_key(key);
            const detail::probe p = probe_for(k);
            bound(handle_, &p, &it);
        }
        return it;
    }

    skiplist_iterator_t locate(const T &object) const
    {
        skiplist_iterator_t it = seek(object, &skiplist_lower_bound);
        if (handle_ != nullptr && skiplist_iterator_value(&it) != std::addressof(object)) {
            it = end_pos();
        }
        return it;
    }

    void create()
    {
        skiplist_t *h = nullptr;
        skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
        options.factor = factor_;
        options.cmp = &detail::dispatch;
        options.alloc = hooks_.alloc;
        options.dealloc = hooks_.dealloc;
        options.ctx = hooks_.ctx;
        options.flags = flags_;
        const int32_t s = skiplist_create_with(&h, &options);
        if (s == SKIPLIST_ERR_NOMEM) {
            detail::throw_bad_alloc();
        }
        if (s != SKIPLIST_OK) {
            detail::throw_refused(factor_, hooks_.dealloc != nullptr && hooks_.alloc == nullptr);
        }
        handle_ = h;
    }

    void release() noexcept
    {
        if (handle_ != nullptr) {
            skiplist_destroy(&handle_);
        }
    }

    template <class K, class N>
    update_result<T> update_to(const K &old_key, const N &new_key, T &object)
    {
        if (handle_ == nullptr) {
            return {status::not_found, nullptr};
        }
        const detail::probe old_p = probe_for(old_key);
        const detail::probe new_p = probe_for(new_key);
        void *previous = nullptr;
        switch (skiplist_update(handle_, &old_p, &new_p, as_value(object), &previous)) {
        case SKIPLIST_OK:
            return {status::ok, static_cast<T *>(previous)};
        case SKIPLIST_ERR_EXIST:
            return {status::exists, nullptr};
        case SKIPLIST_ERR_NOMEM:
            detail::throw_bad_alloc();
        default:
            return {status::not_found, nullptr};
        }
    }

    skiplist_t *handle_ = nullptr;
    double factor_;
    allocator_hooks hooks_{};
    uint32_t flags_ = Flags;  // the creation flags: Flags, maybe with concurrent readers

    // ---- For ranked_list -------------------------------------------------
    // What ranked_list needs to reach a position.
    template <class, class>
    friend class ranked_list;

    static skiplist_iterator_t pos_of(const const_iterator &it) noexcept { return it.pos_; }
    static iterator iterator_of(skiplist_iterator_t pos) noexcept { return iterator(pos); }
    static const_iterator const_iterator_of(skiplist_iterator_t pos) noexcept
    {
        return const_iterator(pos);
    }
};

// ---- Ranked lists ----------------------------------------------------------------

// The bound of ranked_list::range_rank that leaves its side of the range
// open, as boost::multi_index::unbounded does.
struct unbounded_t {
    explicit unbounded_t() = default;
};
inline constexpr unbounded_t unbounded{};
//
// skiplist::ranked_list<T, Compare> is a list<T, Compare, SKIPLIST_RANKED>
// (every member, the iterators and the costs above, on a C list made with
// SKIPLIST_RANKED): it also knows the position of each element, 0 for the
// first, and finds the element at a position, in O(log n).  A type of its own
// rather than a constructor option, so that the position members exist only
// where they work, a function that needs them says so in its signature, and
// neither a move nor a swap can put an unranked list into it, so a list
// re-made after a move or clear() is made ranked again.  It has no
// concurrent_readers constructor: the two flags exclude each other (see
// SKIPLIST_RANKED in skiplist.h).  The members follow
// Boost.MultiIndex's ranked indices: nth(n), rank(it), find_rank(key),
// lower_bound_rank(key), upper_bound_rank(key), equal_range_rank(key) and
// range_rank(lower, upper).  Positions are size_type;
// the count between two keys lo <= hi (lo included, hi not) is
// lower_bound_rank(hi) - lower_bound_rank(lo), and distance(a, b) is the
// distance from an iterator a to b in O(log n) (the iterators do not carry
// their list, so std::distance on them still steps).
template <class T, class Compare = std::less<>>
class ranked_list : public list<T, Compare, SKIPLIST_RANKED> {
    using base = list<T, Compare, SKIPLIST_RANKED>;

    // list only warns about an unmarked int comparator, to keep 1.1's
    // programs building; a type new in 1.2 has none to keep, so it refuses it.
    static_assert(!detail::unmarked_int_v<Compare, T>,
                  "a comparator returning int is read as three-way only when it says so: give it "
                  "`using is_three_way = void;` or wrap it with skiplist::three_way(f); a `<` "
                  "predicate must return bool");

public:
    using typename base::const_iterator;
    using typename base::difference_type;
    using typename base::iterator;
    using typename base::size_type;

    // As list's constructors: O(1), two allocations; throws std::bad_alloc,
    // or std::invalid_argument for a factor out of range.
    template <class C = Compare, std::enable_if_t<detail::default_makeable_v<C>, int> = 0>
    explicit ranked_list(double factor = 0.5) : base(factor)
    {
    }
    explicit ranked_list(const Compare &compare, double factor = 0.5) : base(compare, factor) {}
    explicit ranked_list(Compare &&compare, double factor = 0.5)
        : base(std::move(compare), factor)
    {
    }
    // As list's allocator_hooks constructors: the ranked C list takes its
    // blocks from hooks.
    template <class C = Compare, std::enable_if_t<detail::default_makeable_v<C>, int> = 0>
    explicit ranked_list(allocator_hooks hooks, double factor = 0.5) : base(hooks, factor)
    {
    }
    ranked_list(allocator_hooks hooks, const Compare &compare, double factor = 0.5)
        : base(hooks, compare, factor)
    {
    }

    // O(log n), no comparison: the element at position n, or end() when n is
    // not below size().
    iterator nth(size_type n) noexcept { return base::iterator_of(nth_pos(n)); }
    const_iterator nth(size_type n) const noexcept
    {
        return base::const_iterator_of(nth_pos(n));
    }

    // O(log n), no comparison: the position of it, size() for end().
    size_type rank(const_iterator it) const noexcept
    {
        uint32_t r = 0;
        const skiplist_iterator_t pos = base::pos_of(it);
        if (self().handle_ != nullptr) {
            skiplist_iterator_rank(self().handle_, &pos, &r);
        }
        return r;
    }

    // O(log n), no comparison: the number of steps from first to last, as
    // std::distance(first, last) would count them stepping (negative when
    // last is before first).
    difference_type distance(const_iterator first, const_iterator last) const noexcept
    {
        return static_cast<difference_type>(rank(last)) -
               static_cast<difference_type>(rank(first));
    }

    // O(log n), the comparisons of lower_bound(key): the number of elements
    // that order before key, which is rank(lower_bound(key)).
    template <class K>
    size_type lower_bound_rank(const K &key) const
    {
        uint32_t r = 0;
        if (self().handle_ != nullptr) {
            const detail::probe p = self().probe_for(key);
            skiplist_rank(self().handle_, &p, &r);
        }
        return r;
    }

    // O(log n), one comparison more: rank(upper_bound(key)).
    template <class K>
    size_type upper_bound_rank(const K &key) const
    {
        const size_type r = lower_bound_rank(key);
        return r + (holds_at(r, key) ? 1 : 0);
    }

    // O(log n), one comparison more: the position of the element equal to
    // key, or size() when there is none.
    template <class K>
    size_type find_rank(const K &key) const
    {
        const size_type r = lower_bound_rank(key);
        return holds_at(r, key) ? r : this->size();
    }

    // O(log n), the comparisons of upper_bound_rank(key): the positions
    // {first, last} of the elements equal to key, [first, last), which are
    // {lower_bound_rank(key), upper_bound_rank(key)}: at most one, as in a
    // set; an empty range at lower_bound_rank(key) when none is.
    template <class K>
    std::pair<size_type, size_type> equal_range_rank(const K &key) const
    {
        const size_type r = lower_bound_rank(key);
        return {r, r + (holds_at(r, key) ? 1 : 0)};
    }

    // O(log n): the positions {first, last} of the elements x for which both
    // lower(x) and upper(x) are true, [first, last), as Boost.MultiIndex's
    // range_rank gives them.  lower is false on a first part of the list and
    // true on the rest (x >= a, or x > a, in the list's order); upper is true
    // on a first part and false on the rest (x <= b, or x < b); either may be
    // skiplist::unbounded, which leaves that side open.  first counts the
    // elements for which lower is false, last those for which upper is true,
    // or is first when that count is smaller: an empty range at first.  So
    // range_rank(a <= x, x < b) counts what lower_bound_rank(b) -
    // lower_bound_rank(a) does, for keys that no element need equal, and
    // without a key object.  Each bounder is called as a const object with
    // const T&, in the place of the comparator, along the path of one
    // lower-bound search (no match call); the comparator is not called.  A
    // bounder that throws unwinds out of the call, as a comparator does.
    // Bounders whose answers do not split the list as described give
    // positions between 0 and size() all the same, whose meaning is lost.
    template <class LowerBounder, class UpperBounder>
    std::pair<size_type, size_type> range_rank(LowerBounder lower, UpperBounder upper) const
    {
        const size_type first = bounder_rank<true>(lower);
        const size_type last = bounder_rank<false>(upper);
        return {first, std::max(first, last)};
    }

private:
    // list's own members are reached through list, whose friend this is.
    const base &self() const noexcept { return *this; }

    skiplist_iterator_t nth_pos(size_type n) const noexcept
    {
        skiplist_iterator_t it = self().end_pos();
        if (self().handle_ != nullptr && n < this->size()) {
            skiplist_at(self().handle_, static_cast<uint32_t>(n), &it);
        }
        return it;
    }

    // The number of elements outside Lower's side of a range_rank bound: for
    // which lower is false, or upper true.
    template <bool Lower, class Bounder>
    size_type bounder_rank(const Bounder &bounder) const
    {
        if constexpr (std::is_same_v<Bounder, unbounded_t>) {
            return Lower ? 0 : this->size();
        } else {
            static_assert(std::is_invocable_r_v<bool, const Bounder &, const T &>,
                          "a bound of range_rank is a predicate on const T& (or "
                          "skiplist::unbounded)");
            uint32_t r = 0;
            if (self().handle_ != nullptr) {
                const detail::probe p{nullptr, std::addressof(bounder),
                                      &detail::bounder_order<Bounder, T, Lower>};
                skiplist_rank(self().handle_, &p, &r);
            }
            return r;
        }
    }

    // Whether the element at position r (if any) equals key.
    template <class K>
    bool holds_at(size_type r, const K &key) const
    {
        const const_iterator at = nth(r);
        return at != this->end() && !detail::before(self().comparator(), key, *at);
    }
};

// O(n) and one erase(pos) per erased element: removes every element e of
// list for which pred(e) is true, and returns how many went, like C++20's
// std::erase_if (found by argument-dependent lookup, or named
// skiplist::erase_if).  pred is given T& and must not change the list; when
// it throws, the elements already removed stay removed.  Comparator calls:
// those of erase(pos) for each element removed.
template <class T, class Compare, uint32_t Flags, class Pred>
typename list<T, Compare, Flags>::size_type erase_if(list<T, Compare, Flags> &l, Pred pred)
{
    typename list<T, Compare, Flags>::size_type n = 0;
    for (auto it = l.begin(); it != l.end();) {
        if (pred(*it)) {
            it = l.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

}  // namespace skiplist

#undef SKIPLIST_HPP_UNMARKED

#endif  // SKIPLIST_HPP
