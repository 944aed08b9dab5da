// The library's stepping calls against the real server: "step" and
// "getState" replies, lockstep motion that is the same on every run, keydrive
// left where "connect" put its robot, and the headless batch experiment.

#include <arena/robot.h>
#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "childprocess.h"
#include "console.h"
#include "serverprocess.h"

namespace {

// Call it after waitReady and before connectToServer: the port is taken from the running server,
// and the connection is made with the values set here.
void pointAt(arena::Robot& robot, const ServerProcess& server, const std::string& name) {
    robot.setQuiet(true);
    robot.robotName = name;
    robot.serverName = "127.0.0.1";
    robot.serverPort = server.robotPort();
}

TEST(Stepping, StepWaitsForTicksAndGetStateReadsTheOwnRecord) {
    ServerProcess server({"--lockstep"});
    ASSERT_TRUE(server.waitReady()) << server.err();
    arena::Robot robot;
    pointAt(robot, server, "Krokovac");
    ASSERT_TRUE(robot.connectToServer());
    robot.setPosition(3, -4);
    robot.setRotation(0.5f);
    robot.setColor(10, 20, 30);
    // The server may have run ticks before this call, so the first number has only a lower bound.
    // From then on lockstep makes it exact: five more ticks add exactly 5.
    int first = robot.stepSimulation(1);
    EXPECT_GE(first, 1);
    EXPECT_EQ(robot.stepSimulation(5), first + 5);
    arena::RobotState state = robot.getState();
    ASSERT_TRUE(state.valid);
    EXPECT_EQ(state.id, 0);
    // Exact comparison works because 3, -4 and 0.5 have exact binary forms.
    EXPECT_EQ(state.x, 3.0f);
    EXPECT_EQ(state.y, -4.0f);
    EXPECT_EQ(state.rotation, 0.5f);
    EXPECT_EQ(state.red, 10);
    EXPECT_EQ(state.green, 20);
    EXPECT_EQ(state.blue, 30);
    EXPECT_TRUE(robot.getState(0).valid);
    EXPECT_FALSE(robot.getState(57).valid);
    // Asking for a robot that does not exist gives an invalid record, but it is not a connection
    // error, so ok() stays true.
    EXPECT_TRUE(robot.ok());
    robot.stopClient();
}

// Encoders after a lockstep square, as text.
std::string lockstepSquare() {
    ServerProcess server({"--lockstep"});
    // ASSERT macros need a function returning void, so a failure is reported through the returned
    // text.
    if (!server.waitReady()) return "server did not start: " + server.err();
    arena::Robot robot;
    pointAt(robot, server, "Ctverec");
    if (!robot.connectToServer()) return "no connection";
    robot.setLockstep(true);
    std::string encoders;
    for (int side = 0; side < 2; ++side) {
        robot.goStraight(2000, 60);
        robot.busyWait(300000);
        robot.turn(135, turnInPlace);
        encoders += std::to_string(robot.readLeftEncoder()) + " " +
                    std::to_string(robot.readRightEncoder()) + "; ";
    }
    arena::RobotState state = robot.getState();
    encoders += std::to_string(state.x) + " " + std::to_string(state.y);
    robot.stopClient();
    return encoders;
}

TEST(Stepping, LockstepMotionIsTheSameOnEveryRun) {
    std::string first = lockstepSquare();
    std::string second = lockstepSquare();
    EXPECT_EQ(first, second);
    // Two runs that both fail with "no connection" would compare equal. The separator is written
    // only after a driven side, so finding it shows that the robot moved through the loop.
    EXPECT_NE(first.find("; "), std::string::npos) << first;
}

TEST(KeydriveStartWorld, LeavesTheRobotWhereConnectPutItAndSpaceReturnsItThere) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    ViewerStream viewer(server.viewerPort());
    PseudoTerminal terminal;
    ASSERT_GE(terminal.slave, 0);
    ChildProcess keydrive({KEYDRIVE_PATH, "--keys", "terminal", "--start", "world", "--port",
                           std::to_string(server.robotPort())},
                          {"DISPLAY"}, terminal.slavePath);
    // With --start given, the start place prompt is left out: the colour's comes last.
    ASSERT_TRUE(keydrive.waitForOut("Zadjete barvu robota (RGB): ")) << keydrive.err();
    // A key from a terminal counts as down only for a short time after its last sequence, so the
    // predicate types the arrow again on each check to keep the robot driving. The count(0) test
    // guards at(0) until robot 0 appears in the stream.
    ASSERT_TRUE(viewer.waitFor([&](auto& latest) {
        terminal.type("\x1b[A");
        return latest.count(0) && latest.at(0).x() > 2.0;
    }));
    ASSERT_TRUE(viewer.waitFor([&](auto& latest) {
        terminal.type(" ");
        // The comparison with 0.0 is exact, so a robot that merely drives back close to the start
        // does not pass. No count(0) is needed here, as the wait above has already seen robot 0.
        return latest.at(0).x() == 0.0 && latest.at(0).y() == 0.0;
    }));
    ASSERT_TRUE(terminal.type("q"));
    EXPECT_EQ(keydrive.wait(), 0);
    EXPECT_EQ(keydrive.err(), "");
}

} // namespace
