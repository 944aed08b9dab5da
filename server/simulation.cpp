#include "simulation.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "numbertext.h"
#include "sectionguard.h"
#include "sensing.h"
#include "serverstate.h"

namespace {
constexpr double pi = 3.141592653589793;

float fcos(float v) {
    return static_cast<float>(std::cos(static_cast<double>(v)));
}
float fsin(float v) {
    return static_cast<float>(std::sin(static_cast<double>(v)));
}
float fsqrt(float v) {
    return static_cast<float>(std::sqrt(static_cast<double>(v)));
}
float ffabs(float v) {
    return std::fabs(v);
}
} // namespace

float motorAcceleration(int power, int fullScale, float gain, float dragNumerator, float speed,
                        float dragDenominator) {
    double drive = static_cast<double>(power) * gain / fullScale;
    double drag = static_cast<double>(speed) * dragNumerator / dragDenominator;
    return static_cast<float>(drive - drag);
}

float integrateSpeed(float speed, float acceleration, float deadBand, float timeStep) {
    float e = static_cast<float>(static_cast<double>(acceleration) * timeStep + speed);
    if (e > 0 && e < deadBand) e = 0;
    if (e < 0 && e > -deadBand) e = 0;
    return e;
}

float integrateEncoder(float encoder, float speed, float encoderScale, float timeStep) {
    return static_cast<float>(static_cast<double>(speed) * timeStep * encoderScale + encoder);
}

void moveStraight(float& x, float& y, float distance, float heading) {
    x = static_cast<float>(static_cast<double>(fcos(heading)) * distance + x);
    y = static_cast<float>(static_cast<double>(fsin(heading)) * distance + y);
}

void pivotOnWheel(float& x, float& y, float& heading, float wheelTravel, float track,
                  int direction) {
    float e = static_cast<float>((2.0 * wheelTravel * pi) / (2.0 * pi * track) * direction);
    double twoTrackSquared = 2.0 * track * track;
    float difference = static_cast<float>(twoTrackSquared - twoTrackSquared * fcos(e));
    float c = static_cast<float>(static_cast<double>(fsqrt(difference)) / 2);
    if (wheelTravel < 0) c = -c;
    heading = static_cast<float>(static_cast<double>(heading) + static_cast<double>(e) / 2);
    moveStraight(x, y, c, heading);
    heading = static_cast<float>(static_cast<double>(heading) + static_cast<double>(e) / 2);
}

void moveOnArc(float& x, float& y, float& heading, float leftTravel, float rightTravel,
               float track) {
    float r = static_cast<float>(static_cast<double>(track) * leftTravel /
                                 (static_cast<double>(leftTravel) - rightTravel));
    float phi = static_cast<float>(static_cast<double>(leftTravel) / r);
    float rc = static_cast<float>(static_cast<double>(r) - static_cast<double>(track) / 2);
    float sigma = static_cast<float>(static_cast<double>(fsin(phi)) * (2.0 * rc));
    double twoRcSquared = 2.0 * rc * rc;
    float difference = static_cast<float>(twoRcSquared - twoRcSquared * fcos(phi));
    float c = fsqrt(difference);
    if (sigma < 0) c = -c;
    heading = static_cast<float>(static_cast<double>(heading) + static_cast<double>(phi) / 2);
    moveStraight(x, y, c, heading);
    heading = static_cast<float>(static_cast<double>(heading) + static_cast<double>(phi) / 2);
}

float robotDistance(float x1, float y1, float x2, float y2) {
    float a = ffabs(static_cast<float>(static_cast<double>(x2) - x1));
    float b = ffabs(static_cast<float>(static_cast<double>(y1) - y2));
    float sum = static_cast<float>(static_cast<double>(a) * a + static_cast<double>(b) * b);
    return fsqrt(sum);
}

