// SPDX-License-Identifier: MIT
//
// wrong_uses.cpp - comparators the layer could misread, arguments that
// erase must not take, a read_guard that is not kept (its section would end
// at once), a range insertion from a std::istream_iterator (every element
// would be the iterator's one value), and key prefixes that could not keep
// the order (a lookup by a key type the list's prefix cannot take, a member
// prefix that does not return 64 unsigned bits); the compiler must refuse
// every one at the line that makes it.  read_only_test.cmake compiles this file twice.  With WRONG=0 the
// aliases below name the right forms and everything must compile; with
// WRONG=1 they name the wrong ones, and every line marked "// case N" must
// give an error (a quoted text after the mark must appear in the output)
// while no other line does.  Warnings about deprecated declarations and
// discarded [[nodiscard]] results are errors in both builds, so case 1 holds
// the line where a list with an unmarked int comparator is made, and case 8
// the discarded guard.
#include <skiplist.hpp>

#include <cstdint>
#include <deque>
#include <iterator>
#include <sstream>

namespace {

struct Item {
    int64_t key;
};

// A `<` predicate in C style: its int would be read as three-way.
struct IntLess {
    int operator()(const Item &a, const Item &b) const { return a.key < b.key; }
};
struct BoolLess {
    bool operator()(const Item &a, const Item &b) const { return a.key < b.key; }
};
// The same in the narrower C types, which the layer reads as int.
struct ShortLess {
    short operator()(const Item &a, const Item &b) const { return a.key < b.key; }
};
struct SignedCharLess {
    signed char operator()(const Item &a, const Item &b) const { return a.key < b.key; }
};

// Three-way over unsigned keys: the difference wraps around and is never
// negative.
struct UnsignedDifference {
    unsigned operator()(const Item &a, const Item &b) const
    {
        return static_cast<unsigned>(a.key) - static_cast<unsigned>(b.key);
    }
};
struct SignedDifference {
    int64_t operator()(const Item &a, const Item &b) const { return a.key - b.key; }
};

// Signed between elements, but unsigned against a bare key, or not.
struct UnsignedProbe {
    int64_t operator()(const Item &a, const Item &b) const { return a.key - b.key; }
    unsigned operator()(unsigned k, const Item &b) const
    {
        return k - static_cast<unsigned>(b.key);
    }
};
struct SignedProbe {
    int64_t operator()(const Item &a, const Item &b) const { return a.key - b.key; }
    int64_t operator()(unsigned k, const Item &b) const { return int64_t{k} - b.key; }
};

struct ByKey {
    using is_three_way = void;
    int operator()(const Item &a, const Item &b) const { return (*this)(a.key, b); }
    int operator()(int64_t k, const Item &b) const { return (k > b.key) - (k < b.key); }
};
using List = skiplist::list<Item, ByKey>;

// Member prefixes: a signed one, which cannot be one; one of the elements
// alone, which a bare key cannot be given to, and one of both.
struct SignedPrefix : ByKey {
    int64_t prefix(const Item &a) const { return a.key; }
};
struct ElementPrefix : ByKey {
    uint64_t prefix(const Item &a) const { return static_cast<uint64_t>(a.key); }
};
struct KeyPrefix : ElementPrefix {
    using ElementPrefix::prefix;
    uint64_t prefix(int64_t k) const { return static_cast<uint64_t>(k); }
};

// A program's key prefixes under std::less<>, unsigned and signed.
struct Code {
    int64_t value;
};
bool operator<(const Code &a, const Code &b) { return a.value < b.value; }
struct SignedCode {
    int64_t value;
};
bool operator<(const SignedCode &a, const SignedCode &b) { return a.value < b.value; }

}  // namespace

template <>
struct skiplist::key_prefix<Code> {
    uint64_t operator()(const Code &c) const noexcept { return static_cast<uint64_t>(c.value); }
};
template <>
struct skiplist::key_prefix<SignedCode> {
    int64_t operator()(const SignedCode &c) const noexcept { return c.value; }
};

#if WRONG
using ShortPredicate = ShortLess;
using CharPredicate = SignedCharLess;
using Predicate = IntLess;
using Difference = UnsignedDifference;
using Probe = UnsignedProbe;
using Prefixed = SignedPrefix;
using Prefix = ElementPrefix;
using Unsigned = unsigned;
using Coded = SignedCode;
#else
using ShortPredicate = BoolLess;
using CharPredicate = BoolLess;
using Predicate = BoolLess;
using Difference = SignedDifference;
using Probe = SignedProbe;
using Prefixed = ElementPrefix;
using Prefix = KeyPrefix;
using Unsigned = int;
using Coded = Code;
#endif

int main()
{
    Item a{1}, b{2};
    List list;
    list.insert(a);
    list.insert(b);
#if WRONG
    List::reverse_iterator backward = list.rbegin();
    Item *found = list.find(2);
#else
    List::iterator backward = list.begin();
    Item &found = *list.find(2);
#endif

    skiplist::list<Item, Predicate> by_predicate;  // case 1: "is_three_way"
    skiplist::list<Item, Predicate> given{Predicate{}, 0.25};  // case 2: "is deprecated"
    skiplist::list<Item, Difference> by_difference;  // case 3: "returns an unsigned type"
    list.erase(backward);  // case 4
    list.erase(found);  // case 5
    skiplist::list<Item, Probe> by_probe;
    by_probe.find(2U);  // case 6: "returns an unsigned type"
    skiplist::ranked_list<Item, Predicate> ranked_by_predicate;  // case 7: "is_three_way"
    ranked_by_predicate.insert(a);
    skiplist::list<Item, ByKey> concurrent(skiplist::concurrent_readers);
    skiplist::reader me(concurrent);
    std::istringstream in("3 1 2");
    skiplist::list<int> ints;
#if WRONG
    skiplist::read_guard{me};  // case 8: "nodiscard"
    ints.insert(std::istream_iterator<int>(in), std::istream_iterator<int>());  // case 9: "stable storage"
#else
    const skiplist::read_guard section(me);
    std::deque<int> read{std::istream_iterator<int>(in), std::istream_iterator<int>()};
    ints.insert(read.begin(), read.end());
#endif
    skiplist::list<Item, ShortPredicate> by_short;  // case 10: "is_three_way"
    skiplist::list<Item, CharPredicate> by_char;  // case 11: "is_three_way"
    by_short.insert(a);
    by_char.insert(b);
    ints.find(Unsigned{2});  // case 12: "has no key prefix"
    const skiplist::list<Item, Prefixed> signed_prefix;  // case 13: "must return uint64_t"
    skiplist::list<Item, Prefix> element_prefix;
    element_prefix.find(int64_t{2});  // case 14: "has no key prefix"
    const skiplist::list<Coded> codes;  // case 15: "must return uint64_t"
    by_predicate.insert(a);
    given.insert(a);
    by_difference.insert(a);
    by_probe.insert(a);
    return 0;
}
