#pragma once
// The geometry of rays and shapes: where a ray from a point first meets a
// wall, a disc or a box, and how far a point lies from one. Pure arithmetic
// on doubles, each rule written once; the grids and the plain definitions
// call the same functions, so that they agree bit for bit. Inline, as the
// grids call them in their innermost loops.

#include <algorithm>
#include <cmath>
#include <limits>

#include "worldfile.h"

namespace arena::world {

inline constexpr double infinity = std::numeric_limits<double>::infinity();

inline double cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

// A segment and a circle as the rays from one point see them: the parts of
// the ray's arithmetic that do not depend on the direction, so that the
// eight rays of a robot share them.
struct SegmentFrom {
    double ex, ey; // the segment's second end less its first
    double wx, wy; // its first end less the point
    double we;     // cross(w, e)
};
struct CircleFrom {
    double ox, oy;  // the point less the centre
    double outside; // squared distance to the centre less r squared
};

inline SegmentFrom segmentFrom(double x, double y, const Segment& s) {
    SegmentFrom f;
    f.ex = s.x2 - s.x1;
    f.ey = s.y2 - s.y1;
    f.wx = s.x1 - x;
    f.wy = s.y1 - y;
    f.we = cross(f.wx, f.wy, f.ex, f.ey);
    return f;
}

inline CircleFrom circleFrom(double x, double y, const Circle& c) {
    CircleFrom f;
    f.ox = x - c.x;
    f.oy = y - c.y;
    f.outside = f.ox * f.ox + f.oy * f.oy - c.r * c.r;
    return f;
}

// The distance along the ray in the unit direction (dx, dy) to the first
// point of the shape, 0 when the ray's origin lies in or on it, infinity
// when the ray misses it. A ray that grazes a shape hits it.
inline double ray(const SegmentFrom& s, double dx, double dy) {
    double denominator = cross(dx, dy, s.ex, s.ey);
    if (denominator == 0) {
        // Parallel: only a segment on the ray's own line is hit, at its nearer end.
        if (cross(s.wx, s.wy, dx, dy) != 0) return infinity;
        double t0 = s.wx * dx + s.wy * dy;
        double t1 = (s.wx + s.ex) * dx + (s.wy + s.ey) * dy;
        if (t0 < 0 && t1 < 0) return infinity;
        if ((t0 <= 0) != (t1 <= 0) || t0 == 0 || t1 == 0) return 0;
        return std::min(t0, t1);
    }
    double t = s.we / denominator;
    double along = cross(s.wx, s.wy, dx, dy) / denominator;
    if (t < 0 || along < 0 || along > 1) return infinity;
    return t;
}

inline double ray(const CircleFrom& c, double dx, double dy) {
    if (c.outside <= 0) return 0;
    double b = c.ox * dx + c.oy * dy;
    if (b > 0) return infinity;
    double discriminant = b * b - c.outside;
    if (discriminant < 0) return infinity;
    return -b - std::sqrt(discriminant);
}

// The same from (x, y).
inline double rayToSegment(double x, double y, double dx, double dy, const Segment& s) {
    return ray(segmentFrom(x, y, s), dx, dy);
}
inline double rayToCircle(double x, double y, double dx, double dy, const Circle& c) {
    return ray(circleFrom(x, y, c), dx, dy);
}

inline double rayToBox(double x, double y, double dx, double dy, const Box& b) {
    if (x >= b.xmin && x <= b.xmax && y >= b.ymin && y <= b.ymax) return 0;
    double near = -infinity, far = infinity;
    auto slab = [&](double o, double d, double lo, double hi) {
        if (d == 0) {
            if (o < lo || o > hi) far = -infinity;
            return;
        }
        double t1 = (lo - o) / d, t2 = (hi - o) / d;
        near = std::max(near, std::min(t1, t2));
        far = std::min(far, std::max(t1, t2));
    };
    slab(x, dx, b.xmin, b.xmax);
    slab(y, dy, b.ymin, b.ymax);
    if (far < near || far < 0) return infinity;
    return std::max(near, 0.0);
}

// Eight rays at once: t[k] becomes the lesser of t[k] and ray(shape, dx[k],
// dy[k]), k < 8. These two are ray() once more, written without its
// branches, which a ray that misses would mispredict: the same operations in
// the same order, so the same bits; a parallel ray falls back to ray().
inline void raysTo(const SegmentFrom& s, const double* dx, const double* dy, double* t) {
    double denominator[8];
    bool parallel = false;
    for (int k = 0; k < 8; ++k) {
        denominator[k] = cross(dx[k], dy[k], s.ex, s.ey);
        parallel |= denominator[k] == 0;
    }
    if (parallel) {
        for (int k = 0; k < 8; ++k)
            t[k] = std::min(t[k], ray(s, dx[k], dy[k]));
        return;
    }
    for (int k = 0; k < 8; ++k) {
        const double at = s.we / denominator[k];
        const double along = cross(s.wx, s.wy, dx[k], dy[k]) / denominator[k];
        const bool miss = (at < 0) | (along < 0) | (along > 1);
        t[k] = std::min(t[k], miss ? infinity : at);
    }
}

inline void raysTo(const CircleFrom& c, const double* dx, const double* dy, double* t) {
    if (c.outside <= 0) {
        for (int k = 0; k < 8; ++k)
            t[k] = std::min(t[k], 0.0);
        return;
    }
    for (int k = 0; k < 8; ++k) {
        const double b = c.ox * dx[k] + c.oy * dy[k];
        const double discriminant = b * b - c.outside;
        const bool miss = (b > 0) | (discriminant < 0);
        t[k] = std::min(t[k], miss ? infinity : -b - std::sqrt(std::max(discriminant, 0.0)));
    }
}

// The distance from (x, y) to the nearest point of the shape, 0 inside it.
inline double distanceToSegment(double x, double y, const Segment& s) {
    double ex = s.x2 - s.x1, ey = s.y2 - s.y1;
    double along = ((x - s.x1) * ex + (y - s.y1) * ey) / (ex * ex + ey * ey);
    along = std::clamp(along, 0.0, 1.0);
    double px = x - (s.x1 + along * ex), py = y - (s.y1 + along * ey);
    return std::sqrt(px * px + py * py);
}

inline double distanceToCircle(double x, double y, const Circle& c) {
    double px = x - c.x, py = y - c.y;
    return std::max(0.0, std::sqrt(px * px + py * py) - c.r);
}

inline double distanceToBox(double x, double y, const Box& b) {
    double dx = std::max({b.xmin - x, 0.0, x - b.xmax});
    double dy = std::max({b.ymin - y, 0.0, y - b.ymax});
    return std::sqrt(dx * dx + dy * dy);
}

// The shape's bounding box.
inline Box boundsOf(const Segment& s) {
    return {std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2), std::max(s.y1, s.y2)};
}

inline Box boundsOf(const Circle& c) {
    return {c.x - c.r, c.y - c.r, c.x + c.r, c.y + c.r};
}

} // namespace arena::world
