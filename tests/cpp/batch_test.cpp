// SPDX-License-Identifier: MIT
//
// The C++ layer's batch members, find_each, lower_bound_each and
// upper_bound_each, against the one-key members: the same result for every
// key, in key order, with both comparator forms, for ranges that go to the C
// library's batches (contiguous keys, a forward list, keys of the element
// type, more keys than one call takes) and for those looked up one at a time
// (an input iterator, keys the comparator converts); on const and empty
// lists; with exactly the one-key members' comparator calls per key; and a
// comparator that throws, which leaves the list as it was; into a plain
// output iterator, from a vector and from a stream, one result per position
// and the iterator handed back past the last.  Last, a list long enough for
// the library to keep several searches in flight.
#include "items.h"
#include "test_support.h"

#include <cstdint>
#include <forward_list>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

using items::ByKey;
using items::ByKeyLess;
using items::Item;

namespace {

// Items with keys 0, 3, 6, ... and probes over and past them: hits, misses,
// and beyond both ends, more of them than one call to the C library takes.
struct Fixture {
    std::vector<Item> items;
    std::vector<int64_t> probes;
    explicit Fixture(int64_t count = 400)
    {
        for (int64_t k = 0; k < count; ++k) {
            items.push_back(Item{3 * k, static_cast<int>(k)});
        }
        for (int64_t p = -4; p < 3 * count + 5; p += 2) {
            probes.push_back(p);
        }
    }
    template <class List>
    void fill(List &list)
    {
        for (Item &item : items) {
            ASSERT_TRUE(list.insert(item));
        }
    }
};

template <class List, class Keys>
void expect_as_one_by_one(List &list, const Keys &keys)
{
    std::vector<decltype(list.find(*keys.begin()))> found;
    list.find_each(keys.begin(), keys.end(), std::back_inserter(found));
    std::vector<decltype(list.lower_bound(*keys.begin()))> lower, upper;
    list.lower_bound_each(keys.begin(), keys.end(), std::back_inserter(lower));
    list.upper_bound_each(keys.begin(), keys.end(), std::back_inserter(upper));
    ASSERT_EQ(found.size(), static_cast<size_t>(std::distance(keys.begin(), keys.end())));
    ASSERT_EQ(lower.size(), found.size());
    ASSERT_EQ(upper.size(), found.size());
    size_t i = 0;
    for (const auto &key : keys) {
        EXPECT_EQ(found[i], list.find(key)) << "key " << i;
        EXPECT_TRUE(lower[i] == list.lower_bound(key)) << "key " << i;
        EXPECT_TRUE(upper[i] == list.upper_bound(key)) << "key " << i;
        ++i;
    }
}

template <class Compare>
void every_range_kind()
{
    Fixture f;
    skiplist::list<Item, Compare> list;
    ASSERT_NO_FATAL_FAILURE(f.fill(list));
    expect_as_one_by_one(list, f.probes);
    expect_as_one_by_one(std::as_const(list), f.probes);
    const std::forward_list<int64_t> forward(f.probes.begin(), f.probes.end());
    expect_as_one_by_one(list, forward);
    std::vector<Item> objects;
    for (int64_t p : f.probes) {
        objects.push_back(Item{p, -1});
    }
    expect_as_one_by_one(list, objects);

    // Keys read from a stream are gone once the iterator moves on: looked up
    // one at a time, with the same results.
    std::ostringstream text;
    for (int64_t p : f.probes) {
        text << p << ' ';
    }
    std::istringstream in(text.str());
    std::vector<Item *> found;
    list.find_each(std::istream_iterator<int64_t>(in), std::istream_iterator<int64_t>(),
                   std::back_inserter(found));
    ASSERT_EQ(found.size(), f.probes.size());
    for (size_t i = 0; i < found.size(); ++i) {
        EXPECT_EQ(found[i], list.find(f.probes[i])) << f.probes[i];
    }
}

// Into a plain output iterator (a vector's begin, which a missing ++ or a
// result written twice would show, as a back_inserter would not): one result
// per position, in key order, and the iterator handed back just past the
// last; over a vector of keys (in batches) and over a stream of them (one at
// a time), on the list and through a const view.
template <class Keys, class Each, class One>
void expect_written_in_place(Keys make_keys, Each each, One one, size_t count)
{
    using Result = decltype(one(*make_keys().first));
    std::vector<Result> out(count + 2, Result{});
    auto [first, last] = make_keys();
    const auto end = each(first, last, out.begin());
    EXPECT_TRUE(end == out.begin() + static_cast<std::ptrdiff_t>(count))
        << "handed back " << (end - out.begin()) << " of " << count;
    auto [again, stop] = make_keys();
    for (size_t i = 0; again != stop; ++again, ++i) {
        EXPECT_TRUE(out[i] == one(*again)) << "position " << i;
    }
    EXPECT_TRUE(out[count] == Result{}) << "nothing past the last";
}

TEST(CppBatch, IntoAPlainOutputIteratorOnePerPosition)
{
    Fixture f(200);
    skiplist::list<Item, ByKey> list;
    ASSERT_NO_FATAL_FAILURE(f.fill(list));
    const auto &view = std::as_const(list);
    std::string text;
    for (int64_t p : f.probes) {
        text += std::to_string(p) + ' ';
    }
    std::istringstream in;
    const auto from_vector = [&] { return std::make_pair(f.probes.cbegin(), f.probes.cend()); };
    const auto from_stream = [&] {
        in.clear();
        in.str(text);
        // Made in place: a copy of a fresh istream_iterator draws gcc's
        // -Wmaybe-uninitialized at -O2 for the value a failed read leaves.
        using It = std::istream_iterator<int64_t>;
        return std::pair<It, It>(std::piecewise_construct, std::forward_as_tuple(in),
                                 std::forward_as_tuple());
    };
    const size_t n = f.probes.size();
    const auto each = [&](auto keys) {
        expect_written_in_place(
            keys, [&](auto b, auto e, auto out) { return list.find_each(b, e, out); },
            [&](int64_t k) { return list.find(k); }, n);
        expect_written_in_place(
            keys, [&](auto b, auto e, auto out) { return view.find_each(b, e, out); },
            [&](int64_t k) { return view.find(k); }, n);
        expect_written_in_place(
            keys, [&](auto b, auto e, auto out) { return list.lower_bound_each(b, e, out); },
            [&](int64_t k) { return list.lower_bound(k); }, n);
        expect_written_in_place(
            keys, [&](auto b, auto e, auto out) { return view.lower_bound_each(b, e, out); },
            [&](int64_t k) { return view.lower_bound(k); }, n);
        expect_written_in_place(
            keys, [&](auto b, auto e, auto out) { return list.upper_bound_each(b, e, out); },
            [&](int64_t k) { return list.upper_bound(k); }, n);
        expect_written_in_place(
            keys, [&](auto b, auto e, auto out) { return view.upper_bound_each(b, e, out); },
            [&](int64_t k) { return view.upper_bound(k); }, n);
    };
    {
        SCOPED_TRACE("a vector of keys");
        each(from_vector);
    }
    {
        SCOPED_TRACE("a stream of keys");
        each(from_stream);
    }
}

TEST(CppBatch, EveryKeyAsItsOneKeyMemberThreeWay) { every_range_kind<ByKey>(); }
TEST(CppBatch, EveryKeyAsItsOneKeyMemberPredicate) { every_range_kind<ByKeyLess>(); }

TEST(CppBatch, ConvertedKeysAndListsWithoutElements)
{
    // const char * keys of a std::string list: converted once each, one at
    // a time.
    std::vector<std::string> words = {"ash", "beech", "elm", "oak", "yew"};
    skiplist::list<std::string, std::less<std::string>> list;
    for (std::string &w : words) {
        ASSERT_TRUE(list.insert(w));
    }
    const std::vector<const char *> probes = {"oak", "fir", "ash", "zelkova", ""};
    std::vector<std::string *> found;
    list.find_each(probes.begin(), probes.end(), std::back_inserter(found));
    EXPECT_EQ(found, (std::vector<std::string *>{&words[3], nullptr, &words[0], nullptr, nullptr}));

    // Empty, and moved from (no C list at all): every key is absent.
    skiplist::list<Item, ByKey> empty;
    Fixture f;
    expect_as_one_by_one(empty, f.probes);
    skiplist::list<Item, ByKey> moved;
    ASSERT_NO_FATAL_FAILURE(f.fill(moved));
    skiplist::list<Item, ByKey> taker(std::move(moved));
    expect_as_one_by_one(moved, f.probes);
    // No keys: nothing written, out handed back as it was.
    Item *none[1] = {nullptr};
    EXPECT_EQ(taker.find_each(f.probes.begin(), f.probes.begin(), none), none);
}

// Records (probe key, element key) for every call of either form.
struct Logged {
    std::vector<std::pair<int64_t, int64_t>> *log;
    int operator()(int64_t k, const Item &b) const
    {
        log->emplace_back(k, b.key);
        return items::sign(k, b.key);
    }
    int operator()(const Item &a, const Item &b) const { return (*this)(a.key, b); }
    using is_three_way = void;
};

// For each key the calls whose probe is that key are, in order, those of its
// one-key member alone (the probes are distinct).
TEST(CppBatch, EachKeyMakesTheCallsOfItsOneKeyMember)
{
    std::vector<std::pair<int64_t, int64_t>> log;
    Fixture f;
    skiplist::list<Item, Logged> list(Logged{&log});
    ASSERT_NO_FATAL_FAILURE(f.fill(list));
    auto per_key = [&](auto &&batch, auto &&one) {
        std::map<int64_t, std::vector<std::pair<int64_t, int64_t>>> alone, batched;
        for (int64_t p : f.probes) {
            log.clear();
            one(p);
            alone[p] = log;
        }
        log.clear();
        batch();
        for (const auto &call : log) {
            batched[call.first].push_back(call);
        }
        EXPECT_EQ(batched, alone);
    };
    std::vector<Item *> found;
    std::vector<skiplist::list<Item, Logged>::iterator> its;
    per_key([&] { list.find_each(f.probes.begin(), f.probes.end(), std::back_inserter(found)); },
            [&](int64_t p) { list.find(p); });
    per_key(
        [&] { list.lower_bound_each(f.probes.begin(), f.probes.end(), std::back_inserter(its)); },
        [&](int64_t p) { list.lower_bound(p); });
    per_key(
        [&] { list.upper_bound_each(f.probes.begin(), f.probes.end(), std::back_inserter(its)); },
        [&](int64_t p) { list.upper_bound(p); });
}

struct Thrown {
};

// Throws at its countdown's end.
struct Throwing {
    int64_t *countdown;
    int operator()(int64_t k, const Item &b) const
    {
        if (--*countdown == 0) {
            throw Thrown{};
        }
        return items::sign(k, b.key);
    }
    int operator()(const Item &a, const Item &b) const { return (*this)(a.key, b); }
    using is_three_way = void;
};

TEST(CppBatch, AThrowingComparatorLeavesTheListAsItWas)
{
    int64_t countdown = -1;
    Fixture f;
    skiplist::list<Item, Throwing> list(Throwing{&countdown});
    ASSERT_NO_FATAL_FAILURE(f.fill(list));
    const std::vector<const Item *> before = items::walk(list);
    for (const int64_t at : {1, 2, 50, 777, 3000}) {
        countdown = at;
        std::vector<Item *> found;
        EXPECT_THROW(list.find_each(f.probes.begin(), f.probes.end(), std::back_inserter(found)),
                     Thrown);
        countdown = at;
        std::vector<skiplist::list<Item, Throwing>::iterator> its;
        EXPECT_THROW(
            list.lower_bound_each(f.probes.begin(), f.probes.end(), std::back_inserter(its)),
            Thrown);
        EXPECT_EQ(items::walk(list), before);
    }
    countdown = -1;
    expect_as_one_by_one(list, f.probes);
}

// Past the size where the library overlaps searches (valgrind runs, at a
// lowered scale, leave it out).
TEST(CppBatch, ALongListGivesTheSameAnswers)
{
    if (test_support::scale() < 1) {
        GTEST_SKIP() << "the long list is left out of runs at a lowered scale";
    }
    Fixture f(int64_t{1} << 20);
    skiplist::list<Item, ByKey> list;
    ASSERT_NO_FATAL_FAILURE(f.fill(list));
    std::vector<int64_t> probes;
    for (int64_t p = -7; p < 3 * (int64_t{1} << 20); p += 9973) {
        probes.push_back(p);
    }
    expect_as_one_by_one(list, probes);
}

}  // namespace
