// SPDX-License-Identifier: MIT
//
// The C++ layer against the public library: a random workload checked against
// a std::map model and against a plain C list driven through the C interface
// with the same objects.
#include "items.h"
#include "model.h"
#include "test_support.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <forward_list>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <numeric>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

using items::ByKey;
using items::ByKeyLess;
using items::Item;

namespace {

using List = skiplist::list<Item, ByKey>;

// ---- Random workload ----------------------------------------------------------

// The C list's probes are always Items; a bare key is wrapped in a temporary.
int32_t c_cmp(const void *probe, const void *value)
{
    return items::sign(static_cast<const Item *>(probe)->key,
                       static_cast<const Item *>(value)->key);
}

// Lets a C answer be compared with the C++ one; each code other than the two named becomes
// not_found.
skiplist::status expected_status(int32_t c_status)
{
    switch (c_status) {
    case SKIPLIST_OK:
        return skiplist::status::ok;
    case SKIPLIST_ERR_EXIST:
        return skiplist::status::exists;
    default:
        return skiplist::status::not_found;
    }
}

std::vector<const Item *> c_walk(const skiplist_t *c)
{
    std::vector<const Item *> out;
    skiplist_iterator_t it{}, end{};
    skiplist_begin(c, &it);
    skiplist_end(c, &end);
    for (; !skiplist_iterator_equal(&it, &end); skiplist_iterator_next(&it)) {
        out.push_back(static_cast<const Item *>(skiplist_iterator_value(&it)));
    }
    return out;
}

// Every operation of the layer, on a small key space so that hits, misses and
// collisions are all frequent.  Each step is made on the C++ list and on a C
// list holding the same objects, and both answers are compared with the model.
TEST(Workload, MatchesModelAndCInterface)
{
    const uint64_t seed = test_support::seed_or(0x5eed'c0de);
    SCOPED_TRACE(test_support::seed_trace(seed));
    std::mt19937_64 rng(seed);
    std::srand(static_cast<unsigned>(seed));

    constexpr int64_t kKeys = 64;
    // Both lists, the model and spare keep addresses into the pool, and growing a deque at its end
    // does not move its elements.
    std::deque<Item> pool;
    std::vector<Item *> spare;  // objects in neither list
    // Each key holds at most one object, so at most 64 of the 128 are in the lists and at least 64
    // stay spare between steps.
    for (int id = 0; id < 2 * kKeys; ++id) {
        pool.push_back(Item{0, id});
        spare.push_back(&pool.back());
    }
    std::map<int64_t, Item *> model;

    List list;
    struct CList {
        skiplist_t *handle = nullptr;
        // A failed ASSERT returns from the test at once; the destructor still frees the C list
        // then.
        ~CList() { skiplist_destroy(&handle); }
    } c_list;
    ASSERT_EQ(skiplist_create(&c_list.handle, 0.5, c_cmp), SKIPLIST_OK);
    skiplist_t *const c = c_list.handle;

    auto any_key = [&] { return static_cast<int64_t>(rng() % kKeys); };
    // Picks a random spare and swaps it to the back, so that removal costs one pop_back. The
    // caller then has charge of the object until it either goes into both lists or is pushed back,
    // which keeps spare to the objects in neither.
    auto take_spare = [&]() -> Item * {
        if (spare.empty()) {
            return nullptr;
        }
        const size_t i = rng() % spare.size();
        std::swap(spare[i], spare.back());
        Item *item = spare.back();
        spare.pop_back();
        return item;
    };
    // Compares addresses, not keys, in the walks, so holding the wrong object under the right key
    // fails too. An ASSERT in a lambda leaves only the lambda, so a caller that goes on must look
    // for the failure itself.
    auto check_contents = [&] {
        std::vector<const Item *> expected;
        for (const auto &kv : model) {
            expected.push_back(kv.second);
        }
        ASSERT_EQ(list.size(), model.size());
        ASSERT_EQ(items::walk(list), expected);
        ASSERT_EQ(c_walk(c), expected);
        ASSERT_TRUE(std::equal(list.rbegin(), list.rend(), expected.rbegin(), expected.rend(),
                               [](const Item &a, const Item *b) { return &a == b; }));
    };

    const uint64_t steps = test_support::scaled(20000);
    for (uint64_t step = 0; step < steps; ++step) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        const int64_t k = any_key();
        Item probe{k, -1};
        void *c_out = nullptr;
        // Insert has two of the eight values and so comes twice as often as each other operation;
        // 7 falls to default and compares the full contents.
        switch (rng() % 8) {
        case 0:
        case 1: {  // insert
            Item *item = take_spare();
            if (item == nullptr) {
                break;
            }
            // The key may change here because the object is in neither list; changing it while
            // held could break their order.
            item->key = k;
            const int32_t cs = skiplist_insert(c, item, item);
            const bool inserted = list.insert(*item);
            // The model is asked before it is changed, so it predicts from the same state both
            // lists started in.
            ASSERT_EQ(inserted, model::insert_status(model, k) == SKIPLIST_OK);
            ASSERT_EQ(cs == SKIPLIST_OK, inserted);
            if (inserted) {
                model[k] = item;
            } else {
                spare.push_back(item);
            }
            break;
        }
        case 2: {  // find and contains, by a bare key
            const int32_t cs = skiplist_exist(c, &probe, &c_out);
            Item *found = list.find(k);
            ASSERT_EQ(static_cast<void *>(found),
                      model::handed_out(model, k, model::lookup_status(model, k)));
            // c_out is read only after SKIPLIST_OK; otherwise the C list's answer counts as null.
            ASSERT_EQ(cs == SKIPLIST_OK ? c_out : nullptr, static_cast<void *>(found));
            ASSERT_EQ(list.contains(k), found != nullptr);
            break;
        }
        case 3: {  // erase
            const int32_t cs = skiplist_erase(c, &probe, &c_out);
            Item *removed = list.erase(k);
            ASSERT_EQ(static_cast<void *>(removed),
                      model::handed_out(model, k, model::lookup_status(model, k)));
            const auto m = model.find(k);
            ASSERT_EQ(cs == SKIPLIST_OK ? c_out : nullptr, static_cast<void *>(removed));
            if (removed != nullptr) {
                model.erase(m);
                spare.push_back(removed);
            }
            break;
        }
        case 4: {  // replace in place by another object with the same key
            Item *item = take_spare();
            if (item == nullptr) {
                break;
            }
            item->key = k;
            // The arguments name the old key, the new key and the object to store. The same item
            // for all three means replacing in place at key k.
            const int32_t cs = skiplist_update(c, item, item, item, &c_out);
            Item *previous = list.replace(*item);
            ASSERT_EQ(static_cast<void *>(previous),
                      model::handed_out(model, k, model::update_status(model, k, k)));
            const auto m = model.find(k);
            ASSERT_EQ(cs == SKIPLIST_OK ? c_out : nullptr, static_cast<void *>(previous));
            spare.push_back(previous != nullptr ? previous : item);
            if (previous != nullptr) {
                m->second = item;
            }
            break;
        }
        case 5: {  // update: the element at k gives way to an object under another key
            Item *item = take_spare();
            if (item == nullptr) {
                break;
            }
            item->key = any_key();
            const int32_t cs = skiplist_update(c, &probe, item, item, &c_out);
            const skiplist::update_result<Item> r = list.update(k, *item);
            ASSERT_EQ(r.outcome, expected_status(cs));
            ASSERT_EQ(r.outcome, expected_status(model::update_status(model, k, item->key)));
            const auto m = model.find(k);
            if (r) {
                ASSERT_EQ(r.previous, m->second);
                ASSERT_EQ(c_out, static_cast<void *>(r.previous));
                // The old entry must go first: when item->key equals k, assigning first would
                // overwrite that entry and the erase would then drop the new object.
                model.erase(m);
                model[item->key] = item;
                spare.push_back(r.previous);
            } else {
                ASSERT_EQ(r.previous, nullptr);
                spare.push_back(item);
            }
            break;
        }
        case 6: {  // rekey an element to k
            if (model.empty()) {
                break;
            }
            auto m = std::next(model.begin(), static_cast<long>(rng() % model.size()));
            Item *item = m->second;
            // The C list moves the item to where k belongs while its key is still the old one; the
            // callback below changes the key once the C++ list accepts. Until then the C list must
            // not be searched, as the item's key does not match its place. With k = 5 and an item
            // under 9, it sits at 5 but still reads 9.
            const int32_t cs = skiplist_update(c, item, &probe, item, &c_out);
            bool applied = false;
            const skiplist::update_result<Item> r =
                list.rekey(*item, k, [&](Item &it) {
                    applied = true;
                    it.key = k;
                });
            ASSERT_EQ(r.outcome, expected_status(cs));
            // k equal to the element's own key is no clash; only another element's key is.
            const bool clash = model::update_status(model, m->first, k) == SKIPLIST_ERR_EXIST;
            ASSERT_EQ(r.outcome, clash ? skiplist::status::exists : skiplist::status::ok);
            ASSERT_EQ(applied, !clash);
            if (!clash) {
                ASSERT_EQ(r.previous, item);
                model.erase(m);
                model[k] = item;
            }
            break;
        }
        default:
            ASSERT_NO_FATAL_FAILURE(check_contents());
            break;
        }
    }
    // The last steps may have changed the lists since the latest full comparison; nothing follows,
    // so a failure needs no further handling.
    check_contents();
}

}  // namespace
