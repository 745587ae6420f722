// SPDX-License-Identifier: MIT
//
// skiplist/list.hpp - skiplist::list, the owning ordered set of caller-owned
// objects, with the types its members return (allocator_hooks, status,
// update_result) and skiplist::erase_if.  Part of <skiplist.hpp>, whose
// opening blocks give the conventions every member here follows: how it
// differs from std::set, the comparator, iterators, costs, threads and errors.
#ifndef SKIPLIST_LIST_HPP
#define SKIPLIST_LIST_HPP

#include "../skiplist.h"
#include "compare.hpp"
#include "errors.hpp"
#include "readers.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <type_traits>
#include <utility>

// The warning of the deprecated constructors; undefined at the end.
#define SKIPLIST_HPP_UNMARKED                                                                   \
    "this comparator returns int (or short, signed char, char), which skiplist::list reads as " \
    "a three-way comparison (<0, 0, >0), so a C-style `<` predicate would be misread: if it is " \
    "a `<` predicate, return bool; if it is three-way, add `using is_three_way = void;` to it " \
    "or wrap it as skiplist::three_way(f)"

namespace skiplist {

namespace detail {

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

}  // namespace detail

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

// Flags: the creation flags every list of this type is made with (0, or
// SKIPLIST_RANKED for ranked_list); a list made with concurrent_readers or
// concurrent_writers adds SKIPLIST_CONCURRENT_READERS or
// SKIPLIST_CONCURRENT_WRITERS to them, which only a type without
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
    // Whether the list keeps a key prefix for each element, which spares
    // most of a search's comparator calls: true when the comparator has a
    // member prefix taking const T&, or is std::less<T>, std::less<>,
    // std::greater<T> or std::greater<> with a skiplist::key_prefix<T> (see
    // Key prefixes in skiplist.hpp).
    static constexpr bool has_prefix = detail::has_prefix_v<Compare, T>;

private:
    // What each call hands the C library for a key (see compare.hpp).
    using probe_type = std::conditional_t<has_prefix, detail::prefixed_probe, detail::probe>;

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

    // Tags the arguments of one of the first four public constructors,
    // passed on in their order (see the constructors taking it, below).
    struct given_t {
    };
    static constexpr given_t given{};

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
    // A comparator whose int-like result does not say it is three-way (see
    // The comparator) makes its lists through the deprecated constructors
    // after these four, which take the same arguments.
    template <class C = Compare, std::enable_if_t<detail::default_makeable_v<C> &&
                                                      !detail::unmarked_int_v<C, T>,
                                                  int> = 0>
    list() : list(given)
    {
    }
    template <class C = Compare, std::enable_if_t<detail::default_makeable_v<C> &&
                                                      !detail::unmarked_int_v<C, T>,
                                                  int> = 0>
    explicit list(double factor) : list(given, factor)
    {
    }

    // An empty list ordered by compare (a copy of it is kept); otherwise as
    // above.
    template <class C = Compare, std::enable_if_t<!detail::unmarked_int_v<C, T>, int> = 0>
    explicit list(const Compare &compare, double factor = 0.5) : list(given, compare, factor)
    {
    }
    template <class C = Compare, std::enable_if_t<!detail::unmarked_int_v<C, T>, int> = 0>
    explicit list(Compare &&compare, double factor = 0.5) : list(given, std::move(compare), factor)
    {
    }

    // The four constructors above for a comparator whose int-like result does
    // not say it is three-way: the same arguments, deprecated, so that the
    // compiler warns at the line that makes such a list.  The warning must be
    // the constructor's own: one raised inside this header would be silenced
    // where it is a system header, as it is to programs that find it through
    // find_package or in /usr/include.  The second takes what the other three
    // take (a first argument written {} is a Compare) and is explicit as
    // they are.
    template <class C = Compare, std::enable_if_t<detail::default_makeable_v<C> &&
                                                      detail::unmarked_int_v<C, T>,
                                                  int> = 0>
    [[deprecated(SKIPLIST_HPP_UNMARKED)]] list() : list(given)
    {
    }
    template <class C = Compare, class A = Compare, class... B,
              std::enable_if_t<detail::unmarked_int_v<C, T> &&
                                   !std::is_same_v<std::decay_t<A>, given_t>,
                               int> = 0,
              class = decltype(list(given, std::declval<A>(), std::declval<B>()...))>
    [[deprecated(SKIPLIST_HPP_UNMARKED)]] explicit list(A &&first, B &&...rest)
        : list(given, std::forward<A>(first), std::forward<B>(rest)...)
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

