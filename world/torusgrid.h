#pragma once
// A grid of square cells folded onto a torus of buckets, for finding the
// points near a point among many moving ones without bounds on where they
// are: cells far apart share a bucket, and the caller's own distance test
// tells them apart. The sides are primes, so that points on a regular
// lattice do not crowd into a few buckets, and at least 5, so that
// neighbouring cells always fall into different buckets.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace arena::world {

// Entry is a value with float members x and y; the grid keeps copies.
template <class Entry> class TorusGrid {
  public:
    // Fills the grid with `count` entries, in cells `cellWidth` wide, on a
    // torus of about four buckets per entry. Within a bucket the entries keep
    // their order in `items`.
    void build(double cellWidth, const Entry* items, size_t count);

    // The cell of coordinate v, saturated so that neighbour cells never
    // overflow; cells beyond the limit share the last one, which only costs
    // comparisons.
    int32_t cellOf(double v) const {
        const double c = std::clamp(v * inverse_, -1073741824.0, 1073741823.0);
        // floor without the library call it is where the target has no
        // rounding instruction.
        const int32_t whole = static_cast<int32_t>(c);
        return whole > c ? whole - 1 : whole;
    }
    // The torus coordinate of cell c: (c + 2^30) mod side, by multiplication
    // (exact for every 32-bit dividend), as the division costs more. The
    // 96-bit product's top 32 bits come from two 64-bit products, which every
    // compiler has: the low half's carry is its upper 32 bits, and the sum
    // stays below 2^64.
    uint32_t wrap(int32_t c) const {
        const uint32_t a = static_cast<uint32_t>(c) + (uint32_t{1} << 30);
        const uint64_t fraction = reciprocal_ * a;
        const uint64_t high = (fraction >> 32) * side_;
        const uint64_t low = (fraction & 0xffffffffu) * side_;
        return static_cast<uint32_t>((high + (low >> 32)) >> 32);
    }
    uint32_t side() const { return side_; }
    uint32_t bucketOf(double x, double y) const {
        return wrap(cellOf(y)) * side_ + wrap(cellOf(x));
    }

    // The entries of the buckets [first, last), by bucket.
    const Entry* begin(size_t first) const { return entries_.data() + start_[first]; }
    const Entry* end(size_t last) const { return entries_.data() + start_[last]; }
    // Every entry, bucket by bucket.
    const std::vector<Entry>& entries() const { return entries_; }

    // Calls visit(first, last) for the entries of each bucket whose cell
    // meets the square of half-side `reach` about (x, y), a finite point,
    // bottom row first, left to right; requires reach <= cellWidth / 2, so
    // that the square meets at most 2 x 2 cells, each in its own bucket.
    template <class Visit> void forEachBucket(double x, double y, double reach, Visit visit) const {
        forRows(x, y, reach, [&](size_t base, uint32_t column0, uint32_t column1) {
            visit(begin(base + column0), end(base + column0 + 1));
            if (column1 != column0) visit(begin(base + column1), end(base + column1 + 1));
        });
    }
    // The same with the buckets of a row that lie side by side in memory
    // given as one run.
    template <class Visit> void forEachRun(double x, double y, double reach, Visit visit) const {
        forRows(x, y, reach, [&](size_t base, uint32_t column0, uint32_t column1) {
            if (column1 >= column0) {
                visit(begin(base + column0), end(base + column1 + 1));
            } else {
                visit(begin(base + column0), end(base + side_));
                visit(begin(base), end(base + column1 + 1));
            }
        });
    }

  private:
    template <class Row> void forRows(double x, double y, double reach, Row row) const {
        const int32_t cx0 = cellOf(x - reach), cx1 = cellOf(x + reach);
        const int32_t cy0 = cellOf(y - reach), cy1 = cellOf(y + reach);
        const uint32_t column0 = wrap(cx0);
        const uint32_t column1 = cx1 == cx0 ? column0 : next(column0);
        uint32_t r = wrap(cy0);
        row(static_cast<size_t>(r) * side_, column0, column1);
        if (cy1 != cy0) row(static_cast<size_t>(next(r)) * side_, column0, column1);
    }
    uint32_t next(uint32_t c) const { return c + 1 == side_ ? 0 : c + 1; }

    double inverse_ = 1;           // 1 / the cell's width
    uint32_t side_ = 5;            // buckets on each side of the torus, a prime
    uint64_t reciprocal_ = 0;      // 2^64 / side_, rounded up
    std::vector<uint32_t> start_;  // entries of bucket b: [start_[b], start_[b + 1])
    std::vector<uint32_t> bucket_; // bucket of each item while building
    std::vector<Entry> entries_;
};

// The least prime side of at least 5 whose square is at least 4 * count.
uint32_t torusSide(size_t count);

template <class Entry>
void TorusGrid<Entry>::build(double cellWidth, const Entry* items, size_t count) {
    inverse_ = 1 / cellWidth;
    side_ = torusSide(count);
    reciprocal_ = UINT64_MAX / side_ + 1;
    const size_t buckets = static_cast<size_t>(side_) * side_;
    start_.assign(buckets + 1, 0);
    bucket_.resize(count);
    for (size_t k = 0; k < count; ++k) {
        bucket_[k] = bucketOf(items[k].x, items[k].y);
        ++start_[bucket_[k] + 1];
    }
    for (size_t b = 0; b < buckets; ++b)
        start_[b + 1] += start_[b];
    entries_.resize(count);
    for (size_t k = 0; k < count; ++k)
        entries_[start_[bucket_[k]]++] = items[k];
    for (size_t b = buckets; b > 0; --b)
        start_[b] = start_[b - 1];
    start_[0] = 0;
}

} // namespace arena::world