void moveRobot(robotProperties& robot) {
    using namespace sim;
    float aL = motorAcceleration(robot.leftMotorPower, fullScale, driveGain, dragNumerator,
                                 robot.leftSpeed, dragDenominator);
    float aR = motorAcceleration(robot.rightMotorPower, fullScale, driveGain, dragNumerator,
                                 robot.rightSpeed, dragDenominator);
    float leftSpeed = integrateSpeed(robot.leftSpeed, aL, deadBand, timeStep);
    float rightSpeed = integrateSpeed(robot.rightSpeed, aR, deadBand, timeStep);
    float leftEncoder = integrateEncoder(robot.leftEncoder, leftSpeed, encoderScale, timeStep);
    float rightEncoder = integrateEncoder(robot.rightEncoder, rightSpeed, encoderScale, timeStep);
    float dL = static_cast<float>(static_cast<double>(leftSpeed) * timeStep);
    float dR = static_cast<float>(static_cast<double>(rightSpeed) * timeStep);

    float x = robot.positionX, y = robot.positionY, heading = robot.rotation;
    if (leftSpeed == rightSpeed)
        moveStraight(x, y, dL, heading);
    else if (leftSpeed == 0)
        pivotOnWheel(x, y, heading, dR, wheelTrack, -1);
    else if (rightSpeed == 0)
        pivotOnWheel(x, y, heading, dL, wheelTrack, +1);
    else
        moveOnArc(x, y, heading, dL, dR, wheelTrack);

    robot.leftSpeed = leftSpeed;
    robot.rightSpeed = rightSpeed;
    robot.positionX = x;
    robot.positionY = y;
    robot.rotation = heading;
    robot.leftEncoder = leftEncoder;
    robot.rightEncoder = rightEncoder;
}

namespace {

// The pairs of the distance pass that come closer than one wheel track are
// found with a grid of square cells, two units wide, instead of by comparing
// all pairs. robotDistance rounds a difference of 1.0 or more to 1.0 or more,
// so a robot closer than 1.0 to (x, y) lies strictly within 1.0 of it on
// each axis: in at most 2 x 2 cells. A bucket holds the robots of its cell
// and of far cells folded onto it, which the distance itself tells apart.
// Cells are folded onto a torus of buckets, at least 5 on each side, so the
// grid needs no bounds; the torus' sides are primes, so that robots on a
// regular lattice do not crowd into a few buckets.
struct CollisionSearch {
    struct Entry {
        float x;
        float y;
        int id;
    };
    std::vector<Entry> byId;           // the grid's robots, ascending id
    std::vector<uint32_t> bucketOf;    // bucket of each byId entry
    std::vector<Entry> entries;        // the same robots by bucket, ascending id within one
    std::vector<uint32_t> bucketStart; // entries of bucket b: [bucketStart[b], bucketStart[b + 1])
    uint32_t side = 5;                 // buckets on each side of the torus
    uint64_t reciprocal = 0;           // 2^64 / side, rounded up
    std::vector<int> firstClose;       // per id: smallest closer robot above it, or none
    std::vector<uint64_t> dormant;     // bit per id: not alive, so out of the search

    static constexpr int none = INT_MAX;

    static int32_t cell(double v) {
        // Saturated so that neighbour cells never overflow; cells beyond the
        // limit share the last one, which only costs comparisons.
        constexpr double limit = 1 << 30;
        double half = v / 2;
        if (half > limit) half = limit;
        if (half < -limit) half = -limit;
        int32_t c = static_cast<int32_t>(half);
        return c > half ? c - 1 : c;
    }
    // The torus coordinate of a cell: (c + 2^30) mod side, by multiplication
    // (exact for every 32-bit dividend), as the division costs more.
    uint32_t wrap(int32_t c) const {
        uint32_t a = static_cast<uint32_t>(c) + (uint32_t{1} << 30);
        return static_cast<uint32_t>((static_cast<unsigned __int128>(reciprocal * a) * side) >> 64);
    }
    uint32_t bucket(float x, float y) const { return wrap(cell(y)) * side + wrap(cell(x)); }