    // Many writers: as above, for a list that any number of threads change
    // at once while readers read it (see Concurrent readers and writers in
    // skiplist/readers.hpp).  The flag travels as concurrent_readers' does,
    // and a ranked type offers neither.
    template <class C = Compare, uint32_t F = Flags,
              std::enable_if_t<detail::default_makeable_v<C> && (F & SKIPLIST_RANKED) == 0, int> = 0>
    explicit list(concurrent_writers_t, double factor = 0.5)
        : list(made, SKIPLIST_CONCURRENT_WRITERS, allocator_hooks{}, factor)
    {
    }
    template <uint32_t F = Flags, std::enable_if_t<(F & SKIPLIST_RANKED) == 0, int> = 0>
    list(concurrent_writers_t, const Compare &compare, double factor = 0.5)
        : list(made, SKIPLIST_CONCURRENT_WRITERS, allocator_hooks{}, factor, compare)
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
    // is destroyed, and the next insertion makes another).  With them, or
    // with many writers, the C list stays, with its readers' handles: its
    // elements are erased as a range erase with open bounds erases them
    // (skiplist_erase_range from NULL to NULL, which calls no comparator), so
    // that a writer may clear while others read (and, with many writers,
    // while others change it: an element they insert meanwhile may stay; see
    // Concurrent readers and writers), and each node is given back once no
    // reader can reach it.
    void clear() noexcept
    {
        if (handle_ == nullptr) {
            return;
        }
        if (!concurrent()) {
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
        const probe_type p = probe_for(as_const(object));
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
        probe_type probes[kRun];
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
        const probe_type p = probe_for(k);
        void *removed = nullptr;
        return skiplist_erase(handle_, &p, &removed) == SKIPLIST_OK ? static_cast<T *>(removed)
                                                                    : nullptr;
    }

    // O(log n): removes the element equal to key, as erase(key) does, with
    // its comparator calls, and hands the object to dispose, as
    // dispose(object), once nothing can read it any more: at once on a list
    // without concurrent readers, else as defer(f) runs f.  Returns whether
    // an element was removed; the object is not handed back, since it may be
    // disposed of at any time after.  The default disposer deletes the
    // object, which must then come from new.  dispose must not throw (see
    // defer); it is not called when nothing is removed, nor when the
    // comparator throws (which leaves the list as it was).  Throws
    // std::bad_alloc, with nothing changed, when the copy of dispose cannot
    // be allocated (on a concurrent list, before the erase).  When the C list
    // cannot record the deferral once the element is erased, it throws
    // skiplist::undisposed (a std::bad_alloc) with the element erased and the
    // object, not given to dispose, in the exception: readers may still read
    // it, so the program keeps it (see errors.hpp).
    template <class K, class Disposer = std::default_delete<T>,
              std::enable_if_t<is_key_v<K>, int> = 0>
    bool erase_and_dispose(const K &key, Disposer dispose = Disposer())
    {
        using disposal = detail::disposal<T, Disposer>;
        detail::deferred_call<disposal> call(handle_, concurrent(), disposal(std::move(dispose)));
        T *const removed = erase(key);
        if (removed == nullptr) {
            return false;
        }
        call.get().take(removed);
        if (!call.submit()) {
            detail::throw_undisposed(removed);
        }
        return true;
    }

    // Runs f() once every read section that began before this call has
    // ended, and with many writers every modifying call then running: the
    // way to free an object that was erased, replaced or updated away while
    // readers may still read it (see Freeing what was erased in
    // skiplist/readers.hpp).  f is moved or copied to the heap and run from a
    // later modifying call or skiplist_reclaim, on any writer's thread, or
    // when the list is destroyed; it must not use the list, and must not
    // throw (a throw ends the program through std::terminate).  On a list
    // without concurrent readers (or holding no C list) f runs before defer
    // returns, and nothing is allocated.  Throws std::bad_alloc when the
    // copy of f, or the C list's record of it, cannot be allocated; f is
    // then not run and nothing is kept.  A modifying call (skiplist_defer).
    template <class F>
    void defer(F &&f)
    {
        detail::deferred_call<std::decay_t<F>> call(handle_, concurrent(), std::forward<F>(f));
        if (!call.submit()) {
            detail::throw_bad_alloc();
        }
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
                const probe_type p = probe_for(*static_cast<const T *>(value));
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
    // as update() does.  Not beside readers or other writers: apply writes a
    // key they may be comparing with (see skiplist/readers.hpp).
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
        const probe_type p = probe_for(k);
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
    // Its comparator (and, on a list with a prefix, its prefix function)
    // expects the probes this class makes, so use the handle with the size,
    // iteration and walk functions, not with the keyed ones.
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
    size_t take_keys(InputIt &first, InputIt last, probe_type *probes,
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
            probe_type probes[batch_keys];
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
            probe_type probes[batch_keys];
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

    // The arguments of one of the first four public constructors, in their
    // order: (factor) or (compare, factor).  Those constructors and their
    // deprecated forms all come here, so that each form is written once.
    template <class C = Compare, std::enable_if_t<detail::default_makeable_v<C>, int> = 0>
    explicit list(given_t, double factor = 0.5) : list(made, factor)
    {
    }
    list(given_t, const Compare &compare, double factor = 0.5) : list(made, factor, compare) {}
    list(given_t, Compare &&compare, double factor = 0.5)
        : list(made, factor, std::move(compare))
    {
    }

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
        detail::check_prefix<Compare, T>();
        create();
    }

    // Whether the C list may be read by readers while it changes.
    bool concurrent() const noexcept
    {
        return (flags_ & (SKIPLIST_CONCURRENT_READERS | SKIPLIST_CONCURRENT_WRITERS)) != 0;
    }

    static const T &as_const(T &object) noexcept { return object; }
    static void *as_value(T &object) noexcept
    {
        return const_cast<void *>(static_cast<const void *>(std::addressof(object)));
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
        const probe_type p = probe_for(*static_cast<const T *>(value));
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

    template <class K>
    skiplist_iterator_t seek(const K &key,
                             int32_t (*bound)(const skiplist_t *, const void *,
                                              skiplist_iterator_t *)) const
    {
        skiplist_iterator_t it{};
        if (handle_ != nullptr) {
            const auto &k = lookup_key(key);
            const probe_type p = probe_for(k);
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
        if constexpr (has_prefix) {
            options.prefix = &detail::prefix_dispatch;
        }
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
        const probe_type old_p = probe_for(old_key);
        const probe_type new_p = probe_for(new_key);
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
    uint32_t flags_ = Flags;  // the creation flags: Flags, maybe with a concurrent mode

protected:
    // ---- For a list type built on this one (ranked_list) -----------------
    // A position's C iterator and back, the end, the key a lookup probes
    // with, a probe for key and a comparison by this list's comparator: with
    // native_handle(), what a derived type needs to reach positions through
    // the C functions.

    static skiplist_iterator_t pos_of(const const_iterator &it) noexcept { return it.pos_; }
    static iterator iterator_of(skiplist_iterator_t pos) noexcept { return iterator(pos); }
    static const_iterator const_iterator_of(skiplist_iterator_t pos) noexcept
    {
        return const_iterator(pos);
    }

    skiplist_iterator_t end_pos() const noexcept
    {
        skiplist_iterator_t it{};
        if (handle_ != nullptr) {
            skiplist_end(handle_, &it);
        }
        return it;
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

    template <class K>
    probe_type probe_for(const K &key) const noexcept
    {
        if constexpr (has_prefix) {
            return detail::make_prefixed_probe<T>(this->comparator(), key);
        } else {
            return detail::make_probe<T>(this->comparator(), key);
        }
    }

    // Whether key orders before element; one comparator call, as
    // detail::before makes it.
    template <class K>
    bool key_before(const K &key, const T &element) const
    {
        return detail::before(this->comparator(), key, element);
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

#endif  // SKIPLIST_LIST_HPP
