#include "distances.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

#include "motion.h"
#include "torusgrid.h"

namespace arena {

namespace {
float fsqrt(float v) {
    return static_cast<float>(std::sqrt(static_cast<double>(v)));
}
} // namespace

float robotDistance(float x1, float y1, float x2, float y2) {
    float a = std::fabs(static_cast<float>(static_cast<double>(x2) - x1));
    float b = std::fabs(static_cast<float>(static_cast<double>(y1) - y2));
    float sum = static_cast<float>(static_cast<double>(a) * a + static_cast<double>(b) * b);
    return fsqrt(sum);
}

float TickDistances::between(int a, int b) const {
    // The pass measured each pair once, lower id first, reading the positions
    // of that moment: a robot parked by an earlier pair is at the parking spot.
    int i = a < b ? a : b;
    int j = a < b ? b : a;
    uint64_t at = pairIndex(i, j);
    const Seen& first = seen_[i];
    const Seen& second = seen_[j];
    float x1 = first.parkedAt < at ? protocol::parkingSpot : first.x;
    float y1 = first.parkedAt < at ? protocol::parkingSpot : first.y;
    float x2 = second.parkedAt < at ? protocol::parkingSpot : second.x;
    float y2 = second.parkedAt < at ? protocol::parkingSpot : second.y;
    return robotDistance(x1, y1, x2, y2);
}

DistanceRow distancesOf(const RobotTable& robots, const TickDistances& tick, int id) {
    const robotProperties* robot = robots.find(id);
    return {&tick, id, robot && robot->measured ? tick.size() : 0};
}

void quadraticDistancePass(RobotTable& robots, std::vector<std::vector<float>>& rows) {
    robots.fillWalk();
    const int n = static_cast<int>(robots.size());
    rows.resize(static_cast<size_t>(n));
    for (auto& row : rows)
        row.assign(static_cast<size_t>(n), 0.0f);
    auto eliminate = [](robotProperties& robot) {
        robot.alive = false;
        robot.positionX = protocol::parkingSpot;
        robot.positionY = protocol::parkingSpot;
    };
    for (int i = 0; i < n; ++i) {
        robotProperties& first = robots[i];
        first.measured = true;
        for (int j = i + 1; j < n; ++j) {
            robotProperties& second = robots[j];
            float d =
                robotDistance(first.positionX, first.positionY, second.positionX, second.positionY);
            rows[i][j] = d;
            rows[j][i] = d;
            if (d < wheelTrack && first.alive && second.alive) {
                if (i != 0) eliminate(first);
                eliminate(second);
            }
        }
    }
}

namespace {

// The pairs of the distance pass that come closer than one wheel track are
// found with a grid of square cells, two units wide, instead of by comparing
// all pairs. robotDistance rounds a difference of 1.0 or more to 1.0 or more,
// so a robot closer than 1.0 to (x, y) lies strictly within 1.0 of it on
// each axis: in at most 2 x 2 cells. The cells are folded onto a torus of
// buckets, so the grid needs no bounds.
struct CollisionSearch {
    struct Entry {
        float x;
        float y;
        int id;
    };
    std::vector<Entry> byId;        // the grid's robots, ascending id
    world::TorusGrid<Entry> grid;   // the same by bucket, ascending id within one
    std::vector<int> firstClose;    // per id: smallest closer robot above it, or none
    std::vector<uint64_t> dormant;  // bit per id: not alive, so out of the search

    static constexpr int none = INT_MAX;
    static constexpr double cellWidth = 2;

    bool isDormant(int id) const { return (dormant[id >> 6] >> (id & 63)) & 1; }
    void setDormant(int id) { dormant[id >> 6] |= uint64_t{1} << (id & 63); }
    // Calls visit(entry) for the robots above `above` in the buckets of the
    // cells that may hold a robot within 1.0 of (x, y), a finite point, bucket
    // by bucket in ascending id, until visit returns false for a bucket; each
    // robot once.
    template <class Visit> void forNeighbours(float x, float y, int above, Visit visit) const {
        grid.forEachBucket(x, y, 1.0, [&](const Entry* first, const Entry* last) {
            if (last - first > 8)
                first = std::upper_bound(first, last, above,
                                         [](int id, const Entry& e) { return id < e.id; });
            for (; first != last; ++first) {
                if (first->id <= above) continue;
                if (!visit(*first)) return;
            }
        });
    }

