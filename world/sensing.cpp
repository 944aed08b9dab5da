#include "sensing.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace world {

namespace {
constexpr double pi = 3.141592653589793;
constexpr double infinity = std::numeric_limits<double>::infinity();
// Margin of the grids' reach tests, so that a shape whose ray distance
// rounds a little below its point distance is never left out.
constexpr double margin = 1e-6;

double cross(double ax, double ay, double bx, double by) {
    return ax * by - ay * bx;
}

bool finite(const Body& b) {
    return std::isfinite(b.x) && std::isfinite(b.y) && std::isfinite(b.heading);
}

// How far a ray reaches: a hit beyond the body's edge plus the range reads 0.
double reach(const SensorLayout& layout) {
    return layout.range + bodyRadius;
}

void bearing(const SensorLayout& layout, int k, double& c, double& s) {
    double radians = layout.bearingsDeg[k] * pi / 180.0;
    c = std::cos(radians);
    s = std::sin(radians);
}

// The heading's direction turned by the bearing.
std::array<double, 2> turned(double c, double s, double cb, double sb) {
    return {c * cb - s * sb, s * cb + c * sb};
}

uint64_t splitmix(uint64_t v) {
    v += 0x9E3779B97F4A7C15ull;
    v = (v ^ (v >> 30)) * 0xBF58476D1CE4E5B9ull;
    v = (v ^ (v >> 27)) * 0x94D049BB133111EBull;
    return v ^ (v >> 31);
}

// A standard normal number drawn from the seed, the tick, the robot and the
// sensor alone, so that readings do not depend on the order they are made in.
double gaussian(uint64_t seed, uint64_t tick, int id, int k) {
    uint64_t h = splitmix(seed);
    h = splitmix(h ^ tick);
    h = splitmix(h ^ static_cast<uint32_t>(id));
    h = splitmix(h ^ static_cast<uint64_t>(k));
    uint64_t h2 = splitmix(h);
    double u1 = (static_cast<double>(h >> 11) + 1.0) / 9007199254740992.0; // (0, 1]
    double u2 = static_cast<double>(h2 >> 11) / 9007199254740992.0;        // [0, 1)
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * pi * u2);
}

// The reading of sensor k of robot `id` whose ray first hits at t.
int sense(double t, const SensorLayout& layout, uint64_t tick, int id, int k) {
    if (!(t < reach(layout))) return 0;
    if (layout.noise > 0) t += layout.noise * gaussian(layout.seed, tick, id, k);
    return readingFor(t, layout.range);
}
// floor(v) as an integer, for v well inside the int64 range; std::floor is a
// library call where the target has no rounding instruction.
int64_t floorToInt(double v) {
    int64_t c = static_cast<int64_t>(v);
    return c > v ? c - 1 : c;
}
} // namespace

int readingFor(double t, double range) {
    double f = t - bodyRadius;
    if (!(f < range)) return 0;
    if (f < 0) return 1000;
    return static_cast<int>(std::lround(1000.0 * (1.0 - f / range)));
}

std::array<double, 2> rayDirection(float heading, const SensorLayout& layout, int k) {
    double cb, sb;
    bearing(layout, k, cb, sb);
    return turned(std::cos(static_cast<double>(heading)), std::sin(static_cast<double>(heading)),
                  cb, sb);
}

double rayToSegment(double x, double y, double dx, double dy, const Segment& s) {
    double ex = s.x2 - s.x1, ey = s.y2 - s.y1;
    double wx = s.x1 - x, wy = s.y1 - y;
    double denominator = cross(dx, dy, ex, ey);
    if (denominator == 0) {
        // Parallel: only a segment on the ray's own line is hit, at its nearer end.
        if (cross(wx, wy, dx, dy) != 0) return infinity;
        double t0 = wx * dx + wy * dy;
        double t1 = (wx + ex) * dx + (wy + ey) * dy;
        if (t0 < 0 && t1 < 0) return infinity;
        if ((t0 <= 0) != (t1 <= 0) || t0 == 0 || t1 == 0) return 0;
        return std::min(t0, t1);
    }
    double t = cross(wx, wy, ex, ey) / denominator;
    double along = cross(wx, wy, dx, dy) / denominator;
    if (t < 0 || along < 0 || along > 1) return infinity;
    return t;
}

double rayToCircle(double x, double y, double dx, double dy, const Circle& c) {
    double ox = x - c.x, oy = y - c.y;
    double b = ox * dx + oy * dy;
    double outside = ox * ox + oy * oy - c.r * c.r;
    if (outside <= 0) return 0;
    if (b > 0) return infinity;
    double discriminant = b * b - outside;
    if (discriminant < 0) return infinity;
    return -b - std::sqrt(discriminant);
}

