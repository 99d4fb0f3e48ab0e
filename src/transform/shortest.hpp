// The choice of the next point to remove: the remaining point with the
// shortest interval, the leftmost in grid order among equals.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <span>
#include <vector>

#include "transform/remaining_grid.hpp"
#include "util/large_allocator.hpp"

namespace varkel::transform::detail {

// A key and the rank it belongs to, ordered as the first-minimum rule orders
// points: by length, then the leftmost.
struct RankedKey {
    static constexpr std::uint32_t none = 0xffffffff;  // no rank
    double key;
    std::uint32_t rank;
};

// Without branches: which of two children is smaller is a coin toss.
inline bool before(const RankedKey& a, const RankedKey& b)
{
    return (a.key < b.key) | ((a.key == b.key) & (a.rank < b.rank));
}

// An indexed 4-ary min-heap holding at most one RankedKey per id (ids
// 0 … size − 1). Four children of 16 bytes fill one cache line, and the heap
// is half as deep as a binary one.
class IndexedHeap {
public:
    // Every id with its entry, built by Floyd's method.
    explicit IndexedHeap(std::span<const RankedKey> entries)
        : storage_(entries.size() + 2 * arity, sentinel()),
          heap_(storage_.data() + children_aligned(storage_.data())),
          place_(entries.size()),
          size_(entries.size())
    {
        for (std::size_t id = 0; id < size_; ++id) {
            place_[id] = static_cast<std::uint32_t>(id);
            heap_[id] = node(entries[id], id);
        }
        // Sift down every node that has a child, the last first: nodes
        // 0 … (size − 2)/arity; the empty heap and a heap of one have none.
        for (std::size_t i = (size_ + arity - 2) / arity; i-- > 0;) sift_down(i, heap_[i]);
    }

    bool empty() const { return size_ == 0; }
    IndexedHeap(const IndexedHeap&) = delete;  // heap_ points into storage_
    IndexedHeap& operator=(const IndexedHeap&) = delete;

    RankedKey top() const { return heap_[0].entry(); }
    bool contains(std::size_t id) const { return place_[id] != absent; }
    RankedKey entry(std::size_t id) const { return heap_[place_[id]].entry(); }

    // The best entry after the top, which is the best of the top's children;
    // rank RankedKey::none when the heap holds fewer than two.
    RankedKey runner_up() const
    {
        const std::size_t best = smallest_child(0);
        return best == none ? RankedKey{0.0, RankedKey::none} : heap_[best].entry();
    }

    // Gives the id that is in the heap a new entry.
    void set(std::size_t id, const RankedKey& entry)
    {
        const std::size_t i = place_[id];
        const Node moved = node(entry, id);
        if (before(moved, heap_[i])) {
            sift_up(i, moved);
        } else {
            sift_down(i, moved);
        }
    }

    void erase(std::size_t id)
    {
        const std::size_t i = place_[id];
        place_[id] = absent;
        const Node last = heap_[--size_];
        heap_[size_] = sentinel();
        if (i == size_) return;
        // Floyd's way: walk the hole down to a leaf along the smallest
        // children, then let the last entry rise from there. It seldom rises
        // far, and the walk down needs no comparison with it.
        std::size_t hole = i;
        for (;;) {
            const std::size_t best = smallest_child(hole);
            if (best == none) break;
            put(hole, heap_[best]);
            hole = best;
        }
        sift_up(hole, last);
    }

private:
    static constexpr std::uint32_t absent = 0xffffffff;
    static constexpr std::size_t arity = 4;
    static constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
    static constexpr std::uint64_t sign = std::uint64_t{1} << 63;

    // 16 bytes: the key's bits as an unsigned integer that orders as the
    // keys do, and the rank and id, so that the (key, rank) order is the
    // order of the pair as one 128-bit integer: one comparison where the
    // doubles need several (the id never decides, ranks being distinct).
    // A key's bits order as integers once a negative key's bits are all
    // flipped and a positive key's sign bit set; −0 is made +0 first, as the
    // first-minimum rule has them equal. NaN is never a key.
    struct Node {
        std::uint64_t rank_id;  // rank · 2³² + id
        std::uint64_t key;
        RankedKey entry() const
        {
            const std::uint64_t bits = (key & sign) != 0 ? key ^ sign : ~key;
            return {std::bit_cast<double>(bits), static_cast<std::uint32_t>(rank_id >> 32)};
        }
        std::uint32_t id() const { return static_cast<std::uint32_t>(rank_id); }
    };

    static Node node(const RankedKey& entry, std::size_t id)
    {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(entry.key + 0.0);
        return {(std::uint64_t{entry.rank} << 32) | id, (bits & sign) != 0 ? ~bits : bits | sign};
    }

    static bool before(const Node& a, const Node& b)
    {
#if defined(__SIZEOF_INT128__)
        __extension__ typedef unsigned __int128 Wide;
        return ((Wide{a.key} << 64) | a.rank_id) < ((Wide{b.key} << 64) | b.rank_id);
#else
        return (a.key < b.key) | ((a.key == b.key) & (a.rank_id < b.rank_id));
#endif
    }

