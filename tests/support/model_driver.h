// SPDX-License-Identifier: MIT
//
// model_driver.h - the driver of the long randomized runs: it picks a mix of
// insert, exist, erase, update (in place and moving), lower and upper bound
// seeks, partial iterator walks, a held iterator, range erases (by keys and
// by positions) and sorted builds, runs each on a list, and
// keeps a ledger of the values the list holds, following what the list
// answered.  What any list must do whatever its comparator answers is checked
// here: each status is one the operation can return, an out-parameter is
// written only on success and then names a value the list holds, a value is
// handed back once, a seek lands on the end or on a held value, a range
// erase by positions hands back exactly the values between them, in order,
// and a sorted build inserts exactly the prefix it reports, the size
// follows the ledger; every few operations both full walks take exactly size
// steps over the same nodes in opposite orders and meet every held value
// once, the structural checker passes, and the list owns exactly its record,
// sentinel and one block per element (none after destroy).
//
// A run whose comparator keeps its contract adds the exact answers the model
// (model.h) predicts by overriding the expect_* hooks
// (tests/robust/model_test.cpp); a
// run whose comparator lies checks the rest, with the order left out of the
// structural check (tests/robust/comparator_test.cpp).
//
// On a ranked list (Config::flags) the driver also asks for positions after
// every operation: the rank of the operation's key, the element at a random
// position and that element's position, which must give back the position
// asked for, and the end, at the size; every few operations every element's
// position must be its place in the walk.  A truthful run compares the
// positions with the model (expect_rank, expect_at).
//
// A concurrent list (SKIPLIST_CONCURRENT_READERS or _WRITERS), run on this
// one thread, must give the same answers; its removed nodes may wait for a
// reclaim, so the whole-list checks reclaim first, and it holds its epochs
// (and a writers list its writers' slots) besides its record and sentinel.
// A list of any kind may have a key prefix (Config::prefix): its checks are
// the same, and with the order checked every kept prefix is its value's.
//
// For white-box tests only: it reads nodes and calls the structural checker.
#ifndef SKIPLIST_TEST_MODEL_DRIVER_H
#define SKIPLIST_TEST_MODEL_DRIVER_H

#include "alloc_hook.h"
#include "list_fixtures.h"
#include "model.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <unordered_map>
#include <vector>

namespace model {

struct Config {
    double factor;
    const char *factor_name;
    // Keys are drawn from [0, key_range), or from the whole int64_t range
    // when key_range is 0.
    int64_t key_range;
    // Sizes the run steers towards.  Factors that give every node level 1
    // turn the list into a plain linked list, so they get smaller lists.
    uint32_t target_size;
    // Given to skiplist_create_with; 0 makes the list with skiplist_create.
    uint32_t flags = 0;
    // The list's key prefix, or null.  A run whose order is checked gives it
    // to the checker as the values' prefix too (a stored value stands as a
    // key), so each kept prefix must be its value's.
    skiplist_prefix_t prefix = nullptr;
};

// fixtures::Cells with reuse: each cell holds the key of the value it stands
// for, and is reused only once the list can no longer hold it.
class CellPool {
public:
    int64_t *take(int64_t key)
    {
        int64_t *cell = nullptr;
        if (free_.empty()) {
            cell = cells_(key);
        } else {
            cell = free_.back();
            free_.pop_back();
            *cell = key;
        }
        return cell;
    }
    void give_back(int64_t *cell) { free_.push_back(cell); }

private:
    fixtures::Cells cells_;
    std::vector<int64_t *> free_;
};

// The values the list holds, by the key each cell holds.  Under a
// comparator that keeps its contract no key appears twice.
using Ledger = std::multimap<int64_t, int64_t *>;

enum class Kind {
    insert,
    exist,
    erase,
    update_in_place,
    update_moving,
    lower_bound,
    upper_bound,
    walk,
    seat_held,
    erase_range,
    erase_range_at,
    insert_sorted
};

inline void *const kCanary = reinterpret_cast<void *>(uintptr_t{0x5eed5eed});

// One operation, and what the list answered.
struct Op {
    Kind kind = Kind::exist;
    int64_t a = 0;  // the key; update: the old key
    int64_t b = 0;  // update: the new key
    bool want_out = true;
    int32_t status = SKIPLIST_OK;
    void *out = kCanary;
    int64_t *cell = nullptr;   // insert, update: the value given
    skiplist_iterator_t it{};  // seeks: the position
    bool forward = true;       // walk
    std::vector<void *> met;   // walk: the values met, in order
    bool reached_end = false;  // walk: it stopped at the end
    // erase_range: a and b are the bounds, unless open (null).  Its values
    // handed to release go to met.
    bool a_open = false;
    bool b_open = false;
    std::vector<int64_t> keys;  // insert_sorted: the keys, ascending unless broken
    uint64_t count = 0;         // erase ranges: erased; insert_sorted: inserted
};

class Driver {
public:
    // salt tells apart the runs that share a seed.  With always_out every
    // operation asks for its out-parameter: a run that cannot predict which
    // value an erase removes learns it from there.
    Driver(const Config &config, uint64_t seed, uint32_t salt, uint64_t ops, skiplist_cmp_t cmp,
           skiplist_engine::order order, bool always_out, uint64_t batch)
        : config_(config), ops_(ops), batch_(batch), order_(order), always_out_(always_out),
          base_live_(alloc_hook::live()),
          list_(config.factor, cmp, config.flags, 0, config.prefix)
    {
        std::seed_seq seq{static_cast<uint32_t>(seed), static_cast<uint32_t>(seed >> 32), salt};
        rng_.seed(seq);
        std::srand(static_cast<unsigned>(rng_()));
    }

