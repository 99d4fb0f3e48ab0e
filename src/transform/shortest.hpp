// The choice of the next point to remove: the remaining point with the
// shortest interval, the leftmost in grid order among equals.
#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "transform/remaining_grid.hpp"
#include "util/large_allocator.hpp"

namespace varkel::transform::detail {

// The shortest-first order over grid ranks as a bucket queue on the
// lengths' leading bits. A length's bits, read as an unsigned integer that
// orders as the lengths do, fall into a bucket by their leading bits (on
// large grids a bucket spans a 1 024th of a power of two). The bucket of the
// shortest lengths is sorted whole by (length, rank) and read in that order;
// the buckets ahead are unsorted lists of ranks, and a small heap beside the
// bucket read takes what comes to it, or before it, while it is read.
//
// Each remaining point has an entry in its bucket or in one before it, so
// that the first entry read whose point still has the length it was sorted
// by is the first point by the rule. A step changes only the lengths next to
// the removed point, and they grow: a length that grows just has its key
// changed, and its entry, now in too early a bucket, is moved on to the
// bucket of the length it has then only when it is read, so that a point
// that grows several times before it is read is moved once. A length that
// falls gets a new entry at once; an entry read in a bucket past its point's
// is such a leftover, and is dropped, as are the entries of removed points.
//
// A NaN length has no place in the (length, rank) order (the first-minimum
// rule lets a NaN win and then lose to whatever follows it), so NaN lengths
// are left out of the buckets, and while any remaining point has one the
// choice falls back to scanning the list by the rule itself. Lengths only
// turn NaN, never back, and only in degenerate fits.
class ShortestFirst {
public:
    explicit ShortestFirst(std::span<const double> lengths)
        : keys_(lengths.size()),
          window_(std::clamp<std::size_t>(std::bit_ceil(lengths.size() / 32 + 1), 256, 2048)),
          shift_(53 - static_cast<unsigned>(std::countr_zero(window_))),
          heads_(window_, no_chunk),
          occupied_(window_ / 64, 0)
    {
        std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max();
        for (std::size_t r = 0; r < lengths.size(); ++r) {
            if (std::isnan(lengths[r])) {
                keys_[r] = gone;
                ++nan_count_;
                continue;
            }
            keys_[r] = ordered(lengths[r]);
            lowest = std::min(lowest, keys_[r]);
            ++live_;
        }
        stored_ = live_;
        start_window(lowest);
        for (std::size_t r = 0; r < lengths.size(); ++r)
            if (keys_[r] != gone) sort_in(static_cast<std::uint32_t>(r), keys_[r]);
        sort_run();
    }

    std::size_t next(const RemainingGrid& grid)
    {
        if (nan_count_ == 0) {
            // Most often the run's entry read holds, and nothing waits in
            // the heap: first() would return it.
            if (run_at_ < run_.size() && extra_.empty()) [[likely]] {
                const Entry e = run_[run_at_];
                if (keys_[e.rank] == e.key) return e.rank;
            }
            const std::uint32_t rank = first().rank;
            return rank == no_entry ? no_rank : rank;
        }
        std::size_t best = grid.first();
        for (std::size_t r = grid.next(best); r != no_rank; r = grid.next(r))
            if (!(grid.length(r) >= grid.length(best))) best = r;
        return best;
    }

    // The point the next choice most likely returns after `next` returned
    // r: the entry after r's in the bucket read.
    std::size_t likely_next() const
    {
        return run_at_ + 1 < run_.size() ? run_[run_at_ + 1].rank : no_rank;
    }

    // The point `d` entries after the likely next one in the bucket read:
    // a choice a few steps ahead, unless lengths change on the way.
    std::size_t ahead(std::size_t d) const
    {
        return run_at_ + 1 + d < run_.size() ? run_[run_at_ + 1 + d].rank : no_rank;
    }

    // The key of `rank`, which the step that removes it will write.
    void prefetch(std::size_t rank) const { __builtin_prefetch(keys_.data() + rank, 1); }

    // What asks for the key of a rank, which `changed` will read and write.
    auto key_prefetcher() const
    {
        return [keys = keys_.data()](std::size_t rank) { __builtin_prefetch(keys + rank, 1); };
    }

