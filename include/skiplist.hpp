// SPDX-License-Identifier: MIT
//
// skiplist.hpp - a header-only C++17 layer over the C interface in skiplist.h.
//
// skiplist::list<T, Compare> is an owning, move-only handle over one list.  It
// indexes objects that the caller owns: it stores T* pointers, exactly as the
// C library stores void* values, so each element costs the one node the C
// library allocates and nothing else.  The objects must outlive their
// membership; the list never copies, moves or destroys them.
//
// Ordering comes from Compare, a stateless (empty, default-constructible)
// function object.  Compare{}(probe, element) is either
//   - a three-way comparison whose result r is ordered by r < 0 and r > 0:
//     any signed integer (its sign is used, never a narrowed value) or, in
//     C++20, std::strong_ordering / std::weak_ordering; or
//   - a `<` predicate, recognised by returning exactly bool, as std::less<>
//     does; it is then also called with the arguments swapped to tell "after"
//     from "equal".
// A lookup probe may be of another type K than the element: find, contains,
// erase and update accept any K for which Compare accepts (K, T) (and, for a
// predicate, (T, K) as well).  Inserting uses the object itself as the probe,
// so Compare must accept (T, T).
//
// How the typed comparison reaches the C library: the C comparator of every
// list is the single function detail::dispatch.  Each call passes, instead of
// the bare key, a small record on its own stack frame holding the key's
// address and the comparison routine for the key's type, which is how one
// list can be probed with several key types.
//
// Errors: a key that is present (on insert) or missing (on lookup, erase and
// update) is reported in the return value.  Running out of memory throws
// std::bad_alloc, a level factor out of range std::invalid_argument.  A
// comparator that throws unwinds through the C library to the caller: the C
// library makes every comparison of an operation before it changes the list,
// so the list is left as it was and nothing is held.  This needs the library
// and the caller built with exceptions enabled (the default for C++ with GCC
// and Clang; with MSVC, /EHs rather than /EHsc, which would treat the
// extern "C" functions as non-throwing).
//
// Iterators are bidirectional and follow the comparator order; they stay valid
// while their element is in the list, across insertion and removal of other
// elements and across replace().  update() and rekey() that move an element
// to another key invalidate the iterators at it.  Changing the key of an
// object while it is in the list, other than through rekey(), breaks the order.
#ifndef SKIPLIST_HPP
#define SKIPLIST_HPP

#include "skiplist.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace skiplist {

