#pragma once
// The distance and collision pass of a tick: the distance between every two
// robots of the table, and the elimination of robots closer than one wheel
// track (robot 0 excepted), which parks them at (parking, parking).
//
// The rule is the plain walk over all pairs, quadraticDistancePass below; the
// tick runs distancePass, a grid search that gives bit for bit the same
// records and distances (tests/server/distance_test.cpp compares the two).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "protocol.h"
#include "robottable.h"

namespace arena {

// Euclidean distance with the float roundings of the simulation.
float robotDistance(float x1, float y1, float x2, float y2);

// What the last tick's distance pass saw, enough to answer every distance it
// measured without a table of n * n distances: each robot's position after
// the motion pass, and the pair of the walk (i ascending, then j > i
// ascending) at which the pass parked it, if it did; every later pair sees a
// parked robot at the parking spot.
class TickDistances {
  public:
    // The pair (i, j) of the walk as one number in walk order.
    static uint64_t pairIndex(int i, int j) {
        return (static_cast<uint64_t>(static_cast<uint32_t>(i)) << 32) | static_cast<uint32_t>(j);
    }
    static constexpr uint64_t never = UINT64_MAX;

    // The number of records at the tick.
    size_t size() const { return seen_.size(); }
    // Starts a tick of `count` records, none parked.
    void reset(size_t count) { seen_.assign(count, Seen{}); }
    void setPosition(int id, float x, float y) {
        seen_[id].x = x;
        seen_[id].y = y;
    }
    // The position of robot `id` after the motion pass.
    float x(int id) const { return seen_[id].x; }
    float y(int id) const { return seen_[id].y; }
    // Notes that the pair at walk position `at` parked robot `id`; the first counts.
    void park(int id, uint64_t at) {
        if (seen_[id].parkedAt == never) seen_[id].parkedAt = at;
    }
    // The distance the pass measured between robots a and b (a != b, both below size()).
    float between(int a, int b) const;
    size_t capacityBytes() const { return seen_.capacity() * sizeof(Seen); }

  private:
    struct Seen {
        float x = 0;
        float y = 0;
        uint64_t parkedAt = never;
    };
    std::vector<Seen> seen_;
};

// The distances of one robot at the last tick, indexed by robot id, 0 for
// itself; empty when the record was made or registered since. Valid until
// the next tick.
class DistanceRow {
  public:
    DistanceRow(const TickDistances* tick, int self, size_t size)
        : tick_(tick), self_(self), size_(size) {}
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Requires k < size().
    float operator[](size_t k) const {
        int other = static_cast<int>(k);
        return other == self_ ? 0.0f : tick_->between(self_, other);
    }

    class iterator {
      public:
        iterator(const DistanceRow* row, size_t k) : row_(row), k_(k) {}
        float operator*() const { return (*row_)[k_]; }
        iterator& operator++() {
            ++k_;
            return *this;
        }
        bool operator==(const iterator& other) const { return k_ == other.k_; }

      private:
        const DistanceRow* row_;
        size_t k_;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, size_}; }

  private:
    const TickDistances* tick_;
    int self_;
    size_t size_;
};

// The distances of robot `id` at the last tick; empty for an absent record.
DistanceRow distancesOf(const RobotTable& robots, const TickDistances& tick, int id);

// The grid search's buffers, owned by whoever runs the pass, so that they are
// allocated once and reused tick after tick.
class DistanceScratch {
  public:
    DistanceScratch();
    ~DistanceScratch();
    DistanceScratch(DistanceScratch&&) noexcept;
    DistanceScratch& operator=(DistanceScratch&&) noexcept;

    struct Search;
    Search& search() { return *search_; }

  private:
    std::unique_ptr<Search> search_;
};

// A robot eliminated by the distance pass, and the pair of the walk that did
// it (TickDistances::pairIndex).
struct Elimination {
    int id;
    uint64_t pair;
};

// The pass as the tick runs it: a walk by id first creates every absent
// record below the size (they take part in distances at the origin), then
// every pair closer than one wheel track is found with a grid; the result is
// recorded in `tick` and in the records, exactly as quadraticDistancePass
// would. Each elimination is added to `eliminations` if given.
void distancePass(RobotTable& robots, TickDistances& tick, DistanceScratch& scratch,
                  std::vector<Elimination>* eliminations = nullptr);

// The rule itself: every pair (i, j), i ascending, j > i ascending, at the
// positions of that moment; a pair of two alive robots closer than one wheel
// track eliminates both (robot 0 is never eliminated) and parks them. A
// record that is not alive keeps its place and distances but eliminates
// nobody and is eliminated by nobody. rows[id] is robot id's row of
// distances, 0 for itself. Quadratic in the table's size.
void quadraticDistancePass(RobotTable& robots, std::vector<std::vector<float>>& rows);

} // namespace arena