    // The length of `rank` is now `key` (it may not have changed).
    void changed(std::size_t rank, double key)
    {
        const std::uint64_t held = keys_[rank];
        if (held == gone) return;  // removed, or NaN for good
        if (std::isnan(key)) {
            ++nan_count_;
            --live_;
            keys_[rank] = gone;
            return;
        }
        const std::uint64_t now = ordered(key);
        keys_[rank] = now;
        if (now < held) {
            ++stored_;
            place(static_cast<std::uint32_t>(rank), now);
            if (stored_ > 2 * live_ + 4096) compact();
        }
    }

    void remove(std::size_t rank)
    {
        if (keys_[rank] == gone) {
            --nan_count_;  // a NaN length, left out of the buckets
            return;
        }
        keys_[rank] = gone;
        --live_;
        // Most often the point removed is the one the run's entry read
        // names: that entry is dropped now rather than read again.
        if (run_at_ < run_.size() && run_[run_at_].rank == rank) {
            ++run_at_;
            --stored_;
        }
    }

private:
    // A length's bits as an unsigned integer that orders as the lengths do:
    // a negative length's bits all flipped, a positive one's sign bit set;
    // −0 made +0 first, as the first-minimum rule has them equal. NaN is
    // never a key, and no length maps to `gone`, which is below every key.
    static constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    static constexpr std::uint64_t gone = 0;  // removed, or a NaN length
    static std::uint64_t ordered(double key)
    {
        const std::uint64_t bits = std::bit_cast<std::uint64_t>(key + 0.0);
        // All ones for a negative key, the sign bit alone for a positive one.
        const auto flip =
            static_cast<std::uint64_t>(static_cast<std::int64_t>(bits) >> 63) | sign;
        return bits ^ flip;
    }

    // A key and its rank, ordered as the first-minimum rule orders points:
    // by length, then the leftmost. The run and the heap hold these, the
    // lists and the far entries ranks alone.
    static constexpr std::uint32_t no_entry = 0xffffffff;
    struct Entry {
        std::uint64_t key;
        std::uint32_t rank;
    };
    [[gnu::always_inline]] static bool before(const Entry& a, const Entry& b)
    {
        return a.key < b.key || (a.key == b.key && a.rank < b.rank);
    }
    struct After {
        bool operator()(const Entry& a, const Entry& b) const { return before(b, a); }
    };

    std::uint64_t bucket_of(std::uint64_t key) const { return key >> shift_; }

    // The entry of `rank`, whose key is `key`, into the heap, a list or the
    // far entries, by its bucket.
    [[gnu::always_inline]] void place(std::uint32_t rank, std::uint64_t key)
    {
        const std::uint64_t b = bucket_of(key);
        if (b > bucket_ && b < limit_) [[likely]] {
            to_list(rank, b);
        } else {
            place_elsewhere(rank, key, b);
        }
    }

    [[gnu::noinline]] void place_elsewhere(std::uint32_t rank, std::uint64_t key, std::uint64_t b)
    {
        if (b <= bucket_) {
            extra_.push_back({key, rank});
            std::push_heap(extra_.begin(), extra_.end(), After{});
        } else {
            to_far(rank, key);
        }
    }

    void to_list(std::uint32_t rank, std::uint64_t b)
    {
        to_chain(heads_, occupied_, b & (window_ - 1), rank);
    }

    // Past the window: to the far list of the key's power of two.
    void to_far(std::uint32_t rank, std::uint64_t key)
    {
        to_chain(far_heads_, far_occupied_, key >> 52, rank);
    }

    // The push onto a list, inlined where it is made; a new chunk, once in
    // 14 pushes, out of line, so that the push itself saves no registers.
    [[gnu::always_inline]] void to_chain(std::vector<std::uint32_t>& heads,
                                         std::vector<std::uint64_t>& occupied, std::size_t slot,
                                         std::uint32_t rank)
    {
        std::uint32_t head = heads[slot];
        if (head == no_chunk || chunks_[head].count == Chunk::capacity) [[unlikely]]
            head = chain_onto_new_chunk(heads, occupied, slot);
        Chunk& chunk = chunks_[head];
        chunk.ranks[chunk.count++] = rank;
    }