    virtual ~Driver()
    {
        // The cells must outlive the list, which is destroyed first here.
        list_.reset();
        EXPECT_EQ(alloc_hook::live(), base_live_) << "blocks still live after destroy";
    }

    Driver(const Driver &) = delete;
    Driver &operator=(const Driver &) = delete;

    // Returns the number of operations checked.
    uint64_t run()
    {
        for (done_ = 0; done_ < ops_; ++done_) {
            step();
            if (::testing::Test::HasFatalFailure()) {
                return done_;
            }
            check_held();
            if (::testing::Test::HasFatalFailure()) {
                return done_;
            }
            if (ranked()) {
                check_positions();
                if (::testing::Test::HasFatalFailure()) {
                    return done_;
                }
            }
            if ((done_ + 1) % batch_ == 0 || done_ + 1 == ops_) {
                check_whole();
                if (::testing::Test::HasFatalFailure()) {
                    return done_;
                }
            }
        }
        return done_;
    }

protected:
    // Called with each operation once the list has answered and before the
    // ledger follows it, so the ledger is still as it was before.
    virtual void expect(const Op &op) { static_cast<void>(op); }

    // Called after the held iterator was found to read its value.
    virtual void expect_held() {}

    // Called after the driver's whole-list checks, with the values of the
    // forward walk.
    virtual void expect_whole(const std::vector<void *> &forward)
    {
        static_cast<void>(forward);
    }

    // Ranked lists: called with the rank the list gave for key, and with the
    // value it gave for position index.
    virtual void expect_rank(int64_t key, uint32_t rank)
    {
        static_cast<void>(key);
        static_cast<void>(rank);
    }
    virtual void expect_at(uint32_t index, void *value)
    {
        static_cast<void>(index);
        static_cast<void>(value);
    }

    // Whether a successful update kept the held iterator's node in the list
    // (under a new value).  By default the list's nodes are searched for it
    // by address, without reading it.
    virtual bool kept_node(const Op &op)
    {
        static_cast<void>(op);
        for (const skiplist_node_t *node : walk_nodes(true)) {
            if (node == held_.node) {
                return true;
            }
        }
        return false;
    }

    const Ledger &ledger() const { return ledger_; }
    bool ranked() const { return (config_.flags & SKIPLIST_RANKED) != 0; }
    skiplist_t *list() const { return list_.get(); }
    const skiplist_iterator_t &held() const { return held_; }
    bool held_valid() const { return held_valid_; }
    int64_t *held_cell() const { return held_cell_; }

