#pragma once
// The rule for one pair of robots in the observation rows: the distance and
// bearing of one robot seen from another. Used by ArenaEnv's rows
// (envrows.cpp) and GoalTask's (arenasim.cpp).

#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>

namespace arena::rows {

inline constexpr double tau = 2 * std::numbers::pi;

// std::remainder(turned, tau), exact like it, without its cost where at
// most one whole turn is taken away: then turned - tau is exact.
inline double wrapped(double turned) {
    const double size = std::fabs(turned);
    if (size <= tau / 2) return turned;
    if (size >= 3 * tau / 2) return std::remainder(turned, tau);
    const double rest = turned - std::copysign(tau, turned);
    return rest == 0 ? std::copysign(0.0, turned) : rest;
}

struct Pair {
    double distance, bearing;
};

// Distance and bearing (radians, -pi to pi, 0 ahead) of a place dx, dy away
// from a robot with `heading`; straight below it (-pi / 2) where dx and dy
// are both 0.
inline double bearingOf(double dx, double dy, double heading) {
    const double direction = dx == 0 && dy == 0 ? -tau / 4 : std::atan2(dy, dx);
    return wrapped(direction - heading);
}
inline Pair pairOf(double dx, double dy, double heading) {
    return {std::hypot(dx, dy), bearingOf(dx, dy, heading)};
}

// nearDirection is within this of atan2 (of the exact value, and so of the C
// library's, which is within an ulp of it): hundreds of times its own error.
inline constexpr double directionError = 0x1p-40;

// Both sides scaled by the power of two that brings `large` to 0.5 to 1, so
// that nearDirection's products neither underflow nor overflow (exact, but
// for a side that becomes subnormal, which then is far too small to matter).
[[gnu::noinline, gnu::cold]] inline std::pair<double, double> scaledTowardsOne(double small,
                                                                               double large) {
    int exponent = 0;
    std::frexp(large, &exponent);
    return {std::ldexp(small, -exponent), std::ldexp(large, -exponent)};
}

// atan2(y, x) for finite x and y, not both 0, within directionError, at
// about half the C library's cost. The ratio of the smaller to the larger side
// (0 to 1) is turned by the nearest of 0, 15, 30 and 45 degrees to at most
// tan(7.5 degrees), where eight terms of the arctangent's series leave less
// than 1e-16; the quarter and half turns then restore the octant.
inline double nearDirection(double y, double x) {
    // Without branches (the octants come in no order a processor could
    // guess) and with one division: the turn by angle k is applied to the
    // sides themselves, (small - large tan k) / (large + small tan k).
    const double ax = std::fabs(x), ay = std::fabs(y);
    double small = ax < ay ? ax : ay, large = ax < ay ? ay : ax;
    if (!(large >= 0x1p-500 && large <= 0x1p500)) [[unlikely]]
        std::tie(small, large) = scaledTowardsOne(small, large);
    constexpr double pi = std::numbers::pi;
    // Halfway between the angles below, as tangents: tan of 7.5, 22.5, 37.5 degrees.
    constexpr double halfway[3] = {0.13165249758739585, 0.41421356237309503, 0.76732698797896042};
    constexpr double angles[4] = {0, pi / 12, pi / 6, pi / 4};
    constexpr double tangents[4] = {0, 2 - std::numbers::sqrt3, std::numbers::inv_sqrt3, 1};
    const int k =
        (small > halfway[0] * large) + (small > halfway[1] * large) + (small > halfway[2] * large);
    const double u = (small - large * tangents[k]) / (large + small * tangents[k]);
    // The series in u squared, by pairs (fewer steps that wait for each other).
    const double u2 = u * u, u4 = u2 * u2, u8 = u4 * u4;
    const double series = (1.0 - 1.0 / 3 * u2) + u4 * (1.0 / 5 - 1.0 / 7 * u2) +
                          u8 * ((1.0 / 9 - 1.0 / 11 * u2) + u4 * (1.0 / 13 - 1.0 / 15 * u2));
    const double angle = angles[k] + u * series;
    // The octant: a steep side turns the angle into its complement, a
    // negative x into its supplement (both: a quarter turn plus the angle).
    constexpr double base[4] = {0, pi / 2, pi, pi / 2};
    constexpr double sign[4] = {1, -1, -1, 1};
    const int octant = (ay > ax) + 2 * (x < 0);
    return std::copysign(base[octant] + sign[octant] * angle, y);
}

// bearingOf's bearing, or a double of the same 32-bit float: by
// nearDirection where every direction within its error gives that float,
// else by bearingOf itself. Rounding, the subtraction of the heading and the
// remainder of whole turns are monotonic as long as the number of whole
// turns taken away stays the same, which the order of the two ends shows; so
// the bearing of the C library's direction lies between the two ends too.
// For finite dx, dy and heading.
inline double bearingAsFloat(double dx, double dy, double heading) {
    if (dx == 0 && dy == 0) return bearingOf(dx, dy, heading);
    const double near = nearDirection(dy, dx);
    const double low = wrapped((near - directionError) - heading);
    const double high = wrapped((near + directionError) - heading);
    const float lowFloat = static_cast<float>(low), highFloat = static_cast<float>(high);
    if (low <= high && lowFloat == highFloat && std::signbit(lowFloat) == std::signbit(highFloat))
        return low;
    return bearingOf(dx, dy, heading);
}

} // namespace arena::rows