    // What lies past the last node: after every real entry, even one of
    // infinite length, so that a node always has four children to compare.
    static Node sentinel()
    {
        return node({std::numeric_limits<double>::infinity(), RankedKey::none}, absent);
    }

    // The smaller of each pair of children, then of the two.
    std::size_t smallest_child(std::size_t i) const
    {
        const std::size_t first = arity * i + 1;
        if (first >= size_) return none;
        const Node* child = heap_ + first;
        const std::size_t a = first + (before(child[1], child[0]) ? 1 : 0);
        const std::size_t b = first + 2 + (before(child[3], child[2]) ? 1 : 0);
        return before(heap_[b], heap_[a]) ? b : a;
    }

    void put(std::size_t i, const Node& node)
    {
        heap_[i] = node;
        place_[node.id()] = static_cast<std::uint32_t>(i);
    }

    // Moves `moving` into the hole at i and up to its place. The node is
    // passed, not read back from the heap: a 16-byte read of what was just
    // written as two 8-byte halves would wait for the writes to retire.
    void sift_up(std::size_t i, const Node moving)
    {
        while (i > 0) {
            const std::size_t parent = (i - 1) / arity;
            if (!before(moving, heap_[parent])) break;
            put(i, heap_[parent]);
            i = parent;
        }
        put(i, moving);
    }

    void sift_down(std::size_t i, const Node moving)
    {
        for (;;) {
            const std::size_t best = smallest_child(i);
            if (best == none || !before(heap_[best], moving)) break;
            put(i, heap_[best]);
            i = best;
        }
        put(i, moving);
    }

    // The first place in `storage` from which every node's four children
    // share one cache line: nodes 4i + 1 … 4i + 4 start on a 64-byte bound.
    static std::size_t children_aligned(const Node* storage)
    {
        const auto address = reinterpret_cast<std::uintptr_t>(storage + 1);
        return (64 - address % 64) % 64 / sizeof(Node);
    }

    std::vector<Node> storage_;  // room for heap_ at any of its arity places
    Node* heap_;                 // size_ nodes, then sentinels
    std::vector<std::uint32_t> place_;  // heap index of each id, or absent
    std::size_t size_;
};

// The shortest-first order over grid ranks as a two-level structure: the
// ranks fall into blocks of `block` consecutive ranks, each block's shortest
// point is found by scanning its keys, and a heap orders the blocks by their
// shortest points. A step changes the lengths of a few points next to the
// removed one, nearly always within one or two blocks: rescanning those is a
// few cache lines of one compact array, and the heap of blocks is small
// enough to stay in cache, where a heap over every point would cost a cache
// miss at each of its lower levels for each changed length.
//
// A NaN length has no place in the (length, rank) order (the first-minimum
// rule lets a NaN win and then lose to whatever follows it), so NaN lengths
// are left out of the blocks, and while any remaining point has one the
// choice falls back to scanning the list by the rule itself. Lengths only
// turn NaN, never back, and only in degenerate fits.
class ShortestFirst {
public:
    explicit ShortestFirst(std::span<const double> lengths)
        : keys_(padded(lengths)), heap_(block_minima(keys_)), marked_(block_count(), 0)
    {
        for (double key : lengths) nan_count_ += std::isnan(key) ? 1 : 0;
        dirty_.reserve(16);
        for (std::size_t b = 0; b < block_count(); ++b)
            if (heap_.entry(b).rank == RankedKey::none) heap_.erase(b);
    }

    std::size_t next(const RemainingGrid& grid)
    {
        for (std::size_t b : dirty_) {
            marked_[b] = 0;
            refresh(b);
        }
        dirty_.clear();
        if (nan_count_ == 0) return heap_.top().rank;
        std::size_t best = grid.first();
        for (std::size_t r = grid.next(best); r != no_rank; r = grid.next(r))
            if (!(grid.length(r) >= grid.length(best))) best = r;
        return best;
    }

    // The point the next choice most likely returns after `next` returned r:
    // the shortest point of the next best block. The step that removes r
    // changes only blocks near r, so unless it makes one of those the best
    // (and the choice then lies near r), this is the next choice.
    std::size_t likely_next() const
    {
        const std::uint32_t rank = heap_.empty() ? RankedKey::none : heap_.runner_up().rank;
        return rank == RankedKey::none ? no_rank : rank;
    }

    // The keys of the block of `rank`, which the step that removes it will rescan.
    void prefetch(std::size_t rank) const
    {
        const double* first = keys_.data() + rank / block * block;
        for (std::size_t j = 0; j < block; j += 8) __builtin_prefetch(first + j);
    }

    // What asks for the key of a rank, which `changed` will read and write.
    auto key_prefetcher() const
    {
        return [keys = keys_.data()](std::size_t rank) { __builtin_prefetch(keys + rank, 1); };
    }