    std::string where() const
    {
        static const char *const names[] = {
            "insert",      "exist",       "erase", "update in place", "update moving",
            "lower bound", "upper bound", "walk",  "seat the held iterator",
            "erase range", "erase range at", "insert sorted"};
        std::ostringstream os;
        os << "operation " << done_ << ": " << names[static_cast<int>(op_.kind)] << ' ' << op_.a
           << ' ' << op_.b << (op_.want_out ? "" : " (null out-parameter)");
        return os.str();
    }

private:
    uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(rng_); }

    int64_t any_key()
    {
        if (config_.key_range > 0) {
            return static_cast<int64_t>(below(static_cast<uint64_t>(config_.key_range)));
        }
        return static_cast<int64_t>(rng_());
    }

    // In a range much wider than the list a random key is mostly a miss, so
    // half the probes are taken from the keys present (nine in ten while
    // draining).
    int64_t probe_key()
    {
        const bool dense =
            config_.key_range > 0 && config_.key_range <= 2 * int64_t{config_.target_size};
        if (dense || ledger_.empty() || below(draining_ ? 10 : 2) == 0) {
            return any_key();
        }
        auto at = ledger_.lower_bound(any_key());
        return at == ledger_.end() ? ledger_.begin()->first : at->first;
    }

    bool want_out() { return always_out_ || below(4) != 0; }

    void step()
    {
        // Every second quarter of the run drains the list towards an eighth
        // of its target, so that levels are given up as well as gained.
        const uint64_t quarter = ops_ / 4 > 0 ? ops_ / 4 : 1;
        draining_ = (done_ / quarter) % 2 == 1;
        const uint32_t target = draining_ ? config_.target_size / 8 : config_.target_size;
        const bool grow = ledger_.size() < target;
        const uint64_t r = below(104);
        Kind kind = Kind::seat_held;
        if (r >= 100) {
            // A lie in the search for a range's end can take a large part of
            // the list at once, so range erases by key are drawn only while
            // the list is at or above its target, and sorted builds make up
            // for them.
            kind = r == 100 && !grow ? Kind::erase_range
                                     : (r == 101 ? Kind::erase_range_at : Kind::insert_sorted);
        } else if (r < 30) {
            kind = grow ? Kind::insert : Kind::erase;
        } else if (r < 50) {
            kind = grow ? Kind::erase : Kind::insert;
        } else if (r < 65) {
            kind = Kind::exist;
        } else if (r < 73) {
            kind = Kind::update_in_place;
        } else if (r < 87) {
            kind = Kind::update_moving;
        } else if (r < 90) {
            kind = Kind::lower_bound;
        } else if (r < 93) {
            kind = Kind::upper_bound;
        } else if (r < 97) {
            kind = Kind::walk;
        }
        op_ = Op{};
        op_.kind = kind;
        switch (kind) {
        case Kind::insert:
            do_insert();
            break;
        case Kind::exist:
        case Kind::erase:
            do_exist_or_erase(kind);
            break;
        case Kind::update_in_place:
        case Kind::update_moving:
            do_update(kind == Kind::update_in_place);
            break;
        case Kind::lower_bound:
        case Kind::upper_bound:
            do_seek(kind == Kind::upper_bound);
            break;
        case Kind::walk:
            do_walk();
            break;
        case Kind::seat_held:
            seat_held();
            break;
        case Kind::erase_range:
            do_erase_range();
            break;
        case Kind::erase_range_at:
            do_erase_range_at();
            break;
        case Kind::insert_sorted:
            do_insert_sorted();
            break;
        }
        if (::testing::Test::HasFatalFailure()) {
            return;
        }
        uint32_t size = 0xFFFFFFFFu;
        ASSERT_EQ(skiplist_size(list(), &size), SKIPLIST_OK) << where();
        ASSERT_EQ(size, ledger_.size()) << where();
    }