namespace detail {

// What every call hands the C library as its probe.
struct probe {
    const void *key;
    int32_t (*order)(const void *key, const void *element);
};

// The C comparator of every list made here; it must stay free of noexcept so
// that a throwing comparison can unwind through it.
inline int32_t dispatch(const void *p, const void *element)
{
    const auto *pr = static_cast<const probe *>(p);
    return pr->order(pr->key, element);
}

template <class Compare, class A, class B>
using compare_result_t =
    decltype(std::declval<const Compare &>()(std::declval<const A &>(), std::declval<const B &>()));

template <class Compare, class K, class T>
constexpr bool is_predicate_v =
    std::is_same_v<std::remove_cv_t<std::remove_reference_t<compare_result_t<Compare, K, T>>>,
                   bool>;

// -1, 0 or 1 as key orders before, with or after element.
template <class Compare, class K, class T>
int32_t three_way(const K &key, const T &element)
{
    static_assert(std::is_invocable_v<const Compare &, const K &, const T &>,
                  "the comparator cannot compare this key type with the element type");
    const Compare compare{};
    if constexpr (is_predicate_v<Compare, K, T>) {
        static_assert(std::is_invocable_r_v<bool, const Compare &, const T &, const K &>,
                      "a `<` predicate must also accept (element, key) to tell after from equal");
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

template <class Compare, class K, class T>
int32_t order(const void *key, const void *element)
{
    return three_way<Compare>(*static_cast<const K *>(key), *static_cast<const T *>(element));
}

template <class Compare, class T, class K>
probe make_probe(const K &key) noexcept
{
    return probe{static_cast<const void *>(std::addressof(key)), &order<Compare, K, T>};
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

template <class T, class Compare = std::less<>>
class list {
    static_assert(std::is_object_v<T> && !std::is_array_v<T>, "elements are objects");
    static_assert(std::is_empty_v<Compare> && std::is_default_constructible_v<Compare>,
                  "the comparator must be a stateless, default-constructible type");

public:
    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = T &;
    using pointer = T *;
    using key_compare = Compare;

    class iterator {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = std::remove_cv_t<T>;
        using difference_type = std::ptrdiff_t;
        using pointer = T *;
        using reference = T &;

        iterator() noexcept = default;

        reference operator*() const noexcept { return *operator->(); }
        pointer operator->() const noexcept
        {
            return static_cast<pointer>(skiplist_iterator_value(&pos_));
        }

        iterator &operator++() noexcept
        {
            skiplist_iterator_next(&pos_);
            return *this;
        }
        iterator operator++(int) noexcept
        {
            iterator before = *this;
            ++*this;
            return before;
        }
        iterator &operator--() noexcept
        {
            skiplist_iterator_prev(&pos_);
            return *this;
        }
        iterator operator--(int) noexcept
        {
            iterator before = *this;
            --*this;
            return before;
        }

        // A position is its node pointer, so comparing the pointers is what
        // skiplist_iterator_equal does, and also works for default-made
        // iterators, which name no node.
        friend bool operator==(const iterator &a, const iterator &b) noexcept
        {
            return a.pos_.node == b.pos_.node;
        }
        friend bool operator!=(const iterator &a, const iterator &b) noexcept
        {
            return !(a == b);
        }

    private:
        friend class list;
        skiplist_iterator_t pos_{};
    };

    using const_iterator = iterator;
    using reverse_iterator = std::reverse_iterator<iterator>;
    using const_reverse_iterator = reverse_iterator;

    // An empty list whose node levels are drawn with the given factor (the
    // chance that a node stops growing at each level; see skiplist_create).
    // Throws std::bad_alloc, or std::invalid_argument for a factor out of range.
    explicit list(double factor = 0.5) : factor_(factor) { create(); }

    ~list() { release(); }

    list(const list &) = delete;
    list &operator=(const list &) = delete;

    // The source is left empty, holding no list; it may be destroyed, assigned
    // to or used again (its next insertion makes a new list).
    list(list &&other) noexcept
        : handle_(std::exchange(other.handle_, nullptr)), factor_(other.factor_)
    {
    }
    list &operator=(list &&other) noexcept
    {
        if (this != &other) {
            release();
            handle_ = std::exchange(other.handle_, nullptr);
            factor_ = other.factor_;
        }
        return *this;
    }

    void swap(list &other) noexcept
    {
        std::swap(handle_, other.handle_);
        std::swap(factor_, other.factor_);
    }
    friend void swap(list &a, list &b) noexcept { a.swap(b); }

    size_type size() const noexcept
    {
        uint32_t n = 0;
        if (handle_ != nullptr) {
            skiplist_size(handle_, &n);
        }
        return n;
    }
    bool empty() const noexcept { return size() == 0; }

    // Drops every element (the objects are not touched).
    void clear() noexcept { release(); }

    // Adds object, placed by its own key.  Returns false, changing nothing,
    // when an element equal to it is present.  Throws std::bad_alloc.
    bool insert(T &object)
    {
        if (handle_ == nullptr) {
            create();
        }
        const detail::probe p = detail::make_probe<Compare, T>(as_const(object));
        const int32_t s = skiplist_insert(handle_, &p, as_value(object));
        if (s == SKIPLIST_ERR_NOMEM) {
            throw std::bad_alloc();
        }
        return s == SKIPLIST_OK;
    }

    // The element equal to key, or null.
    template <class K>
    T *find(const K &key) const
    {
        if (handle_ == nullptr) {
            return nullptr;
        }
        const detail::probe p = detail::make_probe<Compare, T>(key);
        void *found = nullptr;
        return skiplist_exist(handle_, &p, &found) == SKIPLIST_OK ? static_cast<T *>(found)
                                                                  : nullptr;
    }

    // Stored objects are never null, so find's answer is enough.
    template <class K>
    bool contains(const K &key) const
    {
        return find(key) != nullptr;
    }

    // Removes the element equal to key and returns it, or null when there is
    // none.
    template <class K>
    T *erase(const K &key)
    {
        if (handle_ == nullptr) {
            return nullptr;
        }
        const detail::probe p = detail::make_probe<Compare, T>(key);
        void *removed = nullptr;
        return skiplist_erase(handle_, &p, &removed) == SKIPLIST_OK ? static_cast<T *>(removed)
                                                                    : nullptr;
    }

    // Removes the element at pos and returns the position after it.
    iterator erase(iterator pos)
    {
        T &object = *pos;
        ++pos;
        erase(as_const(object));
        return pos;
    }

    // Puts object in the place of the element equal to it, keeping that
    // element's node: iterators at it stay valid and read object.  Returns the
    // replaced element, or null (nothing changed) when none equals object.
    T *replace(T &object)
    {
        const update_result<T> r = update(as_const(object), object);
        return r.previous;
    }

    // Replaces the element equal to old_key by object, placed by object's own
    // key.  When that key equals the element's, the node is kept as in
    // replace(); otherwise the element moves (iterators at it become invalid).
    // Throws std::bad_alloc when the move cannot allocate; the list is then as
    // it was.
    template <class K>
    update_result<T> update(const K &old_key, T &object)
    {
        return update_to(old_key, as_const(object), object);
    }

    // Moves object, which is in the list under its current key, to new_key,
    // then calls apply(object), which must make object compare as new_key
    // (typically by assigning the key field).  apply is called only on
    // success, and must not throw: the list holds object at its new place
    // already, so a throw terminates the program rather than leave the order
    // broken.  Returns status::exists, changing nothing, when another element
    // equals new_key.  Throws std::bad_alloc as update() does.
    template <class K, class Apply>
    update_result<T> rekey(T &object, const K &new_key, Apply &&apply)
    {
        const update_result<T> r = update_to(as_const(object), new_key, object);
        if (r) {
            detail::apply_noexcept(apply, object);
        }
        return r;
    }

    iterator begin() const noexcept
    {
        iterator it;
        if (handle_ != nullptr) {
            skiplist_begin(handle_, &it.pos_);
        }
        return it;
    }
    iterator end() const noexcept
    {
        iterator it;
        if (handle_ != nullptr) {
            skiplist_end(handle_, &it.pos_);
        }
        return it;
    }
    iterator cbegin() const noexcept { return begin(); }
    iterator cend() const noexcept { return end(); }
    reverse_iterator rbegin() const noexcept { return reverse_iterator(end()); }
    reverse_iterator rend() const noexcept { return reverse_iterator(begin()); }

    // The first and the last element; the list must not be empty.
    T &front() const noexcept { return *begin(); }
    T &back() const noexcept { return *std::prev(end()); }

    // The C handle, or null when the list holds none (after a move or clear).
    // Its comparator expects the probes this class makes, so use the handle
    // with the size and iteration functions, not with the keyed ones.
    skiplist_t *native_handle() const noexcept { return handle_; }

    static key_compare key_comp() noexcept { return key_compare{}; }

private:
    static const T &as_const(T &object) noexcept { return object; }
    static void *as_value(T &object) noexcept
    {
        return const_cast<void *>(static_cast<const void *>(std::addressof(object)));
    }

    void create()
    {
        skiplist_t *h = nullptr;
        const int32_t s = skiplist_create(&h, factor_, &detail::dispatch);
        if (s == SKIPLIST_ERR_NOMEM) {
            throw std::bad_alloc();
        }
        if (s != SKIPLIST_OK) {
            throw std::invalid_argument("skiplist::list: level factor out of range");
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
        const detail::probe old_p = detail::make_probe<Compare, T>(old_key);
        const detail::probe new_p = detail::make_probe<Compare, T>(new_key);
        void *previous = nullptr;
        switch (skiplist_update(handle_, &old_p, &new_p, as_value(object), &previous)) {
        case SKIPLIST_OK:
            return {status::ok, static_cast<T *>(previous)};
        case SKIPLIST_ERR_EXIST:
            return {status::exists, nullptr};
        case SKIPLIST_ERR_NOMEM:
            throw std::bad_alloc();
        default:
            return {status::not_found, nullptr};
        }
    }

    skiplist_t *handle_ = nullptr;
    double factor_;
};

}  // namespace skiplist

#endif  // SKIPLIST_HPP
