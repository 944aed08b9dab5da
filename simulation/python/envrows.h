#pragma once
// The observation rows of ArenaEnv in C++: the rule for one pair, which
// GoalTask's rows use too, and the module's read_records and
// observation_rows (addEnvRows).

#include <pybind11/pybind11.h>

#include <cmath>
#include <numbers>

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

} // namespace arena::rows

void addEnvRows(pybind11::module_& m);
