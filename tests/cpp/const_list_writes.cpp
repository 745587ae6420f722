// SPDX-License-Identifier: MIT
//
// const_list_writes.cpp - ways to change a list, or its elements, through a
// const list or a const_iterator; the compiler must refuse every one.
// read_only_test.cmake compiles this file twice.  With READ_ONLY=0 `board` is
// the list itself and `pos` an iterator, and everything must compile; with
// READ_ONLY=1 `board` is a const reference to the same list and `pos` a
// const_iterator, and every line marked "// case N" must give an error while
// no other line does.  Each marked line is one statement, so an error names
// the case it belongs to, and since the two builds differ only in those two
// declarations, the errors can come from nothing but the constness.
#include <skiplist.hpp>

namespace {

struct Player {
    int score;
    int wins;
};

struct ByScore {
    using is_three_way = void;
    int operator()(int score, const Player &b) const
    {
        return (score > b.score) - (score < b.score);
    }
    int operator()(const Player &a, const Player &b) const { return (*this)(a.score, b); }
};

using Board = skiplist::list<Player, ByScore>;

}  // namespace

int main()
{
    Player ann{30, 0};
    Player bob{10, 0};
    Board list;
    list.insert(ann);
#if READ_ONLY
    const Board &board = list;
    Board::const_iterator pos = list.begin();
#else
    Board &board = list;
    Board::iterator pos = list.begin();
#endif

    board.begin()->score = 99;  // case 1
    (*std::prev(board.end())).score = 99;  // case 2
    board.rbegin()->wins = 1;  // case 3
    board.front().score = 99;  // case 4
    board.back().wins = 1;  // case 5
    board.find(30)->score = 99;  // case 6
    board.lower_bound(30)->score = 99;  // case 7
    board.upper_bound(0)->wins = 1;  // case 8
    board.equal_range(30).first->score = 99;  // case 9
    board.iterator_to(ann)->score = 99;  // case 10
    for (Player &p : board) { p.wins = 1; }  // case 11
    { Board::iterator it = board.begin(); (void)it; }  // case 12
    { Board::iterator it = pos; (void)it; }  // case 13
    pos->score = 99;  // case 14
    board.insert(bob);  // case 15
    board.erase(30);  // case 16
    board.erase(board.begin());  // case 17
    board.replace(ann);  // case 18
    board.update(30, ann);  // case 19
    board.rekey(ann, 40, [](Player &p) { p.score = 40; });  // case 20
    board.clear();  // case 21
    { skiplist_t *handle = board.native_handle(); (void)handle; }  // case 22
    return 0;
}
