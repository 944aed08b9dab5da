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
void plainReadings(const World& world, const std::vector<Body>& bodies, uint64_t tick,
                   std::vector<Readings>& out);
// ... and the distance from (x, y) to the nearest wall, obstacle or boundary
// side, at most `limit` (`limit` too for a place that is not finite).
double plainClearance(const World& world, double x, double y, double limit);

// The same on spatial grids: the static shapes on a grid built once, the
// robots on a grid built at every call of readings(). One instance serves
// one thread at a time.
class Sensing {
  public:
    explicit Sensing(World world);
    const World& world() const { return world_; }

    void readings(const std::vector<Body>& bodies, uint64_t tick, std::vector<Readings>& out);
    double clearance(double x, double y, double limit) const;

    // A body at (x, y) touches a wall or an obstacle.
    bool touches(float x, float y) const { return clearance(x, y, bodyRadius) < bodyRadius; }
    // A move from (fromX, fromY) to (toX, toY) is refused when the wall
    // contact is "stop": the new place touches and lies deeper in than the
    // old one (so a robot that starts touching can still back away).
    bool blocks(float fromX, float fromY, float toX, float toY) const;

  private:
    struct Grid {
        double x0 = 0, y0 = 0, cell = 1;
        int nx = 0, ny = 0;
        std::vector<uint32_t> start; // items of cell c: [start[c], start[c + 1])
        std::vector<uint32_t> items; // shape numbers: walls, then circles, then boxes
    };
    double shapeDistance(uint32_t item, double x, double y) const;
    double shapeRay(uint32_t item, double x, double y, double dx, double dy) const;
    // Calls visit(item) for each shape in a cell within `radius` of (x, y),
    // possibly more than once (a shape may fill several of those cells).
    template <class Visit> void forShapesNear(double x, double y, double radius, Visit visit) const;

    World world_;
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

    // The alive robots of the last readings() call, by bucket of a hash of
    // their cell; cells are wider than twice a ray's reach plus a body, so
    // the robots one robot can see lie in the buckets of 2 x 2 cells.
    struct Placed {
        float x, y;
        uint32_t id;
    };
    double robotCell_ = 1;
    std::vector<uint32_t> robotStart_;
    std::vector<Placed> robotItems_;
    std::vector<uint32_t> robotBucket_;
    std::vector<uint32_t> nearShapes_;
    std::vector<Placed> nearRobots_;
    std::vector<uint32_t> nearSides_;
};

} // namespace world