    void hold(int64_t *cell) { index_[cell] = ledger_.emplace(*cell, cell); }

    // Removes value from the ledger: the list has just handed it back.
    void hand_back(void *value)
    {
        auto at = index_.find(value);
        ASSERT_NE(at, index_.end()) << where() << ": handed back a value the list does not hold";
        if (held_valid_ && held_cell_ == value) {
            held_valid_ = false;
        }
        pool_.give_back(at->second->second);
        ledger_.erase(at->second);
        index_.erase(at);
    }

    bool holds_value(const void *value) const { return index_.count(value) != 0; }

    // The value an operation with a null out-parameter removed: a run that
    // leaves outs null keeps its comparator's contract, so it is the one
    // value held under the key.
    void *held_under(int64_t key)
    {
        auto range = ledger_.equal_range(key);
        EXPECT_EQ(std::distance(range.first, range.second), 1) << where();
        return range.first == range.second ? nullptr : range.first->second;
    }

    void do_insert()
    {
        const int64_t key = probe_key();
        // The key is a separate cell from the value: the list must keep the
        // value, never the key.
        probe_ = key;
        op_.a = key;
        op_.cell = pool_.take(key);
        op_.status = skiplist_insert(list(), &probe_, op_.cell);
        ASSERT_TRUE(op_.status == SKIPLIST_OK || op_.status == SKIPLIST_ERR_NOMEM ||
                    op_.status == SKIPLIST_ERR_EXIST)
            << where() << ": status " << op_.status;
        expect(op_);
        if (op_.status == SKIPLIST_OK) {
            hold(op_.cell);
        } else {
            pool_.give_back(op_.cell);
        }
    }

    void do_exist_or_erase(Kind kind)
    {
        const int64_t key = probe_key();
        probe_ = key;
        op_.a = key;
        op_.want_out = want_out();
        void **outp = op_.want_out ? &op_.out : nullptr;
        op_.status = kind == Kind::exist ? skiplist_exist(list(), &probe_, outp)
                                         : skiplist_erase(list(), &probe_, outp);
        ASSERT_TRUE(op_.status == SKIPLIST_OK || op_.status == SKIPLIST_ERR_NOT_EXIST)
            << where() << ": status " << op_.status;
        ASSERT_NO_FATAL_FAILURE(check_out());
        expect(op_);
        if (kind == Kind::erase && op_.status == SKIPLIST_OK) {
            hand_back(op_.want_out ? op_.out : held_under(key));
        }
    }

    // In place: the new key equals the old one and a fresh cell with the same
    // key replaces the value.  Moving: the new key is any key, so it may be a
    // duplicate (4), a neighbour's (4), or free.
    void do_update(bool in_place)
    {
        const int64_t old_key = probe_key();
        const int64_t new_key = in_place ? old_key : probe_key();
        probe_ = old_key;
        probe2_ = new_key;
        op_.a = old_key;
        op_.b = new_key;
        op_.want_out = want_out();
        op_.cell = pool_.take(new_key);
        op_.status = skiplist_update(list(), &probe_, &probe2_, op_.cell,
                                     op_.want_out ? &op_.out : nullptr);
        ASSERT_TRUE(op_.status == SKIPLIST_OK || op_.status == SKIPLIST_ERR_NOMEM ||
                    op_.status == SKIPLIST_ERR_EXIST || op_.status == SKIPLIST_ERR_NOT_EXIST)
            << where() << ": status " << op_.status;
        ASSERT_NO_FATAL_FAILURE(check_out());
        expect(op_);
        if (op_.status != SKIPLIST_OK) {
            pool_.give_back(op_.cell);
            return;
        }
        void *old_value = op_.want_out ? op_.out : held_under(old_key);
        const bool held_here = held_valid_ && held_cell_ == old_value;
        const bool kept = held_here && kept_node(op_);
        hand_back(old_value);
        hold(op_.cell);
        if (kept) {
            held_valid_ = true;
            held_cell_ = op_.cell;
        }
    }

