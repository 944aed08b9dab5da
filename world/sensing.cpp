#include "sensing.h"

#include <algorithm>
#include <cmath>

#include "shapegrid.h"
#include "torusgrid.h"

namespace arena::world {

namespace {
// An alive robot on the robot grid.
struct Placed {
    float x, y;
    uint32_t id;
};
} // namespace

struct Sensing::State {
    explicit State(Layout world) : shapes(std::move(world)) {}

    void readings(const std::vector<Body>& bodies, uint64_t tick, std::vector<Readings>& out);

    ShapeGrid shapes;
    // The alive robots of the last readings() call, in cells wider than
    // twice a ray's reach plus a body, so that the robots one robot can see
    // lie in 2 x 2 cells.
    TorusGrid<Placed> robots;
    std::vector<Placed> placed; // the same in id order, the grid's input
    // What the rays of one robot can reach, reused from robot to robot.
    std::vector<Placed> nearRobots;
    std::vector<SegmentFrom> nearSegments;
    std::vector<CircleFrom> nearCircles;
    std::vector<Box> nearBoxes;
};

Sensing::Sensing(Layout world) : state_(std::make_unique<State>(std::move(world))) {}
Sensing::~Sensing() = default;
Sensing::Sensing(Sensing&&) noexcept = default;
Sensing& Sensing::operator=(Sensing&&) noexcept = default;

const Layout& Sensing::world() const {
    return state_->shapes.world();
}

void Sensing::readings(const std::vector<Body>& bodies, uint64_t tick, std::vector<Readings>& out) {
    state_->readings(bodies, tick, out);
}

double Sensing::clearance(double x, double y, double limit) const {
    return state_->shapes.clearance(x, y, limit);
}

bool Sensing::blocks(float fromX, float fromY, float toX, float toY) const {
    if (!std::isfinite(toX) || !std::isfinite(toY)) return true;
    double to = clearance(toX, toY, bodyRadius);
    if (!(to < bodyRadius)) return false;
    return to < clearance(fromX, fromY, bodyRadius);
}

void Sensing::State::readings(const std::vector<Body>& bodies, uint64_t tick,
                              std::vector<Readings>& out) {
    const SensorLayout& layout = shapes.world().sensors;
    const double reach = rayReach(layout);
    const double robotReach = reach + bodyRadius + reachMargin;
    out.assign(bodies.size(), Readings{});

    // The alive robots by cell, about four buckets per robot: robots of a
    // compact crowd keep their own buckets, and the cells next to one
    // another stay next to one another in memory.
    placed.clear();
    for (size_t i = 0; i < bodies.size(); ++i)
        if (takesPart(bodies[i]))
            placed.push_back({bodies[i].x, bodies[i].y, static_cast<uint32_t>(i)});
    robots.build(2 * (robotReach + reachMargin), placed.data(), placed.size());

    double cb[8], sb[8];
    for (int k = 0; k < 8; ++k) {
        auto [c, s] = bearingOf(layout, k);
        cb[k] = c;
        sb[k] = s;
    }
    // Room for every robot as a candidate of one robot, so that candidates
    // are kept without a branch on each (being in reach is hard to predict).
    nearRobots.resize(placed.size());
    const uint32_t circlesFrom = shapes.circlesFrom();
    const uint32_t boxesFrom = shapes.boxesFrom();
    const uint32_t sidesFrom = shapes.sidesFrom();
    const double keptReach = reach + reachMargin;
    const std::vector<uint32_t>& large = shapes.large();

    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& body = bodies[i];
        if (!takesPart(body)) continue;
        const double x = body.x, y = body.y;
        // What a ray of this robot can reach at all: the shapes of its cell
        // within reach, and the robots within reach of a body.
        nearCircles.clear();
        nearBoxes.clear();
        const ShapeGrid::Listed listed = shapes.inReach(x, y);
        const size_t most = large.size() + static_cast<size_t>(listed.last - listed.first);
        if (nearSegments.size() < most) nearSegments.resize(most);
        size_t segments = 0;
        auto consider = [&](uint32_t item) {
            if (item < circlesFrom) {
                // Kept without a branch, by the squared distance: a wall in
                // reach is kept, one a little out of reach may be.
                const SegmentFrom f = segmentFrom(x, y, shapes.wall(item));
                const double along = std::clamp(
                    -(f.wx * f.ex + f.wy * f.ey) / (f.ex * f.ex + f.ey * f.ey), 0.0, 1.0);
                const double px = f.wx + along * f.ex, py = f.wy + along * f.ey;
                nearSegments[segments] = f;
                segments += !(px * px + py * py >= keptReach * keptReach);
                return;
            }
            if (shapes.beyond(item, x, y, keptReach) || !(shapes.distance(item, x, y) < keptReach))
                return;
            if (item >= sidesFrom)
                nearSegments[segments++] = segmentFrom(x, y, shapes.side(item));
            else if (item < boxesFrom)
                nearCircles.push_back(circleFrom(x, y, shapes.circle(item)));
            else
                nearBoxes.push_back(shapes.box(item));
        };
        for (uint32_t item : large)
            consider(item);
        for (const uint32_t* item = listed.first; item != listed.last; ++item)
            consider(*item);
        size_t kept = 0;
        robots.forEachRun(x, y, robotReach, [&](const Placed* first, const Placed* last) {
            for (; first != last; ++first) {
                double px = first->x - x, py = first->y - y;
                nearRobots[kept] = *first;
                kept += (px * px + py * py < robotReach * robotReach) & (first->id != i);
            }
        });

        if (segments == 0 && nearCircles.empty() && nearBoxes.empty() && kept == 0) continue;
        for (size_t r = 0; r < kept; ++r)
            nearCircles.push_back(
                circleFrom(x, y, Circle{nearRobots[r].x, nearRobots[r].y, bodyRadius}));

        const double c = std::cos(static_cast<double>(body.heading));
        const double s = std::sin(static_cast<double>(body.heading));
        double dx[8], dy[8], t[8];
        for (int k = 0; k < 8; ++k) {
            auto [rx, ry] = turned(c, s, cb[k], sb[k]);
            dx[k] = rx;
            dy[k] = ry;
            t[k] = infinity;
        }
        // Shape by shape, all eight rays: the first hit of each ray is the
        // least distance whatever the order.
        for (size_t k = 0; k < segments; ++k)
            raysTo(nearSegments[k], dx, dy, t);
        for (const CircleFrom& f : nearCircles)
            raysTo(f, dx, dy, t);
        for (const Box& b : nearBoxes)
            for (int k = 0; k < 8; ++k)
                t[k] = std::min(t[k], rayToBox(x, y, dx[k], dy[k], b));
        for (int k = 0; k < 8; ++k)
            out[i][k] = sensorReading(t[k], layout, tick, static_cast<int>(i), k);
    }
}

} // namespace arena::world
