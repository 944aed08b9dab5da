/*
 * Checks the simulation's arithmetic in process, without a server or sockets: a test fills a
 * World's robot table, runs it and compares the records afterwards. Motion cases run whole calls
 * of simulationTick, or go straight to moveOnArc where a tick would change the speeds first.
 * Collision cases make one call of distancePass, so nothing moves before the distances are taken.
 * The last test hashes a run of 300 ticks bit by bit, so it notices a change of rounding that the
 * tolerances elsewhere let through.
 */
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>

#include "motion.h"
#include "world.h"

using namespace arena;

namespace {

// A registration record is alive, at the origin, with heading 0 and wheels at rest; the expected
// values below count from there.
robotProperties aliveRobot(int left = 0, int right = 0) {
    robotProperties robot = registrationRecord("r");
    robot.leftMotorPower = left;
    robot.rightMotorPower = right;
    return robot;
}

void ticks(World& world, int count) {
    for (int i = 0; i < count; ++i)
        simulationTick(world);
}

// One robot alone in the table, driven for a number of ticks.
struct MotionCase {
    const char* name;
    robotProperties start;
    int ticks;
    // A tick moves a wheel by its new speed times 0.05: a speed of 1.25 gives 0.0625 of travel.
    float leftSpeed, rightSpeed;
    float x, y, rotation;
    // The encoder counts 1000 per unit of travel, so 0.0625 is 62.5 in the record and 62 here.
    int leftEncoder; // truncated, as "encoder" reports it
    float tolerance;
};

class Motion : public testing::TestWithParam<MotionCase> {};

TEST_P(Motion, FollowsTheWheelModel) {
    const MotionCase& c = GetParam();
    World world;
    RobotTable& robots = world.robots;
    robots[0] = c.start;
    ticks(world, c.ticks);
    const robotProperties& r = robots[0];
    EXPECT_NEAR(r.leftSpeed, c.leftSpeed, c.tolerance);
    EXPECT_NEAR(r.rightSpeed, c.rightSpeed, c.tolerance);
    EXPECT_NEAR(r.positionX, c.x, c.tolerance);
    EXPECT_NEAR(r.positionY, c.y, c.tolerance);
    EXPECT_NEAR(r.rotation, c.rotation, c.tolerance);
    EXPECT_EQ(static_cast<int>(r.leftEncoder), c.leftEncoder);
}

// The powers are 0 while the wheels turn at 15, the speed that full power settles at, so only the
// slowing down is tested.
robotProperties coasting() {
    robotProperties robot = aliveRobot(0, 0);
    robot.leftSpeed = robot.rightSpeed = 15.0f;
    return robot;
}

robotProperties withSpeeds(float left, float right, int leftPower, int rightPower) {
    robotProperties robot = aliveRobot(leftPower, rightPower);
    robot.leftSpeed = left;
    robot.rightSpeed = right;
    return robot;
}

// In a tick a wheel's speed closes a twelfth of its gap to 15 * power / 127: from rest at 127 it
// reaches 1.25, then 1.25 + 13.75 / 12 = 2.3958. A result below a cutoff near 0.2 becomes 0, so
// power 20 (0.1969) stays at rest and 21 (0.2067) moves; power 2 holds 0.2362, while power 1 aims
// at 0.1181 and stops on the way. The heading grows by left minus right travel over a track of 1,
// so the right wheel alone gives -0.0625.
INSTANTIATE_TEST_SUITE_P(
    Cases, Motion,
    testing::Values(MotionCase{"deadBandAt20", aliveRobot(20, 20), 5, 0, 0, 0, 0, 0, 0, 1e-7f},
                    MotionCase{"firstTickAt21", aliveRobot(21, 21), 1, 0.2066929f, 0.2066929f,
                               0.01033465f, 0, 0, 10, 1e-6f},
                    MotionCase{"fullPowerFirstTick", aliveRobot(127, 127), 1, 1.25f, 1.25f, 0.0625f,
                               0, 0, 62, 1e-6f},
                    MotionCase{"fullPowerTenSeconds", aliveRobot(127, 127), 200, 14.99999f,
                               14.99999f, 141.75f, 0, 0, 141750, 0.01f},
                    MotionCase{"coastOneTick", coasting(), 1, 13.75f, 13.75f, 0.6875f, 0, 0, 687,
                               1e-5f},
                    MotionCase{"coastToRest", coasting(), 60, 0, 0, 8.133f, 0, 0, 8133, 0.01f},
                    MotionCase{"pivotOnStoppedLeftWheel", aliveRobot(0, 127), 1, 0, 1.25f,
                               0.031229f, -0.000976f, -0.0625f, 0, 1e-6f},
                    MotionCase{"turnOnTheSpot", withSpeeds(1.25f, -1.25f, 127, -127), 1, 2.3958333f,
                               -2.3958333f, 0, 0, 0.2395833f, 119, 1e-6f},
                    MotionCase{"powerTwoKeepsMoving", withSpeeds(0.3f, 0.3f, 2, 2), 400, 0.2362f,
                               0.2362f, 4.759f, 0, 0, 4759, 0.01f},
                    MotionCase{"powerOneStops", withSpeeds(0.3f, 0.3f, 1, 1), 400, 0, 0, 0.1075f, 0,
                               0, 107, 0.001f}),
    [](const auto& info) { return info.param.name; });

TEST(Motion, OppositeSpeedsTurnWithoutMoving) {
    robotProperties robot = withSpeeds(1.25f, -1.25f, 0, 0);
    robot.leftMotorPower = robot.rightMotorPower = 0;
    // Keep the speeds: powers that hold 1.25 exactly are not integers, so
    // drive the arc routine directly.
    float x = 0, y = 0, heading = 0;
    // The arguments are travels, not speeds: the heading turns by (0.0625 + 0.0625) / 1 = 0.125,
    // and a mean travel of 0 leaves the position exactly as it was.
    moveOnArc(x, y, heading, 0.0625f, -0.0625f, 1.0f);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_FLOAT_EQ(heading, 0.125f);
}

TEST(Motion, NearlyEqualWheelsOnlyTurnUntilTheChordShows) {
    float x = 0, y = 0, heading = 0;
    // The travels differ by about 0.00005. The cosine of that angle is 1 in float, so a chord
    // worked out from it has length 0.
    moveOnArc(x, y, heading, 15.0f * 0.05f, 14.999f * 0.05f, 1.0f);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_GT(heading, 0);

    x = y = heading = 0;
    // At a difference of 0.0005 the cosine falls just below 1 in float. The chord comes out as
    // 0.7321, not the mean travel of 0.74975, and the test holds the code to that rounded length.
    moveOnArc(x, y, heading, 15.0f * 0.05f, 14.99f * 0.05f, 1.0f);
    EXPECT_NEAR(std::hypot(x, y), 0.7321, 0.0001);
}

// Speeds that differ in their last bits whose travels round to the same
// float (seen in a batch run of braitenberg, robot driven at power 30 on both
// wheels): the arc's radius is infinite, and the move is the straight one.
TEST(Motion, SpeedsApartByABitWithEqualTravelsMoveStraight) {
    World world;
    world.robots[0] = withSpeeds(3.54329729f, 3.54329681f, 30, 30);
    world.robots[0].positionX = 2.34324598f;
    world.robots[0].positionY = -0.660699666f;
    world.robots[0].rotation = -13.8871841f;
    ticks(world, 1);
    const robotProperties& r = world.robots[0];
    // These asserts hold the precondition: after the tick the speeds still differ, yet their
    // travels are the same float. Without them a change to the speed formula could turn this into
    // a test of plainly equal wheels.
    ASSERT_EQ(r.leftSpeed, 3.54329801f);
    ASSERT_EQ(r.rightSpeed, 3.54329777f);
    ASSERT_EQ(static_cast<float>(r.leftSpeed * double{0.05f}),
              static_cast<float>(r.rightSpeed * double{0.05f}));
    EXPECT_EQ(r.rotation, -13.8871841f);
    EXPECT_NEAR(r.positionX, 2.34324598 + 0.177164897 * std::cos(-13.8871841), 1e-6);
    EXPECT_NEAR(r.positionY, -0.660699666 + 0.177164897 * std::sin(-13.8871841), 1e-6);

    // The same travel given directly, so this half does not depend on how a tick arrives at it.
    float x = 0, y = 0, heading = 0.5f;
    moveOnArc(x, y, heading, 0.177164897f, 0.177164897f, 1.0f);
    EXPECT_EQ(heading, 0.5f);
    EXPECT_NEAR(x, 0.177164897 * std::cos(0.5), 1e-7);
    EXPECT_NEAR(y, 0.177164897 * std::sin(0.5), 1e-7);
}

TEST(Motion, StraightMotionKeepsTheHeading) {
    World world;
    RobotTable& robots = world.robots;
    robots[0] = aliveRobot(127, 127);
    robots[0].rotation = 0.7f;
    ticks(world, 10);
    // Equal travels must add exactly 0 in all ten ticks. The direction gets a tolerance because
    // the position is summed up in float.
    EXPECT_EQ(robots[0].rotation, 0.7f);
    EXPECT_NEAR(std::atan2(robots[0].positionY, robots[0].positionX), 0.7, 1e-5);
}

TEST(Motion, RobotsThatAreNotAliveStayFrozen) {
    World world;
    RobotTable& robots = world.robots;
    robots[0] = withSpeeds(10, 5, 127, 127);
    // At power 127 an alive robot with these speeds would accelerate and turn, so unchanged values
    // show that the tick passed the record over.
    robots[0].alive = false;
    robots[0].leftEncoder = 77;
    ticks(world, 3);
    EXPECT_EQ(robots[0].leftSpeed, 10);
    EXPECT_EQ(robots[0].rightSpeed, 5);
    EXPECT_EQ(robots[0].leftEncoder, 77);
    EXPECT_EQ(robots[0].positionX, 0);
}

// Robots placed at fixed points, one distance pass, who survives.
struct Placement {
    int id;
    float x, y;
    bool alive;
};

struct CollisionCase {
    const char* name;
    std::vector<Placement> before;
    // In ascending order of id, as forEach visits the table; the order matters when the vectors
    // are compared.
    std::vector<int> survivors;
};

class Collision : public testing::TestWithParam<CollisionCase> {};

TEST_P(Collision, EliminatesRobotsCloserThanOneTrack) {
    World world;
    RobotTable& robots = world.robots;
    // An id missing below a listed one still takes part as a fresh record: freshRecordAtTheOrigin
    // has no entry for 1, which then lies at (0, 0) and is not alive.
    for (const Placement& p : GetParam().before) {
        robots[p.id].alive = p.alive;
        robots[p.id].positionX = p.x;
        robots[p.id].positionY = p.y;
    }
    distancePass(world);
    std::vector<int> survivors;
    robots.forEach([&](int id, robotProperties& r) {
        // An eliminated robot is moved to exactly this point. Id 0 is exempt from the check below
        // because it stays alive in a collision.
        bool parked = r.positionX == 1000000.0f && r.positionY == 1000000.0f;
        if (r.alive) survivors.push_back(id);
        if (parked) {
            EXPECT_FALSE(r.alive && id != 0) << id;
        }
    });
    EXPECT_EQ(survivors, GetParam().survivors);
}

// A collision needs a distance below 1 and eliminates both robots, except id 0. Pairs are settled
// one after another: in chainOfThree robots 1 and 2 are parked first, so 3, which was 0.39 from
// each, finds nobody near and survives. In aliveAtTheParkingSpot 1000000.5 is exact in float, so
// robot 2 is not mistaken for a parked one.
INSTANTIATE_TEST_SUITE_P(
    Cases, Collision,
    testing::Values(
        CollisionCase{
            "exactlyOneApart", {{0, 50, 0, true}, {1, 0, 0, true}, {2, 1, 0, true}}, {0, 1, 2}},
        CollisionCase{
            "justUnderOne", {{0, 50, 0, true}, {1, 0, 0, true}, {2, 0.999f, 0, true}}, {0}},
        CollisionCase{"robotZeroSurvives", {{0, 0, 0, true}, {1, 0.5f, 0, true}}, {0}},
        CollisionCase{
            "chainOfThree",
            {{0, 50, 50, true}, {1, 0, 0, true}, {2, 0.5f, 0, true}, {3, 0.25f, 0.3f, true}},
            {0, 3}},
        // Records that are not alive eliminate nobody and are eliminated by nobody.
        CollisionCase{"finishedRobotCollidesWithNobody",
                      {{0, 50, 0, true}, {1, 3, 3, false}, {2, 3.5f, 3, true}},
                      {0, 2}},
        CollisionCase{"freshRecordAtTheOrigin", {{0, 50, 0, true}, {2, 0.3f, 0, true}}, {0, 2}},
        CollisionCase{"departedRobotZeroAtTheOrigin",
                      {{0, 0, 0, false}, {1, 0, 0, true}, {2, 0.2f, 5, true}},
                      {1, 2}},
        CollisionCase{"twoAliveStillCollideBesideADepartedOne",
                      {{0, 50, 0, true}, {1, 0, 0, false}, {2, 0, 0, true}, {3, 0.5f, 0, true}},
                      {0}},
        CollisionCase{
            "aliveAtTheParkingSpot",
            {{0, 50, 0, true}, {1, 1000000, 1000000, false}, {2, 1000000, 1000000.5f, true}},
            {0, 2}}),
    [](const auto& info) { return info.param.name; });

TEST(Collision, ParkedRobotKeepsSpeedsAndHeading) {
    World world;
    RobotTable& robots = world.robots;
    robots[0] = aliveRobot();
    robots[1] = withSpeeds(3, 4, 50, 60);
    robots[1].rotation = 2;
    robots[1].positionX = 0.5f;
    // Robot 1 is 0.5 from robot 0 and goes. Elimination changes its position and alive, and leaves
    // the other fields checked here.
    distancePass(world);
    EXPECT_FALSE(robots[1].alive);
    EXPECT_EQ(robots[1].positionX, 1000000.0f);
    EXPECT_EQ(robots[1].positionY, 1000000.0f);
    EXPECT_EQ(robots[1].leftSpeed, 3);
    EXPECT_EQ(robots[1].rotation, 2);
    EXPECT_EQ(robots[1].leftMotorPower, 50);
}

TEST(Distances, EveryRobotHoldsAnEntryForEveryIdAfterATick) {
    World world;
    RobotTable& robots = world.robots;
    robots[0] = aliveRobot();
    robots[3] = aliveRobot();
    robots[3].positionX = 30;
    robots[3].positionY = 40;
    distancePass(world);
    // The walk filled ids 1 and 2 (fresh, at the origin).
    ASSERT_EQ(robots.size(), 4u);
    for (int id = 0; id < 4; ++id) {
        // A row has one entry for each record, its own included, which is 0.
        ASSERT_EQ(distancesOf(world, id).size(), 4u);
        EXPECT_EQ(distancesOf(world, id)[id], 0);
    }
    // Sides of 30 and 40 give 50, and the pair's distance stands in both rows.
    EXPECT_EQ(distancesOf(world, 0)[3], 50);
    EXPECT_EQ(distancesOf(world, 3)[0], 50);
    // Robots 1 and 2 (fresh, at the origin on robot 0) are not alive: they
    // keep their place and their distances and eliminate nobody.
    EXPECT_EQ(distancesOf(world, 1)[0], 0);
    EXPECT_EQ(distancesOf(world, 1)[2], 0);
    EXPECT_EQ(distancesOf(world, 3)[1], 50);
    EXPECT_EQ(robots[1].positionX, 0);
    EXPECT_TRUE(robots[0].alive);
    EXPECT_TRUE(robots[3].alive);
}

// A fixed script of motions over many ticks ends in exactly the same state
// on every build: the float roundings are part of the behaviour.
TEST(Determinism, FixedScriptGivesExactState) {
    World world;
    RobotTable& robots = world.robots;
    robots[0] = aliveRobot(127, 90);
    robots[1] = aliveRobot(-60, 40);
    robots[1].positionX = 20;
    robots[2] = aliveRobot(21, 0);
    robots[2].positionY = -20;
    robots[2].rotation = 1;
    for (int i = 0; i < 300; ++i) {
        // The powers change at fixed ticks, before the tick runs, so the script also covers a
        // wheel that reverses its pull or coasts down.
        if (i == 100) robots[1].rightMotorPower = 127;
        if (i == 200) robots[0].leftMotorPower = 0;
        simulationTick(world);
    }
    uint64_t hash = 1469598103934665603ull;
    // Takes the bits, not the value, so a difference in the last place or in the sign of a zero
    // changes the hash. The unsigned product wraps modulo 2^64, which the language defines.
    auto mix = [&](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        hash = (hash ^ bits) * 1099511628211ull;
    };
    robots.forEach([&](int id, robotProperties& r) {
        // The order counts: the same floats mixed in another order, or one field more, give
        // another hash and need a new expected value.
        for (float v : {r.positionX, r.positionY, r.rotation, r.leftSpeed, r.rightSpeed,
                        r.leftEncoder, r.rightEncoder})
            mix(v);
        for (float d : distancesOf(world, id))
            mix(d);
    });
    EXPECT_EQ(hash, 12674466657361377189ull);
}

} // namespace
