#pragma once
// The geometry of rays and shapes: where a ray from a point first meets a
// wall, a disc or a box, and how far a point lies from one. Pure arithmetic
// on doubles, each rule written once; the grids and the plain definitions
// call the same functions, so that they agree bit for bit.

#include <limits>

#include "worldfile.h"

namespace world {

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
SegmentFrom segmentFrom(double x, double y, const Segment& s);
CircleFrom circleFrom(double x, double y, const Circle& c);

// The distance along the ray in the unit direction (dx, dy) to the first
// point of the shape, 0 when the ray's origin lies in or on it, infinity
// when the ray misses it. A ray that grazes a shape hits it.
double ray(const SegmentFrom& s, double dx, double dy);
double ray(const CircleFrom& c, double dx, double dy);
// The same from (x, y).
inline double rayToSegment(double x, double y, double dx, double dy, const Segment& s) {
    return ray(segmentFrom(x, y, s), dx, dy);
}
inline double rayToCircle(double x, double y, double dx, double dy, const Circle& c) {
    return ray(circleFrom(x, y, c), dx, dy);
}
double rayToBox(double x, double y, double dx, double dy, const Box& b);

// Eight rays at once: t[k] becomes the lesser of t[k] and ray(shape, dx[k],
// dy[k]), k < 8, bit for bit.
void raysTo(const SegmentFrom& s, const double* dx, const double* dy, double* t);
void raysTo(const CircleFrom& c, const double* dx, const double* dy, double* t);

// The distance from (x, y) to the nearest point of the shape, 0 inside it.
double distanceToSegment(double x, double y, const Segment& s);
double distanceToCircle(double x, double y, const Circle& c);
double distanceToBox(double x, double y, const Box& b);

// The shape's bounding box.
Box boundsOf(const Segment& s);
Box boundsOf(const Circle& c);

} // namespace world