    [[gnu::noinline]] std::uint32_t chain_onto_new_chunk(std::vector<std::uint32_t>& heads,
                                                         std::vector<std::uint64_t>& occupied,
                                                         std::size_t slot)
    {
        const std::uint32_t head = new_chunk(heads[slot]);
        heads[slot] = head;
        occupied[slot / 64] |= std::uint64_t{1} << (slot % 64);
        return head;
    }

    // A chunk from the free ones or a new one, before `next` in its list.
    std::uint32_t new_chunk(std::uint32_t next)
    {
        std::uint32_t c = free_;
        if (c != no_chunk) {
            free_ = chunks_[c].next;
        } else {
            c = static_cast<std::uint32_t>(chunks_.size());
            chunks_.emplace_back();
        }
        chunks_[c].count = 0;
        chunks_[c].next = next;
        return c;
    }

    // An entry met as the bucket read moves to it, with its point's key: into
    // the run, on to a later bucket, or dropped (a removed point, or a
    // leftover of a length that fell).
    [[gnu::always_inline]] void sort_in(std::uint32_t rank, std::uint64_t key)
    {
        const std::uint64_t b = bucket_of(key);
        if (b == bucket_) {
            run_.push_back({key, rank});
        } else if (b > bucket_ && b < limit_) {
            to_list(rank, b);
        } else if (b > bucket_) {
            to_far(rank, key);
        } else {
            --stored_;  // gone is in bucket 0, before every bucket read
        }
    }

    // The bucket read becomes that of `lowest`, and the window ends with the
    // power of two after its own: window_ buckets hold two powers of two.
    void start_window(std::uint64_t lowest)
    {
        bucket_ = bucket_of(lowest);
        limit_ = ((lowest >> 52) + 2) << (52 - shift_);
    }

    // The run in (length, rank) order. A long run (a bucket of a large grid,
    // or the first bucket of a grid whose lengths cluster) is first spread
    // by the key's next bits below the bucket, a counting sort, and each
    // part then sorted alone: the parts are short, where a comparison sort
    // of the whole would take a dozen comparisons an entry.
    void sort_run()
    {
        const auto by_rule = [](const Entry& a, const Entry& b) { return before(a, b); };
        const std::size_t n = run_.size();
        if (n <= 16) {
            insertion_sort(run_.data(), n);
            return;
        }
        if (std::is_sorted(run_.begin(), run_.end(), by_rule)) return;
        const unsigned bits = std::clamp(static_cast<unsigned>(std::bit_width(n)) - 2, 3u, 12u);
        const unsigned low = shift_ - bits;
        const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
        part_starts_.assign((std::size_t{1} << bits) + 1, 0);
        std::uint32_t* const starts = part_starts_.data();
        for (const Entry& e : run_) ++starts[((e.key >> low) & mask) + 1];
        for (std::size_t p = 1; p <= mask + 1; ++p) starts[p] += starts[p - 1];
        spread_.resize(n);
        for (const Entry& e : run_) spread_[starts[(e.key >> low) & mask]++] = e;
        run_.swap(spread_);
        // starts[p] is now the end of part p, the start of part p + 1.
        std::size_t begin = 0;
        for (std::size_t p = 0; p <= mask; ++p) {
            const std::size_t end = starts[p];
            if (end - begin > 16) {
                std::sort(run_.begin() + begin, run_.begin() + end, by_rule);
            } else if (end - begin > 1) {
                insertion_sort(run_.data() + begin, end - begin);
            }
            begin = end;
        }
    }

    static void insertion_sort(Entry* entries, std::size_t n)
    {
        for (std::size_t i = 1; i < n; ++i) {
            const Entry e = entries[i];
            std::size_t j = i;
            for (; j > 0 && before(e, entries[j - 1]); --j) entries[j] = entries[j - 1];
            entries[j] = e;
        }
    }

