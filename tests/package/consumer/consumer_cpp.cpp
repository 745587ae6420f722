// SPDX-License-Identifier: MIT
//
// consumer_cpp.cpp - the C++ side of the packaging test: uses skiplist.hpp
// through the skiplist::cpp target and exits 0 only if the walk is in order.
#include <skiplist.hpp>

#include <cstdio>

int main()
{
    int values[] = {42, 7, 19, 3, 25};
    skiplist::list<int> list;
    for (int &v : values) {
        if (!list.insert(v)) {
            return 1;
        }
    }
    int previous = 0;
    for (const int &v : list) {
        if (v <= previous) {
            return 2;
        }
        previous = v;
    }
    if (list.size() != 5 || !list.contains(19) || list.contains(8)) {
        return 3;
    }
    std::puts("consumer_cpp: ok");
    return 0;
}
