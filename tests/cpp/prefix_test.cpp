// SPDX-License-Identifier: MIT
//
// Key prefixes through the C++ layer: the ready skiplist::key_prefix
// specialisations keep the order of `<` over a table of edge keys (and of
// the foreign keys they take), which lists take a prefix and which do not, a
// comparator's member prefix and a program's own key_prefix used with the
// prefix calls skiplist.h documents (each handed the call's key, never a
// stored element), the comparator calls a prefix spares, nodes that carry
// the prefix, and model runs of prefixed lists of integers and of strings
// (plain, ranked with range_rank, with concurrent readers or writers,
// ascending and descending) against a std::map.
#include "items.h"
#include "list_fixtures.h"
#include "model.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <functional>
#include <iterator>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

using items::Item;
using namespace std::string_literals;

namespace {

template <class T>
uint64_t prefix_of(const T &key)
{
    return skiplist::key_prefix<T>{}(key);
}

// The contract over every pair of a table sorted by `<`: a smaller prefix
// only where `<` orders the keys so, and so equal keys with equal prefixes.
template <class T>
void expect_contract(const std::vector<T> &sorted)
{
    ASSERT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    for (size_t i = 0; i < sorted.size(); ++i) {
        for (size_t j = 0; j < sorted.size(); ++j) {
            if (prefix_of(sorted[i]) < prefix_of(sorted[j])) {
                EXPECT_LT(sorted[i], sorted[j]) << "rows " << i << " and " << j;
            }
        }
    }
}

// ---- The ready prefixes ---------------------------------------------------------

// Integers of 64 bits or fewer tell every two values apart, in order.
template <class I>
void expect_integers_in_order()
{
    using lim = std::numeric_limits<I>;
    std::vector<I> table{lim::min(), static_cast<I>(lim::min() + 1), 0, 1,
                         static_cast<I>(lim::max() - 1), lim::max()};
    if constexpr (std::is_signed_v<I>) {
        table.insert(table.begin() + 2, static_cast<I>(-1));
    }
    std::sort(table.begin(), table.end());
    table.erase(std::unique(table.begin(), table.end()), table.end());
    expect_contract(table);
    for (size_t i = 1; i < table.size(); ++i) {
        EXPECT_LT(prefix_of(table[i - 1]), prefix_of(table[i])) << "row " << i;
    }
}

TEST(ReadyPrefixes, IntegersKeepTheirOrder)
{
    expect_integers_in_order<int64_t>();
    expect_integers_in_order<uint64_t>();
    expect_integers_in_order<int32_t>();
    expect_integers_in_order<uint32_t>();
    expect_integers_in_order<int8_t>();
    expect_integers_in_order<uint8_t>();
    expect_integers_in_order<char>();
    EXPECT_EQ(prefix_of(int64_t{0}), uint64_t{1} << 63) << "the sign bit flipped";
    EXPECT_EQ(prefix_of(INT64_MIN), 0U);
    EXPECT_EQ(prefix_of(uint64_t{7}), 7U) << "an unsigned key is its own prefix";
}

// The first 8 bytes big-endian as unsigned bytes, zero padded: ties exactly
// where those bytes agree, and the comparator tells them apart.
TEST(ReadyPrefixes, StringsKeepTheirOrder)
{
    std::vector<std::string> table{
        ""s,          "\0"s,         "a"s,           "ab"s,          "ab\0"s,
        "ab\0c"s,     "abc"s,        "abcdefg\x7f"s, "abcdefgh"s,    "abcdefgh\0"s,
        "abcdefgha"s, "abcdefghi"s,  "abcdefg\x80"s, "abcdefg\xff"s, "b"s,
        "\x7f"s,      "\x80"s,       "\x80\x01"s,    "\xff"s,
        "\xff\xff\xff\xff\xff\xff\xff\xff\xff"s};
    std::sort(table.begin(), table.end());
    expect_contract(table);
    EXPECT_EQ(prefix_of("ab"s), prefix_of("ab\0"s)) << "zero padding ties";
    EXPECT_EQ(prefix_of("abcdefgh"s), prefix_of("abcdefghi"s)) << "only 8 bytes count";
    EXPECT_LT(prefix_of("\x7f"s), prefix_of("\x80"s)) << "bytes compare unsigned";
    EXPECT_EQ(prefix_of("abcdefgh"s), 0x6162636465666768U) << "big-endian";
    EXPECT_EQ(prefix_of(std::string_view("abcdef", 3)), prefix_of("abc"s))
        << "a view ends where it says";

    std::vector<std::string_view> views(table.begin(), table.end());
    std::sort(views.begin(), views.end());
    expect_contract(views);
    for (size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(prefix_of(std::string_view(table[i])), prefix_of(table[i]));
    }
}

// A foreign key lands among the elements by its value: a narrower or wider
// integer of the same signedness, an unsigned one narrower than a signed
// element, a negative one before every unsigned element; C strings read to
// their first zero byte, as `<` reads them.
TEST(ReadyPrefixes, ForeignKeysInTheElementsEncoding)
{
    const skiplist::key_prefix<int64_t> wide;
    EXPECT_EQ(wide(int32_t{-1}), prefix_of(int64_t{-1}));
    EXPECT_EQ(wide(int8_t{INT8_MIN}), prefix_of(int64_t{INT8_MIN}));
    EXPECT_EQ(wide(uint32_t{UINT32_MAX}), prefix_of(int64_t{UINT32_MAX}));
    const skiplist::key_prefix<uint32_t> narrow;
    EXPECT_EQ(narrow(uint64_t{5}), prefix_of(uint32_t{5}));
    EXPECT_GT(narrow(uint64_t{UINT32_MAX} + 1), prefix_of(uint32_t{UINT32_MAX}));
    EXPECT_EQ(narrow(int64_t{-5}), prefix_of(uint32_t{0})) << "before every element, tied with 0";
    EXPECT_EQ(narrow(int64_t{9}), prefix_of(uint32_t{9}));
    const skiplist::key_prefix<int16_t> small;
    EXPECT_EQ(small(uint8_t{200}), prefix_of(int16_t{200}));

    const skiplist::key_prefix<std::string> text;
    const char array[] = "abcdefghij";
    const char *pointer = "ab\0cd";
    EXPECT_EQ(text(array), prefix_of("abcdefghij"s));
    EXPECT_EQ(text(pointer), prefix_of("ab"s));
    EXPECT_EQ(text(std::string_view("xyz")), prefix_of("xyz"s));

    // Keys whose `<` against the element is not by value have none.
    static_assert(!std::is_invocable_v<skiplist::key_prefix<int>, unsigned>);
    static_assert(!std::is_invocable_v<skiplist::key_prefix<uint64_t>, int64_t>);
    static_assert(!std::is_invocable_v<skiplist::key_prefix<int>, double>);
    static_assert(!std::is_invocable_v<skiplist::key_prefix<std::string>, std::wstring>);
    static_assert(!std::is_invocable_v<skiplist::key_prefix<std::string>, const wchar_t (&)[3]>);
    static_assert(!std::is_invocable_v<skiplist::key_prefix<double>, double>);
}

// ---- Which lists take one -------------------------------------------------------

struct PlainLess {
    bool operator()(int a, int b) const { return a < b; }
};
struct DerivedLess : std::less<> {
};

static_assert(skiplist::list<int>::has_prefix);
static_assert(skiplist::list<uint8_t, std::less<uint8_t>>::has_prefix);
static_assert(skiplist::list<int64_t, std::greater<>>::has_prefix);
static_assert(skiplist::list<std::string>::has_prefix);
static_assert(skiplist::list<const std::string, std::greater<std::string>>::has_prefix);
static_assert(skiplist::list<std::string_view>::has_prefix);
static_assert(skiplist::ranked_list<long>::has_prefix);
// Another order, or one the layer cannot see, gets none.
static_assert(!skiplist::list<int, PlainLess>::has_prefix);
static_assert(!skiplist::list<int, DerivedLess>::has_prefix);
static_assert(!skiplist::list<int, bool (*)(const int &, const int &)>::has_prefix);
static_assert(!skiplist::list<int, std::less<long>>::has_prefix);
static_assert(!skiplist::list<int, std::greater<long>>::has_prefix);
static_assert(!skiplist::list<double>::has_prefix);
static_assert(!skiplist::list<const char *>::has_prefix);
static_assert(!skiplist::list<Item, items::ByKey>::has_prefix);

// Every block a list takes, by size.
struct Sizes : fixtures::CountingHooks {
    std::vector<size_t> sizes;
    static void *record(void *ctx, size_t size)
    {
        static_cast<Sizes *>(ctx)->sizes.push_back(size);
        return CountingHooks::alloc(ctx, size);
    }
    skiplist::allocator_hooks hooks() { return {record, dealloc, this}; }
};

// The block of a node inserted at factor 1 (level 1, but for a draw in 2^31).
template <class List, class Key>
size_t node_bytes(Key &key)
{
    Sizes sizes;
    List list(sizes.hooks(), 1.0);
    const size_t made = sizes.sizes.size();
    EXPECT_TRUE(list.insert(key));
    EXPECT_EQ(sizes.sizes.size(), made + 1);
    return sizes.sizes.back();
}

// A list of each ready type hands the C list a prefix, which a level-1 node
// keeps beside its one link (8 bytes); a list by another comparator does not.
TEST(WhichListsTakeOne, NodesOfReadyTypesKeepThePrefix)
{
    int i = 1;
    uint64_t u = 1;
    std::string s = "s";
    std::string_view v = "v";
    const size_t without = node_bytes<skiplist::list<int, PlainLess>>(i);
    EXPECT_EQ(node_bytes<skiplist::list<int>>(i), without + 8);
    EXPECT_EQ((node_bytes<skiplist::list<int, std::greater<int>>>(i)), without + 8);
    EXPECT_EQ(node_bytes<skiplist::list<uint64_t>>(u), without + 8);
    EXPECT_EQ(node_bytes<skiplist::list<std::string>>(s), without + 8);
    EXPECT_EQ(node_bytes<skiplist::list<std::string_view>>(v), without + 8);
    EXPECT_EQ(node_bytes<skiplist::ranked_list<int>>(i), without + 8);
    EXPECT_EQ((node_bytes<skiplist::list<int, DerivedLess>>(i)), without);
}

// ---- A comparator's own prefix, and a program's key_prefix -------------------

// What the prefix routines were handed, and how often the comparator ran.
struct Calls {
    std::vector<const void *> prefixed;  // the address of each key given
    std::vector<int64_t> keys;           // and its key
    int compares = 0;

