#pragma once
// What the robots sense, by definition: eight proximity rays per robot with
// their noise, and how far a place lies from the nearest wall or obstacle,
// computed over every shape and every robot. The grids of sensing.h give the
// same values faster; this is the rule they are tested against.

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "worldfile.h"

namespace arena::world {

// A robot's body is a disc of this radius about its reference point.
constexpr double bodyRadius = 0.5;

// A robot as the sensors see it: reference point, heading in radians, and
// whether it takes part (only alive robots are seen and get readings).
struct Body {
    float x = 0, y = 0, heading = 0;
    bool alive = false;
};
// The body is alive at a finite place with a finite heading: it sees and is seen.
inline bool takesPart(const Body& b) {
    return b.alive && std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.heading);
}

// The eight readings of one robot, 0 (nothing within range) to 1000 (touching).
using Readings = std::array<int, 8>;

// How far a ray reaches from the robot's centre: a hit beyond the body's
// edge plus the range reads 0.
inline double rayReach(const SensorLayout& layout) {
    return layout.range + bodyRadius;
}

// The reading for a first hit at distance t from the robot's centre (infinity
// for none): with f = t - 0.5, 1000 when f < 0, round(1000 * (1 - f / range))
// when f < range, else 0.
inline int readingFor(double t, double range) {
    double f = t - bodyRadius;
    if (!(f < range)) return 0;
    if (f < 0) return 1000;
    return static_cast<int>(std::lround(1000.0 * (1.0 - f / range)));
}
// A standard normal number drawn from the seed, the tick, the robot and the
// sensor alone, so that readings do not depend on the order they are made in.
double sensorNoise(uint64_t seed, uint64_t tick, int id, int k);
// The reading of sensor k of robot `id` at tick `tick` whose ray first hits
// at t: readingFor after the layout's noise.
inline int sensorReading(double t, const SensorLayout& layout, uint64_t tick, int id, int k) {
    if (!(t < rayReach(layout))) return 0;
    if (layout.noise > 0) t += layout.noise * sensorNoise(layout.seed, tick, id, k);
    return readingFor(t, layout.range);
}

// The direction of sensor k relative to the heading: (cos, sin) of its bearing.
std::array<double, 2> bearingOf(const SensorLayout& layout, int k);
// The direction (c, s) turned by the bearing (cb, sb).
inline std::array<double, 2> turned(double c, double s, double cb, double sb) {
    return {c * cb - s * sb, s * cb + c * sb};
}
// The direction of sensor k of a robot with that heading, a unit vector.
std::array<double, 2> rayDirection(float heading, const SensorLayout& layout, int k);

// The readings of every body (indexed as `bodies`; all 0 for a body that does
// not take part) at tick `tick`, which only the noise depends on...
void plainReadings(const Layout& world, const std::vector<Body>& bodies, uint64_t tick,
                   std::vector<Readings>& out);
// ... and the distance from (x, y) to the nearest wall, obstacle or boundary
// side, at most `limit` (`limit` too for a place that is not finite).
double plainClearance(const Layout& world, double x, double y, double limit);

} // namespace arena::world