    // An out-parameter is written on success only, and then names a value the
    // list holds.
    void check_out()
    {
        if (op_.status != SKIPLIST_OK || !op_.want_out) {
            ASSERT_EQ(op_.out, kCanary) << where() << ": out-parameter written";
            return;
        }
        ASSERT_TRUE(holds_value(op_.out)) << where() << ": out names a value not in the list";
    }

    void do_seek(bool upper)
    {
        const int64_t key = probe_key();
        probe_ = key;
        op_.a = key;
        op_.status = upper ? skiplist_upper_bound(list(), &probe_, &op_.it)
                           : skiplist_lower_bound(list(), &probe_, &op_.it);
        ASSERT_EQ(op_.status, SKIPLIST_OK) << where();
        skiplist_iterator_t end{};
        ASSERT_EQ(skiplist_end(list(), &end), SKIPLIST_OK);
        if (skiplist_iterator_equal(&op_.it, &end) == 0) {
            ASSERT_TRUE(holds_value(skiplist_iterator_value(&op_.it)))
                << where() << ": the seek lands on a value not in the list";
        }
        expect(op_);
    }

    // A partial walk from either end; every value met must be held.
    void do_walk()
    {
        op_.forward = below(2) == 0;
        const uint64_t steps = below(64) + 1;
        op_.a = static_cast<int64_t>(steps);
        skiplist_iterator_t it{}, end{};
        ASSERT_EQ(skiplist_end(list(), &end), SKIPLIST_OK) << where();
        if (op_.forward) {
            ASSERT_EQ(skiplist_begin(list(), &it), SKIPLIST_OK) << where();
        } else {
            ASSERT_EQ(skiplist_end(list(), &it), SKIPLIST_OK) << where();
            skiplist_iterator_prev(&it);
        }
        for (uint64_t n = 0; n < steps && skiplist_iterator_equal(&it, &end) == 0; ++n) {
            void *value = skiplist_iterator_value(&it);
            ASSERT_TRUE(holds_value(value)) << where() << " step " << n << ": value not held";
            op_.met.push_back(value);
            op_.forward ? skiplist_iterator_next(&it) : skiplist_iterator_prev(&it);
        }
        op_.reached_end = skiplist_iterator_equal(&it, &end) == 1;
        expect(op_);
    }

    static void collect(void *ctx, void *value)
    {
        static_cast<std::vector<void *> *>(ctx)->push_back(value);
    }

    // Each value handed to release must be held, and goes back once.
    void hand_back_range()
    {
        if (op_.want_out) {
            ASSERT_EQ(op_.count, op_.met.size()) << where() << ": erased is not the count released";
        }
        for (void *value : op_.met) {
            ASSERT_NO_FATAL_FAILURE(hand_back(value));
        }
    }

    // Bounds a few elements apart, now and then open or reversed: a range
    // erase usually takes a handful of elements, so the list keeps its size.
    void do_erase_range()
    {
        op_.a_open = below(64) == 0;
        op_.b_open = below(64) == 0;
        op_.a = op_.a_open ? 0 : probe_key();
        auto at = op_.a_open ? ledger_.begin() : ledger_.lower_bound(op_.a);
        for (uint64_t n = below(6); n > 0 && at != ledger_.end(); --n) {
            ++at;
        }
        op_.b = below(32) == 0 || at == ledger_.end() ? any_key() : at->first;
        probe_ = op_.a;
        probe2_ = op_.b;
        op_.want_out = want_out();
        uint32_t erased = 0xDEAD;
        op_.status = skiplist_erase_range(list(), op_.a_open ? nullptr : &probe_,
                                          op_.b_open ? nullptr : &probe2_, collect, &op_.met,
                                          op_.want_out ? &erased : nullptr);
        ASSERT_EQ(op_.status, SKIPLIST_OK) << where();
        op_.count = erased;
        expect(op_);
        ASSERT_NO_FATAL_FAILURE(hand_back_range());
    }