double rayToBox(double x, double y, double dx, double dy, const Box& b) {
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

double distanceToSegment(double x, double y, const Segment& s) {
    double ex = s.x2 - s.x1, ey = s.y2 - s.y1;
    double along = ((x - s.x1) * ex + (y - s.y1) * ey) / (ex * ex + ey * ey);
    along = std::clamp(along, 0.0, 1.0);
    double px = x - (s.x1 + along * ex), py = y - (s.y1 + along * ey);
    return std::sqrt(px * px + py * py);
}

double distanceToCircle(double x, double y, const Circle& c) {
    double px = x - c.x, py = y - c.y;
    return std::max(0.0, std::sqrt(px * px + py * py) - c.r);
}

double distanceToBox(double x, double y, const Box& b) {
    double dx = std::max({b.xmin - x, 0.0, x - b.xmax});
    double dy = std::max({b.ymin - y, 0.0, y - b.ymax});
    return std::sqrt(dx * dx + dy * dy);
}

void plainReadings(const World& world, const std::vector<Body>& bodies, uint64_t tick,
                   std::vector<Readings>& out) {
    const std::vector<Segment> sides = world.boundaryWalls();
    out.assign(bodies.size(), Readings{});
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& body = bodies[i];
        if (!body.alive || !finite(body)) continue;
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
                if (j == i || !other.alive || !finite(other)) continue;
                t = std::min(t,
                             rayToCircle(body.x, body.y, dx, dy, {other.x, other.y, bodyRadius}));
            }
            out[i][k] = sense(t, world.sensors, tick, static_cast<int>(i), k);
        }
    }
}

double plainClearance(const World& world, double x, double y, double limit) {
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

Sensing::Sensing(World world) : world_(std::move(world)), sides_(world_.boundaryWalls()) {
    const size_t shapes = world_.walls.size() + world_.circles.size() + world_.boxes.size();
    if (shapes == 0) return;

    // The grid covers the shapes' bounding box with cells a little wider than
    // twice a ray's reach, so that a robot's rays meet the shapes of 2 x 2
    // cells; at most 1024 cells on a side.
    std::vector<Box>& bounds = bounds_;
    for (const Segment& s : world_.walls)
        bounds.push_back({std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2),
                          std::max(s.y1, s.y2)});
    for (const Circle& c : world_.circles)
        bounds.push_back({c.x - c.r, c.y - c.r, c.x + c.r, c.y + c.r});
    for (const Box& b : world_.boxes)
        bounds.push_back(b);
    Box all = bounds[0];
    for (const Box& b : bounds) {
        all.xmin = std::min(all.xmin, b.xmin);
        all.ymin = std::min(all.ymin, b.ymin);
        all.xmax = std::max(all.xmax, b.xmax);
        all.ymax = std::max(all.ymax, b.ymax);
    }
    constexpr double maxCells = 1024;
    Grid& g = grid_;
    g.x0 = all.xmin;
    g.y0 = all.ymin;
    g.cell =
        std::max({2 * (reach(world_.sensors) + 2 * margin), (all.xmax - all.xmin) / (maxCells - 1),
                  (all.ymax - all.ymin) / (maxCells - 1)});
    g.nx =
        std::min(static_cast<int>(maxCells), static_cast<int>((all.xmax - all.xmin) / g.cell) + 1);
    g.ny =
        std::min(static_cast<int>(maxCells), static_cast<int>((all.ymax - all.ymin) / g.cell) + 1);

    auto index = [&](double v, double origin, int n) {
        double c = std::floor((v - origin) / g.cell);
        return static_cast<int>(std::clamp(c, 0.0, static_cast<double>(n - 1)));
    };
    // A cell holds every shape that meets it; a wall is tested against each
    // cell of its bounding box, so that a long diagonal wall fills few cells.
    const double halfDiagonal = g.cell * 0.7072 + margin;
    std::vector<std::pair<uint32_t, uint32_t>> pairs; // (cell, shape)
    for (uint32_t item = 0; item < shapes; ++item) {
        const Box& b = bounds[item];
        // A shape over many cells is tested by every robot instead: a file of
        // large shapes must not fill a grid of millions of entries.
        const int64_t spanned =
            static_cast<int64_t>(index(b.xmax, g.x0, g.nx) - index(b.xmin, g.x0, g.nx) + 1) *
            (index(b.ymax, g.y0, g.ny) - index(b.ymin, g.y0, g.ny) + 1);
        if (spanned > 64) {
            large_.push_back(item);
            continue;
        }
        for (int cy = index(b.ymin, g.y0, g.ny); cy <= index(b.ymax, g.y0, g.ny); ++cy)
            for (int cx = index(b.xmin, g.x0, g.nx); cx <= index(b.xmax, g.x0, g.nx); ++cx) {
                if (item < world_.walls.size()) {
                    double mx = g.x0 + (cx + 0.5) * g.cell, my = g.y0 + (cy + 0.5) * g.cell;
                    if (distanceToSegment(mx, my, world_.walls[item]) > halfDiagonal) continue;
                }
                pairs.push_back({static_cast<uint32_t>(cy * g.nx + cx), item});
            }
    }
    std::sort(pairs.begin(), pairs.end());
    g.start.assign(static_cast<size_t>(g.nx) * g.ny + 1, 0);
    for (const auto& [cell, item] : pairs) {
        ++g.start[cell + 1];
        g.items.push_back(item);
    }
    for (size_t c = 1; c < g.start.size(); ++c)
        g.start[c] += g.start[c - 1];
}

