// The sensors and the wall contact against geometry computed by hand, and the
// grid-based versions against the plain definitions on random worlds.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "sensing.h"

using arena::world::Body;
using arena::world::Layout;
using arena::world::Readings;

namespace {

// The default layout with sensor 0 looking straight ahead.
Layout aheadLayout(Layout w) {
    w.sensors.bearingsDeg[0] = 0;
    return w;
}

Layout withWalls(std::vector<arena::world::Segment> walls) {
    Layout w;
    w.walls = std::move(walls);
    return w;
}

struct GeometryCase {
    std::string name;
    Layout world;
    std::vector<Body> bodies;
    std::vector<Readings> expected;
};

Layout circleWorld(double x, double y, double r) {
    Layout w;
    w.circles.push_back({x, y, r});
    return aheadLayout(w);
}

std::vector<GeometryCase> geometryCases() {
    std::vector<GeometryCase> cases;
    // A wall across the way at x = 1.5: straight ahead f = 1.0, at 17 degrees
    // t = 1.5 / cos 17 = 1.56858, at 49 degrees t = 2.28640; the rays at 90
    // degrees and behind never meet it.
    cases.push_back({"WallAheadAt1_5",
                     aheadLayout(withWalls({{1.5, -5, 1.5, 5}})),
                     {{0, 0, 0, true}},
                     {{500, 107, 0, 0, 0, 0, 107, 466}}});
    cases.push_back({"WallAheadDefaultBearings",
                     withWalls({{1.5, -5, 1.5, 5}}),
                     {{0, 0, 0, true}},
                     {{466, 107, 0, 0, 0, 0, 107, 466}}});
    // A wall at x = 4 behind a robot at x = 3 heading pi: its rays at 150 and
    // -150 degrees look 30 degrees off +x and meet it at 1 / cos 30 = 1.15470.
    cases.push_back({"WallBehind",
                     withWalls({{4.0, -5, 4.0, 5}}),
                     {{3, 0, 3.14159265f, true}},
                     {{0, 0, 0, 673, 673, 0, 0, 0}}});
    // A robot at 45 degrees, centre 2 away: the 49-degree ray passes 0.1395
    // from its centre and hits its disc at t = 1.51499.
    cases.push_back({"RobotAt45Degrees",
                     Layout{},
                     {{0, 0, 0, true}, {1.41421356f, 1.41421356f, 0, true}},
                     {{0, 493, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}});
    // A robot that is not alive is not seen and has no readings.
    cases.push_back({"DepartedRobotUnseen",
                     Layout{},
                     {{0, 0, 0, true}, {1.41421356f, 1.41421356f, 0, false}},
                     {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}}});
    // The boundary's corner (2, 2) seen along the diagonal from (1, 1): t = sqrt 2.
    {
        Layout w;
        w.boundary = arena::world::Box{-2, -2, 2, 2};
        w.sensors.bearingsDeg[0] = 0;
        cases.push_back({"Corner",
                         w,
                         {{1, 1, 0.785398163f, true}},
                         // 49 deg -> heading 94 deg: top side at t = 1 / sin 94 = 1.00244;
                         // 90 -> 135 deg: top side at 1.41421; 150 -> 195: left side at
                         // 3 / cos 15 = 3.10583, beyond reach; -150 -> -105: bottom
                         // at 3 / sin 105 = 3.10583, beyond; -90 -> -45: right side at
                         // 1.41421; -49 -> -4: right at 1 / cos 4 = 1.00244; -17 -> 28:
                         // right at 1 / cos 28 = 1.13257.
                         {{543, 749, 543, 0, 0, 543, 749, 684}}});
    }
    // A ray that grazes a disc hits it at the tangent point (2, 0); a disc a
    // hair farther off is missed.
    cases.push_back({"GrazingRayHits",
                     circleWorld(2, 0.5, 0.5),
                     {{0, 0, 0, true}},
                     {{250, 0, 0, 0, 0, 0, 0, 0}}});
    cases.push_back({"NearMissIsNothing",
                     circleWorld(2, 0.5000001, 0.5),
                     {{0, 0, 0, true}},
                     {{0, 0, 0, 0, 0, 0, 0, 0}}});
    // The centre inside an obstacle reads 1000 on every sensor.
    {
        Layout w;
        w.boxes.push_back({-1, -1, 1, 1});
        cases.push_back({"InsideBox",
                         w,
                         {{0.5f, 0, 0, true}},
                         {{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}}});
    }
    cases.push_back({"InsideCircle",
                     circleWorld(0, 0, 3),
                     {{1, 1, 0, true}},
                     {{1000, 1000, 1000, 1000, 1000, 1000, 1000, 1000}}});
    // The body overlaps a wall 0.3 ahead: f < 0 reads 1000, on the -17 degree
    // ray too, which meets the wall at y = -0.0917.
    cases.push_back({"BodyOverWall",
                     aheadLayout(withWalls({{0.3, -0.1, 0.3, 0.1}})),
                     {{0, 0, 0, true}},
                     {{1000, 0, 0, 0, 0, 0, 0, 1000}}});
    // Range edges: f = 1.9 reads 50, f = 2.0 (t = 2.5) reads 0.
    cases.push_back({"JustInRange",
                     aheadLayout(withWalls({{2.4, -0.1, 2.4, 0.1}})),
                     {{0, 0, 0, true}},
                     {{50, 0, 0, 0, 0, 0, 0, 0}}});
    cases.push_back({"AtRange",
                     aheadLayout(withWalls({{2.5, -0.1, 2.5, 0.1}})),
                     {{0, 0, 0, true}},
                     {{0, 0, 0, 0, 0, 0, 0, 0}}});
    // A wall along the ray's own line is hit at its nearer end.
    cases.push_back({"WallAlongTheRay",
                     aheadLayout(withWalls({{2.0, 0, 1.0, 0}})),
                     {{0, 0, 0, true}},
                     {{750, 0, 0, 0, 0, 0, 0, 0}}});
    // A box face ahead at 1.5, seen through the box's slab test.
    {
        Layout w;
        w.boxes.push_back({1.5, -0.2, 3, 0.2});
        cases.push_back(
            {"BoxAhead", aheadLayout(w), {{0, 0, 0, true}}, {{500, 0, 0, 0, 0, 0, 0, 0}}});
    }
    // Another range: 4.0, wall at f = 1.0 reads 750.
    {
        Layout w = aheadLayout(withWalls({{1.5, -0.1, 1.5, 0.1}}));
        w.sensors.range = 4.0;
        cases.push_back({"LongerRange", w, {{0, 0, 0, true}}, {{750, 0, 0, 0, 0, 0, 0, 0}}});
    }
    return cases;
}

class Geometry : public testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, PlainAndGridReadTheHandComputedValues) {
    const GeometryCase& c = GetParam();
    std::vector<Readings> plain;
    arena::world::plainReadings(c.world, c.bodies, 0, plain);
    EXPECT_EQ(plain, c.expected);
    arena::world::Sensing sensing(c.world);
    std::vector<Readings> grid;
    sensing.readings(c.bodies, 0, grid);
    EXPECT_EQ(grid, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Sensors, Geometry, testing::ValuesIn(geometryCases()),
                         [](const auto& info) { return info.param.name; });

TEST(Readings, FromDistance) {
    EXPECT_EQ(arena::world::readingFor(0.2, 2.0), 1000);
    EXPECT_EQ(arena::world::readingFor(0.5, 2.0), 1000);
    EXPECT_EQ(arena::world::readingFor(1.5, 2.0), 500);
    EXPECT_EQ(arena::world::readingFor(2.4995, 2.0), 0);
    EXPECT_EQ(arena::world::readingFor(2.5, 2.0), 0);
    EXPECT_EQ(arena::world::readingFor(1.0 / 0.0, 2.0), 0);
}

// A random world with every kind of shape, and robots among them, some not
// alive, some at the same place, some far out.
struct RandomScene {
    Layout world;
    std::vector<Body> bodies;
};

RandomScene randomScene(unsigned seed, int robots) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> place(-30, 30);
    std::uniform_real_distribution<double> offset(-2, 2);
    std::uniform_real_distribution<double> size(0.05, 3);
    std::uniform_real_distribution<float> heading(-7, 7);
    RandomScene s;
    s.world.boundary = arena::world::Box{-25, -25, 25, 25};
    for (int k = 0; k < 150; ++k) {
        double x = place(random), y = place(random);
        s.world.walls.push_back({x, y, x + offset(random), y + offset(random)});
    }
    s.world.walls.push_back({-40, -40, 40, 40}); // one long diagonal wall
    for (int k = 0; k < 40; ++k)
        s.world.circles.push_back({place(random), place(random), size(random)});
    for (int k = 0; k < 30; ++k) {
        double x = place(random), y = place(random);
        s.world.boxes.push_back({x, y, x + size(random), y + size(random)});
    }
    for (int k = 0; k < robots; ++k) {
        Body b{static_cast<float>(place(random)), static_cast<float>(place(random)),
               heading(random), k % 7 != 3};
        s.bodies.push_back(b);
    }
    if (robots > 0) s.bodies.push_back(s.bodies[0]);
    s.bodies.push_back({1e30f, -1e30f, 0, true});
    s.bodies.push_back({1000000, 1000000, 0, false});
    return s;
}

