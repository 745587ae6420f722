// SPDX-License-Identifier: MIT
//
// The structural checker, which most other tests lean on, must refuse broken
// lists and say what is broken.  Each case breaks one invariant of a small
// known list by writing the record or its nodes through their layout, expects
// the checker to refuse with a report that names the fault (with the order
// ignored too, unless the fault is in the order alone), then undoes its writes
// byte for byte and expects the list to be whole again.  After every case the
// list is destroyed with nothing left behind.
#include "alloc_hook.h"
#include "list_fixtures.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

using fixtures::RecordLayout;
using fixtures::slot_address;
namespace node_slot = fixtures::node_slot;

namespace {

// Writes by bytes and takes them back, newest first.
class Patch {
public:
    // Undoing here too means that leaving the scope early still restores the list, provided the
    // patch was declared after it and so dies first.
    ~Patch() { undo(); }

    // n must be at most sizeof(void *), the room a Saved has for old bytes. The old bytes are
    // copied out and recorded before the new ones go in, so the target is still unchanged if
    // growing the vector throws.
    void write(unsigned char *at, const void *bytes, size_t n)
    {
        Saved saved{at, {}, n};
        std::memcpy(saved.old.data(), at, n);
        saved_.push_back(saved);
        std::memcpy(at, bytes, n);
    }

    void slot(const skiplist_node_t *node, size_t index, const void *pointer)
    {
        // Takes the address of the parameter, so what lands in the slot is the pointer itself and
        // not the bytes it points to.
        write(slot_address(node, index), &pointer, sizeof pointer);
    }

    // T decides how many bytes are overwritten, so callers name it outright: field<uint32_t> for
    // size, field<int32_t> for levels. A wider type would spill into whatever follows the field.
    template <typename T>
    void field(skiplist_t *list, size_t offset, T value)
    {
        static_assert(sizeof(T) <= sizeof(void *), "a record field is at most a slot wide");
        write(reinterpret_cast<unsigned char *>(list) + offset, &value, sizeof value);
    }

