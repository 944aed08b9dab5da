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

void plainReadings(const Layout& world, const std::vector<Body>& bodies, uint64_t tick,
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

double plainClearance(const Layout& world, double x, double y, double limit) {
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

namespace {
Box boundsOf(const Segment& s) {
    return {std::min(s.x1, s.x2), std::min(s.y1, s.y2), std::max(s.x1, s.x2), std::max(s.y1, s.y2)};
}
} // namespace

Sensing::Sensing(Layout world) : world_(std::move(world)), sides_(world_.boundaryWalls()) {
    for (const Segment& s : world_.walls)
        bounds_.push_back(boundsOf(s));
    for (const Circle& c : world_.circles)
        bounds_.push_back({c.x - c.r, c.y - c.r, c.x + c.r, c.y + c.r});
    for (const Box& b : world_.boxes)
        bounds_.push_back(b);
    for (const Segment& s : sides_)
        bounds_.push_back(boundsOf(s));
    buildGrid();
}

void Sensing::buildGrid() {
    const size_t shapes = bounds_.size();
    if (shapes == 0) return;
    Box all = bounds_[0];
    for (const Box& b : bounds_) {
        all.xmin = std::min(all.xmin, b.xmin);
        all.ymin = std::min(all.ymin, b.ymin);
        all.xmax = std::max(all.xmax, b.xmax);
        all.ymax = std::max(all.ymax, b.ymax);
    }
    auto allLarge = [&] {
        for (uint32_t item = 0; item < shapes; ++item)
            large_.push_back(item);
    };

    // Cells 0.4 of a ray's reach wide, so that a robot's cell lists little
    // more than what lies within reach of the robot, and a margin of empty
    // cells about the shapes wider than a ray's reach; at most about 2^20
    // cells, wider ones for a large world.
    const double rayReach = reach(world_.sensors);
    constexpr double maxCells = 1 << 20;
    double cell = 0.4 * rayReach, pad = 0, nx = 0, ny = 0;
    for (;;) {
        pad = rayReach + 2 * margin + cell;
        nx = std::floor((all.xmax - all.xmin + 2 * pad) / cell) + 1;
        ny = std::floor((all.ymax - all.ymin + 2 * pad) / cell) + 1;
        if (!(nx * ny > maxCells)) break;
        cell *= 1.25;
    }
    if (!(nx * ny <= maxCells) || !(cell > 0)) return allLarge();

    Grid& g = grid_;
    g.cell = cell;
    g.inverse = 1 / cell;
    g.x0 = all.xmin - pad;
    g.y0 = all.ymin - pad;
    g.nx = static_cast<int64_t>(nx);
    g.ny = static_cast<int64_t>(ny);
    auto column = [&](double x) {
        return static_cast<int64_t>(
            std::clamp(std::floor((x - g.x0) * g.inverse), 0.0, static_cast<double>(g.nx - 1)));
    };
    auto row = [&](double y) {
        return static_cast<int64_t>(
            std::clamp(std::floor((y - g.y0) * g.inverse), 0.0, static_cast<double>(g.ny - 1)));
    };

    // A point of a cell lies within half a diagonal of the cell's centre, so
    // a shape within some distance of the point lies within that distance
    // plus half a diagonal of the centre; the margins absorb the roundings.
    const double halfDiagonal = cell * 0.7072 + margin;
    const double listReach = rayReach + margin + halfDiagonal;
    const double nearReach = bodyRadius + margin + halfDiagonal;
    // A shape that would fill more than maxEntries cells is tested by every
    // robot instead, so that large shapes do not make a grid of millions of
    // entries.
    constexpr double maxEntries = 1 << 16;
    constexpr double maxTotal = 1 << 26;
    std::vector<uint64_t> pairs; // cell << 33 | (beyond a body's radius) << 32 | shape
    auto add = [&](int64_t cx, int64_t cy, uint32_t item) {
        double d = shapeDistance(item, g.x0 + (cx + 0.5) * cell, g.y0 + (cy + 0.5) * cell);
        if (d > listReach) return;
        const uint64_t far = d > nearReach ? 1 : 0;
        pairs.push_back((static_cast<uint64_t>(cy * g.nx + cx) << 33) | (far << 32) | item);
    };
    const size_t walls = world_.walls.size();
    const size_t sidesFrom = walls + world_.circles.size() + world_.boxes.size();
    for (uint32_t item = 0; item < shapes; ++item) {
        const Box& b = bounds_[item];
        if (!(std::isfinite(b.xmin) && std::isfinite(b.ymin) && std::isfinite(b.xmax) &&
              std::isfinite(b.ymax))) {
            large_.push_back(item);
            continue;
        }
        const int64_t cx0 = column(b.xmin - listReach), cx1 = column(b.xmax + listReach);
        const int64_t cy0 = row(b.ymin - listReach), cy1 = row(b.ymax + listReach);
        const Segment* s = item < walls        ? &world_.walls[item]
                           : item >= sidesFrom ? &sides_[item - sidesFrom]
                                               : nullptr;
        if (!s) {
            const double estimate = static_cast<double>(cx1 - cx0 + 1) * (cy1 - cy0 + 1);
            if (estimate > maxEntries || pairs.size() + estimate > maxTotal) {
                large_.push_back(item);
                continue;
            }
            for (int64_t cy = cy0; cy <= cy1; ++cy)
                for (int64_t cx = cx0; cx <= cx1; ++cx)
                    add(cx, cy, item);
            continue;
        }
        // A wall, row by row: the cells near the part of the wall within
        // reach of the row, so that a long diagonal wall fills a band of
        // cells and not its bounding box.
        const double ex = s->x2 - s->x1, ey = s->y2 - s->y1;
        const double estimate =
            (std::hypot(ex, ey) * g.inverse + 2) * (2 * listReach * g.inverse + 3);
        if (!(estimate <= maxEntries) || pairs.size() + estimate > maxTotal) {
            large_.push_back(item);
            continue;
        }
        for (int64_t cy = cy0; cy <= cy1; ++cy) {
            const double ylo = g.y0 + cy * cell - listReach;
            const double yhi = g.y0 + (cy + 1) * cell + listReach;
            double ua = 0, ub = 1;
            if (ey != 0) {
                const double u1 = (ylo - s->y1) / ey, u2 = (yhi - s->y1) / ey;
                ua = std::max(0.0, std::min(u1, u2));
                ub = std::min(1.0, std::max(u1, u2));
                if (ua > ub) continue;
            } else if (s->y1 < ylo || s->y1 > yhi) {
                continue;
            }
            const double xa = s->x1 + ua * ex, xb = s->x1 + ub * ex;
            const int64_t first = std::max(cx0, column(std::min(xa, xb) - listReach) - 1);
            const int64_t last = std::min(cx1, column(std::max(xa, xb) + listReach) + 1);
            for (int64_t cx = first; cx <= last; ++cx)
                add(cx, cy, item);
        }
    }
    std::sort(pairs.begin(), pairs.end());

    const size_t cells = static_cast<size_t>(g.nx * g.ny);
    g.cells.resize(cells + 1);
    g.items.reserve(pairs.size());
    size_t k = 0;
    for (size_t c = 0; c < cells; ++c) {
        g.cells[c].begin = static_cast<uint32_t>(g.items.size());
        for (; k < pairs.size() && pairs[k] >> 32 == c << 1; ++k)
            g.items.push_back(static_cast<uint32_t>(pairs[k]));
        g.cells[c].near = static_cast<uint32_t>(g.items.size());
        for (; k < pairs.size() && pairs[k] >> 33 == c; ++k)
            g.items.push_back(static_cast<uint32_t>(pairs[k]));
    }
    g.cells[cells] = {static_cast<uint32_t>(g.items.size()), static_cast<uint32_t>(g.items.size())};
    g.listing.assign((cells + 63) / 64, 0);
    g.nearListing.assign((cells + 63) / 64, 0);
    for (size_t c = 0; c < cells; ++c) {
        if (g.cells[c + 1].begin > g.cells[c].begin) g.listing[c >> 6] |= uint64_t{1} << (c & 63);
        if (g.cells[c].near > g.cells[c].begin) g.nearListing[c >> 6] |= uint64_t{1} << (c & 63);
    }
}

double Sensing::shapeDistance(uint32_t item, double x, double y) const {
    const size_t walls = world_.walls.size(), circles = world_.circles.size();
    const size_t boxes = world_.boxes.size();
    if (item < walls) return distanceToSegment(x, y, world_.walls[item]);
    if (item < walls + circles) return distanceToCircle(x, y, world_.circles[item - walls]);
    if (item < walls + circles + boxes)
        return distanceToBox(x, y, world_.boxes[item - walls - circles]);
    return distanceToSegment(x, y, sides_[item - walls - circles - boxes]);
}

void Sensing::addCandidate(uint32_t item, double x, double y) {
    const size_t walls = world_.walls.size(), circles = world_.circles.size();
    if (item < walls + circles)
        nearCircles_.push_back(from(x, y, world_.circles[item - walls]));
    else
        nearBoxes_.push_back(world_.boxes[item - walls - circles]);
}

Sensing::SegmentFrom Sensing::from(double x, double y, const Segment& s) {
    SegmentFrom f;
    f.ex = s.x2 - s.x1;
    f.ey = s.y2 - s.y1;
    f.wx = s.x1 - x;
    f.wy = s.y1 - y;
    f.we = cross(f.wx, f.wy, f.ex, f.ey);
    return f;
}

Sensing::CircleFrom Sensing::from(double x, double y, const Circle& c) {
    CircleFrom f;
    f.ox = x - c.x;
    f.oy = y - c.y;
    f.outside = f.ox * f.ox + f.oy * f.oy - c.r * c.r;
    return f;
}

double Sensing::ray(const SegmentFrom& s, double dx, double dy) {
    double denominator = cross(dx, dy, s.ex, s.ey);
    if (denominator == 0) {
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

double Sensing::ray(const CircleFrom& c, double dx, double dy) {
    if (c.outside <= 0) return 0;
    double b = c.ox * dx + c.oy * dy;
    if (b > 0) return infinity;
    double discriminant = b * b - c.outside;
    if (discriminant < 0) return infinity;
    return -b - std::sqrt(discriminant);
}

void Sensing::raysTo(const SegmentFrom& s, const double* dx, const double* dy, double* t) {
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
    // ray() without its branches, which a ray that misses would mispredict.
    for (int k = 0; k < 8; ++k) {
        const double at = s.we / denominator[k];
        const double along = cross(s.wx, s.wy, dx[k], dy[k]) / denominator[k];
        const bool miss = (at < 0) | (along < 0) | (along > 1);
        t[k] = std::min(t[k], miss ? infinity : at);
    }
}

void Sensing::raysTo(const CircleFrom& c, const double* dx, const double* dy, double* t) {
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

double Sensing::clearance(double x, double y, double limit) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return limit;
    double d = limit;
    auto visit = [&](uint32_t item) {
        if (!beyond(item, x, y, d + margin)) d = std::min(d, shapeDistance(item, x, y));
    };
    for (uint32_t item : large_)
        visit(item);
    if (limit <= reach(world_.sensors)) {
        const int64_t c = cellAt(x, y);
        const Grid& g = grid_;
        if (c < 0 || !bit(limit <= bodyRadius ? g.nearListing : g.listing, c)) return d;
        const uint32_t last = limit <= bodyRadius ? g.cells[c].near : g.cells[c + 1].begin;
        for (uint32_t k = g.cells[c].begin; k < last; ++k)
            visit(g.items[k]);
    } else {
        // Farther than the cells list: every shape.
        for (uint32_t item = 0; item < bounds_.size(); ++item)
            visit(item);
    }
    return d;
}

bool Sensing::blocks(float fromX, float fromY, float toX, float toY) const {
    double to = clearance(toX, toY, bodyRadius);
    if (!(to < bodyRadius)) return false;
    return to < clearance(fromX, fromY, bodyRadius);
}

namespace {
// The robot cell of coordinate v, saturated so that neighbour cells never
// overflow; cells beyond the limit share the last one, which only costs
// comparisons.
int32_t robotCellOf(double v, double inverse) {
    return static_cast<int32_t>(floorToInt(std::clamp(v * inverse, -1073741824.0, 1073741823.0)));
}
bool isPrime(uint32_t v) {
    for (uint32_t d = 2; d * d <= v; ++d)
        if (v % d == 0) return false;
    return v >= 2;
}
} // namespace

uint32_t Sensing::wrap(int32_t c) const {
    // (c + 2^30) mod side by multiplication, exact for every 32-bit dividend.
    const uint32_t a = static_cast<uint32_t>(c) + (uint32_t{1} << 30);
    return static_cast<uint32_t>(
        (static_cast<unsigned __int128>(robotReciprocal_ * a) * robotSide_) >> 64);
}

void Sensing::readings(const std::vector<Body>& bodies, uint64_t tick, std::vector<Readings>& out) {
    const SensorLayout& layout = world_.sensors;
    const double rayReach = reach(layout);
    const double robotReach = rayReach + bodyRadius + margin;
    out.assign(bodies.size(), Readings{});

    // The alive robots by cell, the cells folded onto a torus of buckets
    // with a prime side and about four buckets per robot: robots of a
    // compact crowd keep their own buckets, and the cells next to one
    // another stay next to one another in memory.
    robotInverse_ = 1 / (2 * (robotReach + margin));
    size_t alive = 0;
    for (const Body& b : bodies)
        if (b.alive && finite(b)) ++alive;
    robotSide_ = 5;
    while (static_cast<size_t>(robotSide_) * robotSide_ < 4 * alive || !isPrime(robotSide_))
        ++robotSide_;
    robotReciprocal_ = UINT64_MAX / robotSide_ + 1;
    const uint32_t side = robotSide_;
    const size_t buckets = static_cast<size_t>(side) * side;
    robotStart_.assign(buckets + 1, 0);
    robotBucket_.resize(bodies.size());
    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& b = bodies[i];
        if (!b.alive || !finite(b)) continue;
        robotBucket_[i] =
            wrap(robotCellOf(b.y, robotInverse_)) * side + wrap(robotCellOf(b.x, robotInverse_));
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
    const size_t walls = world_.walls.size();
    const size_t sidesFrom = walls + world_.circles.size() + world_.boxes.size();
    const double keptReach = rayReach + margin;

    for (size_t i = 0; i < bodies.size(); ++i) {
        const Body& body = bodies[i];
        if (!body.alive || !finite(body)) continue;
        const double x = body.x, y = body.y;
        // What a ray of this robot can reach at all: the shapes of its cell
        // within reach, and the robots within reach of a body.
        nearCircles_.clear();
        nearBoxes_.clear();
        const int64_t cell = cellAt(x, y);
        const bool listing = cell >= 0 && bit(grid_.listing, cell);
        const uint32_t first = listing ? grid_.cells[cell].begin : 0;
        const uint32_t last = listing ? grid_.cells[cell + 1].begin : 0;
        if (nearSegments_.size() < large_.size() + (last - first))
            nearSegments_.resize(large_.size() + (last - first));
        size_t segments = 0;
        auto consider = [&](uint32_t item) {
            if (item < walls) {
                // Kept without a branch, by the squared distance: a wall in
                // reach is kept, one a little out of reach may be.
                const SegmentFrom f = from(x, y, world_.walls[item]);
                const double along = std::clamp(
                    -(f.wx * f.ex + f.wy * f.ey) / (f.ex * f.ex + f.ey * f.ey), 0.0, 1.0);
                const double px = f.wx + along * f.ex, py = f.wy + along * f.ey;
                nearSegments_[segments] = f;
                segments += !(px * px + py * py >= keptReach * keptReach);
                return;
            }
            if (beyond(item, x, y, keptReach) || !(shapeDistance(item, x, y) < keptReach)) return;
            if (item >= sidesFrom)
                nearSegments_[segments++] = from(x, y, sides_[item - sidesFrom]);
            else
                addCandidate(item, x, y);
        };
        for (uint32_t item : large_)
            consider(item);
        for (uint32_t k = first; k < last; ++k)
            consider(grid_.items[k]);
        // Cells are wider than twice the reach: the robots in reach lie in
        // at most 2 x 2 cells, two neighbour buckets in each of two rows.
        const int32_t cx0 = robotCellOf(x - robotReach, robotInverse_);
        const int32_t cx1 = robotCellOf(x + robotReach, robotInverse_);
        const int32_t cy0 = robotCellOf(y - robotReach, robotInverse_);
        const int32_t cy1 = robotCellOf(y + robotReach, robotInverse_);
        const uint32_t column0 = wrap(cx0);
        const uint32_t column1 = cx1 == cx0 ? column0 : (column0 + 1 == side ? 0 : column0 + 1);
        size_t kept = 0;
        auto scan = [&](size_t from, size_t to) {
            const Placed* first = robotItems_.data() + robotStart_[from];
            const Placed* last = robotItems_.data() + robotStart_[to];
            for (; first != last; ++first) {
                double px = first->x - x, py = first->y - y;
                nearRobots_[kept] = *first;
                kept += (px * px + py * py < robotReach * robotReach) & (first->id != i);
            }
        };
        uint32_t row = wrap(cy0);
        for (int32_t cy = cy0; cy <= cy1; ++cy) {
            const size_t base = static_cast<size_t>(row) * side;
            if (column1 >= column0) {
                scan(base + column0, base + column1 + 1);
            } else {
                scan(base + column0, base + side);
                scan(base, base + column1 + 1);
            }
            row = row + 1 == side ? 0 : row + 1;
        }

        if (segments == 0 && nearCircles_.empty() && nearBoxes_.empty() && kept == 0) continue;
        for (size_t r = 0; r < kept; ++r)
            nearCircles_.push_back(
                from(x, y, Circle{nearRobots_[r].x, nearRobots_[r].y, bodyRadius}));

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
            raysTo(nearSegments_[k], dx, dy, t);
        for (const CircleFrom& f : nearCircles_)
            raysTo(f, dx, dy, t);
        for (const Box& b : nearBoxes_)
            for (int k = 0; k < 8; ++k)
                t[k] = std::min(t[k], rayToBox(x, y, dx[k], dy[k], b));
        for (int k = 0; k < 8; ++k)
            out[i][k] = sense(t[k], layout, tick, static_cast<int>(i), k);
    }
}

} // namespace world