    // The first remaining point by the rule (there is one: some remaining
    // point has a length that is not NaN). An entry of the run or the heap
    // whose point has grown is moved on, one whose point has fallen or gone
    // is dropped.
    Entry first()
    {
        for (;;) {
            while (run_at_ < run_.size()) {
                const Entry e = run_[run_at_];
                const std::uint64_t now = keys_[e.rank];
                if (now == e.key) break;
                ++run_at_;
                if (now > e.key) {
                    place(e.rank, now);
                } else {
                    --stored_;
                }
            }
            while (!extra_.empty()) {
                const Entry e = extra_.front();
                const std::uint64_t now = keys_[e.rank];
                if (now == e.key) break;
                std::pop_heap(extra_.begin(), extra_.end(), After{});
                extra_.pop_back();
                if (now > e.key) {
                    place(e.rank, now);
                } else {
                    --stored_;
                }
            }
            const bool in_run = run_at_ < run_.size();
            if (!extra_.empty() && (!in_run || before(extra_.front(), run_[run_at_])))
                return extra_.front();
            if (in_run) return run_[run_at_];
            if (!advance()) return {gone, no_entry};
        }
    }

    // The next occupied list becomes the bucket read, sorted; when none is
    // left, the window moves to the far entries. False when no entry is left.
    bool advance()
    {
        run_.clear();
        run_at_ = 0;
        const std::size_t words = occupied_.size();
        const std::size_t start = (bucket_ + 1) & (window_ - 1);
        for (std::size_t k = 0; k <= words; ++k) {
            const std::size_t w = (start / 64 + k) % words;
            std::uint64_t bits = occupied_[w];
            if (k == 0) bits &= ~std::uint64_t{0} << (start % 64);
            if (k == words) bits &= (std::uint64_t{1} << (start % 64)) - 1;
            if (bits == 0) continue;
            const std::size_t slot = w * 64 + static_cast<std::size_t>(std::countr_zero(bits));
            occupied_[w] &= ~(std::uint64_t{1} << (slot % 64));
            bucket_ += 1 + ((slot - start) & (window_ - 1));
            // The list's chunks, their keys asked for a chunk at a time: the
            // ranks lie anywhere in the grid. What is placed meanwhile goes
            // to other lists, so the chunks read are not written.
            std::uint32_t c = heads_[slot];
            heads_[slot] = no_chunk;
            while (c != no_chunk) {
                const std::uint32_t count = chunks_[c].count;
                for (std::uint32_t i = 0; i < count; ++i) prefetch(chunks_[c].ranks[i]);
                for (std::uint32_t i = 0; i < count; ++i) {
                    const std::uint32_t rank = chunks_[c].ranks[i];
                    sort_in(rank, keys_[rank]);
                }
                const std::uint32_t next = chunks_[c].next;
                chunks_[c].next = free_;
                free_ = c;
                c = next;
            }
            sort_run();
            return true;
        }
        return rebase();
    }

    // The window moves to the first far list and the one after it, two
    // powers of two of lengths (every far entry lies at or past limit_, the
    // end of the window's two powers of two, so that the lists are read in
    // order before any far one): their entries go to the run and the lists,
    // or on to later far lists where their lengths grew past them. When every
    // one of them grew past the first, none goes to the lists, which could
    // otherwise pass over a far list between. False when no entry is left.
    bool rebase()
    {
        for (;;) {
            std::size_t word = 0;
            while (word < far_occupied_.size() && far_occupied_[word] == 0) ++word;
            if (word == far_occupied_.size()) return false;
            const std::size_t power =
                word * 64 + static_cast<std::size_t>(std::countr_zero(far_occupied_[word]));
            batch_.clear();
            take_far(power);
            if (power + 1 < far_heads_.size()) take_far(power + 1);
            // The shortest of those that count here: the others are
            // leftovers of lengths that fell, before this power of two.
            std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max();
            for (const std::uint32_t rank : batch_) {
                const std::uint64_t key = keys_[rank];
                if (key >> 52 >= power) lowest = std::min(lowest, key);
            }
            if (lowest >> 52 == power) {
                start_window(lowest);
                for (const std::uint32_t rank : batch_) sort_in(rank, keys_[rank]);
                sort_run();
                return true;
            }
            for (const std::uint32_t rank : batch_) {
                const std::uint64_t key = keys_[rank];
                if (key >> 52 > power) {
                    to_far(rank, key);
                } else {
                    --stored_;
                }
            }
        }
    }

    // The ranks of far list `power` into batch_, their keys asked for.
    void take_far(std::size_t power)
    {
        far_occupied_[power / 64] &= ~(std::uint64_t{1} << (power % 64));
        for (std::uint32_t c = far_heads_[power]; c != no_chunk;) {
            for (std::uint32_t i = 0; i < chunks_[c].count; ++i) {
                prefetch(chunks_[c].ranks[i]);
                batch_.push_back(chunks_[c].ranks[i]);
            }
            const std::uint32_t next = chunks_[c].next;
            chunks_[c].next = free_;
            free_ = c;
            c = next;
        }
        far_heads_[power] = no_chunk;
    }