    void undo()
    {
        // The order matters when the same bytes are written twice. Going from A to B to C saves A
        // and then B; restoring B first and A last ends at A, while the other way round would
        // leave B.
        for (auto s = saved_.rbegin(); s != saved_.rend(); ++s) {
            std::memcpy(s->at, s->old.data(), s->n);
        }
        // Emptying the record makes a second undo, such as the destructor's after an explicit
        // call, do nothing.
        saved_.clear();
    }

private:
    struct Saved {
        unsigned char *at;
        // Fixed at one pointer's width; a shorter write uses the first n bytes, and undo copies
        // back just those.
        std::array<unsigned char, sizeof(void *)> old;
        size_t n;
    };
    std::vector<Saved> saved_;
};

// The known list (fixtures::five_over_three):
//   level 2:  H -> 20 -> H
//   level 1:  H -> 20 -> 40 -> H
//   level 0:  H -> 10 -> 20 -> 30 -> 40 -> 50 -> H
struct Known {
    skiplist_t *list;
    fixtures::Cells &cells;
    const skiplist_node_t *head() const { return skiplist_engine::sentinel(list); }
    const skiplist_node_t *node(int64_t key) const { return fixtures::node_of(list, key); }
};

// One row of a case table. The loop that runs the table gives each row a freshly built list, so
// rows don't depend on one another.
struct Corruption {
    const char *name;
    const char *report;  // what the checker's refusal must say
    bool order_only;     // passes once the order is ignored
    std::function<void(Patch &, const Known &)> apply;
};

std::string check(const skiplist_t *list, skiplist_engine::order order, int32_t *result)
{
    char why[256] = {0};
    *result = skiplist_engine::check(list, nullptr, why, sizeof why, order);
    return why;
}

TEST(Checker, RefusesEachBrokenInvariantByName)
{
    const Corruption cases[] = {
        {"two equal neighbours", "level 0: elements 1 and 2 are equal", true,
         [](Patch &p, const Known &k) { p.slot(k.node(30), node_slot::kValue, k.cells(20)); }},
        {"two neighbours out of order", "level 0: elements 2 and 3 are out of order", true,
         [](Patch &p, const Known &k) { p.slot(k.node(40), node_slot::kValue, k.cells(25)); }},
        {"a level-2 node missing from level 1", "level 2 is not a sub-chain of level 1", false,
         [](Patch &p, const Known &k) {
             p.slot(k.head(), node_slot::forward(1), k.node(40));
         }},
        {"a node unlinked from level 0 but still on level 1",
         "level 1 is not a sub-chain of level 0", false,
         [](Patch &p, const Known &k) {
             p.slot(k.node(30), node_slot::forward(0), k.node(50));
             p.slot(k.node(50), node_slot::kBackward, k.node(30));
             p.field<uint32_t>(k.list, offsetof(RecordLayout, size), 4);
         }},
        {"a node on level 1 that level 0 reaches later", "level 1 is not a sub-chain of level 0",
         false,
         [](Patch &p, const Known &k) {
             // level 1: H -> 40 -> 20 -> H, each node still on level 0
             p.slot(k.head(), node_slot::forward(1), k.node(40));
             p.slot(k.node(40), node_slot::forward(1), k.node(20));
             p.slot(k.node(20), node_slot::forward(1), k.head());
         }},
        {"a wrong backward link", "element 2: backward link is wrong", false,
         [](Patch &p, const Known &k) { p.slot(k.node(30), node_slot::kBackward, k.node(10)); }},
        {"a wrong backward link at the sentinel", "sentinel backward link is not the last element",
         false,
         [](Patch &p, const Known &k) { p.slot(k.head(), node_slot::kBackward, k.node(40)); }},
        {"size one too high", "size is 6 but level 0 holds 5 elements", false,
         [](Patch &p, const Known &k) {
             p.field<uint32_t>(k.list, offsetof(RecordLayout, size), 6);
         }},
        {"size one too low", "size is 4 but level 0 holds 5 elements", false,
         [](Patch &p, const Known &k) {
             p.field<uint32_t>(k.list, offsetof(RecordLayout, size), 4);
         }},
        {"levels one too high", "levels is 4 but the highest level in use is 3", false,
         [](Patch &p, const Known &k) {
             p.field<int32_t>(k.list, offsetof(RecordLayout, levels), 4);
         }},
        {"levels one too low", "levels is 2 but the highest level in use is 3", false,
         [](Patch &p, const Known &k) {
             p.field<int32_t>(k.list, offsetof(RecordLayout, levels), 2);
         }},
        {"levels of 0", "levels 0 out of range", false,
         [](Patch &p, const Known &k) {
             p.field<int32_t>(k.list, offsetof(RecordLayout, levels), 0);
         }},
        {"levels above the maximum", "levels 33 out of range", false,
         [](Patch &p, const Known &k) {
             p.field<int32_t>(k.list, offsetof(RecordLayout, levels), SKIPLIST_MAX_LEVEL + 1);
         }},
        {"a value in the sentinel", "sentinel value slot is not null", false,
         [](Patch &p, const Known &k) { p.slot(k.head(), node_slot::kValue, k.cells(0)); }},
        {"a null sentinel", "null list or sentinel", false,
         [](Patch &p, const Known &k) {
             p.field<skiplist_node_t *>(k.list, offsetof(RecordLayout, head), nullptr);
         }},
    };
    static_assert(SKIPLIST_MAX_LEVEL == 32, "the report above names the maximum plus one");

    for (const Corruption &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t live_before = alloc_hook::live();
        {
            fixtures::Cells cells;
            fixtures::List list;
            ASSERT_NO_FATAL_FAILURE(
                fixtures::build_known(list, cells, fixtures::five_over_three()));
            const Known known{list, cells};
            const fixtures::Snapshot before = fixtures::snapshot(list);
            int32_t result = -1;
            {
                Patch patch;
                c.apply(patch, known);
                EXPECT_EQ(check(list, skiplist_engine::order::checked, &result), c.report);
                EXPECT_EQ(result, 0);
                const std::string unordered = check(list, skiplist_engine::order::ignored, &result);
                if (c.order_only) {
                    EXPECT_EQ(result, 1) << unordered;
                } else {
                    EXPECT_EQ(unordered, c.report);
                    EXPECT_EQ(result, 0);
                }
            }
            EXPECT_EQ(check(list, skiplist_engine::order::checked, &result), "");
            EXPECT_EQ(result, 1);
            EXPECT_EQ(fixtures::snapshot(list), before);
        }
        EXPECT_EQ(alloc_hook::live(), live_before);
    }
}

// The spans and level codes of a ranked list (invariant 7), on the known list
// made ranked.  Its spans: level 1 H -2-> 20 -2-> 40 -2-> H, level 2
// H -2-> 20 -4-> H.
TEST(Checker, RefusesEachBrokenSpanOrLevelCodeByName)
{
    namespace rl = fixtures::ranked_layout;
    auto span = [](Patch &p, const skiplist_node_t *node, int32_t level, uint32_t steps) {
        p.write(rl::span_address(node, level), &steps, sizeof steps);
    };
    auto code = [](Patch &p, const skiplist_node_t *node, uintptr_t code) {
        const uintptr_t bits = (rl::backward_bits(node) & ~uintptr_t{7}) | code;
        p.write(slot_address(node, node_slot::kBackward), &bits, sizeof bits);
    };
    auto level = [](Patch &p, const skiplist_node_t *node, uint32_t stored) {
        p.write(rl::level_address(node), &stored, sizeof stored);
    };
    const Corruption cases[] = {
        {"a span one too long", "level 1: span of element 1 is 3, not 2", false,
         [span](Patch &p, const Known &k) { span(p, k.node(20), 1, 3); }},
        // The sum along the chain is still size + 1: each span is checked.
        {"two spans off in opposite directions", "level 1: span of element 1 is 1, not 2", false,
         [span](Patch &p, const Known &k) {
             span(p, k.node(20), 1, 1);
             span(p, k.node(40), 1, 3);
         }},
        {"the last span on a chain too short", "level 2: span of element 1 is 3, not 4", false,
         [span](Patch &p, const Known &k) { span(p, k.node(20), 2, 3); }},
        {"a sentinel span", "level 2: sentinel span is 1, not 2", false,
         [span](Patch &p, const Known &k) { span(p, k.head(), 2, 1); }},
        {"a stored level above the level",
         "level codes add up to 9 but elements are linked 8 times", false,
         [level](Patch &p, const Known &k) { level(p, k.node(20), 4); }},
        {"a stored level below the level", "element 1: level code says 2 but it is at level 2",
         false, [level](Patch &p, const Known &k) { level(p, k.node(20), 2); }},
        {"a stored level of 1", "element 3: level code says 1", false,
         [level](Patch &p, const Known &k) { level(p, k.node(40), 1); }},
        {"code 1 on a taller node", "element 3: level code says 1 but it is at level 1", false,
         [code](Patch &p, const Known &k) { code(p, k.node(40), 1); }},
        {"a level code that is neither", "element 0: level code 3 is neither 0 nor 1", false,
         [code](Patch &p, const Known &k) { code(p, k.node(10), 3); }},
        {"a level code on the sentinel", "sentinel level code is not 32", false,
         [code](Patch &p, const Known &k) { code(p, k.head(), 1); }},
        {"a stored level on the sentinel", "sentinel level code is not 32", false,
         [level](Patch &p, const Known &k) { level(p, k.head(), 31); }},
    };
    for (const Corruption &c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t live_before = alloc_hook::live();
        {
            fixtures::Cells cells;
            fixtures::List list(0.5, test_support::cmp_i64, SKIPLIST_RANKED);
            ASSERT_NO_FATAL_FAILURE(
                fixtures::build_known(list, cells, fixtures::five_over_three()));
            const Known known{list, cells};
            ASSERT_EQ(rl::span(known.head(), 1), 2U);
            ASSERT_EQ(rl::span(known.node(20), 2), 4U);
            const fixtures::Snapshot before = fixtures::snapshot(list);
            int32_t result = -1;
            {
                Patch patch;
                c.apply(patch, known);
                EXPECT_EQ(check(list, skiplist_engine::order::checked, &result), c.report);
                EXPECT_EQ(result, 0);
                EXPECT_EQ(check(list, skiplist_engine::order::ignored, &result), c.report);
                EXPECT_EQ(result, 0);
            }
            EXPECT_EQ(check(list, skiplist_engine::order::checked, &result), "");
            EXPECT_EQ(result, 1);
            EXPECT_EQ(fixtures::snapshot(list), before);
        }
        EXPECT_EQ(alloc_hook::live(), live_before);
    }
}

// The state words of a list of many writers, which hold with no writer
// inside a call: every node unlocked and linked alone (neither claimed for
// removal nor unlinked), its stored level the number of chains it is in, and
// the sentinel linked at the highest level.  Its levels come from the list's
// own generator, so the reports are worked out from the levels it drew.
TEST(Checker, RefusesEachBrokenStateWordOfAListOfManyWriters)
{
    namespace wl = fixtures::writers_layout;
    const uint64_t live_before = alloc_hook::live();
    fixtures::Cells cells;
    fixtures::List list(0.5, test_support::cmp_i64, SKIPLIST_CONCURRENT_WRITERS);
    std::vector<const skiplist_node_t *> nodes;
    std::vector<int32_t> levels;
    for (int64_t k = 10; k <= 80; k += 10) {
        ASSERT_EQ(skiplist_insert(list, cells(k), cells(k)), SKIPLIST_OK);
    }
    for (int64_t k = 10; k <= 80; k += 10) {
        nodes.push_back(fixtures::node_of(list, k));
        levels.push_back(fixtures::level_of(list, k));
        ASSERT_EQ(wl::state(nodes.back()),
                  (static_cast<uint32_t>(levels.back()) << wl::kLevelShift) | wl::kLinked)
            << "key " << k;
    }
    const auto tallest = static_cast<size_t>(
        std::max_element(levels.begin(), levels.end()) - levels.begin());
    const auto shortest = static_cast<size_t>(
        std::min_element(levels.begin(), levels.end()) - levels.begin());
    const int32_t top = levels[tallest];
    ASSERT_GE(top, 2) << "no node above level 1 to lower";
    long linked = 0;
    for (int32_t l : levels) {
        linked += l;
    }
    auto set_bits = [](Patch &p, const skiplist_node_t *node, uint32_t set, uint32_t clear) {
        const uint32_t word = (wl::state(node) & ~clear) | set;
        p.write(wl::state_address(node), &word, sizeof word);
    };
    auto set_level = [](Patch &p, const skiplist_node_t *node, int32_t level) {
        const uint32_t word = (wl::state(node) & ((1U << wl::kLevelShift) - 1)) |
                              (static_cast<uint32_t>(level) << wl::kLevelShift);
        p.write(wl::state_address(node), &word, sizeof word);
    };
    const skiplist_node_t *head = skiplist_engine::sentinel(list);
    struct Case {
        std::string name;
        std::string report;
        std::function<void(Patch &)> apply;
    };
    const std::vector<Case> cases = {
        {"a node left locked", "element 2: state bits 3, not linked alone",
         [&](Patch &p) { set_bits(p, nodes[2], wl::kLock, 0); }},
        {"a node claimed for removal but linked", "element 2: state bits 6, not linked alone",
         [&](Patch &p) { set_bits(p, nodes[2], wl::kMarked, 0); }},
        {"a node unlinked from level 0 but linked", "element 7: state bits 14, not linked alone",
         [&](Patch &p) { set_bits(p, nodes[7], wl::kMarked | wl::kGone, 0); }},
        {"a node never marked linked", "element 0: state bits 0, not linked alone",
         [&](Patch &p) { set_bits(p, nodes[0], 0, wl::kLinked); }},
        {"a stored level above the node's chains",
         "stored levels add up to " + std::to_string(linked + 1) + " but elements are linked " +
             std::to_string(linked) + " times",
         [&](Patch &p) { set_level(p, nodes[shortest], levels[shortest] + 1); }},
        {"a stored level below the node's chains",
         "level " + std::to_string(top - 1) + " holds a node of stored level " +
             std::to_string(top - 1),
         [&](Patch &p) { set_level(p, nodes[tallest], top - 1); }},
        {"the sentinel locked", "sentinel state word is wrong",
         [&](Patch &p) { set_bits(p, head, wl::kLock, 0); }},
    };
    const fixtures::Snapshot before = fixtures::snapshot(list);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        int32_t result = -1;
        {
            Patch patch;
            c.apply(patch);
            EXPECT_EQ(check(list, skiplist_engine::order::checked, &result), c.report);
            EXPECT_EQ(result, 0);
            EXPECT_EQ(check(list, skiplist_engine::order::ignored, &result), c.report);
            EXPECT_EQ(result, 0);
        }
        EXPECT_EQ(check(list, skiplist_engine::order::checked, &result), "");
        EXPECT_EQ(result, 1);
        EXPECT_EQ(fixtures::snapshot(list), before);
    }
    list.reset();
    EXPECT_EQ(alloc_hook::live(), live_before);
}