    bool isDormant(int id) const { return (dormant[id >> 6] >> (id & 63)) & 1; }
    void setDormant(int id) { dormant[id >> 6] |= uint64_t{1} << (id & 63); }
    // Calls visit(entry) for the robots above `above` in bucket b, in
    // ascending id, until visit returns false.
    template <class Visit> void forBucket(uint32_t b, int above, Visit visit) const {
        const Entry* first = entries.data() + bucketStart[b];
        const Entry* last = entries.data() + bucketStart[b + 1];
        if (last - first > 8)
            first = std::upper_bound(first, last, above,
                                     [](int id, const Entry& e) { return id < e.id; });
        for (; first != last; ++first) {
            if (first->id <= above) continue;
            if (!visit(*first)) return;
        }
    }
    // Calls visit(entry) for the robots above `above` in the buckets of the
    // cells that may hold a robot within 1.0 of (x, y), a finite point; each
    // robot once, as those cells fall into different buckets.
    template <class Visit> void forNeighbours(float x, float y, int above, Visit visit) const {
        const int32_t left = cell(static_cast<double>(x) - 1);
        const int32_t right = cell(static_cast<double>(x) + 1);
        const int32_t bottom = cell(static_cast<double>(y) - 1);
        const int32_t top = cell(static_cast<double>(y) + 1);
        const uint32_t bx = wrap(left), by = wrap(bottom);
        for (int32_t cy = bottom; cy <= top; ++cy) {
            uint32_t row = cy == bottom ? by : (by + 1 == side ? 0 : by + 1);
            for (int32_t cx = left; cx <= right; ++cx) {
                uint32_t column = cx == left ? bx : (bx + 1 == side ? 0 : bx + 1);
                forBucket(row * side + column, above, visit);
            }
        }
    }

    void build(size_t n);
};

bool isPrime(uint32_t v) {
    for (uint32_t d = 2; d * d <= v; ++d)
        if (v % d == 0) return false;
    return v >= 2;
}

void CollisionSearch::build(size_t n) {
    size_t m = byId.size();
    // About four buckets per robot: few robots of other cells share a bucket.
    side = 5;
    while (static_cast<size_t>(side) * side < 4 * m || !isPrime(side))
        ++side;
    reciprocal = UINT64_MAX / side + 1;
    size_t buckets = static_cast<size_t>(side) * side;

    bucketOf.resize(m);
    bucketStart.assign(buckets + 1, 0);
    for (size_t k = 0; k < m; ++k) {
        bucketOf[k] = bucket(byId[k].x, byId[k].y);
        ++bucketStart[bucketOf[k] + 1];
    }
    for (size_t b = 0; b < buckets; ++b)
        bucketStart[b + 1] += bucketStart[b];
    // Filled in ascending id, so each bucket comes out sorted by id.
    entries.resize(m);
    std::vector<uint32_t>& fill = bucketOf;
    for (size_t k = 0; k < m; ++k) {
        uint32_t b = fill[k];
        fill[k] = 0;
        entries[bucketStart[b]] = byId[k];
        ++bucketStart[b];
    }
    for (size_t b = buckets; b > 0; --b)
        bucketStart[b] = bucketStart[b - 1];
    bucketStart[0] = 0;

    // Sweep the buckets in memory order: the smallest robot above each one
    // that is closer than one wheel track at the positions of the motion pass.
    firstClose.assign(n, none);
    for (const Entry& e : entries) {
        int best = none;
        forNeighbours(e.x, e.y, e.id, [&](const Entry& f) {
            if (f.id >= best) return false;
            if (robotDistance(e.x, e.y, f.x, f.y) < sim::wheelTrack) {
                best = f.id;
                return false;
            }
            return true;
        });
        firstClose[e.id] = best;
    }
}

} // namespace