    // The length of `rank` is now `key` (it may not have changed).
    void changed(std::size_t rank, double key)
    {
        if (std::isnan(keys_[rank])) return;  // removed, or NaN for good
        if (std::isnan(key)) ++nan_count_;
        keys_[rank] = key;
        const std::size_t b = rank / block;
        // A block's shortest point changes only if this was it, or if this
        // now precedes it; then it is this point unless this one grew. A
        // block listed for a rescan is left to it.
        if (marked_[b] != 0 || !heap_.contains(b)) return;
        const RankedKey shortest = heap_.entry(b);
        const RankedKey now{key, static_cast<std::uint32_t>(rank)};
        if (before(now, shortest)) {
            heap_.set(b, now);
        } else if (shortest.rank == rank && !(key == shortest.key)) {
            mark(b);  // the shortest point grew (or turned NaN)
        }
    }

    void remove(std::size_t rank)
    {
        if (std::isnan(keys_[rank])) {
            --nan_count_;  // a NaN length, left out of the blocks
            return;
        }
        keys_[rank] = std::numeric_limits<double>::quiet_NaN();
        const std::size_t b = rank / block;
        if (heap_.entry(b).rank == rank) mark(b);
    }

private:
    // 16 keys: two cache lines. Blocks of 32 rescan twice the keys for half
    // a level less of the heap, which costs more (scheme 1: 2 829 against
    // 2 781 instructions a point, the rest alike), and blocks of 8 cost more
    // again (2 838).
    static constexpr std::size_t block = 16;

    std::size_t block_count() const { return keys_.size() / block; }

    // The lengths, then NaN up to a whole number of blocks: left out as removed points are.
    static std::vector<double, util::LargeAllocator<double>> padded(std::span<const double> lengths)
    {
        std::vector<double, util::LargeAllocator<double>> keys(
            (lengths.size() + block - 1) / block * block, std::numeric_limits<double>::quiet_NaN());
        std::ranges::copy(lengths, keys.begin());
        return keys;
    }

    // The block's shortest non-NaN key and its leftmost rank, or RankedKey::none
    // when every key is NaN. The minimum comes first, over eight running
    // minima (a comparison with NaN is false, so NaN keys drop out), then the
    // first rank that holds it: the order of the minima does not matter, and
    // −0 and +0 compare equal, as the first-minimum rule has them.
    static RankedKey shortest_in(std::span<const double> keys, std::size_t b)
    {
        const double* block_keys = keys.data() + b * block;
        // Pairs of lanes, which the compilers of GCC and Clang take to the
        // target's vector minimum: `x < low ? x : low` is what the minimum
        // instructions compute, NaN and signed zeros included.
        using Pair = double __attribute__((vector_size(16)));
        constexpr double inf = std::numeric_limits<double>::infinity();
        Pair low0 = {inf, inf}, low1 = low0, low2 = low0, low3 = low0;
        const auto pair = [&](std::size_t j) {
            Pair p;
            std::memcpy(&p, block_keys + j, sizeof p);
            return p;
        };
        for (std::size_t j = 0; j < block; j += 8) {
            const Pair p0 = pair(j), p1 = pair(j + 2), p2 = pair(j + 4), p3 = pair(j + 6);
            low0 = p0 < low0 ? p0 : low0;
            low1 = p1 < low1 ? p1 : low1;
            low2 = p2 < low2 ? p2 : low2;
            low3 = p3 < low3 ? p3 : low3;
        }
        low0 = low1 < low0 ? low1 : low0;
        low2 = low3 < low2 ? low3 : low2;
        low0 = low2 < low0 ? low2 : low0;
        const double low = low0[1] < low0[0] ? low0[1] : low0[0];
        for (std::size_t j = 0; j < block; ++j)
            if (block_keys[j] == low) return {low, static_cast<std::uint32_t>(b * block + j)};
        return {inf, RankedKey::none};
    }

    static std::vector<RankedKey> block_minima(std::span<const double> keys)
    {
        std::vector<RankedKey> minima(keys.size() / block);
        for (std::size_t b = 0; b < minima.size(); ++b) minima[b] = shortest_in(keys, b);
        return minima;
    }

    void mark(std::size_t b)
    {
        if (marked_[b] != 0) return;
        marked_[b] = 1;
        dirty_.push_back(b);
    }

    void refresh(std::size_t b)
    {
        const RankedKey shortest = shortest_in(keys_, b);
        if (shortest.rank == RankedKey::none) {
            heap_.erase(b);
            return;
        }
        const RankedKey held = heap_.entry(b);
        if (shortest.rank != held.rank || !(shortest.key == held.key)) heap_.set(b, shortest);
    }

    // The length by rank, NaN once removed; the blocks by their shortest
    // points; the blocks to rescan before the next choice.
    std::vector<double, util::LargeAllocator<double>> keys_;
    IndexedHeap heap_;
    std::vector<std::uint8_t> marked_;  // by block: listed in dirty_
    std::vector<std::size_t> dirty_;
    std::size_t nan_count_ = 0;
};

}  // namespace varkel::transform::detail