// The prefixes a prefixed list keeps (invariant 8), on the known list made
// with the exact prefix.  A plain or ranked list keeps them beside its links,
// each link a pair {next, next's prefix} from the node's third slot on, so
// the prefix kept for a node at level 0 is in its predecessor's first pair;
// a list with concurrent readers keeps it in a slot 16 bytes below the node,
// one of many writers 24 bytes below.  Each pair that names a node must keep
// the prefix level 0 keeps for it, whatever the order; with the order checked
// the prefixes must not go down along the list, and, given the values'
// prefix, each must be its value's.
namespace prefix_layout {
unsigned char *pair_prefix(const skiplist_node_t *node, int32_t level)
{
    return slot_address(node, 3 + 2 * static_cast<size_t>(level));
}
}  // namespace prefix_layout

TEST(Checker, RefusesEachBrokenKeptPrefixByName)
{
    struct Kind {
        uint32_t flags;
        size_t front;  // the prefix's distance below the node; 0: beside the links
    };
    struct Case {
        const char *name;
        bool pairs_only;  // breaks a pair above level 0, which only links keep
        // The refusal with the order checked and the values' prefix given,
        // with the order checked alone, and with the order ignored ("": the
        // list passes).
        const char *with_value_prefix;
        const char *checked;
        const char *ignored;
        std::function<void(Patch &, const Known &, const std::function<unsigned char *(int64_t)> &)>
            apply;
    };
    auto write_prefix = [](Patch &p, unsigned char *at, int64_t key) {
        const uint64_t prefix = test_support::prefix_i64(&key);
        p.write(at, &prefix, sizeof prefix);
    };
    const char *const other_at_1 = "level 1 keeps another prefix for a node than level 0";
    const char *const other_at_2 = "level 2 keeps another prefix for a node than level 0";
    const char *const going_down = "element 1: its prefix is below the one before";
    // Given the values' prefix, a prefix that is not its value's is reported
    // before the next one can be found below it.
    const char *const not_its_own_0 = "element 0: the prefix kept is not its value's";
    const char *const not_its_own_2 = "element 2: the prefix kept is not its value's";
    const Case cases[] = {
        {"the sentinel's level-1 pair keeps another prefix", true, other_at_1, other_at_1,
         other_at_1,
         [write_prefix](Patch &p, const Known &k, const auto &) {
             write_prefix(p, prefix_layout::pair_prefix(k.head(), 1), 21);
         }},
        {"the sentinel's level-2 pair keeps another prefix", true, other_at_2, other_at_2,
         other_at_2,
         [write_prefix](Patch &p, const Known &k, const auto &) {
             write_prefix(p, prefix_layout::pair_prefix(k.head(), 2), 19);
         }},
        {"level 0 keeps another prefix for a node that level 1 names", true, other_at_1,
         other_at_1, other_at_1,
         [write_prefix](Patch &p, const Known &, const auto &kept) {
             write_prefix(p, kept(40), 39);
         }},
        {"a prefix below the one before, from the first element on", false, not_its_own_0,
         going_down, "",
         [write_prefix](Patch &p, const Known &, const auto &kept) {
             write_prefix(p, kept(10), 25);
         }},
        {"a prefix in order but not its value's", false,
         not_its_own_2, "", "",
         [write_prefix](Patch &p, const Known &, const auto &kept) {
             write_prefix(p, kept(30), 25);
         }},
    };
    const Kind kinds[] = {{0, 0},
                          {SKIPLIST_RANKED, 0},
                          {SKIPLIST_CONCURRENT_READERS, 16},
                          {SKIPLIST_CONCURRENT_WRITERS, 24}};
    for (const Kind &kind : kinds) {
        SCOPED_TRACE(fixtures::kind_name(kind.flags));
        for (const Case &c : cases) {
            if (c.pairs_only && kind.front != 0) {
                continue;
            }
            SCOPED_TRACE(c.name);
            const uint64_t live_before = alloc_hook::live();
            {
                fixtures::Cells cells;
                fixtures::List list(0.5, test_support::cmp_i64, kind.flags, 0,
                                    test_support::prefix_i64);
                if ((kind.flags & SKIPLIST_CONCURRENT_WRITERS) != 0) {
                    // Its levels are its own generator's: the known keys, at
                    // whatever levels it draws (the pairs are not in its nodes).
                    for (const auto &kl : fixtures::five_over_three()) {
                        int64_t *v = cells(kl.first);
                        ASSERT_EQ(skiplist_insert(list, v, v), SKIPLIST_OK);
                    }
                } else {
                    ASSERT_NO_FATAL_FAILURE(
                        fixtures::build_known(list, cells, fixtures::five_over_three()));
                }
                const Known known{list, cells};
                // Where the prefix kept for the element at key is.
                const auto kept = [&known, &kind](int64_t key) -> unsigned char * {
                    const skiplist_node_t *node = known.node(key);
                    if (kind.front != 0) {
                        return slot_address(node, 0) - kind.front;
                    }
                    const fixtures::Snapshot s = fixtures::snapshot(known.list);
                    const auto at = std::find(s.nodes.begin(), s.nodes.end(), node);
                    const skiplist_node_t *before = at == s.nodes.begin() ? known.head() : at[-1];
                    return prefix_layout::pair_prefix(before, 0);
                };
                int64_t key = 30;
                uint64_t read = 0;
                std::memcpy(&read, kept(30), sizeof read);
                ASSERT_EQ(read, test_support::prefix_i64(&key)) << "not where the prefix is kept";
                const fixtures::Snapshot before = fixtures::snapshot(list);
                auto check_all = [&](skiplist_engine::order order, skiplist_prefix_t value_prefix,
                                     int32_t *result) {
                    char why[256] = {0};
                    *result = skiplist_engine::check(list, nullptr, why, sizeof why, order,
                                                     value_prefix);
                    return std::string(why);
                };
                int32_t result = -1;
                {
                    Patch patch;
                    c.apply(patch, known, kept);
                    const struct {
                        skiplist_engine::order order;
                        skiplist_prefix_t value_prefix;
                        const char *report;
                    } checks[] = {
                        {skiplist_engine::order::checked, test_support::prefix_i64,
                         c.with_value_prefix},
                        {skiplist_engine::order::checked, nullptr, c.checked},
                        {skiplist_engine::order::ignored, test_support::prefix_i64, c.ignored},
                    };
                    for (const auto &ch : checks) {
                        EXPECT_EQ(check_all(ch.order, ch.value_prefix, &result), ch.report);
                        EXPECT_EQ(result, *ch.report == '\0' ? 1 : 0) << ch.report;
                    }
                }
                EXPECT_EQ(check_all(skiplist_engine::order::checked, test_support::prefix_i64,
                                    &result),
                          "");
                EXPECT_EQ(result, 1);
                EXPECT_EQ(fixtures::snapshot(list), before);
            }
            EXPECT_EQ(alloc_hook::live(), live_before);
        }
    }
}