    // Two positions by index from begin (the end when the index reaches the
    // size), the second a few steps after the first or one before it, and
    // the first element's own key or, now and then, another.  Whatever the
    // comparator says, exactly the values between the positions go, or
    // nothing when the second comes first.
    void do_erase_range_at()
    {
        const uint64_t size = ledger_.size();
        const uint64_t i = below(std::min<uint64_t>(size, 256) + 1);
        const uint64_t j = std::min<uint64_t>(size, i + below(10)) - (i > 0 && below(8) == 0);
        op_.a = static_cast<int64_t>(i);
        op_.b = static_cast<int64_t>(j);
        skiplist_iterator_t first{}, last{}, end{};
        ASSERT_EQ(skiplist_end(list(), &end), SKIPLIST_OK) << where();
        ASSERT_EQ(skiplist_begin(list(), &first), SKIPLIST_OK) << where();
        std::vector<void *> between;
        for (uint64_t n = 0; n < i; ++n) {
            skiplist_iterator_next(&first);
        }
        skiplist_iterator_assign(&last, &first);
        for (uint64_t n = i; n < j; ++n) {
            between.push_back(skiplist_iterator_value(&last));
            skiplist_iterator_next(&last);
        }
        if (j < i) {
            skiplist_iterator_prev(&last);
        }
        const bool at_end = skiplist_iterator_equal(&first, &end) == 1;
        if (!at_end) {
            probe_ = below(4) == 0 ? any_key() : fixtures::key_of(skiplist_iterator_value(&first));
        }
        op_.want_out = want_out();
        uint32_t erased = 0xDEAD;
        op_.status =
            skiplist_erase_range_at(list(), at_end ? nullptr : &probe_, &first, &last, collect,
                                    &op_.met, op_.want_out ? &erased : nullptr);
        op_.count = erased;
        if (j < i) {
            ASSERT_EQ(op_.status, SKIPLIST_ERR_NOT_EXIST) << where();
            ASSERT_TRUE(op_.met.empty()) << where();
            ASSERT_EQ(erased, 0xDEADu) << where();
            return;
        }
        ASSERT_EQ(op_.status, SKIPLIST_OK) << where();
        ASSERT_EQ(op_.met, between) << where() << ": not the values between the positions";
        expect(op_);
        ASSERT_NO_FATAL_FAILURE(hand_back_range());
    }

    // One to eight keys from a probe key up, a gap or two apart, now and then
    // out of order.  The values inserted are the prefix the call reports.
    void do_insert_sorted()
    {
        const uint64_t n = below(8) + 1;
        const int64_t gap =
            config_.key_range > 0 ? std::max<int64_t>(1, config_.key_range / 2 / config_.target_size)
                                  : int64_t{1} << 40;
        int64_t key = probe_key();
        for (uint64_t t = 0; t < n; ++t) {
            op_.keys.push_back(key);
            const int64_t step = 1 + static_cast<int64_t>(below(static_cast<uint64_t>(2 * gap)));
            if (key > INT64_MAX - step) {
                break;
            }
            key += step;
        }
        if (op_.keys.size() > 1 && below(8) == 0) {
            std::swap(op_.keys[below(op_.keys.size() - 1)], op_.keys.back());
        }
        op_.a = op_.keys.front();
        op_.b = static_cast<int64_t>(op_.keys.size());
        sorted_probes_.assign(op_.keys.begin(), op_.keys.end());
        std::vector<const void *> keys;
        std::vector<void *> vals;
        for (size_t t = 0; t < op_.keys.size(); ++t) {
            keys.push_back(&sorted_probes_[t]);
            vals.push_back(pool_.take(op_.keys[t]));
        }
        op_.want_out = want_out();
        size_t inserted = 0xDEAD;
        op_.status = skiplist_insert_sorted(list(), keys.data(), vals.data(), keys.size(),
                                            op_.want_out ? &inserted : nullptr);
        ASSERT_TRUE(op_.status == SKIPLIST_OK || op_.status == SKIPLIST_ERR_PARAM ||
                    op_.status == SKIPLIST_ERR_NOMEM || op_.status == SKIPLIST_ERR_EXIST)
            << where() << ": status " << op_.status;
        if (op_.want_out) {
            ASSERT_LE(inserted, keys.size()) << where();
            ASSERT_EQ(inserted == keys.size(), op_.status == SKIPLIST_OK) << where();
            op_.count = inserted;
        } else {
            // Only runs whose comparator keeps its contract pass null.
            op_.count = model::sorted_build(ledger_, op_.keys).inserted;
        }
        expect(op_);
        for (size_t t = 0; t < vals.size(); ++t) {
            if (t < op_.count) {
                hold(static_cast<int64_t *>(vals[t]));
            } else {
                pool_.give_back(static_cast<int64_t *>(vals[t]));
            }
        }
    }

