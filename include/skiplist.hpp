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
// - It stores T*, not T: insert(obj) links the caller's object, and the
//   object must stay where it is and outlive its membership.  The list never
//   copies, moves or destroys an object; clear() and the destructor only drop
//   the pointers.  It is move-only (copying would share the objects).
// - insert(obj) returns bool (false: an element equal to obj is present, and
//   nothing changed), not pair<iterator, bool>.
// - find(key) returns T* (null when absent), not an iterator; lower_bound(key)
//   or iterator_to(obj) give a position.
// - Elements are reachable as T& through a non-const list, so their other
//   fields can change in place; their key must not.  A key changes only
//   through rekey(), which moves the element first and then lets the caller
//   write the new key; update() and replace() put another object in an
//   element's place.  Changing a key any other way breaks the order.
// - erase(key) returns the removed T* (null when absent), not a count.
// - Moving a list, and swapping two, keeps every iterator valid, end()
//   included: an iterator names a node, and the nodes travel with the list.
// - Running out of memory throws std::bad_alloc, or with exceptions disabled
//   prints a message on stderr and aborts, as the standard containers do.
//
// The comparator
// --------------
// The list keeps a Compare, given to its constructor or default-constructed;
// key_comp() returns a copy.  Function objects with state, lambdas (with or
// without captures) and function pointers all work.  compare(probe, element)
// is either
//   - a three-way comparison whose result r is ordered by r < 0 and r > 0:
//     any signed integer (its sign is used, never a narrowed value) or, in
//     C++20, std::strong_ordering / std::weak_ordering; or
//   - a `<` predicate, recognised by returning exactly bool, as std::less<>
//     does; it is then also called with the arguments swapped to tell "after"
//     from "equal".
// It is called as a const object and must give the same answer for the same
// pair for as long as the elements are in the list.  A lookup probe may be of
// another type K than the element: find, contains, count, lower_bound,
// upper_bound, equal_range, erase and update accept any K for which compare
// accepts (K, T) (and, for a predicate, (T, K) as well).  Inserting uses the
// object itself as the probe, so compare must accept (T, T).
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
//   - erase() invalidates iterators at the erased elements only;
//   - replace(), and update()/rekey() to a key equal to the element's own,
//     keep the node: iterators at it stay valid and read the new object;
//   - update()/rekey() that move an element to another key invalidate the
//     iterators at it (the element gets a new node);
//   - clear(), the destructor and being assigned to invalidate all of them.
//
// Costs
// -----
// With n elements: insert, find, contains, count, erase (of one element, by
// key or by position), replace, update, rekey, lower_bound, upper_bound,
// equal_range and iterator_to each make one search, O(log n) comparisons
// expected (update and rekey that move an element, two); erase(first, last)
// makes one search per erased element.  insert allocates one node, and
// update/rekey that move an element one node; nothing else allocates after
// construction.  begin, end, ++, --, size and empty are O(1); clear and the
// destructor are O(n); moving and swapping are O(1).
//
// Threads: lookups, seeks, iteration, size and the other members callable on
// a const list make only the C library's read-only calls, so any number of
// threads may make them on one list at once if the comparator is safe to call
// concurrently.  insert, erase, replace, update, rekey, clear, assignment and
// swap change the list and must not overlap any other use of it.
//
// Errors: a key that is present (on insert) or missing (on lookup, erase and
// update) is reported in the return value.  Running out of memory throws
// std::bad_alloc, a level factor out of range std::invalid_argument (with
// exceptions disabled, either prints a message on stderr and aborts).  A
// comparator that throws unwinds through the C library to the caller: the C
// library makes every comparison of an operation before it changes the list,
// so the list is left as it was and nothing is held.  This needs the library
// and the caller built with exceptions enabled (the default for C++ with GCC
// and Clang; with MSVC, /EHs rather than /EHsc, which would treat the
// extern "C" functions as non-throwing).
#ifndef SKIPLIST_HPP
#define SKIPLIST_HPP

#include "skiplist.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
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

template <class Compare, class K, class T>
constexpr bool is_predicate_v =
    std::is_same_v<std::remove_cv_t<std::remove_reference_t<compare_result_t<Compare, K, T>>>,
                   bool>;