    uint64_t take(const void *at, int64_t key)
    {
        prefixed.push_back(at);
        keys.push_back(key);
        return skiplist::key_prefix<int64_t>{}(key);
    }
    void clear() { *this = Calls{}; }
};

// Items by key, a bare key as the probe as well, without a prefix.
struct WithoutPrefix {
    using is_three_way = void;
    Calls *calls;
    int operator()(const Item &a, const Item &b) const { return (*this)(a.key, b); }
    int operator()(int64_t k, const Item &b) const
    {
        ++calls->compares;
        return items::sign(k, b.key);
    }
};

// The same order with a member prefix that tells every two keys apart.
struct WithPrefix : WithoutPrefix {
    uint64_t prefix(const Item &a) const noexcept { return calls->take(&a, a.key); }
    uint64_t prefix(const int64_t &k) const noexcept { return calls->take(&k, k); }
};

static_assert(skiplist::list<Item, WithPrefix>::has_prefix);
static_assert(!skiplist::list<Item, WithoutPrefix>::has_prefix);

struct MemberPrefix : ::testing::Test {
    Calls calls;
    std::deque<Item> pool;
    skiplist::list<Item, WithPrefix> list{WithPrefix{&calls}};

    void SetUp() override
    {
        for (int64_t k = 0; k < 64; ++k) {
            pool.push_back(Item{2 * k, static_cast<int>(k)});
            ASSERT_TRUE(list.insert(pool.back()));
        }
        calls.clear();
    }
};

// Each call hands its prefix routine each of its keys once, before any
// comparison: the key given (by address), never a stored element.
TEST_F(MemberPrefix, OnePrefixCallPerKeyOfTheCall)
{
    const int64_t k = 20;
    ASSERT_NE(list.find(k), nullptr);
    EXPECT_EQ(calls.prefixed, std::vector<const void *>{&k}) << "find";

    calls.clear();
    Item fresh{21, 100};
    ASSERT_TRUE(list.insert(fresh));
    EXPECT_EQ(calls.prefixed, std::vector<const void *>{&fresh}) << "insert";

    calls.clear();
    Item moved{23, 101};
    const int64_t old_key = 21;
    ASSERT_TRUE(list.update(old_key, moved));
    EXPECT_EQ(calls.prefixed, (std::vector<const void *>{&old_key, &moved})) << "update, found";
    calls.clear();
    const int64_t missing = 1001;
    EXPECT_FALSE(list.update(missing, fresh));
    EXPECT_EQ(calls.prefixed, std::vector<const void *>{&missing}) << "update, not found";

    calls.clear();
    const std::vector<int64_t> keys{4, 5, 6, 200};
    std::vector<Item *> found;
    list.find_each(keys.begin(), keys.end(), std::back_inserter(found));
    std::sort(calls.keys.begin(), calls.keys.end());
    EXPECT_EQ(calls.keys, keys) << "a batch, once per key";

    calls.clear();
    std::deque<Item> run{{201, 1}, {203, 2}, {205, 3}};
    list.insert(run.begin(), run.end());
    std::sort(calls.keys.begin(), calls.keys.end());
    EXPECT_EQ(calls.keys, (std::vector<int64_t>{201, 203, 205})) << "a sorted range";

    calls.clear();
    const auto at = list.lower_bound(int64_t{10});
    list.erase(at);
    ASSERT_EQ(calls.keys, (std::vector<int64_t>{10, 10})) << "the seek, then the erased element";
    EXPECT_EQ(calls.prefixed[1], &pool[5]) << "the element the position names, as the probe";
}

// A prefix that tells the keys apart spares every comparison but the one that
// confirms a match; the same order without one compares all along the path.
TEST_F(MemberPrefix, SparesTheComparisonsItDecides)
{
    ASSERT_NE(list.find(int64_t{40}), nullptr);
    EXPECT_EQ(calls.compares, 1) << "a hit";
    calls.clear();
    EXPECT_EQ(list.find(int64_t{41}), nullptr);
    EXPECT_EQ(calls.compares, 0) << "a miss";
    calls.clear();
    EXPECT_EQ(list.lower_bound(int64_t{41})->key, 42);
    EXPECT_EQ(calls.compares, 0) << "a seek between keys";

    Calls plain_calls;
    skiplist::list<Item, WithoutPrefix> plain{WithoutPrefix{&plain_calls}};
    for (Item &item : pool) {
        ASSERT_TRUE(plain.insert(item));
    }
    plain_calls.clear();
    EXPECT_EQ(plain.find(int64_t{41}), nullptr);
    EXPECT_GT(plain_calls.compares, 0) << "no prefix was made up for it";
}

// A program's key_prefix for its own type, in its `<` order: taken by
// std::less<>, std::less<T> and (complemented) std::greater<>, and called as a
// member prefix is.
struct Ticket {
    int64_t number;
};
bool operator<(const Ticket &a, const Ticket &b) { return a.number < b.number; }
bool operator>(const Ticket &a, const Ticket &b) { return a.number > b.number; }

Calls *ticket_calls = nullptr;

}  // namespace