    // Positions the held iterator on a random element (none when the list is
    // empty), by stepping from begin.
    void seat_held()
    {
        held_valid_ = false;
        if (ledger_.empty()) {
            return;
        }
        const uint64_t index = below(std::min<uint64_t>(ledger_.size(), 256));
        ASSERT_EQ(skiplist_begin(list(), &held_), SKIPLIST_OK) << where();
        for (uint64_t n = 0; n < index; ++n) {
            skiplist_iterator_next(&held_);
        }
        void *value = skiplist_iterator_value(&held_);
        ASSERT_TRUE(holds_value(value)) << where();
        held_cell_ = static_cast<int64_t *>(value);
        held_valid_ = true;
        expect(op_);
    }

    // The held iterator must still name its element and read the value the
    // ledger holds for it (an in-place update shows through).
    void check_held()
    {
        if (!held_valid_) {
            return;
        }
        ASSERT_EQ(skiplist_iterator_value(&held_), held_cell_) << where() << ": held iterator";
        expect_held();
    }

    // The rank of the last operation's key (any number up to the size), the
    // element at a random position, its position, the end's, and a position
    // past the last, which is refused without writing.
    void check_positions()
    {
        const uint32_t size = fixtures::size_of(list());
        probe_ = op_.a;
        uint32_t rank = UINT32_MAX;
        ASSERT_EQ(skiplist_rank(list(), &probe_, &rank), SKIPLIST_OK) << where();
        ASSERT_LE(rank, size) << where() << ": rank";
        expect_rank(op_.a, rank);
        skiplist_iterator_t it{}, end{};
        ASSERT_EQ(skiplist_end(list(), &end), SKIPLIST_OK);
        ASSERT_EQ(skiplist_iterator_rank(list(), &end, &rank), SKIPLIST_OK) << where();
        ASSERT_EQ(rank, size) << where() << ": the end's position";
        skiplist_iterator_t untouched{reinterpret_cast<skiplist_node_t *>(kCanary)};
        ASSERT_EQ(skiplist_at(list(), size, &untouched), SKIPLIST_ERR_NOT_EXIST) << where();
        ASSERT_EQ(untouched.node, kCanary) << where() << ": refused at() wrote";
        if (size == 0) {
            return;
        }
        const auto index = static_cast<uint32_t>(below(size));
        ASSERT_EQ(skiplist_at(list(), index, &it), SKIPLIST_OK) << where();
        ASSERT_EQ(skiplist_iterator_equal(&it, &end), 0) << where() << ": at() gave the end";
        void *value = skiplist_iterator_value(&it);
        ASSERT_TRUE(holds_value(value)) << where() << ": at() names a value not held";
        ASSERT_EQ(skiplist_iterator_rank(list(), &it, &rank), SKIPLIST_OK) << where();
        ASSERT_EQ(rank, index) << where() << ": position of the element at " << index;
        expect_at(index, value);
        if (held_valid_) {
            ASSERT_EQ(skiplist_iterator_rank(list(), &held_, &rank), SKIPLIST_OK) << where();
            ASSERT_EQ(skiplist_at(list(), rank, &it), SKIPLIST_OK) << where();
            ASSERT_EQ(it.node, held_.node) << where() << ": the held iterator's position";
        }
    }

