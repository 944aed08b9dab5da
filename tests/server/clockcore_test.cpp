// The core's parts of the clocks: "getState", queries from the last tick, and
// the recording's text.
#include <gtest/gtest.h>

#include <string>

#include "commands.h"
#include "recording.h"
#include "world.h"

using namespace arena;

namespace {

// Drives the simulation core directly, without a server process: text commands go through
// executeCommand into a World, simulationTick moves it on, and replies or recording text are
// compared character by character. The fixture turns keepsLastTick on before its one tick, so that
// tick is there to be queried. The tests then change records after the tick, which separates
// answers taken from the last tick from answers taken from the live world.
struct LastTick : testing::Test {
    World world;
    void SetUp() override {
        world.keepsLastTick = true;
        executeCommand(world, 0, "connect", "a");
        executeCommand(world, 1, "connect", "b");
        executeCommand(world, 1, "positionX", "3");
        executeCommand(world, 0, "setLeftMotor", "127");
        executeCommand(world, 0, "setRightMotor", "127");
        simulationTick(world);
    }
};

TEST_F(LastTick, GetStateIsTheStreamRecordAfterTheTick) {
    EXPECT_EQ(executeCommand(world, 0, "getState", ""),
              "0;0;0;0;0.0625;0;0;1.25;1.25;127;127;62;62;0;0;0;0;0;0;0;0;0;0;0;0;$");
    EXPECT_EQ(executeCommand(world, 0, "getState", "1"),
              "1;0;0;0;3;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;$");
    // A setter since the tick shows at the next one.
    executeCommand(world, 1, "positionX", "4");
    EXPECT_EQ(executeCommand(world, 0, "getState", "1"),
              "1;0;0;0;3;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;$");
}

TEST_F(LastTick, GetStateOfAnIdWithoutRecordIsMinusOne) {
    EXPECT_EQ(executeCommand(world, 0, "getState", "2"), "-1");
    EXPECT_EQ(executeCommand(world, 0, "getState", "-1"), "-1");
    // Text without a number reads as id 0, so this is robot 0's record and not an error.
    EXPECT_EQ(executeCommand(world, 0, "getState", "junk"),
              "0;0;0;0;0.0625;0;0;1.25;1.25;127;127;62;62;0;0;0;0;0;0;0;0;0;0;0;0;$");
    // A record made since the tick reads as it is now.
    executeCommand(world, 2, "connect", "c");
    EXPECT_EQ(executeCommand(world, 0, "getState", "2"),
              "2;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;$");
}

TEST_F(LastTick, AngleReadsTheLastTickWhenAsked) {
    executeCommand(world, 1, "positionY", "3");
    // Live positions: robot 0 at (0.0625, 0) and robot 1 at (3, 3) give atan2(3, 2.9375), which is
    // 45.6031 degrees. In the last tick robot 1 is still at (3, 0), hence the 0 below.
    EXPECT_EQ(executeCommand(world, 0, "angleFromRobot", "1"), "45.6031");
    world.queriesReadLastTick = true;
    EXPECT_EQ(executeCommand(world, 0, "angleFromRobot", "1"), "0");
    simulationTick(world);
    EXPECT_EQ(executeCommand(world, 0, "angleFromRobot", "1"), "46.7947");
}

TEST(Recording, OneLinePerAliveRobotWithTwentyFiveNumbers) {
    World world;
    executeCommand(world, 0, "connect", "a");
    executeCommand(world, 1, "connect", "b");
    executeCommand(world, 2, "connect", "c");
    executeCommand(world, 1, "finish", "x");
    executeCommand(world, 0, "Rcolor", "255");
    executeCommand(world, 0, "Gcolor", "10");
    executeCommand(world, 0, "led", "1");
    executeCommand(world, 0, "setLeftMotor", "127");
    executeCommand(world, 2, "positionX", "0.1");
    executeCommand(world, 2, "positionY", "5");
    executeCommand(world, 2, "rotation", "-2.5");
    simulationTick(world);
    std::string text;
    EXPECT_EQ(appendRecordingFrame(text, world.robots, 7, world.ticks), 2u);
    // Colours appear as 192 minus the value set: 192 - 255 = -63 and 192 - 10 = 182, while robot 2
    // shows a plain 192. Encoders keep their fraction here (62.5), unlike in getState (62).
    // Finished robot 1 has no line.
    EXPECT_EQ(text, "7 0 0.0312294997 0.000976239622 0.0625 -63 182 1.25 0 127 0 62.5 0 1 1 0 0 0 "
                    "0 0 0 0 0 0 0\n"
                    "7 2 0.100000001 5 -2.5 192 192 0 0 0 0 0 0 0 1 0 0 0 0 0 0 0 0 0 0\n");
    world.robots[0].alive = false;
    world.robots[2].alive = false;
    std::string none;
    EXPECT_EQ(appendRecordingFrame(none, world.robots, 8, 2), 0u);
    EXPECT_EQ(none, "");
}

} // namespace