double Sensing::shapeDistance(uint32_t item, double x, double y) const {
    size_t walls = world_.walls.size(), circles = world_.circles.size();
    if (item < walls) return distanceToSegment(x, y, world_.walls[item]);
    if (item < walls + circles) return distanceToCircle(x, y, world_.circles[item - walls]);
    return distanceToBox(x, y, world_.boxes[item - walls - circles]);
}

double Sensing::shapeRay(uint32_t item, double x, double y, double dx, double dy) const {
    size_t walls = world_.walls.size(), circles = world_.circles.size();
    if (item < walls) return rayToSegment(x, y, dx, dy, world_.walls[item]);
    if (item < walls + circles) return rayToCircle(x, y, dx, dy, world_.circles[item - walls]);
    return rayToBox(x, y, dx, dy, world_.boxes[item - walls - circles]);
}

template <class Visit>
void Sensing::forShapesNear(double x, double y, double radius, Visit visit) const {
    const Grid& g = grid_;
    if (g.nx == 0) return;
    // Beyond the grid by more than the radius: no shape is near.
    double fx = (x - g.x0) / g.cell, fy = (y - g.y0) / g.cell, fr = radius / g.cell;
    if (!(fx + fr >= 0 && fy + fr >= 0 && fx - fr < g.nx && fy - fr < g.ny)) return;
    int x0 = static_cast<int>(std::max<int64_t>(floorToInt(fx - fr), 0));
    int x1 = static_cast<int>(std::min<int64_t>(floorToInt(fx + fr), g.nx - 1));
    int y0 = static_cast<int>(std::max<int64_t>(floorToInt(fy - fr), 0));
    int y1 = static_cast<int>(std::min<int64_t>(floorToInt(fy + fr), g.ny - 1));
    for (int cy = y0; cy <= y1; ++cy)
        for (int cx = x0; cx <= x1; ++cx) {
            size_t cell = static_cast<size_t>(cy) * g.nx + cx;
            for (uint32_t k = g.start[cell]; k < g.start[cell + 1]; ++k)
                visit(g.items[k]);
        }
}

double Sensing::clearance(double x, double y, double limit) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return limit;
    double d = limit;
    for (const Segment& s : sides_)
        d = std::min(d, distanceToSegment(x, y, s));
    auto visit = [&](uint32_t item) {
        if (!beyond(item, x, y, d)) d = std::min(d, shapeDistance(item, x, y));
    };
    for (uint32_t item : large_)
        visit(item);
    forShapesNear(x, y, limit + margin, visit);
    return d;
}

bool Sensing::blocks(float fromX, float fromY, float toX, float toY) const {
    double to = clearance(toX, toY, bodyRadius);
    if (!(to < bodyRadius)) return false;
    return to < clearance(fromX, fromY, bodyRadius);
}

namespace {
int64_t cellOf(double v, double cell) {
    return floorToInt(std::clamp(v / cell, -1e15, 1e15));
}
uint64_t cellHash(int64_t cx, int64_t cy) {
    uint64_t h = (static_cast<uint64_t>(cx) * 0x9E3779B97F4A7C15ull) ^
                 (static_cast<uint64_t>(cy) * 0xC2B2AE3D27D4EB4Full);
    return h ^ (h >> 29);
}
} // namespace