    // Every element's position is its place in the walk, both ways.
    void check_all_positions(const std::vector<skiplist_node_t *> &forward) const
    {
        for (uint32_t i = 0; i < forward.size(); ++i) {
            const skiplist_iterator_t at_i{forward[i]};
            uint32_t rank = UINT32_MAX;
            ASSERT_EQ(skiplist_iterator_rank(list(), &at_i, &rank), SKIPLIST_OK) << where();
            ASSERT_EQ(rank, i) << where() << ": position of element " << i;
            skiplist_iterator_t it{};
            ASSERT_EQ(skiplist_at(list(), i, &it), SKIPLIST_OK) << where();
            ASSERT_EQ(it.node, forward[i]) << where() << ": element at " << i;
        }
    }

    // Both walks, bounded by size + 1 steps, as nodes.
    std::vector<skiplist_node_t *> walk_nodes(bool forward) const
    {
        std::vector<skiplist_node_t *> out;
        const uint32_t size = fixtures::size_of(list());
        skiplist_iterator_t it{}, end{};
        skiplist_end(list(), &it);
        skiplist_end(list(), &end);
        forward ? skiplist_iterator_next(&it) : skiplist_iterator_prev(&it);
        while (skiplist_iterator_equal(&it, &end) == 0 && out.size() <= size) {
            out.push_back(it.node);
            forward ? skiplist_iterator_next(&it) : skiplist_iterator_prev(&it);
        }
        return out;
    }

    void check_whole()
    {
        char why[256] = {0};
        ASSERT_EQ(skiplist_engine::check(list(), nullptr, why, sizeof why, order_, config_.prefix),
                  1)
            << where() << ": list invariant broken: " << why;
        const std::vector<skiplist_node_t *> forward = walk_nodes(true);
        std::vector<skiplist_node_t *> backward = walk_nodes(false);
        ASSERT_EQ(forward.size(), ledger_.size()) << where() << ": forward walk length";
        std::reverse(backward.begin(), backward.end());
        ASSERT_EQ(backward, forward) << where() << ": backward walk is not the forward reversed";
        if (ranked()) {
            ASSERT_NO_FATAL_FAILURE(check_all_positions(forward));
        }

        std::vector<void *> values;
        values.reserve(forward.size());
        for (skiplist_node_t *node : forward) {
            const skiplist_iterator_t it{node};
            values.push_back(skiplist_iterator_value(&it));
        }
        std::vector<void *> met(values), held;
        for (const auto &kv : ledger_) {
            held.push_back(kv.second);
        }
        std::sort(met.begin(), met.end());
        std::sort(held.begin(), held.end());
        ASSERT_EQ(met, held) << where() << ": the list does not hold each value once";
        if (fixtures::keeps_removed(config_.flags)) {
            // No reader is in a section and no other call runs: a reclaim
            // gives back every removed node.
            size_t pending = SIZE_MAX;
            ASSERT_EQ(skiplist_reclaim(list(), &pending), SKIPLIST_OK) << where();
            ASSERT_EQ(pending, 0U) << where() << ": removed nodes kept with no reader";
        }
        ASSERT_EQ(alloc_hook::live() - base_live_,
                  fixtures::own_blocks(config_.flags) + ledger_.size())
            << where() << ": the list holds other than its own blocks and its nodes";
        expect_whole(values);
    }

    Config config_;
    uint64_t ops_;
    uint64_t batch_;
    skiplist_engine::order order_;
    bool always_out_;
    uint64_t done_ = 0;
    uint64_t base_live_;
    std::mt19937_64 rng_;
    bool draining_ = false;
    CellPool pool_;
    Ledger ledger_;
    std::unordered_map<const void *, Ledger::iterator> index_;  // value -> its entry
    fixtures::List list_;
    int64_t probe_ = 0;
    int64_t probe2_ = 0;
    std::vector<int64_t> sorted_probes_;
    Op op_;
    skiplist_iterator_t held_{};
    int64_t *held_cell_ = nullptr;
    bool held_valid_ = false;
};

}  // namespace model

#endif  // SKIPLIST_TEST_MODEL_DRIVER_H
