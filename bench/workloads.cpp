// SPDX-License-Identifier: MIT
//
// workloads.cpp - the table of workloads, the inputs they draw for each
// repetition and the answers every contender must give.  The blocks
// themselves run in Holder<C> (workloads.h), inside each contender's own
// translation unit.
#include "workloads.h"

#include "compare.h"

#include <algorithm>
#include <utility>

namespace bench {

const WorkloadInfo kWorkloads[] = {
    {Workload::lookup_hit, "lookup_hit", 0},
    {Workload::lookup_miss, "lookup_miss", 0},
    {Workload::insert, "insert", kModify},
    {Workload::erase, "erase", kModify},
    {Workload::mixed, "mixed", kModify},
    {Workload::walk, "walk", kSeek},
    {Workload::seek_hit, "seek_hit", kSeek},
    {Workload::seek_miss, "seek_miss", kSeek},
    {Workload::range, "range", kSeek},
    {Workload::erase_range_1, "erase_range_1", kModify | kRange},
    {Workload::erase_range_16, "erase_range_16", kModify | kRange},
    {Workload::erase_range_1024, "erase_range_1024", kModify | kRange},
    {Workload::batch_hit_16, "batch_hit_16", 0},
    {Workload::batch_hit_256, "batch_hit_256", 0},
    {Workload::batch_hit_4096, "batch_hit_4096", 0},
    {Workload::batch_miss_16, "batch_miss_16", 0},
    {Workload::batch_miss_256, "batch_miss_256", 0},
    {Workload::batch_miss_4096, "batch_miss_4096", 0},
    {Workload::batch_seek_16, "batch_seek_16", kSeek},
    {Workload::batch_seek_256, "batch_seek_256", kSeek},
    {Workload::batch_seek_4096, "batch_seek_4096", kSeek},
    {Workload::rank, "rank", kRank},
    {Workload::at, "at", kRank},
    {Workload::seek_rank, "seek_rank", kRank},
    {Workload::between, "between", kRank},
};

namespace {

bool batch_draws_absent(Workload w)
{
    return w == Workload::batch_miss_16 || w == Workload::batch_miss_256 ||
           w == Workload::batch_miss_4096;
}

}  // namespace

size_t batch_size(Workload w)
{
    switch (w) {
    case Workload::batch_hit_16:
    case Workload::batch_miss_16:
    case Workload::batch_seek_16:
        return 16;
    case Workload::batch_hit_256:
    case Workload::batch_miss_256:
    case Workload::batch_seek_256:
        return 256;
    case Workload::batch_hit_4096:
    case Workload::batch_miss_4096:
    case Workload::batch_seek_4096:
        return 4096;
    default:
        return 0;
    }
}
const size_t kWorkloadCount = sizeof kWorkloads / sizeof kWorkloads[0];

namespace {

// The mixed workload in blocks: groups of {lookup, lookup, insert, erase} in
// random order, where each insert takes a key absent at that point and each
// erase a present one.  Every block starts from the built key set (the run
// undoes each block after timing it), so the generator undoes its own swaps
// at the end of each block too.  Lookups draw from all 2N keys and hit about
// half the time.
std::vector<Op> mixed_blocks(const Keys &keys, size_t block, size_t total, Rng &rng)
{
    const size_t n = keys.present.size();
    std::vector<Key> in = keys.present;
    std::vector<Key> out = keys.absent;
    std::vector<std::pair<size_t, size_t>> swaps;
    std::vector<Op> ops;
    ops.reserve(total);
    while (ops.size() < total) {
        for (size_t g = 0; g < block / 4; ++g) {
            const size_t gone = rng.below(n);
            const size_t added = rng.below(n);
            Op group[4] = {
                {OpKind::lookup, rng.below(2) != 0 ? in[rng.below(n)] : out[rng.below(n)]},
                {OpKind::lookup, rng.below(2) != 0 ? in[rng.below(n)] : out[rng.below(n)]},
                {OpKind::insert, out[added]},
                {OpKind::erase, in[gone]},
            };
            for (size_t i = 4; i > 1; --i) {
                std::swap(group[i - 1], group[rng.below(i)]);
            }
            ops.insert(ops.end(), group, group + 4);
            std::swap(in[gone], out[added]);
            swaps.emplace_back(gone, added);
        }
        for (size_t i = swaps.size(); i-- > 0;) {
            std::swap(in[swaps[i].first], out[swaps[i].second]);
        }
        swaps.clear();
    }
    return ops;
}

// Blocks of ranges of width k over the keys in ascending order: each block
// takes `per_block` ranges at distinct aligned slots, so no two of a block
// overlap (the run puts each block back before the next).  Empty when fewer
// than four ranges fit in N.
std::vector<Key> range_blocks(const Keys &keys, size_t k, size_t per_block, size_t total,
                              Rng &rng)
{
    std::vector<Key> sorted = keys.present;
    const bench_cmp_fn cmp = bench_comparator();
    std::sort(sorted.begin(), sorted.end(), [cmp](Key a, Key b) { return cmp(a, b) < 0; });
    const size_t slots = sorted.size() / k;
    std::vector<Key> out;
    if (slots < 4 * per_block) {
        return out;
    }
    std::vector<size_t> slot(slots);
    for (size_t i = 0; i < slots; ++i) {
        slot[i] = i;
    }
    while (out.size() + per_block * k <= total) {
        // A partial shuffle: the first per_block slots are a random choice.
        for (size_t i = 0; i < per_block; ++i) {
            std::swap(slot[i], slot[i + rng.below(slots - i)]);
            out.insert(out.end(), sorted.begin() + static_cast<std::ptrdiff_t>(slot[i] * k),
                       sorted.begin() + static_cast<std::ptrdiff_t>(slot[i] * k + k));
        }
    }
    return out;
}

// Ranges per block for width k: about change_block keys in all, at least one
// range.
size_t ranges_per_block(size_t k, size_t change_block) { return std::max<size_t>(1, change_block / k); }

constexpr size_t kRangeWidths[3] = {1, 16, 1024};

}  // namespace

size_t range_width(Workload w)
{
    switch (w) {
    case Workload::erase_range_1: return kRangeWidths[0];
    case Workload::erase_range_16: return kRangeWidths[1];
    case Workload::erase_range_1024: return kRangeWidths[2];
    default: return 0;
    }
}

Draws make_draws(const Keys &keys, size_t seq, size_t change_block, Rng &rng)
{
    Draws d;
    d.hits = random_draws(keys.present, seq, rng);
    d.misses = random_draws(keys.absent, seq, rng);
    d.seek_hits = random_draws(keys.present, seq, rng);
    d.seek_misses = random_draws(keys.absent, seq, rng);
    d.range_starts = random_draws(keys.absent, seq, rng);
    d.new_keys = keys.absent;
    shuffle(d.new_keys, rng);
    d.old_keys = keys.present;
    shuffle(d.old_keys, rng);
    d.mixed = mixed_blocks(keys, change_block, seq, rng);
    for (size_t i = 0; i < 3; ++i) {
        const size_t k = kRangeWidths[i];
        d.ranges[i] = range_blocks(keys, k, ranges_per_block(k, change_block),
                                   std::max(seq, 4 * k * ranges_per_block(k, change_block)), rng);
    }
    for (size_t i = 0; i < kWorkloadCount; ++i) {
        const Workload w = kWorkloads[i].id;
        if (batch_size(w) != 0) {
            d.batches.push_back(random_draws(batch_draws_absent(w) ? keys.absent : keys.present, seq, rng));
        }
    }
    d.rank_keys = random_draws(keys.present, seq, rng);
    d.positions = random_draws(keys.present, seq, rng);
    d.seek_rank_keys = random_draws(keys.present, seq, rng);
    d.between_keys = random_draws(keys.present, seq, rng);
    return d;
}

namespace {

size_t whole_batches(size_t block, size_t batch)
{
    return block <= batch ? batch : block / batch * batch;
}

// The sequence of make_draws() that a batch workload reads.
const std::vector<Key> *batch_draws(Workload w, const Draws &d)
{
    size_t at = 0;
    for (size_t i = 0; i < kWorkloadCount && kWorkloads[i].id != w; ++i) {
        at += batch_size(kWorkloads[i].id) != 0 ? 1 : 0;
    }
    return &d.batches[at];
}

}  // namespace

Input input_of(Workload w, const Draws &d, size_t block, size_t change_block)
{
    switch (w) {
    case Workload::lookup_hit: return {&d.hits, nullptr, block};
    case Workload::lookup_miss: return {&d.misses, nullptr, block};
    case Workload::insert: return {&d.new_keys, nullptr, change_block};
    case Workload::erase: return {&d.old_keys, nullptr, change_block};
    case Workload::mixed: return {nullptr, &d.mixed, change_block};
    case Workload::walk: return {nullptr, nullptr, block * 8};
    case Workload::seek_hit: return {&d.seek_hits, nullptr, block};
    case Workload::seek_miss: return {&d.seek_misses, nullptr, block};
    case Workload::range: return {&d.range_starts, nullptr, std::max<size_t>(1, block / kRangeSteps)};
    case Workload::erase_range_1:
    case Workload::erase_range_16:
    case Workload::erase_range_1024: {
        const size_t i = w == Workload::erase_range_1 ? 0 : (w == Workload::erase_range_16 ? 1 : 2);
        const size_t k = kRangeWidths[i];
        // No blocks: the workload is left out at this size.
        return {&d.ranges[i], nullptr, d.ranges[i].empty() ? 0 : k * ranges_per_block(k, change_block)};
    }
    // A block of whole batches: the harness's block, or one batch if that
    // is more.
    case Workload::batch_hit_16:
    case Workload::batch_hit_256:
    case Workload::batch_hit_4096:
    case Workload::batch_miss_16:
    case Workload::batch_miss_256:
    case Workload::batch_miss_4096:
    case Workload::batch_seek_16:
    case Workload::batch_seek_256:
    case Workload::batch_seek_4096:
        return {batch_draws(w, d), nullptr, whole_batches(block, batch_size(w))};
    case Workload::rank: return {&d.rank_keys, nullptr, block};
    case Workload::at: return {&d.positions, nullptr, block};
    case Workload::seek_rank: return {&d.seek_rank_keys, nullptr, block};
    case Workload::between: return {&d.between_keys, nullptr, block};
    }
    return {};
}

bool right_answer(Workload w, uint64_t sum, size_t count)
{
    const uint64_t whole = count;
    switch (w) {
    case Workload::lookup_hit:
    case Workload::insert:
    case Workload::erase:
    case Workload::erase_range_1:
    case Workload::erase_range_16:
    case Workload::erase_range_1024:
    case Workload::batch_hit_16:
    case Workload::batch_hit_256:
    case Workload::batch_hit_4096:
        return sum == whole;
    case Workload::lookup_miss:
    case Workload::batch_miss_16:
    case Workload::batch_miss_256:
    case Workload::batch_miss_4096:
        return sum == 0;
    case Workload::mixed:
        return (sum >> 32) == whole / 2;
    case Workload::walk:
    case Workload::seek_hit:
    case Workload::seek_miss:
    case Workload::range:
    case Workload::batch_seek_16:
    case Workload::batch_seek_256:
    case Workload::batch_seek_4096:
        // Sums of values: only the agreement among contenders checks them.
    case Workload::rank:
    case Workload::at:
    case Workload::seek_rank:
    case Workload::between:
        // Sums of values or positions: only the agreement among contenders
        // checks them.
        return true;
    }
    return false;
}

}  // namespace bench