    // Drops every entry that would be dropped when read, and all but one
    // of each point's, once they come to outnumber the points (only falling
    // lengths leave them before then). The point's one entry goes where its
    // key now falls.
    void compact()
    {
        std::vector<std::uint32_t> ranks;
        ranks.reserve(live_);
        std::vector<std::uint8_t> seen(keys_.size(), 0);
        const auto keep = [&](std::uint32_t rank) {
            if (keys_[rank] == gone || seen[rank] != 0) return;
            seen[rank] = 1;
            ranks.push_back(rank);
        };
        for (std::size_t j = run_at_; j < run_.size(); ++j) keep(run_[j].rank);
        for (const Entry& e : extra_) keep(e.rank);
        for (std::uint32_t& head : heads_) {
            for (std::uint32_t c = head; c != no_chunk; c = chunks_[c].next)
                for (std::uint32_t i = 0; i < chunks_[c].count; ++i) keep(chunks_[c].ranks[i]);
            head = no_chunk;
        }
        for (std::uint32_t& head : far_heads_) {
            for (std::uint32_t c = head; c != no_chunk; c = chunks_[c].next)
                for (std::uint32_t i = 0; i < chunks_[c].count; ++i) keep(chunks_[c].ranks[i]);
            head = no_chunk;
        }
        chunks_.clear();
        free_ = no_chunk;
        std::ranges::fill(occupied_, 0);
        std::ranges::fill(far_occupied_, 0);
        run_.clear();
        run_at_ = 0;
        extra_.clear();
        std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max();
        for (std::uint32_t rank : ranks) lowest = std::min(lowest, keys_[rank]);
        stored_ = ranks.size();
        if (ranks.empty()) return;
        start_window(lowest);
        for (std::uint32_t rank : ranks) sort_in(rank, keys_[rank]);
        sort_run();
    }

    util::UnfilledVector<std::uint64_t> keys_;  // by rank, every entry written by the constructor
    std::size_t window_;  // lists, a power of two
    unsigned shift_;      // a key's bucket: its bits but the last shift_
    // The lists of the buckets ahead, by bucket mod window_: chains of
    // chunks of ranks (a cache line each), all in one array, so that a call
    // makes a few allocations and not one or more a list.
    static constexpr std::uint32_t no_chunk = 0xffffffff;
    struct Chunk {
        static constexpr std::uint32_t capacity = 14;
        std::uint32_t ranks[capacity];
        std::uint32_t count;
        std::uint32_t next;  // the chunk after it in its list, or in the free ones
    };
    std::vector<std::uint32_t> heads_;     // each list's first chunk
    std::vector<Chunk> chunks_;
    std::uint32_t free_ = no_chunk;        // the first free chunk
    std::vector<std::uint64_t> occupied_;  // a bit per list: not empty
    // The far lists, at or past limit_, by power of two: by a key's leading
    // 12 bits (its sign and exponent, as `ordered` leaves them).
    std::vector<std::uint32_t> far_heads_ = std::vector<std::uint32_t>(4096, no_chunk);
    std::vector<std::uint64_t> far_occupied_ = std::vector<std::uint64_t>(64, 0);
    std::vector<std::uint32_t> batch_;  // the far list being read
    std::vector<Entry> run_;  // the bucket read, sorted, from run_at_ on
    std::vector<Entry> spread_;               // a long run spread by its keys' next bits
    std::vector<std::uint32_t> part_starts_;  // where each part of the spread run starts
    std::size_t run_at_ = 0;
    std::vector<Entry> extra_;  // a heap: entries placed at or before the bucket read
    std::uint64_t bucket_ = 0;  // the bucket read
    std::uint64_t limit_ = 0;   // the first bucket of the far entries
    std::size_t stored_ = 0;    // entries held, counting those to be dropped
    std::size_t live_ = 0;      // remaining points with a length that is not NaN
    std::size_t nan_count_ = 0;
};

}  // namespace varkel::transform::detail
