// SPDX-License-Identifier: MIT
//
// quickstart.cpp - the C++ quick start shown in the README, built and run as
// a test so that the README's code is known to work.
#include <skiplist.hpp>

#include <cstdio>
#include <string>

struct Player {
    std::string name;
    int score;
};

// Three-way comparison: the probe first (a Player, or a bare score for
// lookups), a stored Player second.
struct ByScore {
    using is_three_way = void;  // its int is <0, 0 or >0, not a `<` answer
    int operator()(int score, const Player &b) const
    {
        return (score > b.score) - (score < b.score);
    }
    int operator()(const Player &a, const Player &b) const { return (*this)(a.score, b); }
};

int main()
{
    Player ann{"ann", 30}, bob{"bob", 10}, eve{"eve", 20};

    skiplist::list<Player, ByScore> board;  // holds Player*; the players stay yours
    board.insert(ann);
    board.insert(bob);
    board.insert(eve);

    if (Player *p = board.find(20))  // look up by score alone
        std::printf("score 20: %s\n", p->name.c_str());

    // Move bob to 40: the list finds his new place, then the lambda sets the key.
    board.rekey(bob, 40, [](Player &p) { p.score = 40; });

    for (const Player &p : board)  // in order: eve 20, ann 30, bob 40
        std::printf("%s %d\n", p.name.c_str(), p.score);

    // The first score at or above 25; end() when there is none.
    if (auto it = board.lower_bound(25); it != board.end())
        std::printf("first at or above 25: %s\n", it->name.c_str());

    if (Player *gone = board.erase(30))  // hands back &ann
        std::printf("erased %s, %zu left\n", gone->name.c_str(), board.size());
}