class GridAgainstPlain : public testing::TestWithParam<unsigned> {};

TEST_P(GridAgainstPlain, ReadingsAgree) {
    RandomScene s = randomScene(GetParam(), 600);
    arena::world::Sensing sensing(s.world);
    std::vector<Readings> plain, grid;
    for (uint64_t tick = 0; tick < 2; ++tick) {
        arena::world::plainReadings(s.world, s.bodies, tick, plain);
        sensing.readings(s.bodies, tick, grid);
        ASSERT_EQ(grid, plain);
        for (Body& b : s.bodies)
            b.x += 0.25f;
    }
    int seen = 0;
    for (const Readings& r : plain)
        for (int v : r)
            seen += v > 0;
    EXPECT_GT(seen, 100); // the scene is not empty of hits
}

TEST_P(GridAgainstPlain, NoisyReadingsAgree) {
    RandomScene s = randomScene(GetParam(), 300);
    s.world.sensors.noise = 0.1;
    s.world.sensors.seed = GetParam();
    arena::world::Sensing sensing(s.world);
    std::vector<Readings> plain, grid;
    arena::world::plainReadings(s.world, s.bodies, 7, plain);
    sensing.readings(s.bodies, 7, grid);
    EXPECT_EQ(grid, plain);
}

TEST_P(GridAgainstPlain, ClearanceAgrees) {
    RandomScene s = randomScene(GetParam(), 0);
    arena::world::Sensing sensing(s.world);
    std::mt19937 random(GetParam());
    std::uniform_real_distribution<double> place(-45, 45);
    for (int k = 0; k < 3000; ++k) {
        double x = place(random), y = place(random);
        ASSERT_EQ(sensing.clearance(x, y, 0.5), arena::world::plainClearance(s.world, x, y, 0.5))
            << x << ", " << y;
    }
}

