// SPDX-License-Identifier: MIT
//
// A list's level factor stays with it: after a move (construction or
// assignment) or a swap, the C list that a later insertion creates draws its
// levels with the factor that came with the list, and a moved-from list keeps
// its own.  The factor is seen through the draws an insertion makes from a
// scripted rand(), so this links the internal objects, whose rand() calls
// the wrapper can script.
#include "items.h"
#include "rand_script.h"
#include "test_support.h"

#include <cstdint>
#include <utility>

using items::ByKey;
using items::Item;

namespace {

using List = skiplist::list<Item, ByKey>;

// A draw of kBetween stops a node's growth under kCoarse but not under kFine,
// so an insertion given {kBetween, 0} draws once under kCoarse and twice
// under kFine.
constexpr double kCoarse = 0.5;
constexpr double kFine = 1e-3;
constexpr int kBetween = 100000000;

// The rand() draws that inserting item makes.
uint64_t draws_to_insert(List &list, Item &item)
{
    rand_script::Scope scope;
    rand_script::play({kBetween, 0});
    EXPECT_TRUE(list.insert(item));
    return rand_script::draws();
}

uint64_t draws_of(double factor) { return factor == kFine ? 2 : 1; }

TEST(LevelFactor, DrawsTellTheFactorsApart)
{
    Item a{1, 0}, b{2, 1};
    List coarse(kCoarse), fine(kFine);
    EXPECT_EQ(draws_to_insert(coarse, a), draws_of(kCoarse));
    EXPECT_EQ(draws_to_insert(fine, b), draws_of(kFine));
}

TEST(LevelFactor, TravelsWithMovesAndSwaps)
{
    Item v{1, 0}, w{2, 1}, x{3, 2}, y{4, 3};
    {
        List a(kCoarse), b(kFine);
        a = std::move(b);
        a.clear();
        EXPECT_EQ(draws_to_insert(a, v), draws_of(kFine)) << "the target of a move assignment";
        // NOLINTNEXTLINE(bugprone-use-after-move)
        EXPECT_EQ(draws_to_insert(b, w), draws_of(kFine)) << "the source of a move assignment";
        List c(std::move(a));
        c.clear();
        EXPECT_EQ(draws_to_insert(c, x), draws_of(kFine)) << "the target of a move construction";
        // NOLINTNEXTLINE(bugprone-use-after-move)
        EXPECT_EQ(draws_to_insert(a, y), draws_of(kFine)) << "the source of a move construction";
    }
    {
        List a(kCoarse), b(kFine);
        swap(a, b);
        EXPECT_EQ(draws_to_insert(a, v), draws_of(kFine)) << "swap: the list itself";
        EXPECT_EQ(draws_to_insert(b, w), draws_of(kCoarse)) << "swap: the list itself";
        a.clear();
        b.clear();
        EXPECT_EQ(draws_to_insert(a, x), draws_of(kFine)) << "swap: a list made afterwards";
        EXPECT_EQ(draws_to_insert(b, y), draws_of(kCoarse)) << "swap: a list made afterwards";
        a.swap(b);
        a.clear();
        b.clear();
        EXPECT_EQ(draws_to_insert(a, v), draws_of(kCoarse)) << "member swap";
        EXPECT_EQ(draws_to_insert(b, w), draws_of(kFine)) << "member swap";
    }
}

}  // namespace
