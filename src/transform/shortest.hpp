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
// orders as the lengths do, fall into a bucket by their leading bits (a
// bucket spans a 4 096th of a power of two on large grids). The bucket of
// the shortest lengths is sorted whole by (length, rank) and read in that
// order; the buckets ahead are unsorted lists, and a small heap beside the
// bucket read takes what comes to it, or before it, while it is read.
//
// Each remaining point has an entry whose key is at most its length (with
// its rank, at most its place in the order), so that an entry read first
// whose point still has its key is the first point by the rule. A step
// changes only the lengths next to the removed point, and they grow: a
// length that grows just has its key changed, and its entry, now too
// short, is moved on to the bucket of the length it has then only when it
// is read, so that a point that grows several times before it is read is
// moved once. A length that falls gets a new entry at once; the entry it
// leaves is dropped when read, as are the entries of removed points.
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
          lists_(window_),
          occupied_(window_ / 64, 0)
    {
        for (std::vector<Entry>& list : lists_) list.reserve(16);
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
            if (keys_[r] != gone) {
                const Entry e{keys_[r], static_cast<std::uint32_t>(r)};
                const std::uint64_t b = bucket_of(e.key);
                if (b == bucket_) {
                    run_.push_back(e);
                } else if (b < limit_) {
                    to_list(e, b);
                } else {
                    far_.push_back(e);
                }
            }
        sort_run();
    }

    std::size_t next(const RemainingGrid& grid)
    {
        if (nan_count_ == 0) {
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
            place({now, static_cast<std::uint32_t>(rank)});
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
        return (bits & sign) != 0 ? ~bits : bits | sign;
    }

    // A key and its rank, ordered as the first-minimum rule orders points:
    // by length, then the leftmost.
    static constexpr std::uint32_t no_entry = 0xffffffff;
    struct Entry {
        std::uint64_t key;
        std::uint32_t rank;
    };
    [[gnu::always_inline]] static bool before(const Entry& a, const Entry& b)
    {
        return a.key < b.key || (a.key == b.key && a.rank < b.rank);
    }
    [[gnu::always_inline]] static bool after(const Entry& a, const Entry& b) { return before(b, a); }

    std::uint64_t bucket_of(std::uint64_t key) const { return key >> shift_; }

    // What an entry read tells: its point's key, if it still holds it (0);
    // the entry moved on to the point's longer length (1); or dropped, for
    // a removed point or one whose length fell and has a newer entry (2).
    int settle(Entry& e)
    {
        const std::uint64_t now = keys_[e.rank];
        if (now == e.key) return 0;
        if (now > e.key) {
            e.key = now;
            return 1;
        }
        --stored_;
        return 2;
    }

    // An entry into the heap, a list or the far entries, by its bucket.
    [[gnu::always_inline]] void place(const Entry& e)
    {
        const std::uint64_t b = bucket_of(e.key);
        if (b > bucket_ && b < limit_) [[likely]] {
            to_list(e, b);
        } else {
            place_elsewhere(e, b);
        }
    }

    void to_list(const Entry& e, std::uint64_t b)
    {
        const std::size_t slot = b & (window_ - 1);
        lists_[slot].push_back(e);
        occupied_[slot / 64] |= std::uint64_t{1} << (slot % 64);
    }

    void start_window(std::uint64_t lowest)
    {
        bucket_ = bucket_of(lowest);
        limit_ = bucket_ + window_;
    }

    [[gnu::noinline]] void place_elsewhere(const Entry& e, std::uint64_t b)
    {
        if (b <= bucket_) {
            extra_.push_back(e);
            std::push_heap(extra_.begin(), extra_.end(), [](const Entry& a, const Entry& b) { return after(a, b); });
        } else {
            far_.push_back(e);
        }
    }

    // The first remaining point by the rule (there is one: some remaining
    // point has a length that is not NaN).
    Entry first()
    {
        for (;;) {
            while (run_at_ < run_.size()) {
                Entry& e = run_[run_at_];
                const int s = settle(e);
                if (s == 0) break;
                ++run_at_;
                if (s == 1) place(e);
            }
            while (!extra_.empty()) {
                Entry e = extra_.front();
                const int s = settle(e);
                if (s == 0) break;
                std::pop_heap(extra_.begin(), extra_.end(), [](const Entry& a, const Entry& b) { return after(a, b); });
                extra_.pop_back();
                if (s == 1) place(e);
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
            std::vector<Entry>& list = lists_[slot];
            take_all(list);
            list.clear();
            sort_run();
            return true;
        }
        return rebase();
    }

    void sort_run()
    {
        std::sort(run_.begin(), run_.end(),
                  [](const Entry& a, const Entry& b) { return before(a, b); });
    }

    // The entries of a list, their keys asked for a few entries ahead: the
    // ranks of a list lie anywhere in the grid.
    void take_all(std::span<Entry> list)
    {
        constexpr std::size_t ahead = 8;
        const std::size_t size = list.size();
        for (std::size_t i = 0; i < std::min(ahead, size); ++i) prefetch(list[i].rank);
        for (std::size_t i = 0; i < size; ++i) {
            if (i + ahead < size) prefetch(list[i + ahead].rank);
            take(list[i]);
        }
    }

    // An entry met as its bucket becomes the one read: into the run, or on.
    void take(Entry& e)
    {
        const int s = settle(e);
        if (s == 2) return;
        if (bucket_of(e.key) == bucket_) {
            run_.push_back(e);
        } else {
            place(e);
        }
    }

    // The window starts at the bucket of the shortest far entry: the
    // entries of that bucket go to the run, those within the window to
    // their lists, the rest stay far. Every far entry lies at or past
    // limit_, every list's before it, so that the lists are read in order
    // before any far entry; the window's end stays where it was set as the
    // bucket read moves on, until the lists run out and it is set again.
    bool rebase()
    {
        if (far_.empty()) return false;
        std::uint64_t lowest = std::numeric_limits<std::uint64_t>::max();
        for (const Entry& e : far_) lowest = std::min(lowest, e.key);
        start_window(lowest);
        // In place: what stays far moves down over what has been read.
        constexpr std::size_t ahead = 8;
        const std::size_t size = far_.size();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < size; ++i) {
            if (i + ahead < size) prefetch(far_[i + ahead].rank);
            Entry e = far_[i];
            if (settle(e) == 2) continue;
            const std::uint64_t b = bucket_of(e.key);
            if (b == bucket_) {
                run_.push_back(e);
            } else if (b < limit_) {
                to_list(e, b);
            } else {
                far_[kept++] = e;
            }
        }
        far_.resize(kept);
        sort_run();
        return true;
    }

    // Drops every entry that would be dropped when read, once they come to
    // outnumber the points (only falling lengths leave them before then).
    void compact()
    {
        const auto dropped = [this](const Entry& e) { return keys_[e.rank] < e.key; };
        std::size_t total = 0;
        for (std::vector<Entry>& list : lists_) {
            std::erase_if(list, dropped);
            total += list.size();
        }
        std::erase_if(far_, dropped);
        std::erase_if(extra_, dropped);
        std::make_heap(extra_.begin(), extra_.end(), after);
        run_.erase(run_.begin(), run_.begin() + static_cast<std::ptrdiff_t>(run_at_));
        run_at_ = 0;
        std::erase_if(run_, dropped);
        stored_ = total + far_.size() + extra_.size() + run_.size();
    }

    std::vector<std::uint64_t, util::LargeAllocator<std::uint64_t>> keys_;  // by rank
    std::size_t window_;  // lists, a power of two
    unsigned shift_;      // a key's bucket: its bits but the last shift_
    std::vector<std::vector<Entry>> lists_;  // the buckets ahead, by bucket mod window_
    std::vector<std::uint64_t> occupied_;    // a bit per list: not empty
    std::vector<Entry> far_;                 // at or past limit_
    std::vector<Entry> run_;                 // the bucket read, sorted, from run_at_ on
    std::size_t run_at_ = 0;
    std::vector<Entry> extra_;  // a heap: entries placed at or before the bucket read
    std::uint64_t bucket_ = 0;  // the bucket read
    std::uint64_t limit_ = 0;   // the first bucket of the far entries
    std::size_t stored_ = 0;    // entries held, counting those to be dropped
    std::size_t live_ = 0;      // remaining points with a length that is not NaN
    std::size_t nan_count_ = 0;
};

}  // namespace varkel::transform::detail
