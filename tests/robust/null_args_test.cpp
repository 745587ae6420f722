// SPDX-License-Identifier: MIT
//
// The argument rules of every status-returning function, from two tables;
// this is the one place null arguments are tested.  The first lists each
// function's pointer arguments, required or optional; every non-empty set of
// its required arguments is passed as null (the optional out-parameters
// pointing at canaries) and the call must return 2, allocate nothing and leave
// the list, its size and every out-parameter untouched, but for the two
// documented writes: size writes 0 through a non-null size when the list is
// null, and a sorted build writes its count, 0, on every refusal.  The second runs each outcome of the functions with an optional
// out-parameter, once with the out-parameter and once with null: on success it
// receives the right value (and the list ends the same either way); on any
// failure (2, 3, 4, 5) it is never written, on an ordinary list and on one
// with many writers, whose erases and updates are their own.  A lookup batch
// of one key is run there too, its key's status standing for the status.  Create's write
// of null on a failed allocation is tested with its other allocation cases
// (unit/lifecycle_test).
#include "alloc_hook.h"
#include "list_fixtures.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using test_support::cmp_i64;

namespace {

int32_t canary_cmp(const void *, const void *) { return 0; }

void count_run(void *arg) { ++*static_cast<int *>(arg); }

void *const kCanaryValue = reinterpret_cast<void *>(uintptr_t{0xC0FFEE0});
skiplist_t *const kCanaryList = reinterpret_cast<skiplist_t *>(uintptr_t{0xC0FFEE8});
skiplist_node_t *const kCanaryNode = reinterpret_cast<skiplist_node_t *>(uintptr_t{0xC0FFEF0});
constexpr uint32_t kCanarySize = 0xC0FFEEu;
constexpr uint32_t kCanaryRank = 0xC0FFEFu;
constexpr size_t kCanaryCount = 0xC0FFEEDu;
constexpr int32_t kCanaryStatus = -0xC0FE;

// A list holding 10, 20 and 30, a ranked list holding the same, keys for a
// hit and a miss, and out-parameter targets preset to canaries.
struct Env {
    fixtures::Cells cells;
    fixtures::List owned;
    fixtures::List ranked_owned{0.5, cmp_i64, SKIPLIST_RANKED};
    skiplist_t *list = owned.get();
    skiplist_t *ranked = ranked_owned.get();
    skiplist_t *null_handle = nullptr;
    fixtures::List concurrent_owned{0.5, cmp_i64, SKIPLIST_CONCURRENT_READERS};
    skiplist_reader_t *reader = nullptr;  // a handle of that list, made below

    int64_t *hit = cell(20);
    int64_t *miss = cell(25);
    int64_t *fresh = cell(26);

    void *val_out = kCanaryValue;
    uint32_t size_out = kCanarySize;
    skiplist_cmp_t cmp_out = canary_cmp;
    skiplist_iterator_t it_out{kCanaryNode};
    skiplist_t *list_out = kCanaryList;
    uint32_t rank_out = kCanaryRank;
    size_t count_out = kCanaryCount;
    int32_t status_out = kCanaryStatus;  // a batch's status for its one key

    // flags: the kind of the list at list (the ranked one stays ranked).
    explicit Env(uint32_t flags = 0) : owned(0.5, cmp_i64, flags)
    {
        EXPECT_EQ(skiplist_reader_create(concurrent_owned.get(), &reader), SKIPLIST_OK);
        for (int64_t k : {10, 20, 30}) {
            int64_t *c = cell(k);
            EXPECT_EQ(skiplist_insert(list, c, c), SKIPLIST_OK);
            EXPECT_EQ(skiplist_insert(ranked, c, c), SKIPLIST_OK);
        }
    }
    int64_t *cell(int64_t v) { return cells(v); }

