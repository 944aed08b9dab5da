// The distance pass against quadraticDistancePass, the plain statement of the
// rule in server/core/distances.cpp: on many random worlds, every reply of
// "distanceFromRobot" and "numberOfRobots" and every field of every record
// must be bit-identical.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "commands.h"
#include "distances.h"
#include "motion.h"
#include "numbertext.h"
#include "world.h"

using namespace arena;

namespace {

constexpr float parking = protocol::parkingSpot;

void quadraticTick(RobotTable& robots, std::vector<std::vector<float>>& rows) {
    motionPass(robots);
    quadraticDistancePass(robots, rows);
}

uint32_t bits(float v) {
    uint32_t b;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Two tables hold the same records, field by field, bit for bit.
void expectSameRecords(const RobotTable& fast, const RobotTable& reference, const std::string& at) {
    ASSERT_EQ(fast.size(), reference.size()) << at;
    reference.forEach([&](int id, const robotProperties& r) {
        const robotProperties* f = fast.find(id);
        ASSERT_NE(f, nullptr) << at << " id " << id;
        std::string where = at + " id " + std::to_string(id);
        EXPECT_EQ(f->name, r.name) << where;
        EXPECT_EQ(f->alive, r.alive) << where;
        EXPECT_EQ(bits(f->positionX), bits(r.positionX)) << where;
        EXPECT_EQ(bits(f->positionY), bits(r.positionY)) << where;
        EXPECT_EQ(bits(f->rotation), bits(r.rotation)) << where;
        EXPECT_EQ(f->leftMotorPower, r.leftMotorPower) << where;
        EXPECT_EQ(f->rightMotorPower, r.rightMotorPower) << where;
        EXPECT_EQ(bits(f->leftSpeed), bits(r.leftSpeed)) << where;
        EXPECT_EQ(bits(f->rightSpeed), bits(r.rightSpeed)) << where;
        EXPECT_EQ(bits(f->leftEncoder), bits(r.leftEncoder)) << where;
        EXPECT_EQ(bits(f->rightEncoder), bits(r.rightEncoder)) << where;
        EXPECT_EQ(f->colorR, r.colorR) << where;
        EXPECT_EQ(f->led, r.led) << where;
    });
}

// Every distance of every row, bit for bit, and the row sizes.
void expectSameRows(const World& fast, const std::vector<std::vector<float>>& rows,
                    const std::string& at) {
    for (int id = 0; id < static_cast<int>(fast.robots.size()) + 2; ++id) {
        DistanceRow row = distancesOf(fast, id);
        size_t expected = static_cast<size_t>(id) < rows.size() ? rows[id].size() : 0;
        ASSERT_EQ(row.size(), expected) << at << " row " << id;
        for (size_t k = 0; k < expected; ++k)
            ASSERT_EQ(bits(row[k]), bits(rows[id][k])) << at << " row " << id << " k " << k;
    }
}

// Both commands for every robot and every k around the table, through the
// dispatcher, against the replies the quadratic rows give.
void expectSameReplies(World& world, const std::vector<std::vector<float>>& rows,
                       const std::string& at) {
    const int n = static_cast<int>(world.robots.size());
    for (int id = 0; id < n; ++id) {
        const std::vector<float> none;
        const std::vector<float>& row = static_cast<size_t>(id) < rows.size() ? rows[id] : none;
        ASSERT_EQ(executeCommand(world, id, "numberOfRobots", ""),
                  intToString(static_cast<int>(row.size())))
            << at << " robot " << id;
        for (int k = -2; k <= n + 1; ++k) {
            std::string expected =
                k >= 0 && static_cast<size_t>(k) < row.size() ? floatToString(row[k]) : "-1";
            ASSERT_EQ(executeCommand(world, id, "distanceFromRobot", std::to_string(k)), expected)
                << at << " robot " << id << " k " << k;
        }
    }
}

// Builds random worlds and changes them between ticks, the same way on two tables.
class WorldMaker {
  public:
    explicit WorldMaker(uint32_t seed) : random_(seed) {}

    int uniform(int low, int high) {
        return std::uniform_int_distribution<int>(low, high)(random_);
    }
    float real(float low, float high) {
        return std::uniform_real_distribution<float>(low, high)(random_);
    }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

    // A position: mostly in a small square (collisions and chains), on whole
    // numbers (distances of exactly 1.0), or near or at the parking spot.
    void place(float& x, float& y, float side) {
        int kind = uniform(0, 9);
        if (kind <= 4) {
            x = real(0, side);
            y = real(0, side);
        } else if (kind == 5) {
            x = static_cast<float>(uniform(0, 4));
            y = static_cast<float>(uniform(0, 4));
        } else if (kind == 6) {
            x = parking + real(-1.6f, 1.6f);
            y = parking + real(-1.6f, 1.6f);
        } else if (kind == 7) {
            x = parking;
            y = parking + (chance(0.5) ? 0.0f : real(-1.2f, 1.2f));
        } else if (kind == 8) {
            x = real(-0.8f, 0.8f);
            y = real(-0.8f, 0.8f);
        } else {
            x = real(-4 * side, 4 * side);
            y = real(-4 * side, 4 * side);
        }
    }

    // One record of a random kind: alive and driving, finished, eliminated
    // (parked), alive at the parking spot, fresh, or with a strange coordinate.
    robotProperties record(float side) {
        robotProperties robot;
        int kind = uniform(0, 11);
        if (kind == 11) return robot; // fresh, at the origin
        robot.name = "r";
        robot.alive = kind <= 6;
        place(robot.positionX, robot.positionY, side);
        robot.rotation = real(-7, 7);
        robot.leftMotorPower = uniform(-150, 150);
        robot.rightMotorPower = chance(0.3) ? robot.leftMotorPower : uniform(-150, 150);
        robot.leftSpeed = real(-15, 15);
        robot.rightSpeed = chance(0.2) ? 0.0f : real(-15, 15);
        if (kind == 7) {
            robot.positionX = parking;
            robot.positionY = parking;
        } else if (kind == 8) {
            robot.alive = true;
            robot.positionX = parking;
            robot.positionY = parking;
        } else if (kind == 9 && chance(0.3)) {
            float strange[] = {std::numeric_limits<float>::quiet_NaN(),
                               std::numeric_limits<float>::infinity(),
                               -std::numeric_limits<float>::infinity(), 3e38f, -3e38f};
            robot.positionX = strange[uniform(0, 4)];
        }
        return robot;
    }

    // A world of about `count` ids, some of them holes.
    void makeWorld(int count, RobotTable& fast, RobotTable& reference) {
        float side = std::sqrt(static_cast<float>(count)) * real(0.5f, 2.5f);
        for (int id = 0; id < count; ++id) {
            if (id > 0 && chance(0.1)) continue; // a hole: the walk makes it fresh
            robotProperties robot = record(side);
            if (id == 0 && chance(0.5)) robot.alive = true;
            fast[id] = robot;
            reference[id] = robot;
        }
        side_ = side;
    }

    // What robot connections might do between two ticks.
    void change(RobotTable& fast, RobotTable& reference, std::vector<std::vector<float>>& rows) {
        int changes = uniform(0, 6);
        for (int c = 0; c < changes; ++c) {
            int size = static_cast<int>(reference.size());
            int id = uniform(0, size - 1);
            rows.resize(reference.size());
            switch (uniform(0, 5)) {
            case 0: // "connect": a fresh registration at the origin, no distances
                fast[id] = registrationRecord("again");
                reference[id] = registrationRecord("again");
                rows[id].clear();
                break;
            case 1: { // "positionX" / "positionY"
                float x, y;
                place(x, y, side_);
                fast[id].positionX = reference[id].positionX = x;
                fast[id].positionY = reference[id].positionY = y;
                break;
            }
            case 2: // "finish"
                fast[id].alive = reference[id].alive = false;
                break;
            case 3: { // motor powers
                int power = uniform(-127, 127);
                fast[id].leftMotorPower = reference[id].leftMotorPower = power;
                break;
            }
            case 4: { // a new connection's first command: a record above the size
                int fresh = size + uniform(0, 2);
                fast[fresh];
                reference[fresh];
                break;
            }
            default: // a robot eliminated long ago registers again and is moved away
                fast[id] = registrationRecord("back");
                reference[id] = registrationRecord("back");
                rows[id].clear();
                fast[id].positionX = reference[id].positionX = real(-side_, side_);
                break;
            }
        }
    }

  private:
    std::mt19937 random_;
    float side_ = 1;
};

struct WorldSize {
    int worlds;
    int lowCount;
    int highCount;
    bool throughCommands;
};

void PrintTo(const WorldSize& size, std::ostream* out) {
    *out << size.worlds << " worlds of " << size.lowCount << " to " << size.highCount << " ids";
}

class DistanceEquivalence : public ::testing::TestWithParam<WorldSize> {};

TEST_P(DistanceEquivalence, SameRepliesAndRecordsAsTheQuadraticPass) {
    const WorldSize size = GetParam();
    for (int made = 0; made < size.worlds; ++made) {
        WorldMaker maker(static_cast<uint32_t>(7919 * made + size.highCount));
        World world;
        RobotTable& fast = world.robots;
        RobotTable reference;
        std::vector<std::vector<float>> rows;
        maker.makeWorld(maker.uniform(size.lowCount, size.highCount), fast, reference);
        for (int tick = 0; tick < 5; ++tick) {
            std::string at = "world " + std::to_string(made) + " tick " + std::to_string(tick);
            simulationTick(world);
            quadraticTick(reference, rows);
            expectSameRecords(fast, reference, at);
            expectSameRows(world, rows, at);
            if (size.throughCommands) expectSameReplies(world, rows, at);
            maker.change(fast, reference, rows);
            rows.resize(reference.size());
            // Fresh and registered records have no distances until the next tick.
            expectSameRows(world, rows, at + " after changes");
            if (HasFailure()) return;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Worlds, DistanceEquivalence,
                         ::testing::Values(WorldSize{600, 1, 12, true},
                                           WorldSize{300, 10, 60, true},
                                           WorldSize{20, 200, 600, false}));

struct Case {
    const char* name;
    std::vector<std::vector<float>> robots; // x, y, alive
};

// Hand-made worlds of the known edge cases, each against the quadratic pass.
TEST(DistanceCases, EdgeCasesAgreeWithTheQuadraticPass) {
    const std::vector<Case> cases = {
        {"exactly 1.0 apart", {{0, 0, 1}, {1, 0, 1}}},
        {"0.999 apart", {{50, 0, 1}, {0, 0, 1}, {0.999f, 0, 1}}},
        {"robot 0 survives", {{0, 0, 1}, {0.5f, 0, 1}}},
        {"chain 1 2 3", {{50, 50, 1}, {0, 0, 1}, {0.5f, 0, 1}, {0.25f, 0.4f, 1}}},
        {"finished robot takes part", {{50, 50, 1}, {3, 3, 0}, {3.5f, 3, 1}}},
        {"alive at the parking spot", {{0, 0, 1}, {5, 5, 1}, {5.5f, 5, 1}, {parking, parking, 1}}},
        {"near the parking spot",
         {{0, 0, 1},
          {5, 5, 1},
          {5.5f, 5, 1},
          {parking + 0.5f, parking, 1},
          {parking, parking - 0.9f, 0}}},
        {"many parked",
         {{0, 0, 1},
          {parking, parking, 0},
          {parking, parking, 0},
          {parking, parking, 0},
          {parking + 0.3f, parking, 1}}},
        {"robot 0 at the parking spot",
         {{parking, parking, 1}, {parking, parking, 0}, {parking + 0.5f, parking, 1}}},
        {"fresh records at the origin", {{0.2f, 0, 1}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        World world;
        RobotTable reference;
        std::vector<std::vector<float>> rows;
        for (size_t id = 0; id < c.robots.size(); ++id) {
            robotProperties robot;
            robot.positionX = c.robots[id][0];
            robot.positionY = c.robots[id][1];
            robot.alive = c.robots[id][2] != 0;
            world.robots[static_cast<int>(id)] = robot;
            reference[static_cast<int>(id)] = robot;
        }
        distancePass(world);
        quadraticDistancePass(reference, rows);
        expectSameRecords(world.robots, reference, c.name);
        expectSameRows(world, rows, c.name);
        expectSameReplies(world, rows, c.name);
    }
}

// The chain: pair (1, 2) parks robots 1 and 2, so pairs (1, 3) and (2, 3) see
// them parked and robot 3 survives.
TEST(DistanceCases, ChainLeavesTheThirdRobotAlive) {
    World world;
    const float places[][2] = {{50, 50}, {0, 0}, {0.5f, 0}, {0.25f, 0.4f}};
    for (int id = 0; id < 4; ++id) {
        robotProperties robot = registrationRecord("c");
        robot.positionX = places[id][0];
        robot.positionY = places[id][1];
        world.robots[id] = robot;
    }
    distancePass(world);
    EXPECT_FALSE(world.robots[1].alive);
    EXPECT_FALSE(world.robots[2].alive);
    EXPECT_TRUE(world.robots[3].alive);
    EXPECT_EQ(executeCommand(world, 1, "distanceFromRobot", "2"), "0.5");
    EXPECT_EQ(executeCommand(world, 3, "distanceFromRobot", "1"), "1.41421e+006");
    EXPECT_EQ(executeCommand(world, 3, "numberOfRobots", ""), "4");
}

} // namespace
