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
//   prints a message on stderr and aborts, as the standard containers do
//   (erase_and_dispose's is a skiplist::undisposed, which hands back the
//   object it erased).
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
// as well; on a list with a key prefix, a K that its prefix takes too: see
// Key prefixes).  When the comparator has no is_transparent member and K is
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
// nothing is allocated or kept outside the list.  On a list with a key prefix
// the record also holds the routine that takes the key's prefix, and the C
// prefix function of every such list, detail::prefix_dispatch, calls it from
// there: the C library hands that function only the keys given to its calls,
// which are always such records.
//
// Key prefixes
// ------------
// A list takes a key prefix (skiplist_options_t.prefix; see Key prefixes in
// skiplist.h) whenever its comparator can give one, with nothing to write for
// the common types; list<T, Compare>::has_prefix says whether it did.  A
// prefixed list decides most steps of a search by comparing two 64-bit
// numbers, calling the comparator only where they tie, at a cost of 8 bytes
// per link (per node with concurrent readers or writers).  The prefix comes
// from, in this order:
//   1. the comparator's member prefix, when it has one that takes const T&:
//        struct by_name {
//            bool operator()(const user &a, const user &b) const;
//            uint64_t prefix(const user &u) const noexcept;
//        };
//      It is called with each key the list hands the C library: the object
//      inserted, the element that a member taking a position searches for,
//      and each lookup key as the comparator gets it (converted to T unless
//      the comparator is transparent); so a lookup by a key of another type K
//      needs a prefix
//      overload taking K; one that no overload takes, or whose overload does
//      not return a 64-bit unsigned integer, is refused at compile time.  A
//      prefix of const T& that does not return a 64-bit unsigned integer is
//      refused too, rather than passed over;
//   2. skiplist::key_prefix<T> (compare.hpp), when the comparator is
//      std::less<T> or std::less<> (the default), or std::greater<T> or
//      std::greater<> (which take its complement, ~prefix).  It is given for
//      the integer types (the value; a signed one with its sign bit flipped)
//      and for std::string and std::string_view (the first 8 bytes read
//      big-endian as unsigned bytes, padded with zero bytes), and a program
//      may specialise it for a type of its own.  With std::less<> or
//      std::greater<>, which compare a foreign key as it is, the lookups take
//      the key types that key_prefix<T> takes: for an integer T any integer
//      type that `<` compares with T by value (both signed, both unsigned,
//      or a signed and an unsigned one that meet in a signed type, as
//      int64_t and uint32_t do), for the strings std::string,
//      std::string_view and C strings.  A lookup by any other
//      type (a signed and an unsigned integer that meet in an unsigned type,
//      a double probing a list of int) is refused at compile time, since no
//      prefix would keep the order its comparison gives: convert the key to
//      T first;
//   3. nowhere: a list ordered by any other comparator (a lambda, a function
//      pointer, a class of the program's without a member prefix, a
//      comparator derived from std::less) has no prefix and works as before,
//      since the layer never guesses an order.
// Whatever its source, a prefix must keep the contract of skiplist.h: x
// orders before y whenever prefix(x) < prefix(y) as unsigned numbers (so
// equal keys have equal prefixes); one that breaks it makes lookups wrong, as
// a lying comparator does, and nothing worse.  It is called only from inside
// the list's calls, with const keys, on the calling thread (beside readers or
// writers, on several threads at once), and must not throw, since the C
// library cannot unwind from it: a throw ends the program (std::terminate).
// A prefixed list makes the C library's prefix calls (one per key of each
// call, before any comparison; see skiplist.h; insert(first, last) hands an
// object that breaks its run of ascending ones to a call of its own, which
// takes its prefix again) and the comparator calls it documents in place of
// those of an unprefixed list; every member's results are the same.  ranked_list::range_rank, whose bounders stand for no key
// and so have no prefix, finds its positions another way there (see it).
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
//     (on a list made with concurrent_readers or concurrent_writers, a
//     reader keeps using those it obtained inside its read_guard until the
//     guard ends, as for erase).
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
// skiplist::reader of its own and inside a skiplist::read_guard; or with
// skiplist::concurrent_writers: then any number of threads make them at once
// beside such readers (see the block "Concurrent readers and writers" in
// skiplist/readers.hpp and the one of that name in skiplist.h, and defer and
// erase_and_dispose for freeing what was erased).  Moving from a list,
// assigning to it, swapping it and
// destroying it replace or free the C list the list object holds, so they
// must never overlap any other use of that object, concurrent readers or
// not.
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

// The layer in parts, each of which includes what it uses: errors.hpp
// (failure reporting), compare.hpp (the comparator's adaptation and
// three_way), readers.hpp (concurrent readers and writers), list.hpp (list,
// erase_if) and ranked_list.hpp (ranked_list).  Include this header, not the
// parts: their division is not part of the interface.
#include "skiplist.h"
#include "skiplist/compare.hpp"
#include "skiplist/errors.hpp"
#include "skiplist/list.hpp"
#include "skiplist/ranked_list.hpp"
#include "skiplist/readers.hpp"

#endif  // SKIPLIST_HPP