template <class Compare, class K, class T>
constexpr void check_comparable()
{
    static_assert(std::is_invocable_v<const Compare &, const K &, const T &>,
                  "the comparator cannot compare this key type with the element type");
    if constexpr (std::is_invocable_v<const Compare &, const K &, const T &>) {
        if constexpr (is_predicate_v<Compare, K, T>) {
            static_assert(std::is_invocable_r_v<bool, const Compare &, const T &, const K &>,
                          "a `<` predicate must also accept (element, key) to tell after from "
                          "equal");
        }
    }
}

// -1, 0 or 1 as key orders before, with or after element.
template <class Compare, class K, class T>
int32_t three_way(const Compare &compare, const K &key, const T &element)
{
    check_comparable<Compare, K, T>();
    if constexpr (is_predicate_v<Compare, K, T>) {
        if (compare(key, element)) {
            return -1;
        }
        return compare(element, key) ? 1 : 0;
    } else {
        const auto r = compare(key, element);
        if (r < 0) {
            return -1;
        }
        return r > 0 ? 1 : 0;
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
    } else {
        return compare(key, element) < 0;
    }
}

template <class Compare, class K, class T>
int32_t order(const probe *self, const void *element)
{
    return three_way(*static_cast<const Compare *>(self->compare),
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

// Out of memory (or a bad level factor) with exceptions disabled: end the
// program with a message, as the standard containers do.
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

[[noreturn]] inline void throw_bad_factor()
{
#if SKIPLIST_HPP_EXCEPTIONS
    throw std::invalid_argument("skiplist::list: level factor out of range");
#else
    fail("level factor out of range (std::invalid_argument)");
#endif
}

template <class Apply, class T>
void apply_noexcept(Apply &apply, T &object) noexcept
{
    std::invoke(apply, object);
}

}  // namespace detail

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

template <class T, class Compare>
class ranked_list;

// Flags: those its C list is made with (0: by skiplist_create); ranked_list
// below is the list made with SKIPLIST_RANKED.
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

    // Bidirectional; iterator yields T&, const_iterator const T&.
    using iterator = basic_iterator<false>;
    using const_iterator = basic_iterator<true>;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    // ---- Construction ------------------------------------------------------

    // O(1), two allocations: an empty list with a default-constructed
    // comparator, whose node levels are drawn with the given factor (the
    // chance that a node stops growing at each level; see skiplist_create).
    // Throws std::bad_alloc, or std::invalid_argument for a factor out of
    // range.  Not for a function pointer, which would be null: give it to the
    // next constructor.
    template <class C = Compare, std::enable_if_t<detail::default_makeable_v<C>, int> = 0>
    explicit list(double factor = 0.5) : box(), factor_(factor)
    {
        create();
    }

    // An empty list ordered by compare (a copy of it is kept); otherwise as
    // above.
    explicit list(const Compare &compare, double factor = 0.5) : box(compare), factor_(factor)
    {
        create();
    }
    explicit list(Compare &&compare, double factor = 0.5)
        : box(std::move(compare)), factor_(factor)
    {
        create();
    }

    // O(n): drops every element (the objects are not touched).
    ~list() { release(); }

    list(const list &) = delete;
    list &operator=(const list &) = delete;

    // O(1).  The source is left empty, holding no list, with its comparator
    // (copied from it when Compare can be copied, so noexcept when that copy
    // is) and level factor; it may be destroyed, assigned to or used again
    // (its next insertion makes a new list).  Iterators into the source now
    // belong to this list.
    list(list &&other) noexcept(std::is_nothrow_constructible_v<
                                Compare, decltype(detail::take_compare(std::declval<Compare &>()))>)
        : box(detail::take_compare(other.comparator())),
          handle_(std::exchange(other.handle_, nullptr)),
          factor_(other.factor_)
    {
    }

    // O(n) for the list released here, else O(1); the source is left as by
    // the move constructor.  Needs a Compare that can be assigned.
    list &operator=(list &&other) noexcept(
        std::is_nothrow_assignable_v<Compare &,
                                     decltype(detail::take_compare(std::declval<Compare &>()))>)
    {
        if (this != &other) {
            this->comparator() = detail::take_compare(other.comparator());
            release();
            handle_ = std::exchange(other.handle_, nullptr);
            factor_ = other.factor_;
        }
        return *this;
    }

    // O(1): exchanges the lists, the comparators and the level factors;
    // iterators follow their elements.  Needs a Compare that can be swapped.
    void swap(list &other) noexcept(std::is_nothrow_swappable_v<Compare>)
    {
        using std::swap;
        swap(this->comparator(), other.comparator());
        swap(handle_, other.handle_);
        swap(factor_, other.factor_);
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

    // O(n): drops every element (the objects are not touched); the list is
    // then as after a move from it.
    void clear() noexcept { release(); }

    // ---- Modifiers ---------------------------------------------------------

    // O(log n), one allocation (and first the list's own two when it holds
    // none, after a move or clear()): adds object, placed by its own key.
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

    // O(log n): removes the element equal to key and returns it, or null
    // when there is none.  (std::set returns the count.)
    template <class K>
    T *erase(const K &key)
    {
        if (handle_ == nullptr) {
            return nullptr;
        }
        const detail::probe p = probe_for(key);
        void *removed = nullptr;
        return skiplist_erase(handle_, &p, &removed) == SKIPLIST_OK ? static_cast<T *>(removed)
                                                                    : nullptr;
    }

    // O(log n) (a search for the element's key): removes the element at pos,
    // which must not be end(), and returns the position after it.
    iterator erase(const_iterator pos)
    {
        const T &object = *pos;
        ++pos;
        erase(object);
        return iterator(pos.pos_);
    }
    iterator erase(iterator pos) { return erase(const_iterator(pos)); }

    // O(k log n) for k elements: removes the elements of [first, last) and
    // returns last.
    iterator erase(const_iterator first, const_iterator last)
    {
        while (first != last) {
            first = erase(first);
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
        return update_to(old_key, as_const(object), object);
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
        const update_result<T> r = update_to(as_const(object), new_key, object);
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
        const detail::probe p = probe_for(key);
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
        const const_iterator first = lower_bound(key);
        const_iterator last = first;
        if (first != end() && !detail::before(this->comparator(), key, *first)) {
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

    // A copy of the list's comparator.
    key_compare key_comp() const { return this->comparator(); }

    // The C handle, or null when the list holds none (after a move or clear).
    // Its comparator expects the probes this class makes, so use the handle
    // with the size, iteration and walk functions, not with the keyed ones.
    skiplist_t *native_handle() noexcept { return handle_; }
    const skiplist_t *native_handle() const noexcept { return handle_; }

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
            const detail::probe p = probe_for(key);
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
        int32_t s = SKIPLIST_OK;
        if constexpr (Flags == 0) {
            s = skiplist_create(&h, factor_, &detail::dispatch);
        } else {
            skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
            options.factor = factor_;
            options.cmp = &detail::dispatch;
            options.flags = Flags;
            s = skiplist_create_with(&h, &options);
        }
        if (s == SKIPLIST_ERR_NOMEM) {
            detail::throw_bad_alloc();
        }
        if (s != SKIPLIST_OK) {
            detail::throw_bad_factor();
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
//
// skiplist::ranked_list<T, Compare> is a list<T, Compare, SKIPLIST_RANKED>
// (every member, the iterators and the costs above, on a C list made with
// SKIPLIST_RANKED): it also knows the position of each element, 0 for the
// first, and finds the element at a position, in O(log n).  A type of its own
// rather than a constructor option, so that the position members exist only
// where they work, a function that needs them says so in its signature, and a
// list re-made after a move or clear() is made ranked again without a field
// to say so (list<T, Compare> stays the size it was).  The members follow
// Boost.MultiIndex's ranked indices: nth(n), rank(it), find_rank(key),
// lower_bound_rank(key), upper_bound_rank(key).  Positions are size_type;
// the count between two keys lo <= hi (lo included, hi not) is
// lower_bound_rank(hi) - lower_bound_rank(lo), and the distance from an
// iterator a to b is rank(b) - rank(a) (iterators do not carry their list,
// so std::distance on them still steps).
template <class T, class Compare = std::less<>>
class ranked_list : public list<T, Compare, SKIPLIST_RANKED> {
    using base = list<T, Compare, SKIPLIST_RANKED>;

public:
    using typename base::const_iterator;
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

    // Whether the element at position r (if any) equals key.
    template <class K>
    bool holds_at(size_type r, const K &key) const
    {
        const const_iterator at = nth(r);
        return at != this->end() && !detail::before(self().comparator(), key, *at);
    }
};

}  // namespace skiplist

#endif  // SKIPLIST_HPP
