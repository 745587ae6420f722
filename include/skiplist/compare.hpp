// SPDX-License-Identifier: MIT
//
// skiplist/compare.hpp - how a list's typed comparator reaches the C
// library: the probe record and detail::dispatch, the traits that tell a `<`
// predicate from a three-way comparison (and an unmarked int-like result from
// a marked one), the conversion of a foreign key, the box that keeps a
// comparator in the list, and skiplist::three_way.  Part of <skiplist.hpp>,
// whose block "The comparator" states the rules these implement.
#ifndef SKIPLIST_COMPARE_HPP
#define SKIPLIST_COMPARE_HPP

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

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

}  // namespace skiplist

#endif  // SKIPLIST_COMPARE_HPP
