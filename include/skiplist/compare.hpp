// SPDX-License-Identifier: MIT
//
// skiplist/compare.hpp - how a list's typed comparator reaches the C
// library: the probe record and detail::dispatch, the traits that tell a `<`
// predicate from a three-way comparison (and an unmarked int-like result from
// a marked one), the conversion of a foreign key, the box that keeps a
// comparator in the list, skiplist::three_way, and the key prefixes
// (skiplist::key_prefix, and how a list finds its own).  Part of
// <skiplist.hpp>, whose blocks "The comparator" and "Key prefixes" state the
// rules these implement.
#ifndef SKIPLIST_COMPARE_HPP
#define SKIPLIST_COMPARE_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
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

// What every call hands the C library as its probe on a list with a key
// prefix: the probe, and the routine that takes the prefix of its key.  A
// standard-layout record whose first member is the probe, so that dispatch
// reads it through the same pointer as it reads a bare probe.
struct prefixed_probe {
    probe base;
    uint64_t (*prefix)(const probe *self);
};

// The C prefix function of every list made here with a prefix.  The C
// library calls it only with the keys handed to its calls, never with a
// stored element, so its argument is always a prefixed_probe.
inline uint64_t prefix_dispatch(const void *p) noexcept
{
    const auto *pr = static_cast<const prefixed_probe *>(p);
    return pr->prefix(&pr->base);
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

// ---- Key prefixes ---------------------------------------------------------------

// key_prefix<T>: the key prefix of T under T's `<` (the order of std::less<T>
// and std::less<>), which a list of T ordered by one of those comparators, or
// by std::greater<T> or std::greater<> (through the complement), takes as its
// own (see Key prefixes in skiplist.hpp).  The primary template has no call
// operator, which means that T has none, so such a list is made without one.
// The library specialises it for the integer types and for std::string and
// std::string_view; a program may specialise it for a type of its own, with
//   uint64_t operator()(const K &key) const noexcept
// for T and for each other key type K that it means to take, whose order
// under `<` against T it encodes.  On a list ordered by std::less<> or
// std::greater<>, which take a key of another type as it is, a lookup by a
// key type that the specialisation does not take is refused at compile time;
// the other comparators convert a foreign key to T first (see The comparator),
// so there the specialisation is called with T alone.  The result must keep
// the contract of skiplist.h's Key prefixes: x < y whenever prefix(x) <
// prefix(y) as unsigned numbers.  It must not throw.
template <class T>
struct key_prefix {
};

namespace detail {

template <class I>
constexpr bool prefix_integer_v = std::is_integral_v<I> && sizeof(I) <= sizeof(uint64_t);

// Whether the built-in `<` between I and J compares their values: they share a
// signedness, or their common type is signed (the unsigned one is narrower
// and converts to it by value).  A signed and an unsigned integer that meet
// in an unsigned type are not compared by value (-1 < 1u is false), and no
// prefix in I's encoding could follow that order.
template <class I, class J, bool = prefix_integer_v<I> && prefix_integer_v<J>>
struct compared_by_value : std::false_type {
};
template <class I, class J>
struct compared_by_value<I, J, true>
    : std::bool_constant<std::is_signed_v<I> == std::is_signed_v<J> ||
                         std::is_signed_v<std::common_type_t<I, J>>> {
};

inline constexpr uint64_t sign_bit = uint64_t{1} << 63;

// The prefix of an integer key: its value, a signed one offset by 2^63 (its
// sign bit flipped) so that unsigned order is the order of the values.  A key
// of another integer type J is taken in I's encoding, so that it lands among
// I's keys by its value: for a signed I its value fits in 64 bits signed
// (compared_by_value leaves no unsigned J of 64 bits beside a signed I), and
// for an unsigned I a negative key orders before every element, as 0 does.
template <class I>
struct integer_prefix {
    template <class J, std::enable_if_t<compared_by_value<I, J>::value, int> = 0>
    constexpr uint64_t operator()(const J &key) const noexcept
    {
        if constexpr (std::is_signed_v<I>) {
            return static_cast<uint64_t>(static_cast<int64_t>(key)) ^ sign_bit;
        } else if constexpr (std::is_signed_v<J>) {
            return key < 0 ? 0 : static_cast<uint64_t>(key);
        } else {
            return static_cast<uint64_t>(key);
        }
    }
};

// The first 8 bytes of s read big-endian, as unsigned bytes, padded with zero
// bytes: std::char_traits<char> compares strings byte by byte as unsigned
// char, then by length, which these 64 bits follow as far as they go.
inline uint64_t byte_prefix(std::string_view s) noexcept
{
    uint64_t p = 0;
    for (size_t i = 0; i < sizeof p; ++i) {
        p <<= 8;
        if (i < s.size()) {
            p |= static_cast<unsigned char>(s[i]);
        }
    }
    return p;
}

// The narrow string keys that std::string's and std::string_view's `<` compare
// with them byte by byte: those two, and C strings (pointers and arrays, read
// up to their first zero byte, as the comparison reads them).
template <class K>
constexpr bool char_string_v =
    std::is_same_v<K, std::string> || std::is_same_v<K, std::string_view> ||
    std::is_same_v<K, const char *> || std::is_same_v<K, char *> ||
    (std::is_array_v<K> && std::is_same_v<std::remove_cv_t<std::remove_extent_t<K>>, char>);

struct string_prefix {
    template <class K, std::enable_if_t<char_string_v<std::remove_cv_t<K>>, int> = 0>
    uint64_t operator()(const K &key) const noexcept
    {
        if constexpr (std::is_array_v<K>) {
            return byte_prefix(std::string_view(static_cast<const char *>(key)));
        } else {
            return byte_prefix(std::string_view(key));
        }
    }
};

}  // namespace detail

template <>
struct key_prefix<bool> : detail::integer_prefix<bool> {
};
template <>
struct key_prefix<char> : detail::integer_prefix<char> {
};
template <>
struct key_prefix<signed char> : detail::integer_prefix<signed char> {
};
template <>
struct key_prefix<unsigned char> : detail::integer_prefix<unsigned char> {
};
template <>
struct key_prefix<wchar_t> : detail::integer_prefix<wchar_t> {
};
#if defined(__cpp_char8_t)
template <>
struct key_prefix<char8_t> : detail::integer_prefix<char8_t> {
};
#endif
template <>
struct key_prefix<char16_t> : detail::integer_prefix<char16_t> {
};
template <>
struct key_prefix<char32_t> : detail::integer_prefix<char32_t> {
};
template <>
struct key_prefix<short> : detail::integer_prefix<short> {
};
template <>
struct key_prefix<unsigned short> : detail::integer_prefix<unsigned short> {
};
template <>
struct key_prefix<int> : detail::integer_prefix<int> {
};
template <>
struct key_prefix<unsigned> : detail::integer_prefix<unsigned> {
};
template <>
struct key_prefix<long> : detail::integer_prefix<long> {
};
template <>
struct key_prefix<unsigned long> : detail::integer_prefix<unsigned long> {
};
template <>
struct key_prefix<long long> : detail::integer_prefix<long long> {
};
template <>
struct key_prefix<unsigned long long> : detail::integer_prefix<unsigned long long> {
};
template <>
struct key_prefix<std::string> : detail::string_prefix {
};
template <>
struct key_prefix<std::string_view> : detail::string_prefix {
};

namespace detail {

// Whether R may be a prefix: an unsigned integer type of 64 bits.
template <class R>
constexpr bool prefix_result_v = std::is_integral_v<R> && std::is_unsigned_v<R> &&
                                 !std::is_same_v<R, bool> && sizeof(R) == sizeof(uint64_t);

// The result of Compare's member prefix given a K, or void when it has none
// that takes one.
template <class C, class K, class = void>
struct member_prefix {
    using type = void;
};
template <class C, class K>
struct member_prefix<
    C, K, std::void_t<decltype(std::declval<const C &>().prefix(std::declval<const K &>()))>> {
    using type = decltype(std::declval<const C &>().prefix(std::declval<const K &>()));
};
template <class C, class K>
constexpr bool has_member_prefix_v = !std::is_void_v<typename member_prefix<C, K>::type>;

// 1 when Compare orders U as U's `<` does, -1 when as its reverse, else 0.
template <class C, class U>
struct standard_order : std::integral_constant<int, 0> {
};
template <class X, class U>
struct standard_order<std::less<X>, U>
    : std::integral_constant<int, std::is_same_v<std::remove_cv_t<X>, U> ? 1 : 0> {
};
template <class U>
struct standard_order<std::less<void>, U> : std::integral_constant<int, 1> {
};
template <class X, class U>
struct standard_order<std::greater<X>, U>
    : std::integral_constant<int, std::is_same_v<std::remove_cv_t<X>, U> ? -1 : 0> {
};
template <class U>
struct standard_order<std::greater<void>, U> : std::integral_constant<int, -1> {
};

template <class U, class K, class = void>
struct trait_takes : std::false_type {
};
template <class U, class K>
struct trait_takes<U, K, std::void_t<decltype(key_prefix<U>{}(std::declval<const K &>()))>>
    : std::true_type {
};

// Where a list of T ordered by Compare takes its prefix from: the
// comparator's member prefix, key_prefix<T> in T's order or in its reverse,
// or nowhere.
enum class prefix_source { none, member, ascending, descending };

template <class Compare, class T>
constexpr prefix_source prefix_source_of() noexcept
{
    using U = std::remove_cv_t<T>;
    if constexpr (has_member_prefix_v<Compare, T>) {
        return prefix_source::member;
    } else if constexpr (standard_order<Compare, U>::value != 0 && trait_takes<U, U>::value) {
        return standard_order<Compare, U>::value > 0 ? prefix_source::ascending
                                                     : prefix_source::descending;
    } else {
        return prefix_source::none;
    }
}

template <class Compare, class T>
constexpr bool has_prefix_v = prefix_source_of<Compare, T>() != prefix_source::none;

// Whether a probe of type K has a prefix on a list of T ordered by Compare:
// the member takes K, or key_prefix<T> does (on a transparent comparator,
// which compares K as it is; the others are handed T, or a type derived
// from it, which is taken as its T).
template <class Compare, class T, class K>
constexpr bool prefix_takes_v()
{
    using U = std::remove_cv_t<T>;
    if constexpr (prefix_source_of<Compare, T>() == prefix_source::member) {
        return prefix_result_v<typename member_prefix<Compare, K>::type>;
    } else if constexpr (std::is_base_of_v<U, std::remove_cv_t<K>>) {
        return true;
    } else if constexpr (transparent<Compare>::value) {
        return trait_takes<U, K>::value;
    } else {
        return std::is_convertible_v<const K &, U>;
    }
}

template <class U>
const U &as_element(const U &key) noexcept
{
    return key;
}

// The prefix of key on a list of T ordered by compare.
template <class Compare, class T, class K>
uint64_t prefix_of(const Compare &compare, const K &key) noexcept
{
    using U = std::remove_cv_t<T>;
    constexpr prefix_source source = prefix_source_of<Compare, T>();
    if constexpr (source == prefix_source::member) {
        return static_cast<uint64_t>(compare.prefix(key));
    } else {
        uint64_t p = 0;
        if constexpr (transparent<Compare>::value && !std::is_base_of_v<U, std::remove_cv_t<K>>) {
            p = static_cast<uint64_t>(key_prefix<U>{}(key));
        } else {
            p = static_cast<uint64_t>(key_prefix<U>{}(as_element<U>(key)));
        }
        return source == prefix_source::ascending ? p : ~p;
    }
}

template <class Compare, class K, class T>
uint64_t prefix_for(const probe *self) noexcept
{
    if constexpr (prefix_takes_v<Compare, T, K>()) {
        return prefix_of<Compare, T>(*static_cast<const Compare *>(self->compare),
                                     *static_cast<const K *>(self->key));
    } else {
        return 0;  // refused by make_prefixed_probe; never made
    }
}

template <class T, class Compare, class K>
prefixed_probe make_prefixed_probe(const Compare &compare, const K &key) noexcept
{
    static_assert(prefix_takes_v<Compare, T, K>(),
                  "skiplist::list: this key type has no key prefix on this list, whose elements "
                  "have one (see Key prefixes in skiplist.hpp): convert the key to the element "
                  "type (a signed and an unsigned integer that compare through an unsigned "
                  "type do not compare by value), or give the comparator's prefix member an "
                  "overload for it");
    return prefixed_probe{make_probe<T>(compare, key), &prefix_for<Compare, K, T>};
}

// What a list of T ordered by Compare requires of a prefix it takes.
template <class Compare, class T>
constexpr void check_prefix()
{
    using U = std::remove_cv_t<T>;
    if constexpr (has_member_prefix_v<Compare, T>) {
        static_assert(prefix_result_v<typename member_prefix<Compare, T>::type>,
                      "skiplist::list: the comparator's member prefix must return uint64_t (an "
                      "unsigned integer of 64 bits), the key prefix of its argument");
    } else if constexpr (standard_order<Compare, U>::value != 0 && trait_takes<U, U>::value) {
        static_assert(prefix_result_v<decltype(key_prefix<U>{}(std::declval<const U &>()))>,
                      "skiplist::key_prefix<T> must return uint64_t (an unsigned integer of 64 "
                      "bits)");
    }
}

}  // namespace detail

}  // namespace skiplist

#endif  // SKIPLIST_COMPARE_HPP