namespace skiplist {
template <>
struct key_prefix<Ticket> {
    uint64_t operator()(const Ticket &t) const noexcept
    {
        return ticket_calls->take(&t, t.number);
    }
};
}  // namespace skiplist

namespace {

template <class Compare>
void expect_ticket_prefix()
{
    Calls calls;
    ticket_calls = &calls;
    std::deque<Ticket> tickets;
    skiplist::list<Ticket, Compare> list;
    static_assert(skiplist::list<Ticket, Compare>::has_prefix);
    for (int64_t n = 0; n < 32; ++n) {
        tickets.push_back(Ticket{n * 3});
        ASSERT_TRUE(list.insert(tickets.back()));
    }
    const Ticket probe{31};
    calls.clear();
    EXPECT_EQ(list.find(probe), nullptr);
    EXPECT_EQ(calls.prefixed, std::vector<const void *>{&probe});
    const Ticket hit{30};
    EXPECT_EQ(list.find(hit), &tickets[10]);
    const int64_t next = std::is_same_v<Compare, std::greater<>> ? 30 : 33;
    EXPECT_EQ(list.lower_bound(probe)->number, next);
    ticket_calls = nullptr;
}

TEST(ProgramKeyPrefix, TakenByTheStandardOrders)
{
    expect_ticket_prefix<std::less<>>();
    expect_ticket_prefix<std::less<Ticket>>();
    expect_ticket_prefix<std::greater<>>();
}

// ---- Model runs -----------------------------------------------------------------

// Keys that make the prefixes' edges frequent: integers near 0 and the ends
// of the range; strings sharing their first 7 or 8 bytes, zero bytes and
// bytes from 0x80 up.
int64_t any_int(std::mt19937_64 &rng)
{
    static const int64_t edges[] = {INT64_MIN,     INT64_MIN + 1, -4294967296, -1, 0, 1,
                                    4294967295,    4294967296,    INT64_MAX - 1, INT64_MAX};
    if (rng() % 4 == 0) {
        return edges[rng() % std::size(edges)];
    }
    return static_cast<int64_t>(rng() % 61) - 30;
}

std::string any_string(std::mt19937_64 &rng)
{
    static const char bytes[] = {'a', 'b', '\0', '\x7f', '\x80', '\xff'};
    std::string s = rng() % 2 == 0 ? "abcdefg"s : ""s;
    if (rng() % 2 == 0 && !s.empty()) {
        s += bytes[rng() % std::size(bytes)];
    }
    const size_t more = rng() % 4;
    for (size_t i = 0; i < more; ++i) {
        s += bytes[rng() % std::size(bytes)];
    }
    return s;
}

// The same lookups by the foreign keys the list's prefix takes (a
// transparent comparator's) or that the comparator converts.
template <class List>
void expect_foreign_lookups(const List &list, int64_t k, const int64_t *found)
{
    if (k >= INT32_MIN && k <= INT32_MAX) {
        EXPECT_EQ(list.find(static_cast<int32_t>(k)), found);
    }
    if (k >= 0 && k <= UINT32_MAX) {
        EXPECT_EQ(list.find(static_cast<uint32_t>(k)), found);
    }
}
template <class List>
void expect_foreign_lookups(const List &list, const std::string &k, const std::string *found)
{
    if constexpr (std::is_invocable_v<typename List::key_compare, std::string_view,
                                      std::string>) {
        EXPECT_EQ(list.find(std::string_view(k)), found);
    }
    if (k.find('\0') == std::string::npos) {
        EXPECT_EQ(list.find(k.c_str()), found);
    }
}

template <class Map, class Key>
size_t rank_in(const Map &model, const Key &key)
{
    return static_cast<size_t>(std::distance(model.begin(), model.lower_bound(key)));
}

// Every kind of list the layer makes, checked step by step against a map:
// lookups, seeks, batches, inserts one by one and by sorted ranges, erases by
// key, by position and by range, updates, and ranks on a ranked list.
template <class List, class Key, class Compare>
void run_model(List &list, Key (*any_key)(std::mt19937_64 &))
{
    const uint64_t seed = test_support::seed_or(0x9e3779b97f4a7c15);
    SCOPED_TRACE(test_support::seed_trace(seed));
    std::mt19937_64 rng(seed);
    std::deque<Key> objects;  // every object made, at a stable address
    std::map<Key, Key *, Compare> model;
    const Compare before{};

    auto fresh = [&](Key k) -> Key & {
        objects.push_back(std::move(k));
        return objects.back();
    };
    auto value_at = [&](auto it) { return it == list.end() ? nullptr : &*it; };

    const uint64_t steps = test_support::scaled(6000);
    for (uint64_t step = 0; step < steps; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const Key k = any_key(rng);
        switch (rng() % 9) {
        case 0:
        case 1: {
            Key &object = fresh(k);
            ASSERT_EQ(list.insert(object), model::insert_status(model, k) == SKIPLIST_OK);
            model.emplace(k, &object);
            break;
        }
        case 2: {
            const Key *found = list.find(k);
            ASSERT_EQ(found, model::handed_out(model, k, model::lookup_status(model, k)));
            expect_foreign_lookups(list, k, found);
            break;
        }
        case 3: {
            ASSERT_EQ(list.erase(k), model::handed_out(model, k, model::lookup_status(model, k)));
            model.erase(k);
            break;
        }
        case 4: {
            ASSERT_EQ(value_at(list.lower_bound(k)), model::seek_value(model, k, false));
            ASSERT_EQ(value_at(list.upper_bound(k)), model::seek_value(model, k, true));
            if constexpr (!std::is_same_v<List, skiplist::list<Key, Compare>>) {
                const size_t r = rank_in(model, k);
                ASSERT_EQ(list.lower_bound_rank(k), r);
                const auto bounds = list.range_rank([&](const Key &x) { return !before(x, k); },
                                                    skiplist::unbounded);
                ASSERT_EQ(bounds.first, r);
                const auto upto = list.range_rank(skiplist::unbounded,
                                                  [&](const Key &x) { return before(x, k); });
                ASSERT_EQ(upto.second, r);
            }
            break;
        }
        case 5: {  // the element at k gives way to an object under another key
            const Key to = any_key(rng);
            Key &object = fresh(to);
            const int32_t expected = model::update_status(model, k, to);
            const skiplist::update_result<Key> r = list.update(k, object);
            ASSERT_EQ(r.outcome == skiplist::status::ok, expected == SKIPLIST_OK);
            if (r) {
                ASSERT_EQ(r.previous, model[k]);
                model.erase(k);
                model[to] = &object;
            }
            break;
        }
        case 6: {  // a batch of lookups and of seeks
            std::vector<Key> keys{k, any_key(rng), any_key(rng), any_key(rng)};
            std::vector<const Key *> found;
            std::vector<typename List::const_iterator> bounds;
            const List &read = list;
            read.find_each(keys.begin(), keys.end(), std::back_inserter(found));
            read.lower_bound_each(keys.begin(), keys.end(), std::back_inserter(bounds));
            for (size_t i = 0; i < keys.size(); ++i) {
                ASSERT_EQ(found[i], model::handed_out(model, keys[i],
                                                      model::lookup_status(model, keys[i])));
                ASSERT_EQ(bounds[i] == read.end() ? nullptr : &*bounds[i],
                          model::seek_value(model, keys[i], false));
            }
            break;
        }
        case 7: {  // a sorted run, some of it present
            std::vector<Key> run{k, any_key(rng), any_key(rng)};
            std::sort(run.begin(), run.end(), before);
            const size_t first = objects.size();
            for (const Key &key : run) {
                fresh(key);
            }
            list.insert(objects.begin() + static_cast<std::ptrdiff_t>(first), objects.end());
            for (size_t i = first; i < objects.size(); ++i) {
                model.emplace(objects[i], &objects[i]);
            }
            break;
        }
        default: {  // a range by positions, or one element by its position
            const Key to = any_key(rng);
            const auto from_it = list.lower_bound(k);
            if (rng() % 2 == 0 || before(to, k)) {
                if (from_it != list.end()) {
                    model.erase(*from_it);
                    list.erase(from_it);
                }
            } else {
                list.erase(from_it, list.lower_bound(to));
                model.erase(model.lower_bound(k), model.lower_bound(to));
            }
            std::vector<const Key *> expected;
            for (const auto &kv : model) {
                expected.push_back(kv.second);
            }
            std::vector<const Key *> walked;
            for (const Key &x : list) {
                walked.push_back(&x);
            }
            ASSERT_EQ(walked, expected);
            ASSERT_EQ(list.size(), model.size());
            break;
        }
        }
    }
}

TEST(PrefixedModel, IntegersAscending)
{
    skiplist::list<int64_t> list;
    run_model<skiplist::list<int64_t>, int64_t, std::less<>>(list, any_int);
}

TEST(PrefixedModel, IntegersDescending)
{
    skiplist::list<int64_t, std::greater<>> list;
    run_model<decltype(list), int64_t, std::greater<>>(list, any_int);
}

TEST(PrefixedModel, IntegersRanked)
{
    skiplist::ranked_list<int64_t> list;
    run_model<decltype(list), int64_t, std::less<>>(list, any_int);
}

TEST(PrefixedModel, IntegersWithConcurrentReadersAndWriters)
{
    skiplist::list<int64_t> readers(skiplist::concurrent_readers);
    run_model<decltype(readers), int64_t, std::less<>>(readers, any_int);
    skiplist::list<int64_t> writers(skiplist::concurrent_writers);
    run_model<decltype(writers), int64_t, std::less<>>(writers, any_int);
}

TEST(PrefixedModel, StringsAscendingAndDescending)
{
    skiplist::list<std::string> ascending;
    run_model<decltype(ascending), std::string, std::less<>>(ascending, any_string);
    skiplist::list<std::string, std::greater<std::string>> descending;
    run_model<decltype(descending), std::string, std::greater<std::string>>(descending,
                                                                            any_string);
}

TEST(PrefixedModel, StringsRankedAndWithConcurrentReaders)
{
    skiplist::ranked_list<std::string> ranked;
    run_model<decltype(ranked), std::string, std::less<>>(ranked, any_string);
    skiplist::list<std::string> readers(skiplist::concurrent_readers);
    run_model<decltype(readers), std::string, std::less<>>(readers, any_string);
}

}  // namespace
