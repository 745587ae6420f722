// SPDX-License-Identifier: MIT
//
// skiplist/ranked_list.hpp - skiplist::ranked_list, a list on a C list made
// with SKIPLIST_RANKED that also finds elements by position and positions by
// key, and skiplist::unbounded for range_rank.  Part of <skiplist.hpp>.
#ifndef SKIPLIST_RANKED_LIST_HPP
#define SKIPLIST_RANKED_LIST_HPP

#include "../skiplist.h"
#include "compare.hpp"
#include "list.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace skiplist {

namespace detail {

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

// ---- Ranked lists ----------------------------------------------------------------

// The bound of ranked_list::range_rank that leaves its side of the range
// open, as boost::multi_index::unbounded does.
struct unbounded_t {
    explicit unbounded_t() = default;
};
inline constexpr unbounded_t unbounded{};
//
// skiplist::ranked_list<T, Compare> is a list<T, Compare, SKIPLIST_RANKED>
// (every member, the iterators and the costs of list, on a C list made with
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
        if (this->native_handle() != nullptr) {
            skiplist_iterator_rank(this->native_handle(), &pos, &r);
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
        return rank_of(this->lookup_key(key));
    }

    // O(log n), one comparison more: rank(upper_bound(key)).
    template <class K>
    size_type upper_bound_rank(const K &key) const
    {
        return equal_range_rank(key).second;
    }

    // O(log n), one comparison more: the position of the element equal to
    // key, or size() when there is none.
    template <class K>
    size_type find_rank(const K &key) const
    {
        const auto r = equal_range_rank(key);
        return r.first != r.second ? r.first : this->size();
    }

    // O(log n), the comparisons of upper_bound_rank(key): the positions
    // {first, last} of the elements equal to key, [first, last), which are
    // {lower_bound_rank(key), upper_bound_rank(key)}: at most one, as in a
    // set; an empty range at lower_bound_rank(key) when none is.
    template <class K>
    std::pair<size_type, size_type> equal_range_rank(const K &key) const
    {
        const auto &k = this->lookup_key(key);
        const size_type r = rank_of(k);
        return {r, r + (holds_at(r, k) ? 1 : 0)};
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
    // lower-bound search (no match call); the comparator is not called.  On
    // a list with a key prefix (has_prefix), whose searches need a prefix
    // that a bounder cannot give, each side is found instead by halving the
    // positions 0 to size(): O(log^2 n), the bounder called on the element at
    // each midpoint, about log2(n + 1) times.  A bounder that throws unwinds
    // out of the call, as a comparator does.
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
    // The lower-bound rank of key, already converted as lookups convert it.
    template <class K>
    size_type rank_of(const K &key) const
    {
        uint32_t r = 0;
        if (this->native_handle() != nullptr) {
            const auto p = this->probe_for(key);
            skiplist_rank(this->native_handle(), &p, &r);
        }
        return r;
    }

    skiplist_iterator_t nth_pos(size_type n) const noexcept
    {
        skiplist_iterator_t it = this->end_pos();
        if (this->native_handle() != nullptr && n < this->size()) {
            skiplist_at(this->native_handle(), static_cast<uint32_t>(n), &it);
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
            if constexpr (base::has_prefix) {
                return bounder_search<Lower>(bounder);
            } else {
                uint32_t r = 0;
                if (this->native_handle() != nullptr) {
                    const detail::probe p{nullptr, std::addressof(bounder),
                                          &detail::bounder_order<Bounder, T, Lower>};
                    skiplist_rank(this->native_handle(), &p, &r);
                }
                return r;
            }
        }
    }

    // bounder_rank on a list with a key prefix, whose searches take the
    // prefix of every probe: a bounder stands for no key and has none, so
    // the edge is found by halving the positions instead, each probe of the
    // bounder on the element at a position.
    template <bool Lower, class Bounder>
    size_type bounder_search(const Bounder &bounder) const
    {
        size_type lo = 0;
        size_type hi = this->size();
        while (lo < hi) {
            const size_type mid = lo + (hi - lo) / 2;
            const bool inside = static_cast<bool>(std::invoke(bounder, *nth(mid)));
            if (Lower != inside) {
                lo = mid + 1;  // mid is one of those counted: the edge is after it
            } else {
                hi = mid;
            }
        }
        return lo;
    }

    // Whether the element at position r (if any) equals key.
    template <class K>
    bool holds_at(size_type r, const K &key) const
    {
        const const_iterator at = nth(r);
        return at != this->end() && !this->key_before(key, *at);
    }
};

}  // namespace skiplist

#endif  // SKIPLIST_RANKED_LIST_HPP