void distancePass(RobotTable& robots, std::vector<Elimination>* eliminations) {
    // The walk by id creates every absent record below the size first; they
    // take part at the origin.
    robots.fillWalk();
    const int n = static_cast<int>(robots.size());
    TickDistances& tick = robots.tickDistances();
    tick.reset(static_cast<size_t>(n));

    thread_local CollisionSearch search;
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
    search.build(static_cast<size_t>(n));

    auto park = [&](int id, uint64_t at) {
        search.setDormant(id);
        tick.park(id, at);
        robotProperties& robot = *robots.find(id);
        robot.alive = false;
        robot.positionX = sim::parking;
        robot.positionY = sim::parking;
        if (eliminations) eliminations->push_back({id, at});
    };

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
                if (!search.isDormant(f.id) && robotDistance(x, y, f.x, f.y) < sim::wheelTrack)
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
                if (!search.isDormant(f.id) && robotDistance(x, y, f.x, f.y) < sim::wheelTrack) {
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

void simulationTick(RobotTable& robots) {
    robots.forEach([](int, robotProperties& robot) {
        if (robot.alive) moveRobot(robot);
    });
    distancePass(robots);
    robots.touch();
}

void simulationTick(RobotTable& robots, world::Sensing* world, uint64_t tick, TickEvents* events) {
    if (!world) {
        robots.forEach([](int, robotProperties& robot) {
            if (robot.alive) moveRobot(robot);
        });
        distancePass(robots, events ? &events->collisions : nullptr);
        robots.touch();
        return;
    }
    const bool stop = world->world().wallContact == world::WallContact::stop;
    robots.forEach([&](int id, robotProperties& robot) {
        if (!robot.alive) return;
        float x = robot.positionX, y = robot.positionY;
        moveRobot(robot);
        if (stop) {
            // The robot stays at its last place that does not touch; its
            // heading, speeds and encoders go on (the wheels slip).
            if (world->blocks(x, y, robot.positionX, robot.positionY)) {
                robot.positionX = x;
                robot.positionY = y;
            }
        } else if (world->touches(robot.positionX, robot.positionY)) {
            if (events) events->walls.push_back({id, robot.positionX, robot.positionY});
            robot.alive = false;
            robot.positionX = sim::parking;
            robot.positionY = sim::parking;
        }
    });
    distancePass(robots, events ? &events->collisions : nullptr);

    thread_local std::vector<world::Body> bodies;
    thread_local std::vector<world::Readings> readings;
    bodies.assign(robots.size(), world::Body{});
    robots.forEach([&](int id, const robotProperties& r) {
        bodies[static_cast<size_t>(id)] = {r.positionX, r.positionY, r.rotation, r.alive};
    });
    world->readings(bodies, tick, readings);
    robots.forEach([&](int id, robotProperties& r) {
        if (!r.alive) return;
        for (int k = 0; k < 8; ++k)
            r.sensors[k] = readings[static_cast<size_t>(id)][k];
    });
    robots.touch();
}

namespace {
// The verbose console's lines for one tick's eliminations.
std::vector<std::string> eliminationLines(const RobotTable& robots, uint64_t tick,
                                          const TickEvents& events) {
    std::vector<std::string> lines;
    const std::string prefix = "[tick " + std::to_string(tick) + "] robot ";
    for (const TickEvents::WallHit& hit : events.walls)
        lines.push_back(prefix + std::to_string(hit.id) + " eliminated by a wall at (" +
                        floatToString(hit.x) + ", " + floatToString(hit.y) + ")");
    const TickDistances& seen = robots.tickDistances();
    for (const Elimination& e : events.collisions) {
        int i = static_cast<int>(e.pair >> 32), j = static_cast<int>(e.pair & 0xffffffffu);
        int other = e.id == i ? j : i;
        lines.push_back(prefix + std::to_string(e.id) + " eliminated by robot " +
                        std::to_string(other) + " at (" + floatToString(seen.x(e.id)) + ", " +
                        floatToString(seen.y(e.id)) + ")");
    }
    return lines;
}
} // namespace

void waitForRobots(ServerState& state) {
    for (;;) {
        {
            SectionGuard csh(state.robotsLock);
            if (!state.robots.empty()) return;
        }
        if (state.stopRequested) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void simulationLoop(ServerState& state) {
    const auto pause = std::chrono::milliseconds(static_cast<int>(sim::timeStep * 1000.0));
    while (!state.stopRequested) {
        std::this_thread::sleep_for(pause);
        waitForRobots(state);
        TickEvents events;
        std::vector<std::string> lines;
        {
            state.tickWaiting = true;
            SectionGuard csh(state.robotsLock);
            state.tickWaiting = false;
            if (state.robots.empty()) return;
            uint64_t tick = state.tickNumber + 1;
            simulationTick(state.robots, state.world.get(), tick,
                           state.verbose ? &events : nullptr);
            state.tickNumber = tick;
            if (state.verbose) lines = eliminationLines(state.robots, tick, events);
        }
        // The console is written after the lock is left.
        for (const std::string& line : lines)
            consoleLine(state, line);
    }
}
