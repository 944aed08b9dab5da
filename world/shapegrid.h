#pragma once
// The static shapes of a world on a grid of square cells, built once: a cell
// lists every shape within a ray's reach of some point of it, those within a
// body's radius first, so that one cell answers both the sensors and the wall
// contact of a robot in it.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "geometry.h"
#include "worldfile.h"

namespace arena::world {

// Margin of the grids' reach tests, so that a shape whose ray distance
// rounds a little below its point distance is never left out.
constexpr double reachMargin = 1e-6;

class ShapeGrid {
  public:
    explicit ShapeGrid(Layout world);
    const Layout& world() const { return world_; }

    // The shapes are numbered walls, then circles, then boxes, then the
    // boundary's four sides.
    uint32_t circlesFrom() const { return static_cast<uint32_t>(world_.walls.size()); }
    uint32_t boxesFrom() const {
        return circlesFrom() + static_cast<uint32_t>(world_.circles.size());
    }
    uint32_t sidesFrom() const { return boxesFrom() + static_cast<uint32_t>(world_.boxes.size()); }
    const Segment& wall(uint32_t item) const { return world_.walls[item]; }
    const Circle& circle(uint32_t item) const { return world_.circles[item - circlesFrom()]; }
    const Box& box(uint32_t item) const { return world_.boxes[item - boxesFrom()]; }
    const Segment& side(uint32_t item) const { return sides_[item - sidesFrom()]; }

    // The distance from (x, y) to the shape, 0 inside it.
    double distance(uint32_t item, double x, double y) const {
        if (item < circlesFrom()) return distanceToSegment(x, y, wall(item));
        if (item < boxesFrom()) return distanceToCircle(x, y, circle(item));
        if (item < sidesFrom()) return distanceToBox(x, y, box(item));
        return distanceToSegment(x, y, side(item));
    }
    // The shape is farther than `radius` from (x, y) by its bounding box.
    bool beyond(uint32_t item, double x, double y, double radius) const {
        const Box& b = bounds_[item];
        return x < b.xmin - radius || x > b.xmax + radius || y < b.ymin - radius ||
               y > b.ymax + radius;
    }

    // The shapes the cell of (x, y) lists as within a ray's reach: every
    // shape a ray from (x, y) can reach is among them or among large().
    struct Listed {
        const uint32_t* first;
        const uint32_t* last;
    };
    Listed inReach(double x, double y) const;
    // Shapes over too many cells for the grid, which every place tests.
    const std::vector<uint32_t>& large() const { return large_; }

    // The distance from (x, y) to the nearest shape, at most `limit` (`limit`
    // too for a place that is not finite); plainClearance on the grid.
    double clearance(double x, double y, double limit) const;

  private:
    struct Cell {
        uint32_t begin; // items of cell c: [begin, cells[c + 1].begin)
        uint32_t near;  // of which [begin, near) lie within a body's radius
    };
    // The cell of (x, y), or -1 outside the grid (where no listed shape is in reach).
    int64_t cellAt(double x, double y) const {
        const double fx = (x - x0_) * inverse_, fy = (y - y0_) * inverse_;
        if (!(fx >= 0 && fx < static_cast<double>(nx_) && fy >= 0 && fy < static_cast<double>(ny_)))
            return -1;
        return static_cast<int64_t>(fy) * nx_ + static_cast<int64_t>(fx);
    }
    static bool bit(const std::vector<uint64_t>& bits, int64_t c) {
        return (bits[static_cast<size_t>(c) >> 6] >> (c & 63)) & 1;
    }
    void build();

    Layout world_;
    std::vector<Segment> sides_; // the boundary's four walls
    std::vector<Box> bounds_;    // each shape's bounding box, a quick test before its distance
    std::vector<uint32_t> large_;
    double x0_ = 0, y0_ = 0, inverse_ = 1;
    int64_t nx_ = 0, ny_ = 0;
    std::vector<Cell> cells_; // nx * ny + 1, row by row
    std::vector<uint32_t> items_;
    // A bit per cell: it lists a shape / a shape within a body's radius.
    // Most cells list none, and these are read in far fewer cache lines.
    std::vector<uint64_t> listing_, nearListing_;
};

} // namespace arena::world
