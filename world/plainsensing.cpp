/*
 * Finds each ray's first hit by trying every wall, boundary side, circle, box and other robot and
 * keeping the least distance, then lets sensorReading() turn it into a reading. Clearance takes
 * the least distance over the same shapes without the robots. Nothing is kept between calls. The
 * grid version shares bearingOf() and sensorNoise(), so a change to either shifts both.
 */
#include "plainsensing.h"

#include <algorithm>
#include <cmath>

#include "geometry.h"

namespace arena::world {

namespace {
constexpr double pi = 3.141592653589793;

uint64_t splitmix(uint64_t v) {
    v += 0x9E3779B97F4A7C15ull;
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    return v ^ (v >> 31);
}
} // namespace

// Each value is hashed in before the next is mixed with it; a plain xor of them all would give
// tick 1, robot 2 the noise of tick 2, robot 1.
double sensorNoise(uint64_t seed, uint64_t tick, int id, int k) {
    uint64_t h = splitmix(seed);
    h = splitmix(h ^ tick);
    h = splitmix(h ^ static_cast<uint32_t>(id));
    h = splitmix(h ^ static_cast<uint64_t>(k));
    uint64_t h2 = splitmix(h);
    // Adding 1 keeps the logarithm finite: h = 0 gives u1 = 2^-53 and a factor of about 8.57, the
    // largest the noise can reach.
    double u1 = (static_cast<double>(h >> 11) + 1.0) / 9007199254740992.0; // (0, 1]
    double u2 = static_cast<double>(h2 >> 11) / 9007199254740992.0;        // [0, 1)
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * pi * u2);
}

std::array<double, 2> bearingOf(const SensorLayout& layout, int k) {
    double radians = layout.bearingsDeg[k] * pi / 180.0;
    return {std::cos(radians), std::sin(radians)};
}

std::array<double, 2> rayDirection(float heading, const SensorLayout& layout, int k) {
    auto [cb, sb] = bearingOf(layout, k);
    return turned(std::cos(static_cast<double>(heading)), std::sin(static_cast<double>(heading)),
                  cb, sb);
}

void plainReadings(const Layout& world, const std::vector<Body>& bodies, uint64_t tick,
                   std::vector<Readings>& out) {
    const std::vector<Segment> sides = world.boundaryWalls();
    out.assign(bodies.size(), Readings{});
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& body = bodies[i];
        if (!takesPart(body)) continue;
        for (int k = 0; k < 8; ++k) {
            auto [dx, dy] = rayDirection(body.heading, world.sensors, k);
            double t = infinity;
            for (const Segment& s : world.walls)
                t = std::min(t, rayToSegment(body.x, body.y, dx, dy, s));
            for (const Segment& s : sides)
                t = std::min(t, rayToSegment(body.x, body.y, dx, dy, s));
            for (const Circle& c : world.circles)
                t = std::min(t, rayToCircle(body.x, body.y, dx, dy, c));
            for (const Box& b : world.boxes)
                t = std::min(t, rayToBox(body.x, body.y, dx, dy, b));
            for (size_t j = 0; j < bodies.size(); ++j) {
                const Body& other = bodies[j];
                // A ray starts inside its own robot's disc, which would read as touching.
                if (j == i || !takesPart(other)) continue;
                t = std::min(t,
                             rayToCircle(body.x, body.y, dx, dy, {other.x, other.y, bodyRadius}));
            }
            // With another robot's centre 3 ahead on the ray, t = 2.5 and f = 2; at range 4
            // without noise the reading is 500.
            out[i][k] = sensorReading(t, world.sensors, tick, static_cast<int>(i), k);
        }
    }
}

double plainClearance(const Layout& world, double x, double y, double limit) {
    // distanceToCircle() would turn a NaN place into 0, as std::max(0.0, NaN) is 0.0.
    if (!std::isfinite(x) || !std::isfinite(y)) return limit;
    double d = limit;
    for (const Segment& s : world.walls)
        d = std::min(d, distanceToSegment(x, y, s));
    for (const Segment& s : world.boundaryWalls())
        d = std::min(d, distanceToSegment(x, y, s));
    for (const Circle& c : world.circles)
        d = std::min(d, distanceToCircle(x, y, c));
    for (const Box& b : world.boxes)
        d = std::min(d, distanceToBox(x, y, b));
    return d;
}

} // namespace arena::world