    ::testing::AssertionResult outs_untouched() const
    {
        if (val_out != kCanaryValue) {
            return ::testing::AssertionFailure() << "value out-parameter written";
        }
        if (size_out != kCanarySize) {
            return ::testing::AssertionFailure() << "size written: " << size_out;
        }
        if (cmp_out != &canary_cmp) {
            return ::testing::AssertionFailure() << "comparator out-parameter written";
        }
        if (it_out.node != kCanaryNode) {
            return ::testing::AssertionFailure() << "iterator written";
        }
        if (list_out != kCanaryList) {
            return ::testing::AssertionFailure() << "list handle written";
        }
        if (rank_out != kCanaryRank) {
            return ::testing::AssertionFailure() << "rank written: " << rank_out;
        }
        if (count_out != kCanaryCount) {
            return ::testing::AssertionFailure() << "count written: " << count_out;
        }
        if (status_out != kCanaryStatus) {
            return ::testing::AssertionFailure() << "a batch's status written";
        }
        return ::testing::AssertionSuccess();
    }
};

// The pointer arguments of a function: required ones are nulled in every
// combination; optional ones always point at their canary.
struct Signature {
    const char *name;
    std::vector<const char *> required;
    // Calls the function; null[i] says whether required argument i is null.
    std::function<int32_t(Env &, const std::vector<bool> &null)> call;
    // size writes 0 through a non-null size when the list is null.
    bool zeroes_size_without_list = false;
    // insert_sorted writes 0 through a non-null count on every refusal.
    bool zeroes_count = false;
};

std::vector<Signature> signatures()
{
    auto pick = [](bool null, auto *p) { return null ? nullptr : p; };
    return {
        {"skiplist_create", {"list", "cmp"},
         [](Env &e, const std::vector<bool> &n) {
             return skiplist_create(n[0] ? nullptr : &e.list_out, 0.5, n[1] ? nullptr : cmp_i64);
         }},
        // A factor out of range is refused whatever else is null: the handle
        // is not written then either.
        {"skiplist_create with factor 0", {"list", "cmp"},
         [](Env &e, const std::vector<bool> &n) {
             return skiplist_create(n[0] ? nullptr : &e.list_out, 0.0, n[1] ? nullptr : cmp_i64);
         }},
        {"skiplist_create_with", {"list", "options"},
         [](Env &e, const std::vector<bool> &n) {
             skiplist_options_t options = SKIPLIST_OPTIONS_INIT;
             options.cmp = cmp_i64;
             return skiplist_create_with(n[0] ? nullptr : &e.list_out, n[1] ? nullptr : &options);
         }},
        // The address of the handle variable, and the handle in it.
        {"skiplist_destroy", {"list", "*list"},
         [](Env &e, const std::vector<bool> &n) {
             return skiplist_destroy(n[0] ? nullptr : (n[1] ? &e.null_handle : &e.list));
         }},
        {"skiplist_size", {"list", "size"},
         [pick](Env &e, const std::vector<bool> &n) {
             return skiplist_size(pick(n[0], e.list), pick(n[1], &e.size_out));
         },
         true},
        {"skiplist_getcmp", {"list", "cmp"},
         [pick](Env &e, const std::vector<bool> &n) {
             return skiplist_getcmp(pick(n[0], e.list), pick(n[1], &e.cmp_out));
         }},
        {"skiplist_exist", {"list", "key"},
         [pick](Env &e, const std::vector<bool> &n) {
             return skiplist_exist(pick(n[0], e.list), pick(n[1], e.hit), &e.val_out);
         }},
        {"skiplist_insert", {"list", "key", "val"},
         [pick](Env &e, const std::vector<bool> &n) {
             return skiplist_insert(pick(n[0], e.list), pick(n[1], e.fresh), pick(n[2], e.fresh));
         }},
        {"skiplist_erase", {"list", "key"},
         [pick](Env &e, const std::vector<bool> &n) {
             return skiplist_erase(pick(n[0], e.list), pick(n[1], e.hit), &e.val_out);
         }},
        {"skiplist_erase_at", {"list", "key", "it"},
         [pick](Env &e, const std::vector<bool> &n) {
             skiplist_iterator_t at{};
             EXPECT_EQ(skiplist_lower_bound(e.list, e.hit, &at), SKIPLIST_OK);
             return skiplist_erase_at(pick(n[0], e.list), pick(n[1], e.hit), n[2] ? nullptr : &at,
                                      &e.val_out);
         }},
        {"skiplist_update", {"list", "old_key", "new_key", "new_val"},
         [pick](Env &e, const std::vector<bool> &n) {
             return skiplist_update(pick(n[0], e.list), pick(n[1], e.hit), pick(n[2], e.fresh),
                                    pick(n[3], e.fresh), &e.val_out);
         }},
        // erased is the list's size canary: it must stay unwritten.
        {"skiplist_erase_range", {"list"},
         [](Env &e, const std::vector<bool> &n) {
             return skiplist_erase_range(n[0] ? nullptr : e.list, e.hit, e.miss, nullptr,
                                         nullptr, &e.size_out);
         }},
        // first_key is required because first names an element.
        {"skiplist_erase_range_at", {"list", "first_key", "first", "last"},
         [pick](Env &e, const std::vector<bool> &n) {
             skiplist_iterator_t first{}, last{};
             EXPECT_EQ(skiplist_begin(e.list, &first), SKIPLIST_OK);
             EXPECT_EQ(skiplist_end(e.list, &last), SKIPLIST_OK);
             int64_t *key = static_cast<int64_t *>(skiplist_iterator_value(&first));
             return skiplist_erase_range_at(pick(n[0], e.list), pick(n[1], key),
                                            n[2] ? nullptr : &first, n[3] ? nullptr : &last,
                                            nullptr, nullptr, &e.size_out);
         }},
        {"skiplist_insert_sorted", {"list", "keys", "vals"},
         [](Env &e, const std::vector<bool> &n) {
             const void *keys[] = {e.fresh};
             void *vals[] = {e.fresh};
             return skiplist_insert_sorted(n[0] ? nullptr : e.list, n[1] ? nullptr : keys,
                                           n[2] ? nullptr : vals, 1, &e.count_out);
         },
         false, true},
        // A null element is refused before any call, even after good ones.
        {"skiplist_insert_sorted with a null element", {"keys[1]", "vals[1]"},
         [](Env &e, const std::vector<bool> &n) {
             int64_t *later = e.cell(27);
             const void *keys[] = {e.fresh, n[0] ? nullptr : later};
             void *vals[] = {e.fresh, n[1] ? nullptr : later};
             return skiplist_insert_sorted(e.list, keys, vals, 2, &e.count_out);
         },
         false, true},
        // The first element is checked like the others: its key seeds the
        // first search and its value the first order call.
        {"skiplist_insert_sorted with a null first element", {"keys[0]", "vals[0]"},
         [](Env &e, const std::vector<bool> &n) {
             int64_t *later = e.cell(27);
             const void *keys[] = {n[0] ? nullptr : e.fresh, later};
             void *vals[] = {n[1] ? nullptr : e.fresh, later};
             return skiplist_insert_sorted(e.list, keys, vals, 2, &e.count_out);
         },
         false, true},
        {"skiplist_begin", {"list", "it"},
         [pick](Env &e, const std::vector<bool> &n) {
             return skiplist_begin(pick(n[0], e.list), pick(n[1], &e.it_out));
         }},
        {"skiplist_end", {"list", "it"},
         [pick](Env &e, const std::vector<bool> &n) {
             return skiplist_end(pick(n[0], e.list), pick(n[1], &e.it_out));
         }},
        {"skiplist_lower_bound", {"list", "key", "it"},
         [pick](Env &e, const std::vector<bool> &n) {
             return skiplist_lower_bound(pick(n[0], e.list), pick(n[1], e.miss),
                                         pick(n[2], &e.it_out));
         }},
        {"skiplist_upper_bound", {"list", "key", "it"},
         [pick](Env &e, const std::vector<bool> &n) {
             return skiplist_upper_bound(pick(n[0], e.list), pick(n[1], e.miss),
                                         pick(n[2], &e.it_out));
         }},
        // The batches, over one key, writing to the Env's outputs.  A null
        // key refuses a seek batch, which has no status per key; the lookup
        // batch reports it in the key's status instead (second table).
        {"skiplist_exist_batch", {"list", "keys", "statuses"},
         [pick](Env &e, const std::vector<bool> &n) {
             const void *keys[] = {e.hit};
             return skiplist_exist_batch(pick(n[0], e.list), n[1] ? nullptr : keys, 1, &e.val_out,
                                         pick(n[2], &e.status_out));
         }},
        {"skiplist_exist_batch of no keys", {"list"},
         [pick](Env &e, const std::vector<bool> &n) {
             return skiplist_exist_batch(pick(n[0], e.list), nullptr, 0, nullptr, nullptr);
         }},
        {"skiplist_lower_bound_batch", {"list", "keys", "keys[0]", "its"},
         [pick](Env &e, const std::vector<bool> &n) {
             const void *keys[] = {pick(n[2], e.miss)};
             return skiplist_lower_bound_batch(pick(n[0], e.list), n[1] ? nullptr : keys, 1,
                                               pick(n[3], &e.it_out));
         }},
        {"skiplist_upper_bound_batch", {"list", "keys", "keys[0]", "its"},
         [pick](Env &e, const std::vector<bool> &n) {
             const void *keys[] = {pick(n[2], e.miss)};
             return skiplist_upper_bound_batch(pick(n[0], e.list), n[1] ? nullptr : keys, 1,
                                               pick(n[3], &e.it_out));
         }},
        {"skiplist_lower_bound_batch with a null key among others", {"keys[1]"},
         [pick](Env &e, const std::vector<bool> &n) {
             const void *keys[] = {e.hit, pick(n[0], e.miss)};
             skiplist_iterator_t its[] = {{kCanaryNode}, {kCanaryNode}};
             const int32_t status = skiplist_lower_bound_batch(e.list, keys, 2, its);
             EXPECT_EQ(its[0].node, kCanaryNode) << "a refused batch wrote a position";
             EXPECT_EQ(its[1].node, kCanaryNode) << "a refused batch wrote a position";
             return status;
         }},
        {"skiplist_rank", {"list", "key", "rank"},
         [pick](Env &e, const std::vector<bool> &n) {
             return skiplist_rank(pick(n[0], e.ranked), pick(n[1], e.hit), pick(n[2], &e.rank_out));
         }},
        {"skiplist_at", {"list", "it"},
         [pick](Env &e, const std::vector<bool> &n) {
             return skiplist_at(pick(n[0], e.ranked), 1, pick(n[1], &e.it_out));
         }},
        {"skiplist_iterator_rank", {"list", "it", "rank"},
         [pick](Env &e, const std::vector<bool> &n) {
             skiplist_iterator_t at{};
             EXPECT_EQ(skiplist_begin(e.ranked, &at), SKIPLIST_OK);
             return skiplist_iterator_rank(pick(n[0], e.ranked), n[1] ? nullptr : &at,
                                           pick(n[2], &e.rank_out));
         }},
        // The reader functions; a non-null list here is an ordinary one, which
        // reader_create refuses too (tests/unit/concurrent_list_test.cpp
        // makes readers of concurrent lists).
        {"skiplist_reader_create", {"list", "reader"},
         [pick](Env &e, const std::vector<bool> &n) {
             auto *const canary = reinterpret_cast<skiplist_reader_t *>(uintptr_t{0xC0FFEF8});
             skiplist_reader_t *reader = canary;
             const int32_t status =
                 skiplist_reader_create(pick(n[0], e.list), n[1] ? nullptr : &reader);
             EXPECT_EQ(reader, canary) << "reader handle written";
             return status;
         }},
        {"skiplist_reader_destroy", {"reader", "*reader"},
         [](Env &, const std::vector<bool> &n) {
             skiplist_reader_t *none = nullptr;
             return skiplist_reader_destroy(n[0] ? nullptr : &none);
         }},
        // One required argument: every call here passes it as null.
        {"skiplist_read_begin", {"reader"},
         [](Env &, const std::vector<bool> &) { return skiplist_read_begin(nullptr); }},
        {"skiplist_read_end", {"reader"},
         [](Env &, const std::vector<bool> &) { return skiplist_read_end(nullptr); }},
        {"skiplist_reader_lagging", {"reader", "lagging"},
         [](Env &e, const std::vector<bool> &n) {
             int32_t lagging = kCanaryStatus;
             const int32_t status = skiplist_reader_lagging(n[0] ? nullptr : e.reader,
                                                            n[1] ? nullptr : &lagging);
             EXPECT_EQ(lagging, kCanaryStatus) << "lagging written";
             return status;
         }},
        {"skiplist_reclaim", {"list"},
         [pick](Env &e, const std::vector<bool> &n) {
             size_t pending = kCanarySize;
             const int32_t status = skiplist_reclaim(pick(n[0], e.list), &pending);
             EXPECT_EQ(pending, kCanarySize) << "pending written";
             return status;
         }},
        // On the ordinary list, where an accepted function would run at once.
        {"skiplist_defer", {"list", "fn"},
         [pick](Env &e, const std::vector<bool> &n) {
             int runs = 0;
             const int32_t status =
                 skiplist_defer(pick(n[0], e.list), n[1] ? nullptr : count_run, &runs);
             EXPECT_EQ(runs, 0) << "a refused function ran";
             return status;
         }},
    };
}

TEST(NullArguments, EveryRequiredPointerIsRefusedAndNothingChanges)
{
    for (const Signature &sig : signatures()) {
        const size_t n = sig.required.size();
        for (uint32_t mask = 1; mask < (1u << n); ++mask) {
            std::vector<bool> null(n);
            std::string which;
            for (size_t i = 0; i < n; ++i) {
                null[i] = (mask >> i & 1u) != 0;
                if (null[i]) {
                    which += std::string(which.empty() ? "" : ", ") + sig.required[i];
                }
            }
            SCOPED_TRACE(std::string(sig.name) + " with null " + which);
            Env e;
            const fixtures::Snapshot before = fixtures::snapshot(e.list);
            const fixtures::Snapshot ranked_before = fixtures::snapshot(e.ranked);
            alloc_hook::Scope scope;
            EXPECT_EQ(sig.call(e, null), SKIPLIST_ERR_PARAM);
            EXPECT_EQ(alloc_hook::calls(), 0U) << "a refused call allocated";
            if (sig.zeroes_size_without_list && null[0] && !null[1]) {
                EXPECT_EQ(e.size_out, 0U);
                e.size_out = kCanarySize;
            }
            if (sig.zeroes_count) {
                EXPECT_EQ(e.count_out, 0U);
                e.count_out = kCanaryCount;
            }
            EXPECT_TRUE(e.outs_untouched());
            EXPECT_EQ(fixtures::snapshot(e.list), before);
            EXPECT_EQ(fixtures::snapshot(e.ranked), ranked_before);
            EXPECT_TRUE(list_sound(e.list));
            EXPECT_TRUE(list_sound(e.ranked));
        }
    }
}

// skiplist_iterator_create has no argument to refuse: it always returns 0.
TEST(NullArguments, IteratorCreateAlwaysSucceeds)
{
    skiplist_iterator_t it{kCanaryNode};
    EXPECT_EQ(skiplist_iterator_create(&it), SKIPLIST_OK);
}

struct Outcome {
    const char *name;
    int32_t status;
    int64_t out_key;  // success: the key of the value handed out
    // Calls the function with out (null or a canary) on a fresh Env.
    std::function<int32_t(Env &, void **out)> call;
};

int32_t exist_batch_of_one(const skiplist_t *list, const void *key, void **vals)
{
    const void *keys[] = {key};
    int32_t status = kCanaryStatus;
    EXPECT_EQ(skiplist_exist_batch(list, keys, 1, vals, &status), SKIPLIST_OK);
    return status;
}

TEST(OptionalOutParameters, WrittenOnlyWhenNonNullAndOnlyOnSuccess)
{
    const Outcome outcomes[] = {
        {"exist hit", SKIPLIST_OK, 20,
         [](Env &e, void **out) { return skiplist_exist(e.list, e.hit, out); }},
        {"exist miss", SKIPLIST_ERR_NOT_EXIST, 0,
         [](Env &e, void **out) { return skiplist_exist(e.list, e.miss, out); }},
        {"exist null list", SKIPLIST_ERR_PARAM, 0,
         [](Env &e, void **out) { return skiplist_exist(nullptr, e.hit, out); }},
        {"erase hit", SKIPLIST_OK, 20,
         [](Env &e, void **out) { return skiplist_erase(e.list, e.hit, out); }},
        {"erase miss", SKIPLIST_ERR_NOT_EXIST, 0,
         [](Env &e, void **out) { return skiplist_erase(e.list, e.miss, out); }},
        {"erase null key", SKIPLIST_ERR_PARAM, 0,
         [](Env &e, void **out) { return skiplist_erase(e.list, nullptr, out); }},
        {"update in place", SKIPLIST_OK, 20,
         [](Env &e, void **out) { return skiplist_update(e.list, e.hit, e.hit, e.cell(20), out); }},
        {"update moving", SKIPLIST_OK, 20,
         [](Env &e, void **out) {
             return skiplist_update(e.list, e.hit, e.fresh, e.cell(26), out);
         }},
        {"update missing", SKIPLIST_ERR_NOT_EXIST, 0,
         [](Env &e, void **out) {
             return skiplist_update(e.list, e.miss, e.fresh, e.cell(26), out);
         }},
        {"update onto another", SKIPLIST_ERR_EXIST, 0,
         [](Env &e, void **out) {
             return skiplist_update(e.list, e.hit, e.cell(30), e.cell(30), out);
         }},
        {"update with no memory", SKIPLIST_ERR_NOMEM, 0,
         [](Env &e, void **out) {
             alloc_hook::Scope scope;
             alloc_hook::fail_nth(1);
             return skiplist_update(e.list, e.hit, e.fresh, e.cell(26), out);
         }},
        {"update null new value", SKIPLIST_ERR_PARAM, 0,
         [](Env &e, void **out) { return skiplist_update(e.list, e.hit, e.fresh, nullptr, out); }},
        // A lookup batch of one key, whose vals is the out-parameter; the
        // status is the key's, the call itself returning 0.
        {"exist batch hit", SKIPLIST_OK, 20,
         [](Env &e, void **out) { return exist_batch_of_one(e.list, e.hit, out); }},
        {"exist batch miss", SKIPLIST_ERR_NOT_EXIST, 0,
         [](Env &e, void **out) { return exist_batch_of_one(e.list, e.miss, out); }},
        {"exist batch null key", SKIPLIST_ERR_PARAM, 0,
         [](Env &e, void **out) { return exist_batch_of_one(e.list, nullptr, out); }},
    };
    for (const uint32_t flags : {0U, unsigned{SKIPLIST_CONCURRENT_WRITERS}}) {
        SCOPED_TRACE(fixtures::kind_name(flags));
        for (const Outcome &o : outcomes) {
            SCOPED_TRACE(o.name);
            std::vector<int64_t> keys_after[2];
            for (const bool with_out : {true, false}) {
                SCOPED_TRACE(with_out ? "with out-parameter" : "with null out-parameter");
                Env e(flags);
                const fixtures::Snapshot before = fixtures::snapshot(e.list);
                void *const original = before.values[1];  // the element at 20
                EXPECT_EQ(o.call(e, with_out ? &e.val_out : nullptr), o.status);
                if (o.status == SKIPLIST_OK && with_out) {
                    EXPECT_EQ(e.val_out, original);
                    EXPECT_EQ(*static_cast<int64_t *>(e.val_out), o.out_key);
                } else {
                    EXPECT_EQ(e.val_out, kCanaryValue);
                }
                if (o.status != SKIPLIST_OK) {
                    EXPECT_EQ(fixtures::snapshot(e.list), before) << "a failure changed the list";
                }
                EXPECT_TRUE(list_sound(e.list));
                for (void *v : fixtures::forward_values(e.list)) {
                    keys_after[with_out ? 0 : 1].push_back(*static_cast<int64_t *>(v));
                }
            }
            EXPECT_EQ(keys_after[0], keys_after[1]) << "the out-parameter changed what was done";
        }
    }
}

}  // namespace