void Sensing::readings(const std::vector<Body>& bodies, uint64_t tick, std::vector<Readings>& out) {
    const SensorLayout& layout = world_.sensors;
    const double rayReach = reach(layout);
    const double robotReach = rayReach + bodyRadius + margin;
    out.assign(bodies.size(), Readings{});

    robotCell_ = 2 * (robotReach + margin);
    size_t alive = 0;
    for (const Body& b : bodies)
        if (b.alive && finite(b)) ++alive;
    size_t buckets = 1;
    while (buckets < 2 * alive)
        buckets <<= 1;
    const uint64_t mask = buckets - 1;
    robotStart_.assign(buckets + 1, 0);
    robotBucket_.resize(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        if (!b.alive || !finite(b)) continue;
        robotBucket_[i] = static_cast<uint32_t>(
            cellHash(cellOf(b.x, robotCell_), cellOf(b.y, robotCell_)) & mask);
        ++robotStart_[robotBucket_[i] + 1];
    }
    for (size_t c = 1; c <= buckets; ++c)
        robotStart_[c] += robotStart_[c - 1];
    robotItems_.resize(alive);
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        if (!b.alive || !finite(b)) continue;
        robotItems_[robotStart_[robotBucket_[i]]++] = {b.x, b.y, static_cast<uint32_t>(i)};
    }
    for (size_t c = buckets; c > 0; --c)
        robotStart_[c] = robotStart_[c - 1];
    robotStart_[0] = 0;

    double cb[8], sb[8];
    for (int k = 0; k < 8; ++k)
        bearing(layout, k, cb[k], sb[k]);
    // Room for every robot as a candidate of one robot, so that candidates
    // are kept without a branch on each (being in reach is hard to predict).
    nearRobots_.resize(robotItems_.size());

    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& body = bodies[i];
        if (!body.alive || !finite(body)) continue;
        const double x = body.x, y = body.y;
        // What a ray of this robot can reach at all; a shape or robot met
        // twice only costs a second test.
        nearShapes_.clear();
        nearSides_.clear();
        for (uint32_t s = 0; s < sides_.size(); ++s)
            if (distanceToSegment(x, y, sides_[s]) < rayReach + margin) nearSides_.push_back(s);
        auto visit = [&](uint32_t item) {
            if (!beyond(item, x, y, rayReach + margin) &&
                shapeDistance(item, x, y) < rayReach + margin)
                nearShapes_.push_back(item);
        };
        for (uint32_t item : large_)
            visit(item);
        forShapesNear(x, y, rayReach + margin, visit);
        const int64_t cx0 = cellOf(x - robotReach, robotCell_);
        const int64_t cx1 = cellOf(x + robotReach, robotCell_);
        const int64_t cy0 = cellOf(y - robotReach, robotCell_);
        const int64_t cy1 = cellOf(y + robotReach, robotCell_);
        uint64_t seen[4];
        int seenCount = 0;
        size_t kept = 0;
        for (int64_t cy = cy0; cy <= cy1; ++cy)
            for (int64_t cx = cx0; cx <= cx1; ++cx) {
                uint64_t bucket = cellHash(cx, cy) & mask;
                // Two of the cells may share a bucket: scan it once.
                bool again = false;
                for (int k = 0; k < seenCount; ++k)
                    again = again || seen[k] == bucket;
                if (again) continue;
                seen[seenCount++] = bucket;
                const Placed* first = robotItems_.data() + robotStart_[bucket];
                const Placed* last = robotItems_.data() + robotStart_[bucket + 1];
                for (; first != last; ++first) {
                    double px = first->x - x, py = first->y - y;
                    nearRobots_[kept] = *first;
                    kept += (px * px + py * py < robotReach * robotReach) & (first->id != i);
                }
            }

        if (nearShapes_.empty() && kept == 0 && nearSides_.empty()) continue;

        const double c = std::cos(static_cast<double>(body.heading));
        const double s = std::sin(static_cast<double>(body.heading));
        for (int k = 0; k < 8; ++k) {
            auto [dx, dy] = turned(c, s, cb[k], sb[k]);
            double t = infinity;
            for (uint32_t side : nearSides_)
                t = std::min(t, rayToSegment(x, y, dx, dy, sides_[side]));
            for (uint32_t item : nearShapes_)
                t = std::min(t, shapeRay(item, x, y, dx, dy));
            for (size_t r = 0; r < kept; ++r)
                t = std::min(
                    t, rayToCircle(x, y, dx, dy, {nearRobots_[r].x, nearRobots_[r].y, bodyRadius}));
            out[i][k] = sense(t, layout, tick, static_cast<int>(i), k);
        }
    }
}

} // namespace world