// Crowds of robots far apart, so that robot cells far from one another share
// buckets, among walls, and shapes too large for the grid's cells.
TEST_P(GridAgainstPlain, FarCrowdsAndLargeShapesAgree) {
    std::mt19937 random(GetParam());
    std::uniform_real_distribution<double> far(-200, 200);
    std::uniform_real_distribution<double> near(-2.5, 2.5);
    std::uniform_real_distribution<float> heading(-4, 4);
    Layout w;
    w.circles.push_back({150, 150, 150});
    w.boxes.push_back({-195, -195, 150, 10});
    std::vector<Body> bodies;
    for (int crowd = 0; crowd < 40; ++crowd) {
        const double cx = far(random), cy = far(random);
        for (int k = 0; k < 4; ++k) {
            const double x = cx + near(random), y = cy + near(random);
            w.walls.push_back({x, y, x + near(random), y + near(random)});
        }
        for (int k = 0; k < 12; ++k)
            bodies.push_back({static_cast<float>(cx + near(random)),
                              static_cast<float>(cy + near(random)), heading(random), true});
    }
    arena::world::Sensing sensing(w);
    std::vector<Readings> plain, grid;
    arena::world::plainReadings(w, bodies, 5, plain);
    sensing.readings(bodies, 5, grid);
    EXPECT_EQ(grid, plain);
    int seen = 0;
    for (const Readings& r : plain)
        for (int v : r)
            seen += v > 0;
    EXPECT_GT(seen, 200);
    for (const Body& b : bodies)
        for (double limit : {0.25, 0.5, 2.0, 4.0})
            ASSERT_EQ(sensing.clearance(b.x, b.y, limit),
                      arena::world::plainClearance(w, b.x, b.y, limit))
                << b.x << ", " << b.y << " within " << limit;
}

