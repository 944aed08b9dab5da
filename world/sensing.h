#pragma once
// What the robots sense of a world and of each other: eight proximity rays per
// robot, and whether a robot's body touches a wall or an obstacle. Pure
// functions of the robots' places and the world.

#include <array>
#include <cstdint>
#include <vector>

#include "worldfile.h"

namespace world {

// A robot's body is a disc of this radius about its reference point.
constexpr double bodyRadius = 0.5;

// A robot as the sensors see it: reference point, heading in radians, and
// whether it takes part (only alive robots are seen and get readings).
struct Body {
    float x = 0, y = 0, heading = 0;
    bool alive = false;
};

// The eight readings of one robot, 0 (nothing within range) to 1000 (touching).
using Readings = std::array<int, 8>;

// The reading for a first hit at distance t from the robot's centre (infinity
// for none): with f = t - 0.5, 1000 when f < 0, round(1000 * (1 - f / range))
// when f < range, else 0.
int readingFor(double t, double range);

// The direction of sensor k of a robot with that heading, a unit vector.
std::array<double, 2> rayDirection(float heading, const SensorLayout& layout, int k);

// The distance along the ray from (x, y) in the unit direction (dx, dy) to
// the first point of the shape, 0 when (x, y) lies in or on it, infinity when
// the ray misses it. A ray that grazes a shape hits it.
double rayToSegment(double x, double y, double dx, double dy, const Segment& s);
double rayToCircle(double x, double y, double dx, double dy, const Circle& c);
double rayToBox(double x, double y, double dx, double dy, const Box& b);

// The distance from (x, y) to the nearest point of the shape, 0 inside it.
double distanceToSegment(double x, double y, const Segment& s);
double distanceToCircle(double x, double y, const Circle& c);
double distanceToBox(double x, double y, const Box& b);

// The definitions, over every shape and every robot: the readings of every
// body (indexed as `bodies`; all 0 for a body that is not alive or not at a
// finite place) at tick `tick`, which only the noise depends on...
void plainReadings(const Layout& world, const std::vector<Body>& bodies, uint64_t tick,
                   std::vector<Readings>& out);
// ... and the distance from (x, y) to the nearest wall, obstacle or boundary
// side, at most `limit` (`limit` too for a place that is not finite).
double plainClearance(const Layout& world, double x, double y, double limit);

// The same on spatial grids: the static shapes on a grid built once, the
// robots on a grid built at every call of readings(). One instance serves
// one thread at a time.
class Sensing {
  public:
    explicit Sensing(Layout world);
    const Layout& world() const { return world_; }

    void readings(const std::vector<Body>& bodies, uint64_t tick, std::vector<Readings>& out);
    double clearance(double x, double y, double limit) const;

    // A body at (x, y) touches a wall or an obstacle.
    bool touches(float x, float y) const { return clearance(x, y, bodyRadius) < bodyRadius; }
    // A move from (fromX, fromY) to (toX, toY) is refused when the wall
    // contact is "stop": the new place touches and lies deeper in than the
    // old one (so a robot that starts touching can still back away).
    bool blocks(float fromX, float fromY, float toX, float toY) const;

  private:
    // A segment and a circle as the rays from one point see them: the parts
    // of rayToSegment and rayToCircle that do not depend on the direction,
    // so that the eight rays of a robot share them. ray() repeats those
    // functions' arithmetic step for step and so gives bit for bit their value.
    struct SegmentFrom {
        double ex, ey; // the segment's second end less its first
        double wx, wy; // its first end less the point
        double we;     // cross(w, e)
    };
    struct CircleFrom {
        double ox, oy;  // the point less the centre
        double outside; // squared distance to the centre less r squared
    };
    static SegmentFrom from(double x, double y, const Segment& s);
    static CircleFrom from(double x, double y, const Circle& c);
    static double ray(const SegmentFrom& s, double dx, double dy);
    static double ray(const CircleFrom& c, double dx, double dy);
    // t[k] becomes the lesser of t[k] and ray(shape, dx[k], dy[k]), k < 8.
    static void raysTo(const SegmentFrom& s, const double* dx, const double* dy, double* t);
    static void raysTo(const CircleFrom& c, const double* dx, const double* dy, double* t);

    // The static shapes are numbered walls, then circles, then boxes, then
    // the boundary's four sides.
    double shapeDistance(uint32_t item, double x, double y) const;
    // Adds the circle or box to the candidates of the rays from (x, y).
    void addCandidate(uint32_t item, double x, double y);

    // Square cells over the shapes; a cell lists every shape within a ray's
    // reach of some point of it, those within a body's radius first, so that
    // one cell answers both the sensors and the wall contact of a robot in it.
    struct Cell {
        uint32_t begin; // items of cell c: [begin, cells[c + 1].begin)
        uint32_t near;  // of which [begin, near) lie within a body's radius
    };
    struct Grid {
        double x0 = 0, y0 = 0, cell = 1, inverse = 1;
        int64_t nx = 0, ny = 0;
        std::vector<Cell> cells; // nx * ny + 1, row by row
        std::vector<uint32_t> items;
        // A bit per cell: it lists a shape / a shape within a body's radius.
        // Most cells list none, and these are read in far fewer cache lines.
        std::vector<uint64_t> listing, nearListing;
    };
    // The cell of (x, y), or -1 outside the grid (where no listed shape is in reach).
    int64_t cellAt(double x, double y) const {
        const Grid& g = grid_;
        const double fx = (x - g.x0) * g.inverse, fy = (y - g.y0) * g.inverse;
        if (!(fx >= 0 && fx < static_cast<double>(g.nx) && fy >= 0 &&
              fy < static_cast<double>(g.ny)))
            return -1;
        return static_cast<int64_t>(fy) * g.nx + static_cast<int64_t>(fx);
    }
    static bool bit(const std::vector<uint64_t>& bits, int64_t c) {
        return (bits[static_cast<size_t>(c) >> 6] >> (c & 63)) & 1;
    }
    void buildGrid();

    Layout world_;
    std::vector<Segment> sides_; // the boundary's four walls
    Grid grid_;
    std::vector<Box> bounds_;     // each shape's bounding box, a quick test before its distance
    std::vector<uint32_t> large_; // shapes over too many cells for the grid, tested always
    // The shape is farther than `radius` from (x, y) by its bounding box.
    bool beyond(uint32_t item, double x, double y, double radius) const {
        const Box& b = bounds_[item];
        return x < b.xmin - radius || x > b.xmax + radius || y < b.ymin - radius ||
               y > b.ymax + radius;
    }

    // The alive robots of the last readings() call, by bucket of their cell
    // on a torus; cells are wider than twice a ray's reach plus a body, so
    // the robots one robot can see lie in the buckets of 2 x 2 cells.
    struct Placed {
        float x, y;
        uint32_t id;
    };
    // The torus coordinate of robot cell c.
    uint32_t wrap(int32_t c) const;
    double robotInverse_ = 1;      // 1 / the cell's width
    uint32_t robotSide_ = 5;       // buckets on each side of the torus, a prime
    uint64_t robotReciprocal_ = 0; // 2^64 / robotSide_, rounded up
    std::vector<uint32_t> robotStart_;
    std::vector<Placed> robotItems_;
    std::vector<uint32_t> robotBucket_;
    std::vector<Placed> nearRobots_;
    // What the rays of one robot can reach, reused from robot to robot.
    std::vector<SegmentFrom> nearSegments_;
    std::vector<CircleFrom> nearCircles_;
    std::vector<Box> nearBoxes_;
};

} // namespace world
