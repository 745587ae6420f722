// SPDX-License-Identifier: MIT
//
// robust_support.h - helpers shared by the robustness tests: a list that is
// destroyed at scope exit, bounded walks through the public iterators, and a
// snapshot of everything an element operation could change (linked nodes,
// their order, values and levels, the size and the levels in use), so that a
// failed or interrupted operation can be shown to have changed nothing.
#ifndef SKIPLIST_TEST_ROBUST_SUPPORT_H
#define SKIPLIST_TEST_ROBUST_SUPPORT_H

#include "test_support.h"

#include <cstdint>
#include <ostream>
#include <vector>

namespace robust {

// A list owned by the test; destroyed on scope exit unless already gone.
class OwnedList {
public:
    OwnedList() = default;
    explicit OwnedList(double factor, skiplist_cmp_t cmp)
    {
        if (skiplist_create(&list_, factor, cmp) != SKIPLIST_OK) {
            ADD_FAILURE() << "skiplist_create failed";
        }
    }
    ~OwnedList() { reset(); }
    OwnedList(const OwnedList &) = delete;
    OwnedList &operator=(const OwnedList &) = delete;

    void reset()
    {
        if (list_ != nullptr) {
            skiplist_destroy(&list_);
        }
    }
    skiplist_t *get() const { return list_; }
    skiplist_t **ref() { return &list_; }

private:
    skiplist_t *list_ = nullptr;
};

inline uint32_t size_of(const skiplist_t *list)
{
    uint32_t size = 0;
    EXPECT_EQ(skiplist_size(list, &size), SKIPLIST_OK);
    return size;
}

// The values met walking forward from begin to end.  At most size + 1 steps
// are taken, so a chain that misses the end shows up as a wrong result rather
// than a hang.
inline std::vector<void *> forward_values(const skiplist_t *list)
{
    std::vector<void *> out;
    const uint32_t size = size_of(list);
    skiplist_iterator_t it{}, end{};
    EXPECT_EQ(skiplist_begin(list, &it), SKIPLIST_OK);
    EXPECT_EQ(skiplist_end(list, &end), SKIPLIST_OK);
    while (skiplist_iterator_equal(&it, &end) == 0 && out.size() <= size) {
        out.push_back(skiplist_iterator_value(&it));
        skiplist_iterator_next(&it);
    }
    return out;
}

// The values met walking backward: one step back from the end, then on
// until the end comes round again.  Bounded like forward_values.
inline std::vector<void *> backward_values(const skiplist_t *list)
{
    std::vector<void *> out;
    const uint32_t size = size_of(list);
    skiplist_iterator_t it{}, end{};
    EXPECT_EQ(skiplist_end(list, &it), SKIPLIST_OK);
    EXPECT_EQ(skiplist_end(list, &end), SKIPLIST_OK);
    skiplist_iterator_prev(&it);
    while (skiplist_iterator_equal(&it, &end) == 0 && out.size() <= size) {
        out.push_back(skiplist_iterator_value(&it));
        skiplist_iterator_prev(&it);
    }
    return out;
}

}  // namespace robust

#ifdef SKIPLIST_WHITEBOX

namespace robust {

struct Snapshot {
    std::vector<const skiplist_node_t *> nodes;
    std::vector<void *> values;
    std::vector<int32_t> node_levels;
    uint32_t size = 0;
    int32_t levels = 0;

    bool operator==(const Snapshot &o) const
    {
        return nodes == o.nodes && values == o.values && node_levels == o.node_levels &&
               size == o.size && levels == o.levels;
    }
    bool operator!=(const Snapshot &o) const { return !(*this == o); }
};

inline std::ostream &operator<<(std::ostream &os, const Snapshot &s)
{
    os << "size " << s.size << ", levels " << s.levels << ", " << s.values.size()
       << " nodes, value@level:";
    for (size_t i = 0; i < s.values.size(); ++i) {
        os << ' ' << s.values[i] << '@' << s.node_levels[i];
    }
    return os;
}

inline Snapshot snapshot(const skiplist_t *list)
{
    Snapshot s;
    s.size = size_of(list);
    s.levels = __skiplist_levels(list);
    skiplist_iterator_t it{}, end{};
    skiplist_begin(list, &it);
    skiplist_end(list, &end);
    for (uint32_t n = s.size; n > 0 && skiplist_iterator_equal(&it, &end) == 0; --n) {
        s.nodes.push_back(it.node);
        s.values.push_back(skiplist_iterator_value(&it));
        s.node_levels.push_back(__skiplist_node_level(list, it.node));
        skiplist_iterator_next(&it);
    }
    return s;
}

}  // namespace robust

#endif  // SKIPLIST_WHITEBOX

#endif  // SKIPLIST_TEST_ROBUST_SUPPORT_H
