// The torus bucket grid: the wrap by multiplication against the remainder,
// over the whole range of cells, and the neighbour walk against a scan of
// every entry.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "torusgrid.h"

namespace {

struct Point {
    float x, y;
    int id;
};

class Wrap : public testing::TestWithParam<size_t> {};

TEST_P(Wrap, EqualsTheRemainderForEveryCell) {
    std::vector<Point> points(GetParam(), Point{0, 0, 0});
    arena::world::TorusGrid<Point> grid;
    grid.build(2.0, points.data(), points.size());
    const int32_t side = static_cast<int32_t>(grid.side());
    ASSERT_GE(side, 5);
    std::vector<int32_t> cells = {-1073741824, -1073741823, -side, -1,         0,
                                  1,           side - 1,    side,  1073741822, 1073741823};
    std::mt19937 random(GetParam());
    std::uniform_int_distribution<int32_t> any(-1073741824, 1073741823);
    for (int k = 0; k < 2000; ++k)
        cells.push_back(any(random));
    for (int32_t c : cells)
        ASSERT_EQ(grid.wrap(c), (int64_t{c} + (int64_t{1} << 30)) % side) << c << " side " << side;
}

// Sides 5, 7, 11, ..., and the large ones of big tables.
INSTANTIATE_TEST_SUITE_P(Sizes, Wrap, testing::Values(0u, 7u, 30u, 1000u, 250000u, 4000000u));

TEST(TorusGrid, CellsSaturateAtTheLimit) {
    std::vector<Point> none;
    arena::world::TorusGrid<Point> grid;
    grid.build(2.0, none.data(), 0);
    EXPECT_EQ(grid.cellOf(-0.5), -1);
    EXPECT_EQ(grid.cellOf(3.999), 1);
    EXPECT_EQ(grid.cellOf(1e30), 1073741823);
    EXPECT_EQ(grid.cellOf(-1e30), -1073741824);
}

// Every entry within `reach` of a point on each axis is visited exactly once,
// near the origin, far off and at the saturated edge.
TEST(TorusGrid, NeighbourWalkFindsEveryEntryInReachOnce) {
    std::mt19937 random(7);
    std::vector<Point> points;
    for (float centre : {0.0f, 5000.0f, -3e9f, 1e20f})
        for (int k = 0; k < 300; ++k) {
            std::uniform_real_distribution<float> near(-15, 15);
            points.push_back(
                {centre + near(random), centre + near(random), static_cast<int>(points.size())});
        }
    arena::world::TorusGrid<Point> grid;
    grid.build(2.0, points.data(), points.size());
    for (const Point& p : points) {
        std::multiset<int> seen;
        grid.forEachBucket(p.x, p.y, 1.0, [&](const Point* first, const Point* last) {
            for (; first != last; ++first)
                if (std::abs(double{first->x} - p.x) <= 1 && std::abs(double{first->y} - p.y) <= 1)
                    seen.insert(first->id);
        });
        std::multiset<int> runs;
        grid.forEachRun(p.x, p.y, 1.0, [&](const Point* first, const Point* last) {
            for (; first != last; ++first)
                if (std::abs(double{first->x} - p.x) <= 1 && std::abs(double{first->y} - p.y) <= 1)
                    runs.insert(first->id);
        });
        std::multiset<int> expected;
        for (const Point& q : points)
            if (std::abs(double{q.x} - p.x) <= 1 && std::abs(double{q.y} - p.y) <= 1)
                expected.insert(q.id);
        ASSERT_EQ(seen, expected) << p.id;
        ASSERT_EQ(runs, expected) << p.id;
    }
}

} // namespace
