/*
 * Drives the robot protocol without a socket, at three depths: single commands through
 * executeCommand, whole request texts through executeRequest, and raw bytes through RequestFramer.
 * The command tests share a fixture that holds one World; they run commands by robot id, then
 * check both the reply and the record left in the table. Some also write record fields directly,
 * to set up states faster than commands would. Distances are the one result that needs a call
 * order, since commands see them only after distancePass has run.
 */
#include <climits>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>

#include "commands.h"
#include "framer.h"
#include "world.h"

using namespace arena;

namespace {

// A table with robot 0 registered as the connection's own robot.
struct Table : testing::Test {
    // The framework builds a new fixture for every test and every parameter, so no record carries
    // over from one case to the next.
    World world;
    std::string run(const std::string& type, const std::string& value = "", int id = 0) {
        return executeCommand(world, id, type, value);
    }
    // Looking up an id that has no record creates one, so even a check through this helper can
    // grow the table.
    robotProperties& robot(int id = 0) { return world.robots[id]; }
};

// One row of the command table: what is sent, the exact reply, and a condition the robot's record
// must meet afterwards.
struct CommandCase {
    const char* type;
    const char* value;
    const char* reply;
    std::function<bool(const robotProperties&)> holds;
};

class Command : public Table, public testing::WithParamInterface<CommandCase> {};

TEST_P(Command, RepliesAndChangesTheOwnRecord) {
    run("connect", "bot");
    // Fractional encoder values show that the reply is cut toward zero: 1234.9 is reported as 1234
    // and -0.5 as 0.
    robot().leftEncoder = 1234.9f;
    robot().rightEncoder = -0.5f;
    const CommandCase& c = GetParam();
    EXPECT_EQ(run(c.type, c.value), c.reply);
    EXPECT_TRUE(c.holds(robot()));
}

// For rows where only the reply matters.
auto any = [](const robotProperties&) { return true; };

// Sensor indexes 0 to 7 are answered and others give -1. Numbers are read leniently: "junk" or an
// empty text counts as 0, and too large a value saturates. Colours are stored as sent, even 300 or
// -1. Words are case-sensitive, and an unknown one such as "Connect" still replies "1" but leaves
// the name alone. numberOfRobots is 0 although one robot is registered, because no distance pass
// has run.
INSTANTIATE_TEST_SUITE_P(
    Words, Command,
    testing::Values(
        CommandCase{"setLeftMotor", "200", "1", [](auto& r) { return r.leftMotorPower == 200; }},
        CommandCase{"setLeftMotor", "12.7", "1", [](auto& r) { return r.leftMotorPower == 12; }},
        CommandCase{"setLeftMotor", "", "1", [](auto& r) { return r.leftMotorPower == 0; }},
        CommandCase{"setLeftMotor", "99999999999", "1",
                    [](auto& r) { return r.leftMotorPower == INT_MAX; }},
        CommandCase{"setRightMotor", "-50", "1", [](auto& r) { return r.rightMotorPower == -50; }},
        CommandCase{"stopLeftMotor", "junk", "1", [](auto& r) { return r.leftMotorPower == 0; }},
        CommandCase{"stopRightMotor", "", "1", [](auto& r) { return r.rightMotorPower == 0; }},
        CommandCase{"getSensorValue", "0", "0", any}, CommandCase{"getSensorValue", "7", "0", any},
        CommandCase{"getSensorValue", "8", "-1", any},
        CommandCase{"getSensorValue", "-1", "-1", any},
        CommandCase{"getSensorValue", "2147483647", "-1", any},
        CommandCase{"isStartButtonPressed", "", "0", any},
        CommandCase{"setLeftServo", "45", "1", [](auto& r) { return r.leftServo == 45; }},
        CommandCase{"setRightServo", "-45", "1", [](auto& r) { return r.rightServo == -45; }},
        CommandCase{"led", "1", "1", [](auto& r) { return r.led; }},
        CommandCase{"led", "0", "0", [](auto& r) { return !r.led; }},
        CommandCase{"led", "x", "0", [](auto& r) { return !r.led; }},
        CommandCase{"encoder", "left", "1234", any}, CommandCase{"encoder", "right", "0", any},
        CommandCase{"encoder", "LEFT", "0", any}, CommandCase{"encoder", "", "0", any},
        CommandCase{"finish", "now", "1", [](auto& r) { return !r.alive; }},
        CommandCase{"distanceFromRobot", "0", "-1", any},
        CommandCase{"numberOfRobots", "", "0", any}, CommandCase{"getMyId", "", "0", any},
        CommandCase{"angleFromRobot", "0", "0", any}, CommandCase{"angleFromRobot", "1", "-1", any},
        CommandCase{"angleFromRobot", "-1", "-1", any}, CommandCase{"amIAlive", "", "1", any},
        CommandCase{"Rcolor", "255", "1", [](auto& r) { return r.colorR == 255; }},
        CommandCase{"Gcolor", "300", "1", [](auto& r) { return r.colorG == 300; }},
        CommandCase{"Bcolor", "-1", "1", [](auto& r) { return r.colorB == -1; }},
        CommandCase{"positionX", "2.5", "1", [](auto& r) { return r.positionX == 2.5f; }},
        CommandCase{"positionY", "abc", "1", [](auto& r) { return r.positionY == 0; }},
        CommandCase{"positionX", "1e300", "1", [](auto& r) { return std::isinf(r.positionX); }},
        CommandCase{"rotation", "0.1", "1", [](auto& r) { return r.rotation == 0.1f; }},
        CommandCase{"Connect", "x", "1", [](auto& r) { return r.name == "bot"; }},
        CommandCase{"", "", "1", any}, CommandCase{"noSuchCommand", "1", "1", any}));

// Any command creates the record for its id, but only connect makes the robot alive; the motor
// power set before that is kept.
TEST_F(Table, CommandBeforeConnectActsOnAFreshRecord) {
    EXPECT_EQ(run("setLeftMotor", "50", 3), "1");
    ASSERT_TRUE(world.robots.contains(3));
    EXPECT_FALSE(robot(3).alive);
    EXPECT_EQ(robot(3).leftMotorPower, 50);
    EXPECT_EQ(run("amIAlive", "", 3), "0");
}

// Changes fields of several kinds first, then connects again under the same id. A field that
// connect failed to reset would show up here with its old value.
TEST_F(Table, SecondConnectResetsTheWholeRecord) {
    run("connect", "first");
    run("setLeftMotor", "100");
    run("Rcolor", "200");
    run("positionX", "5");
    run("led", "1");
    run("finish");
    distancePass(world);
    robot().rs232Queue.push_back('x');
    EXPECT_EQ(run("connect", "second"), "1");
    const robotProperties& r = robot();
    EXPECT_EQ(r.name, "second");
    EXPECT_TRUE(r.alive);
    EXPECT_EQ(r.leftMotorPower, 0);
    EXPECT_EQ(r.colorR, 0);
    EXPECT_EQ(r.positionX, 0);
    EXPECT_FALSE(r.led);
    EXPECT_TRUE(distancesOf(world, 0).empty());
    EXPECT_TRUE(r.rs232Queue.empty());
}

TEST_F(Table, TwoRobotsMayShareAName) {
    EXPECT_EQ(run("connect", "twin", 0), "1");
    EXPECT_EQ(run("connect", "twin", 1), "1");
    EXPECT_EQ(world.robots.size(), 2u);
    EXPECT_TRUE(robot(0).alive && robot(1).alive);
}

// The offsets 3 and 4 make a right triangle with a distance of exactly 5, so the reply can be
// compared as text. distancePass stores a list for each robot and the commands only read it. That
// is why robot 0 still counts 2 after robot 1 has registered again and lost its own list.
TEST_F(Table, DistancesAppearAfterTheNextTick) {
    run("connect", "a", 0);
    run("connect", "b", 1);
    run("positionX", "3", 1);
    run("positionY", "4", 1);
    EXPECT_EQ(run("numberOfRobots", "", 0), "0");
    distancePass(world);
    EXPECT_EQ(run("numberOfRobots", "", 0), "2");
    EXPECT_EQ(run("distanceFromRobot", "1", 0), "5");
    EXPECT_EQ(run("distanceFromRobot", "0", 1), "5");
    EXPECT_EQ(run("distanceFromRobot", "1", 1), "0");
    EXPECT_EQ(run("distanceFromRobot", "2", 0), "-1");
    EXPECT_EQ(run("distanceFromRobot", "-1", 0), "-1");
    // Registering again empties the robot's own distances until the next tick.
    run("connect", "b", 1);
    EXPECT_EQ(run("numberOfRobots", "", 1), "0");
    EXPECT_EQ(run("numberOfRobots", "", 0), "2");
}

// Robot 1's position, robot 0's own rotation in radians, and the expected angle in degrees. A
// tolerance of 0 demands the exact value.
struct Bearing {
    float x, y, ownRotation;
    float degrees;
    float tolerance;
};

class AngleFromRobot : public Table, public testing::WithParamInterface<Bearing> {};

TEST_P(AngleFromRobot, IsTheBearingInDegrees) {
    run("connect", "o", 0);
    run("connect", "k", 1);
    robot(0).rotation = GetParam().ownRotation;
    robot(1).positionX = GetParam().x;
    robot(1).positionY = GetParam().y;
    std::string reply = run("angleFromRobot", "1", 0);
    // std::stod throws if the reply does not start with a number, which also fails the test.
    EXPECT_NEAR(std::stod(reply), GetParam().degrees, GetParam().tolerance) << reply;
}

// The own rotation is subtracted from the direction: a target at 90 degrees seen by a robot turned
// a quarter turn gives 0. Two robots on the same spot give -90. Two full turns, 4 pi, must cancel
// out. With a rotation of 1e30 the angle itself is meaningless, so only the range from -180 to 180
// is checked.
INSTANTIATE_TEST_SUITE_P(
    Geometry, AngleFromRobot,
    testing::Values(Bearing{5, 0, 0, 0, 0}, Bearing{0, 5, 0, 90, 0}, Bearing{-5, 0, 0, 180, 0},
                    Bearing{0, -5, 0, -90, 0}, Bearing{5, 5, 0, 45, 0},
                    Bearing{0, 5, 1.5707963f, 0, 0.0001f}, Bearing{5, 0, 1.5707963f, -90, 0.0001f},
                    Bearing{0, 0, 0, -90, 0}, Bearing{5, 0, 4 * 3.14159265f, 0, 0.001f},
                    Bearing{5, 0, 1e30f, 0, 180}));

TEST_F(Table, AngleFromRobotExactTexts) {
    run("connect", "o", 0);
    run("connect", "k", 1);
    robot(1).positionY = 5;
    EXPECT_EQ(run("angleFromRobot", "1", 0), "90");
    robot(1).positionX = -5;
    robot(1).positionY = 0;
    EXPECT_EQ(run("angleFromRobot", "1", 0), "180");
}

// The limit is the number of records, not the highest id. With only record 0, id 1 is refused and
// nothing is created. With records 0 and 2 the size is 2, so id 1 passes, and looking it up adds
// the third record.
TEST_F(Table, AngleFromRobotOutsideTheTableCreatesNoRecord) {
    run("connect", "o", 0);
    EXPECT_EQ(run("angleFromRobot", "1", 0), "-1");
    EXPECT_EQ(world.robots.size(), 1u);
    // An id below the size without a record is looked up like any other.
    robot(2);
    EXPECT_EQ(world.robots.size(), 2u);
    EXPECT_NE(run("angleFromRobot", "1", 0), "-1");
    EXPECT_EQ(world.robots.size(), 3u);
}

TEST_F(Table, Rs232getTakesQueuedCharactersAndWaitsWhenNoneIsQueued) {
    run("connect", "s");
    robot().rs232Queue = {'x', 'y'};
    EXPECT_EQ(run("rs232get"), "x");
    EXPECT_EQ(run("rs232get"), "y");
    // An empty reply alone does not tell the caller to wait; mustWait in the context does.
    CommandContext context;
    EXPECT_EQ(executeCommand(world, 0, "rs232get", "", &context), "");
    EXPECT_TRUE(context.mustWait);
}

struct Split {
    const char* text;
    const char* type;
    const char* value;
};

class ExecuteRequest : public Table, public testing::WithParamInterface<Split> {};

TEST_P(ExecuteRequest, SplitsAtTheFirstLineFeed) {
    // The name field shows exactly what "connect" received as its argument.
    std::string text = GetParam().text;
    EXPECT_EQ(executeRequest(world, text, 0), "1");
    // Only connect leaves its argument where a test can see it, so the other row checks just the
    // reply.
    if (std::string(GetParam().type) == "connect") {
        EXPECT_EQ(robot().name, GetParam().value);
    }
}

// Only the first line feed separates word and argument; later ones belong to the argument,
// including one at the very end. Without a line feed the whole text is the word and the argument
// is empty.
INSTANTIATE_TEST_SUITE_P(Texts, ExecuteRequest,
                         testing::Values(Split{"connect\nbob", "connect", "bob"},
                                         Split{"connect\nline\nfeeds\n", "connect",
                                               "line\nfeeds\n"},
                                         Split{"connect\n", "connect", ""},
                                         Split{"connect", "connect", ""}, Split{"", "", ""}));

TEST(RequestFramer, CutsRequestsAtTheirTerminator) {
    RequestFramer framer;
    std::string request;
    framer.append("getMy", 5);
    EXPECT_EQ(framer.next(request), RequestFramer::Next::incomplete);
    // The length is given by hand because the text contains zero bytes, which end each request: 3
    // + 1 + 9 + 1 + 3 = 17. The piece finishes the request begun above, holds a second one whole
    // and starts a third.
    framer.append("Id\n\0amIAlive\n\0led", 17);
    ASSERT_EQ(framer.next(request), RequestFramer::Next::request);
    EXPECT_EQ(request, "getMyId\n");
    ASSERT_EQ(framer.next(request), RequestFramer::Next::request);
    EXPECT_EQ(request, "amIAlive\n");
    EXPECT_EQ(framer.next(request), RequestFramer::Next::incomplete);
    framer.append("\n1\0", 3);
    ASSERT_EQ(framer.next(request), RequestFramer::Next::request);
    EXPECT_EQ(request, "led\n1");
    // A terminator on its own is a complete, empty request, not an incomplete one.
    framer.append("\0", 1);
    ASSERT_EQ(framer.next(request), RequestFramer::Next::request);
    EXPECT_EQ(request, "");
}

// The limit includes the terminator: maxRequestSize - 1 characters plus the zero byte still pass.
// One character more is refused at once, without waiting for a terminator that could only come too
// late.
TEST(RequestFramer, BoundsTheRequestSize) {
    RequestFramer longest;
    std::string request, text(maxRequestSize - 1, 'x');
    longest.append(text.data(), text.size());
    EXPECT_EQ(longest.next(request), RequestFramer::Next::incomplete);
    longest.append("\0", 1);
    EXPECT_EQ(longest.next(request), RequestFramer::Next::request);
    EXPECT_EQ(request.size(), maxRequestSize - 1);

    RequestFramer tooLong;
    text.push_back('x');
    tooLong.append(text.data(), text.size());
    EXPECT_EQ(tooLong.next(request), RequestFramer::Next::tooLong);
}

} // namespace