INSTANTIATE_TEST_SUITE_P(Seeds, GridAgainstPlain, testing::Values(1u, 2u, 3u));

TEST(Noise, ReproducibleBySeedAndChangingByTick) {
    Layout w = aheadLayout(withWalls({{1.5, -5, 1.5, 5}}));
    w.sensors.noise = 0.05;
    w.sensors.seed = 42;
    std::vector<Body> bodies = {{0, 0, 0, true}};
    arena::world::Sensing first(w), second(w);
    std::vector<Readings> a, b;
    std::vector<int> sensor0;
    for (uint64_t tick = 0; tick < 20; ++tick) {
        first.readings(bodies, tick, a);
        second.readings(bodies, tick, b);
        EXPECT_EQ(a, b);
        EXPECT_EQ(a[0][2], 0); // no hit, no noise
        sensor0.push_back(a[0][0]);
    }
    std::sort(sensor0.begin(), sensor0.end());
    EXPECT_LT(sensor0.front(), sensor0.back());
    EXPECT_GT(sensor0.front(), 400); // within a few standard deviations of 500
    EXPECT_LT(sensor0.back(), 600);
}

struct ContactCase {
    std::string name;
    float fromX, toX;
    bool touches, blocks;
};

class Contact : public testing::TestWithParam<ContactCase> {};

// A wall on the line x = 1; the body touches it closer than 0.5.
TEST_P(Contact, AgainstAWall) {
    const ContactCase& c = GetParam();
    arena::world::Sensing sensing(withWalls({{1, -5, 1, 5}}));
    EXPECT_EQ(sensing.touches(c.toX, 0), c.touches);
    EXPECT_EQ(sensing.blocks(c.fromX, 0, c.toX, 0), c.blocks);
}

INSTANTIATE_TEST_SUITE_P(Walls, Contact,
                         testing::Values(ContactCase{"FreeMove", 0.0f, 0.4f, false, false},
                                         ContactCase{"ExactlyHalfAway", 0.0f, 0.5f, false, false},
                                         ContactCase{"IntoTheWall", 0.4f, 0.6f, true, true},
                                         ContactCase{"DeeperIn", 0.6f, 0.7f, true, true},
                                         ContactCase{"BackingAway", 0.7f, 0.6f, true, false},
                                         ContactCase{"AcrossTheWall", 0.4f, 1.6f, false, false},
                                         // A place that is not finite is never entered.
                                         ContactCase{"ToNotANumber", 0.0f, NAN, false, true},
                                         ContactCase{"ToInfinity", 0.4f, INFINITY, false, true}),
                         [](const auto& info) { return info.param.name; });

// The clearance the contact is decided on is the plain definition's, bit for bit.
TEST_P(Contact, GridClearanceIsThePlainOne) {
    const ContactCase& c = GetParam();
    const Layout w = withWalls({{1, -5, 1, 5}});
    arena::world::Sensing sensing(w);
    for (float x : {c.fromX, c.toX})
        EXPECT_EQ(sensing.clearance(x, 0, arena::world::bodyRadius),
                  arena::world::plainClearance(w, x, 0, arena::world::bodyRadius))
            << x;
}

TEST(Contact, ObstaclesAndBoundary) {
    Layout w;
    w.boundary = arena::world::Box{-10, -10, 10, 10};
    w.circles.push_back({5, 5, 1});
    w.boxes.push_back({-6, -6, -4, -4});
    arena::world::Sensing sensing(w);
    EXPECT_TRUE(sensing.touches(9.6f, 0));
    EXPECT_FALSE(sensing.touches(9.4f, 0));
    EXPECT_TRUE(sensing.touches(5, 6.4f));
    EXPECT_FALSE(sensing.touches(5, 6.6f));
    EXPECT_TRUE(sensing.touches(-5, -5)); // inside the box
    EXPECT_TRUE(sensing.touches(-3.6f, -5));
    EXPECT_FALSE(sensing.touches(1.0f / 0.0f, 0));
}

} // namespace