    void build(size_t n);
};

void CollisionSearch::build(size_t n) {
    // Filled in ascending id, so each bucket comes out sorted by id.
    grid.build(cellWidth, byId.data(), byId.size());

    // Sweep the buckets in memory order: the smallest robot above each one
    // that is closer than one wheel track at the positions of the motion pass.
    firstClose.assign(n, none);
    for (const Entry& e : grid.entries()) {
        int best = none;
        forNeighbours(e.x, e.y, e.id, [&](const Entry& f) {
            if (f.id >= best) return false;
            if (robotDistance(e.x, e.y, f.x, f.y) < wheelTrack) {
                best = f.id;
                return false;
            }
            return true;
        });
        firstClose[e.id] = best;
    }
}

} // namespace

struct DistanceScratch::Search : CollisionSearch {};

DistanceScratch::DistanceScratch() : search_(std::make_unique<Search>()) {}
DistanceScratch::~DistanceScratch() = default;
DistanceScratch::DistanceScratch(DistanceScratch&&) noexcept = default;
DistanceScratch& DistanceScratch::operator=(DistanceScratch&&) noexcept = default;

// Up to this many records the pass walks every pair instead of building the grid.
constexpr int smallTable = 8;

void distancePass(RobotTable& robots, TickDistances& tick, DistanceScratch& scratch,
                  std::vector<Elimination>* eliminations) {
    // The walk by id creates every absent record below the size first; they
    // take part at the origin.
    robots.fillWalk();
    const int n = static_cast<int>(robots.size());
    tick.reset(static_cast<size_t>(n));

    CollisionSearch& search = scratch.search();
    search.byId.clear();
    search.dormant.assign((static_cast<size_t>(n) + 63) / 64, 0);
    robots.forEach([&](int id, robotProperties& robot) {
        float x = robot.positionX, y = robot.positionY;
        tick.setPosition(id, x, y);
        if (!robot.measured) robot.measured = true;
        // A pair eliminates only when both of its robots are alive: records
        // that are not alive (finished, eliminated, or never registered)
        // keep their place and distances but are left out of the search.
        if (!robot.alive) {
            search.setDormant(id);
            return;
        }
        // A robot with an infinite or undefined coordinate is never closer
        // than 1.0 to anything.
        if (!std::isfinite(x) || !std::isfinite(y)) return;
        search.byId.push_back({x, y, id});
    });
    auto park = [&](int id, uint64_t at) {
        search.setDormant(id);
        tick.park(id, at);
        robotProperties& robot = *robots.find(id);
        robot.alive = false;
        robot.positionX = protocol::parkingSpot;
        robot.positionY = protocol::parkingSpot;
        if (eliminations) eliminations->push_back({id, at});
    };

    // A table of a few records: the walk over every pair is quicker than
    // building the grid, and is the rule itself.
    if (n <= smallTable) {
        for (int i = 0; i < n; ++i) {
            if (search.isDormant(i)) continue;
            const float x = tick.x(i), y = tick.y(i);
            for (int j = i + 1; j < n; ++j) {
                if (search.isDormant(j) ||
                    !(robotDistance(x, y, tick.x(j), tick.y(j)) < wheelTrack))
                    continue;
                const uint64_t at = TickDistances::pairIndex(i, j);
                if (i != 0) {
                    park(i, at);
                    park(j, at);
                    break;
                }
                park(j, at); // robot 0 stays and meets the next
            }
        }
        return;
    }
    search.build(static_cast<size_t>(n));

    // The walk: pairs (i, j), i ascending, j > i ascending; a pair of alive
    // robots closer than 1.0 eliminates both (robot 0 excepted) and parks them.
    for (int i = 0; i < n; ++i) {
        if (search.isDormant(i)) continue;
        float x = tick.x(i), y = tick.y(i);
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        if (i == 0) {
            // Robot 0 is never eliminated: every robot close to it is, in
            // walk order.
            std::vector<int> close;
            search.forNeighbours(x, y, 0, [&](const CollisionSearch::Entry& f) {
                if (!search.isDormant(f.id) && robotDistance(x, y, f.x, f.y) < wheelTrack)
                    close.push_back(f.id);
                return true;
            });
            std::sort(close.begin(), close.end());
            for (int j : close)
                park(j, TickDistances::pairIndex(0, j));
            continue;
        }
        int j = search.firstClose[i];
        if (j != CollisionSearch::none && search.isDormant(j)) {
            // Parked by an earlier pair: find the next close robot still alive.
            j = CollisionSearch::none;
            search.forNeighbours(x, y, i, [&](const CollisionSearch::Entry& f) {
                if (f.id >= j) return false;
                if (!search.isDormant(f.id) && robotDistance(x, y, f.x, f.y) < wheelTrack) {
                    j = f.id;
                    return false;
                }
                return true;
            });
        }
        if (j == CollisionSearch::none) continue;
        uint64_t at = TickDistances::pairIndex(i, j);
        park(i, at);
        park(j, at);
    }
}

} // namespace arena
