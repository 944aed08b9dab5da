#include "shapegrid.h"

#include <algorithm>
#include <cmath>

#include "geometry.h"
#include "plainsensing.h"

namespace arena::world {

ShapeGrid::ShapeGrid(Layout world) : world_(std::move(world)), sides_(world_.boundaryWalls()) {
    for (const Segment& s : world_.walls)
        bounds_.push_back(boundsOf(s));
    for (const Circle& c : world_.circles)
        bounds_.push_back(boundsOf(c));
    for (const Box& b : world_.boxes)
        bounds_.push_back(b);
    for (const Segment& s : sides_)
        bounds_.push_back(boundsOf(s));
    build();
}

void ShapeGrid::build() {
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
    const double reach = rayReach(world_.sensors);
    constexpr double maxCells = 1 << 20;
    double cell = 0.4 * reach, pad = 0, nx = 0, ny = 0;
    for (;;) {
        pad = reach + 2 * reachMargin + cell;
        nx = std::floor((all.xmax - all.xmin + 2 * pad) / cell) + 1;
        ny = std::floor((all.ymax - all.ymin + 2 * pad) / cell) + 1;
        if (!(nx * ny > maxCells)) break;
        cell *= 1.25;
    }
    if (!(nx * ny <= maxCells) || !(cell > 0)) return allLarge();

    inverse_ = 1 / cell;
    x0_ = all.xmin - pad;
    y0_ = all.ymin - pad;
    nx_ = static_cast<int64_t>(nx);
    ny_ = static_cast<int64_t>(ny);
    auto column = [&](double x) {
        return static_cast<int64_t>(
            std::clamp(std::floor((x - x0_) * inverse_), 0.0, static_cast<double>(nx_ - 1)));
    };
    auto row = [&](double y) {
        return static_cast<int64_t>(
            std::clamp(std::floor((y - y0_) * inverse_), 0.0, static_cast<double>(ny_ - 1)));
    };

    // A point of a cell lies within half a diagonal of the cell's centre, so
    // a shape within some distance of the point lies within that distance
    // plus half a diagonal of the centre; the margins absorb the roundings.
    const double halfDiagonal = cell * 0.7072 + reachMargin;
    const double listReach = reach + reachMargin + halfDiagonal;
    const double nearReach = bodyRadius + reachMargin + halfDiagonal;
    // A shape that would fill more than maxEntries cells is tested by every
    // robot instead, so that large shapes do not make a grid of millions of
    // entries.
    constexpr double maxEntries = 1 << 16;
    constexpr double maxTotal = 1 << 26;
    std::vector<uint64_t> pairs; // cell << 33 | (beyond a body's radius) << 32 | shape
    auto add = [&](int64_t cx, int64_t cy, uint32_t item) {
        double d = distance(item, x0_ + (cx + 0.5) * cell, y0_ + (cy + 0.5) * cell);
        if (d > listReach) return;
        const uint64_t far = d > nearReach ? 1 : 0;
        pairs.push_back((static_cast<uint64_t>(cy * nx_ + cx) << 33) | (far << 32) | item);
    };
    for (uint32_t item = 0; item < shapes; ++item) {
        const Box& b = bounds_[item];
        if (!(std::isfinite(b.xmin) && std::isfinite(b.ymin) && std::isfinite(b.xmax) &&
              std::isfinite(b.ymax))) {
            large_.push_back(item);
            continue;
        }
        const int64_t cx0 = column(b.xmin - listReach), cx1 = column(b.xmax + listReach);
        const int64_t cy0 = row(b.ymin - listReach), cy1 = row(b.ymax + listReach);
        const Segment* s = item < circlesFrom()  ? &wall(item)
                           : item >= sidesFrom() ? &side(item)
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
            (std::hypot(ex, ey) * inverse_ + 2) * (2 * listReach * inverse_ + 3);
        if (!(estimate <= maxEntries) || pairs.size() + estimate > maxTotal) {
            large_.push_back(item);
            continue;
        }
        for (int64_t cy = cy0; cy <= cy1; ++cy) {
            const double ylo = y0_ + cy * cell - listReach;
            const double yhi = y0_ + (cy + 1) * cell + listReach;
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

    const size_t cells = static_cast<size_t>(nx_ * ny_);
    cells_.resize(cells + 1);
    items_.reserve(pairs.size());
    size_t k = 0;
    for (size_t c = 0; c < cells; ++c) {
        cells_[c].begin = static_cast<uint32_t>(items_.size());
        for (; k < pairs.size() && pairs[k] >> 32 == c << 1; ++k)
            items_.push_back(static_cast<uint32_t>(pairs[k]));
        cells_[c].near = static_cast<uint32_t>(items_.size());
        for (; k < pairs.size() && pairs[k] >> 33 == c; ++k)
            items_.push_back(static_cast<uint32_t>(pairs[k]));
    }
    cells_[cells] = {static_cast<uint32_t>(items_.size()), static_cast<uint32_t>(items_.size())};
    listing_.assign((cells + 63) / 64, 0);
    nearListing_.assign((cells + 63) / 64, 0);
    for (size_t c = 0; c < cells; ++c) {
        if (cells_[c + 1].begin > cells_[c].begin) listing_[c >> 6] |= uint64_t{1} << (c & 63);
        if (cells_[c].near > cells_[c].begin) nearListing_[c >> 6] |= uint64_t{1} << (c & 63);
    }
}

ShapeGrid::Listed ShapeGrid::inReach(double x, double y) const {
    const int64_t c = cellAt(x, y);
    if (c < 0 || !bit(listing_, c)) return {nullptr, nullptr};
    return {items_.data() + cells_[c].begin, items_.data() + cells_[c + 1].begin};
}

double ShapeGrid::clearance(double x, double y, double limit) const {
    if (!std::isfinite(x) || !std::isfinite(y)) return limit;
    double d = limit;
    auto visit = [&](uint32_t item) {
        if (!beyond(item, x, y, d + reachMargin)) d = std::min(d, distance(item, x, y));
    };
    for (uint32_t item : large_)
        visit(item);
    if (limit <= rayReach(world_.sensors)) {
        const int64_t c = cellAt(x, y);
        if (c < 0 || !bit(limit <= bodyRadius ? nearListing_ : listing_, c)) return d;
        const uint32_t last = limit <= bodyRadius ? cells_[c].near : cells_[c + 1].begin;
        for (uint32_t k = cells_[c].begin; k < last; ++k)
            visit(items_[k]);
    } else {
        // Farther than the cells list: every shape.
        for (uint32_t item = 0; item < bounds_.size(); ++item)
            visit(item);
    }
    return d;
}

} // namespace arena::world
