// The tick in surroundings: wall contact after each move, sensors after the
// motion and collision passes, from that same state.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "distances.h"
#include "world.h"

using namespace arena;

namespace {

// Equal power on both wheels drives straight along the heading; power 0 keeps the robot in place.
robotProperties driving(float x, float y, float heading, int power) {
    robotProperties r = registrationRecord("t");
    r.positionX = x;
    r.positionY = y;
    r.rotation = heading;
    r.leftMotorPower = power;
    r.rightMotorPower = power;
    return r;
}

std::shared_ptr<world::Sensing> wallAt(double x, world::WallContact contact) {
    world::Layout w;
    w.walls.push_back({x, -10, x, 10});
    w.wallContact = contact;
    return std::make_shared<world::Sensing>(w);
}

TEST(WorldTick, StopHoldsTheRobotWhereItLastDidNotTouch) {
    World world;
    world.surroundings = wallAt(2, world::WallContact::stop);
    world.robots[0] = driving(0, 0, 0, 127);
    for (int k = 0; k < 60; ++k)
        simulationTick(world);
    const robotProperties& r = world.robots[0];
    EXPECT_TRUE(r.alive);
    EXPECT_LE(r.positionX, 1.5f);
    EXPECT_GT(r.positionX, 0.75f);
    EXPECT_GT(r.leftEncoder, 20000); // the wheels kept turning
}

// Wheel speeds a bit apart whose travels round equal once gave the robot the
// place NaN, which the "stop" contact let in as touching nothing.
TEST(WorldTick, StopKeepsAFinitePlaceWhenTheTravelsRoundEqual) {
    World world;
    world.surroundings = wallAt(9, world::WallContact::stop);
    world.robots[0] = driving(2.34324598f, -0.660699666f, -13.8871841f, 30);
    world.robots[0].leftSpeed = 3.54329729f;
    world.robots[0].rightSpeed = 3.54329681f;
    for (int k = 0; k < 5; ++k) {
        simulationTick(world);
        const robotProperties& r = world.robots[0];
        ASSERT_TRUE(std::isfinite(r.positionX) && std::isfinite(r.positionY)) << "tick " << k;
    }
    EXPECT_TRUE(world.robots[0].alive);
    EXPECT_GT(std::hypot(world.robots[0].positionX - 2.34324598f,
                         world.robots[0].positionY + 0.660699666f),
              0.15f); // at least the straight move of 0.177
}

TEST(WorldTick, EliminateParksTheRobotAndReportsTheWall) {
    World world;
    world.surroundings = wallAt(2, world::WallContact::eliminate);
    world.robots[0] = driving(0, 0, 0, 127);
    TickEvents events;
    for (int k = 0; k < 60 && events.walls.empty(); ++k)
        simulationTick(world, &events);
    ASSERT_EQ(events.walls.size(), 1u);
    EXPECT_EQ(events.walls[0].id, 0);
    EXPECT_GT(events.walls[0].x, 1.5f);
    const robotProperties& r = world.robots[0];
    EXPECT_FALSE(r.alive);
    EXPECT_EQ(r.positionX, protocol::parkingSpot);
    EXPECT_EQ(r.positionY, protocol::parkingSpot);
}

TEST(WorldTick, SensorsSeeTheStateAfterMotionAndCollisions) {
    World world;
    world::Layout empty;
    empty.sensors.bearingsDeg[0] = 0;
    world.surroundings = std::make_shared<world::Sensing>(empty);
    robotProperties watcher = driving(0, 0, 0, 0);
    robotProperties first = driving(2, 0, 0, 0); // dead ahead, 2 away: reads 500
    robotProperties second = driving(2.5f, 0, 0, 0);
    world.robots[0] = driving(50, 50, 0, 0);
    world.robots[1] = watcher;
    world.robots[2] = first;
    world.robots[3] = second;
    world.robots[4] = driving(0, 5, 0, 0);
    world.robots[4].alive = false;
    world.robots[4].sensors[0] = 321;
    simulationTick(world);
    // Robots 2 and 3 collided in this tick and are parked: robot 1 sees nothing.
    EXPECT_FALSE(world.robots[2].alive);
    EXPECT_EQ(world.robots[1].sensors[0], 0);
    // A robot that is not alive keeps the readings it had.
    EXPECT_EQ(world.robots[4].sensors[0], 321);

    world.robots[2] = first; // back, alone this time
    simulationTick(world);
    EXPECT_EQ(world.robots[1].sensors[0], 500);
    EXPECT_EQ(world.robots[2].sensors[3], 0);
}

// With no surroundings set, the tick skips sensing even for a live, moving robot.
TEST(WorldTick, WithoutSurroundingsSensorsStayAsSet) {
    World world;
    world.robots[0] = driving(0, 0, 0, 127);
    world.robots[0].sensors[2] = 7;
    simulationTick(world);
    EXPECT_EQ(world.robots[0].sensors[2], 7);
}

} // namespace