TEST(Checker, RefusesANullList)
{
    int32_t result = -1;
    EXPECT_EQ(check(nullptr, skiplist_engine::order::checked, &result), "null list or sentinel");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(check(nullptr, skiplist_engine::order::ignored, &result), "null list or sentinel");
    EXPECT_EQ(result, 0);
}

// A report is cut to the caller's buffer and always ends in a NUL; a null
// buffer, whatever length comes with it, and a zero length get nothing.
TEST(Checker, ReportFitsTheBuffer)
{
    fixtures::List list;
    fixtures::set_size(list, 1);
    char why[8];
    std::memset(why, 'x', sizeof why);
    EXPECT_EQ(skiplist_engine::check(list, nullptr, why, sizeof why), 0);
    EXPECT_EQ(std::string(why), "size is");
    EXPECT_EQ(skiplist_engine::check(list, nullptr, nullptr, sizeof why), 0);
    why[0] = 'x';
    EXPECT_EQ(skiplist_engine::check(list, nullptr, why, 1), 0);
    EXPECT_EQ(why[0], '\0');
    why[0] = 'x';
    EXPECT_EQ(skiplist_engine::check(list, nullptr, why, 0), 0);
    EXPECT_EQ(why[0], 'x');
    fixtures::set_size(list, 0);
    EXPECT_TRUE(list_sound(list));
}

}  // namespace
