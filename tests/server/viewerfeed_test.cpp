/*
 * Checks the text sent to viewers, built from robot records made by hand. appendRobotRecord writes
 * one robot as 25 fields, each followed by ';', with a closing '$'; viewerSnapshot joins such
 * records for the alive robots of a table. The comparisons are on whole strings, so field order
 * and number format are both fixed.
 */
#include <gtest/gtest.h>

#include "snapshot.h"

using namespace arena;

namespace {

TEST(ViewerRecord, MatchesTheDocumentedExample) {
    robotProperties robot = registrationRecord("r");
    robot.colorR = 255;
    robot.positionX = 12.5f;
    robot.positionY = -3.25f;
    robot.rotation = 1.5707963f;
    robot.leftSpeed = robot.rightSpeed = 15.0f;
    robot.leftMotorPower = robot.rightMotorPower = 127;
    robot.leftEncoder = robot.rightEncoder = 15000.7f;
    std::string text;
    appendRobotRecord(text, 0, robot);
    // Floats show six significant digits, so 1.5707963 becomes 1.5708, while the encoder is cut to
    // an integer: 15000.7 becomes 15000.
    EXPECT_EQ(text,
              "0;255;0;0;12.5;-3.25;1.5708;15;15;127;127;15000;15000;0;0;0;0;0;0;0;0;0;0;0;0;$");
    EXPECT_EQ(text.size(), 79u);
}

// Nearly all values differ, so two swapped fields would show. Colours are not limited to 0 to 255,
// and -10.9 is cut towards zero to -10.
TEST(ViewerRecord, WritesEveryFieldInItsPlace) {
    robotProperties robot = registrationRecord("r");
    robot.colorR = -1;
    robot.colorG = 300;
    robot.colorB = 7;
    robot.positionX = 1000000.0f;
    robot.positionY = 1e30f;
    robot.rotation = 0.00001f;
    robot.leftSpeed = -0.333333343f;
    robot.leftMotorPower = -50;
    robot.leftEncoder = -10.9f;
    robot.rightEncoder = 62.5f;
    robot.leftServo = 3;
    robot.rightServo = -4;
    for (int i = 0; i < 8; ++i)
        robot.sensors[i] = i + 10;
    robot.led = true;
    std::string text;
    appendRobotRecord(text, 12, robot);
    // Exponents have three digits, where many C libraries print two, so plain printf output would
    // not match everywhere.
    EXPECT_EQ(text, "12;-1;300;7;1e+006;1e+030;1e-005;-0.333333;0;-50;0;-10;62;3;-4;"
                    "10;11;12;13;14;15;16;17;1;0;$");
}

// Converting a float outside the int range is undefined in C++, so the limits have to be applied
// before the conversion.
TEST(ViewerRecord, SaturatesEncodersBeyondTheIntRange) {
    robotProperties robot = registrationRecord("r");
    robot.leftEncoder = 1e20f;
    robot.rightEncoder = -1e20f;
    std::string text;
    appendRobotRecord(text, 0, robot);
    EXPECT_NE(text.find(";2147483647;-2147483648;"), std::string::npos) << text;
}

TEST(ViewerSnapshot, HoldsAliveRobotsInIdOrder) {
    RobotTable robots;
    robots[0] = registrationRecord("a");
    robots[1] = registrationRecord("b");
    robots[2] = registrationRecord("c");
    robots[2].alive = false;
    robots[1].positionX = 1;
    const std::string record0 = "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;$";
    const std::string record1 = "1;0;0;0;1;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;$";
    EXPECT_EQ(viewerSnapshot(robots), record0 + record1);
    // A second call gives the same text, so building a snapshot does not alter what the next one
    // holds.
    EXPECT_EQ(viewerSnapshot(robots) + viewerSnapshot(robots),
              record0 + record1 + record0 + record1);
}

TEST(ViewerSnapshot, EliminatedRobotLeavesTheStream) {
    RobotTable robots;
    robots[0] = registrationRecord("a");
    robots[1] = registrationRecord("b");
    robots[1].positionX = 0.5f;
    const std::string record0 = "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;$";
    // Shows first that robot 1 is in the stream, so that its absence later means something.
    ASSERT_NE(viewerSnapshot(robots), record0);
    robots[1].alive = false;
    robots[1].positionX = robots[1].positionY = 1000000.0f;
    EXPECT_EQ(viewerSnapshot(robots), record0);
}

TEST(ViewerSnapshot, IsEmptyWithoutAliveRobotsAndFillsHoles) {
    RobotTable robots;
    EXPECT_EQ(viewerSnapshot(robots), "");
    // Indexing alone creates the record, which is not alive and so writes nothing.
    robots[0];
    robots[2];
    EXPECT_EQ(viewerSnapshot(robots), "");
    // Id 1 was never indexed here, yet it counts: the table has no gaps afterwards.
    EXPECT_EQ(robots.size(), 3u);
}

} // namespace
