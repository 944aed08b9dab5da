// arena::Robot against scripted peers: several robots in one process, what
// lastError says after each kind of failure, the reply timeout, the quiet
// console, the "step" and "getState" calls and lockstep waiting.

#include <arena/robot.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "console.h"
#include "scriptedpeer.h"

namespace {

using Requests = std::vector<std::string>;
using arena::Error;

// The default name is part of the expected "connect\nVelotar" requests and of the scripted ones,
// so changing it breaks both.
void pointAt(arena::Robot& robot, const ScriptedPeer& peer, const std::string& name = "Velotar") {
    robot.robotName = name;
    robot.serverName = "127.0.0.1";
    robot.serverPort = peer.port();
}

// Calls on the two robots are interleaved so that shared state would show. The LED is the clearest
// case: one toggle on the second robot sends 1, and two on the first send 1 and then 0, so each
// robot keeps its own LED state.
TEST(Robots, TwoInOneProcessEachSendOnTheirOwnConnection) {
    ScriptedPeer firstPeer, secondPeer;
    firstPeer.script("getMyId\n", {"0"});
    secondPeer.script("getMyId\n", {"1"});
    Console console;
    arena::Robot first, second;
    pointAt(first, firstPeer, "Prvni");
    pointAt(second, secondPeer, "Druhy");
    ASSERT_TRUE(first.connectToServer());
    ASSERT_TRUE(second.connectToServer());
    first.setMotors(100, -100);
    EXPECT_EQ(second.getMyId(), 1);
    EXPECT_EQ(first.getMyId(), 0);
    second.ledToggle();
    first.ledToggle();
    first.ledToggle();
    EXPECT_TRUE(second.stopClient());
    // The peer closes on "finish" without replying, so stopClient can return before that request
    // is recorded. The four are connect, getMyId, led and finish.
    ASSERT_TRUE(secondPeer.waitForRequests(4));
    EXPECT_EQ(firstPeer.requests(),
              (Requests{"connect\nPrvni", "setLeftMotor\n100", "setRightMotor\n-100", "getMyId\n",
                        "led\n1", "led\n0"}));
    // The length 37 is needed because the literal holds zero bytes, at which the plain constructor
    // would stop. It adds up as 14 + 9 + 6 + 8 bytes, each request counted with its closing zero.
    EXPECT_EQ(secondPeer.bytes(), std::string("connect\nDruhy\0getMyId\n\0led\n1\0finish\n\0", 37));
    EXPECT_EQ(console.out(), "Connected to server...\nConnected to server...\n"
                             "Disconnected from server...\n");
    EXPECT_EQ(console.err(), "");
    EXPECT_EQ(first.lastError(), Error::none);
    EXPECT_EQ(second.lastError(), Error::none);
}

// The free functions and defaultRobot() must use one connection: the peer sees a single connect
// and then both getMyId requests. Both read 4 because the last scripted reply is repeated.
TEST(Robots, TheFreeFunctionsDriveTheDefaultRobot) {
    ScriptedPeer peer;
    peer.script("getMyId\n", {"4"});
    Console console;
    setDefaults();
    serverName = "127.0.0.1";
    serverPort = peer.port();
    ASSERT_TRUE(connectToServer());
    EXPECT_EQ(arena::defaultRobot().getMyId(), 4);
    EXPECT_EQ(getMyId(), 4);
    EXPECT_EQ(peer.requests(), (Requests{"connect\nVelotar", "getMyId\n", "getMyId\n"}));
    EXPECT_EQ(lastError(), Error::none);
    stopClient();
}

// A call that returns a number has no way to report failure in its result, since 0 is also a valid
// distance. lastError and ok() tell the two apart.
TEST(LastError, NotConnectedBeforeConnecting) {
    Console console;
    arena::Robot robot;
    EXPECT_EQ(robot.distanceFromRobot(0), 0.0f);
    EXPECT_EQ(robot.lastError(), Error::notConnected);
    EXPECT_FALSE(robot.ok());
    EXPECT_EQ(console.err(), "Problém s odesláním dat\n");
}

TEST(LastError, ClosedByServerThenSendFailed) {
    ScriptedPeer peer;
    Console console;
    arena::Robot robot;
    pointAt(robot, peer);
    ASSERT_TRUE(robot.connectToServer());
    peer.script("distanceFromRobot\n0", {"2.5"});
    EXPECT_EQ(robot.distanceFromRobot(0), 2.5f);
    EXPECT_EQ(robot.lastError(), Error::none);
    // With 0 the peer still reads the next request but closes instead of answering. Sending
    // therefore succeeds, and the robot learns of the close while waiting for the reply, which
    // gives closedByServer and no send message on the console.
    peer.closeAfter(0);
    // The designed value for a dead server: 0, "touching".
    EXPECT_EQ(robot.distanceFromRobot(0), 0.0f);
    EXPECT_EQ(robot.lastError(), Error::closedByServer);
    EXPECT_EQ(console.err(), "");
    // The next requests find the connection gone.
    for (int tries = 0; tries < 50 && robot.lastError() != Error::sendFailed; ++tries)
        robot.getMyId();
    EXPECT_EQ(robot.lastError(), Error::sendFailed);
    EXPECT_FALSE(robot.connected());
    robot.readLeftEncoder();
    EXPECT_EQ(robot.lastError(), Error::sendFailed) << "given up, for the same reason";
}

// A request refused for its length must leave the connection usable. The following "y" gets the
// peer's default reply "1", and that success also resets lastError to none.
TEST(LastError, ARequestTooLongIsASendFailureAndTheChannelGoesOn) {
    ScriptedPeer peer;
    Console console;
    arena::Robot robot;
    pointAt(robot, peer);
    ASSERT_TRUE(robot.connectToServer());
    EXPECT_EQ(robot.sendCommand("x", std::string(5000, 'x')), "");
    EXPECT_EQ(robot.lastError(), Error::sendFailed);
    EXPECT_TRUE(robot.connected());
    EXPECT_EQ(robot.sendCommand("y", ""), "1");
    EXPECT_EQ(robot.lastError(), Error::none);
}

TEST(LastError, ErrorTexts) {
    EXPECT_STREQ(arena::errorText(Error::none), "no error");
    EXPECT_STREQ(arena::errorText(Error::notConnected), "not connected");
    EXPECT_STREQ(arena::errorText(Error::sendFailed), "send failed");
    EXPECT_STREQ(arena::errorText(Error::receiveFailed), "receive failed");
    EXPECT_STREQ(arena::errorText(Error::closedByServer), "closed by the server");
    EXPECT_STREQ(arena::errorText(Error::timedOut), "timed out");
}

// A timeout has to end the connection because replies carry no mark of their request: a late one
// would be taken as the answer to the next call.
TEST(ReplyTimeout, ClosesTheConnectionAndLaterCallsFailAtOnce) {
    ScriptedPeer peer;
    peer.script("rs232get\n", {ScriptedPeer::silence});
    Console console;
    arena::Robot robot;
    pointAt(robot, peer);
    ASSERT_TRUE(robot.connectToServer());
    // Set after connecting, so the 50 ms limit does not apply to the registration.
    robot.setReplyTimeout(50);
    EXPECT_EQ(robot.getMyId(), 1) << "an answered call is not affected";
    EXPECT_EQ(robot.sendCommand("rs232get", ""), "");
    EXPECT_EQ(robot.lastError(), Error::timedOut);
    EXPECT_FALSE(robot.connected());
    EXPECT_EQ(console.err(), "Server neodpověděl včas\n");
    // The robot gives up by its own clock, so the peer's thread may not have recorded the third
    // request yet.
    ASSERT_TRUE(peer.waitForRequests(3));
    EXPECT_EQ(robot.amIAlive(), false);
    // The console reports a send problem for this call, yet lastError keeps timedOut, the reason
    // for which the connection was closed.
    EXPECT_EQ(robot.lastError(), Error::timedOut);
    EXPECT_EQ(console.err(), "Server neodpověděl včas\nProblém s odesláním dat\n");
    EXPECT_EQ(peer.requests(), (Requests{"connect\nVelotar", "getMyId\n", "rs232get\n"}))
        << "nothing more is sent";
}

// The registration waits for a reply like other requests, so the limit set before connecting
// covers it. The empty output shows that the connected message is printed only after a reply.
TEST(ReplyTimeout, OnConnectFailsTheRegistration) {
    ScriptedPeer peer;
    peer.script("connect\nVelotar", {ScriptedPeer::silence});
    Console console;
    arena::Robot robot;
    pointAt(robot, peer);
    robot.setReplyTimeout(30);
    EXPECT_FALSE(robot.connectToServer());
    EXPECT_EQ(robot.lastError(), Error::timedOut);
    EXPECT_EQ(console.out(), "");
}

TEST(Quiet, WritesNothingAtAll) {
    // The empty input makes the port prompt meet end of input at once instead of waiting for a
    // keyboard.
    Console console("");
    arena::Robot robot;
    robot.setQuiet(true);
    robot.setDefaults();
    robot.serverName = "127.0.0.1";
    robot.serverPort = 0;
    EXPECT_FALSE(robot.connectToServer()) << "the port cannot be read";
    robot.getMyId();
    EXPECT_EQ(robot.lastError(), Error::notConnected);
    // The same robot is used again, which also shows that a failed connectToServer does not
    // prevent a later successful one.
    ScriptedPeer peer;
    pointAt(robot, peer);
    ASSERT_TRUE(robot.connectToServer());
    robot.stopClient();
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(), "");
}

TEST(Connect, ANameTooLongToSendIsNotRegistered) {
    ScriptedPeer peer;
    Console console;
    arena::Robot robot;
    pointAt(robot, peer, std::string(5000, 'n'));
    EXPECT_FALSE(robot.connectToServer());
    EXPECT_EQ(robot.lastError(), Error::sendFailed);
    EXPECT_FALSE(robot.connected());
    EXPECT_EQ(console.out(), "");
    EXPECT_EQ(console.err(), "Problém s odesláním dat\n");
}

// The port is known only once the peer runs, so a case gives the text before and after it, and the
// test joins the three into the console input.
struct PortInputCase {
    const char* name;
    std::string before, after; // input around the port's number
    bool connects;
    std::string err;
};
void PrintTo(const PortInputCase& c, std::ostream* os) {
    *os << c.name;
}
class PortPrompt : public testing::TestWithParam<PortInputCase> {};

TEST_P(PortPrompt, ReadsOneIntegerAsFormattedInput) {
    const PortInputCase& c = GetParam();
    ScriptedPeer peer;
    // The reply "0" refuses the name, which makes connectToServer read another one from the
    // console. "Druhy" then gets the default reply "1". This second read shows what the port
    // prompt left behind: if " 99 junk" were not dropped, it would be sent as the name.
    peer.script("connect\nVelotar", {"0"});
    peer.script("connect\nVelotar", {"0"});
    Console console(c.before + std::to_string(peer.port()) + c.after);
    arena::Robot robot;
    pointAt(robot, peer);
    // Port 0 makes connectToServer ask for the port. It must follow pointAt, which sets the real
    // one.
    robot.serverPort = 0;
    EXPECT_EQ(robot.connectToServer(), c.connects);
    EXPECT_EQ(console.err(), c.err);
    if (c.connects) {
        EXPECT_EQ(peer.requests(), (Requests{"connect\nVelotar", "connect\nDruhy"}));
    }
}

// In the "beyond int" case the port's digits follow 99999999999, so the number only grows and
// stays out of range for any port.
INSTANTIATE_TEST_SUITE_P(
    Inputs, PortPrompt,
    testing::Values(
        PortInputCase{"plain", "", "\nDruhy\n", true, ""},
        PortInputCase{"blank lines and spaces first", "\n\n  \t\n  ", "\nDruhy\n", true, ""},
        PortInputCase{"the rest of its line is dropped", "", " 99 junk\nDruhy\n", true, ""},
        PortInputCase{"no number", "abc ", "\n", false, "Nelze precist vstup\n"},
        PortInputCase{"beyond int", "99999999999", "\n", false, "Nelze precist vstup\n"}));

struct StepCase {
    const char* name;
    int ticks;
    std::string reply;
    std::string request;
    int result;
};
void PrintTo(const StepCase& c, std::ostream* os) {
    *os << c.name;
}
class Step : public testing::TestWithParam<StepCase> {};

// The reply is scripted for the exact request text. A request with another tick count would get
// the default "1" instead, and the check of the requests would fail too.
TEST_P(Step, SendsStepAndReadsTheTickNumber) {
    const StepCase& c = GetParam();
    ScriptedPeer peer;
    peer.script(c.request, {c.reply});
    Console console;
    arena::Robot robot;
    pointAt(robot, peer);
    ASSERT_TRUE(robot.connectToServer());
    EXPECT_EQ(robot.stepSimulation(c.ticks), c.result);
    EXPECT_EQ(peer.requests(), (Requests{"connect\nVelotar", c.request}));
}

// The count is limited to 1 up to 1000000 before sending: 0 and -5 both go out as 1, and
// 2000000000 as 1000000. Tick numbers are not negative, so -1 is free to mean failure, and both
// "abc" and "-4" give it.
INSTANTIATE_TEST_SUITE_P(
    Replies, Step,
    testing::Values(StepCase{"one tick", 1, "17", "step\n1", 17},
                    StepCase{"several", 25, "1025", "step\n25", 1025},
                    StepCase{"below 1 counts as 1", 0, "3", "step\n1", 3},
                    StepCase{"negative", -5, "3", "step\n1", 3},
                    StepCase{"at most a million", 2000000000, "1000000", "step\n1000000", 1000000},
                    StepCase{"a reply that is no tick number", 1, "abc", "step\n1", -1},
                    StepCase{"a negative reply", 1, "-4", "step\n1", -1}));

// The parameterized tests run under the suite name Replies/Step, so this plain test can use Step
// without mixing two fixtures in one suite.
TEST(Step, FailsWithMinusOneWhenTheServerCloses) {
    ScriptedPeer peer;
    Console console;
    arena::Robot robot;
    pointAt(robot, peer);
    ASSERT_TRUE(robot.connectToServer());
    peer.closeAfter(0);
    EXPECT_EQ(robot.stepSimulation(), -1);
    EXPECT_EQ(robot.lastError(), Error::closedByServer);
}

TEST(GetState, ParsesTheRecordOfTheOwnRobot) {
    ScriptedPeer peer;
    // The record has 25 fields, each closed by a semicolon, and then a $. Paired fields get
    // different values, such as 60 and -60 for the powers, so that swapping left and right would
    // fail.
    peer.script("getState\n", {"2;255;239;0;1.5;-2.25;0.785398;3.5;-1;60;-60;1234;-99;7;-7;"
                               "0;1;2;3;4;5;6;1000;1;0;$"});
    Console console;
    arena::Robot robot;
    pointAt(robot, peer);
    ASSERT_TRUE(robot.connectToServer());
    arena::RobotState state = robot.getState();
    EXPECT_EQ(peer.requests().back(), "getState\n");
    ASSERT_TRUE(state.valid);
    EXPECT_EQ(state.id, 2);
    EXPECT_EQ(state.red, 255);
    EXPECT_EQ(state.green, 239);
    EXPECT_EQ(state.blue, 0);
    EXPECT_EQ(state.x, 1.5f);
    EXPECT_EQ(state.y, -2.25f);
    EXPECT_EQ(state.rotation, 0.785398f);
    EXPECT_EQ(state.leftSpeed, 3.5f);
    EXPECT_EQ(state.rightSpeed, -1.0f);
    EXPECT_EQ(state.leftPower, 60);
    EXPECT_EQ(state.rightPower, -60);
    EXPECT_EQ(state.leftEncoder, 1234);
    EXPECT_EQ(state.rightEncoder, -99);
    EXPECT_EQ(state.leftServo, 7);
    EXPECT_EQ(state.rightServo, -7);
    // The eight sensor values stand between the servos and the LED. They differ from one another,
    // so a shifted or reordered read is noticed.
    EXPECT_EQ(state.sensors, (std::array<int, 8>{0, 1, 2, 3, 4, 5, 6, 1000}));
    EXPECT_EQ(state.led, 1);
    EXPECT_EQ(state.startButton, 0);
}

struct StateReplyCase {
    const char* name;
    std::string reply;
};
void PrintTo(const StateReplyCase& c, std::ostream* os) {
    *os << c.name;
}
class GetStateReplies : public testing::TestWithParam<StateReplyCase> {};

// A robot number is sent as the parameter, while a call without one sends an empty parameter, as
// in the test above.
TEST_P(GetStateReplies, ThatAreNoRecordAreNotValid) {
    ScriptedPeer peer;
    peer.script("getState\n3", {GetParam().reply});
    Console console;
    arena::Robot robot;
    pointAt(robot, peer);
    ASSERT_TRUE(robot.connectToServer());
    EXPECT_FALSE(robot.getState(3).valid);
    EXPECT_EQ(peer.requests().back(), "getState\n3");
}

// The record is accepted only as a whole: 24 or 26 fields fail, and so does text after the closing
// $, even when a complete record stands before it. "1" matters because it is a general success
// reply and must not pass for a state.
INSTANTIATE_TEST_SUITE_P(
    Replies, GetStateReplies,
    testing::Values(
        StateReplyCase{"unknown robot", "-1"},
        StateReplyCase{"an old server's answer to an unknown word", "1"},
        StateReplyCase{"24 fields", "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;$"},
        StateReplyCase{"26 fields", "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;$"},
        StateReplyCase{"no closing $", "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;"},
        StateReplyCase{"two records", "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;"
                                      "0;0;$0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;"
                                      "0;0;0;0;0;$"}));

const std::string el = "encoder\nleft", er = "encoder\nright", step = "step\n1";
std::string left(int power) {
    return "setLeftMotor\n" + std::to_string(power);
}
std::string right(int power) {
    return "setRightMotor\n" + std::to_string(power);
}

// A robot in lockstep on a scripted peer, the requests of its registration
// forgotten.
struct SteppingRobot {
    // Members are destroyed in reverse order, so the robot and the console are gone before the
    // peer stops its thread.
    ScriptedPeer peer;
    Console console;
    arena::Robot robot;
    bool start() {
        pointAt(robot, peer);
        if (!robot.connectToServer()) return false;
        robot.setLockstep(true);
        // Only the recorded bytes are dropped. Scripted replies stay, so a test may set them
        // before start(), but only those the registration does not use up.
        peer.clear();
        return true;
    }
};

// The fifth left reading is 10 while the right stays 0, so the left wheel is 10 ahead and power 60
// is split into 50 and 70. One step follows, the next poll reads 990, and the drive stops there,
// short of the 1000 asked for.
TEST(Lockstep, GoStraightStepsOneTickBetweenPolls) {
    SteppingRobot stepping;
    ScriptedPeer& peer = stepping.peer;
    peer.script(el, {"0", "0", "0", "0", "10", "990"});
    peer.script(er, {"0"});
    ASSERT_TRUE(stepping.start());
    stepping.robot.goStraight(1000, 60);
    EXPECT_EQ(peer.requests(), (Requests{el, er, el, er, el, er, el, el, er, left(50), right(70),
                                         step, el, left(0), right(0)}));
}

// Only the left wheel drives, so the right power stays 0. It starts at 70 with the encoder at
// 1000, drops to 60 after a progress of 10, and stops at 1060. The step comes once between two
// regulation rounds; without it the lockstep world would stand still and the encoders with it.
TEST(Lockstep, TurnStepsOneTickBetweenRegulationSteps) {
    SteppingRobot stepping;
    ScriptedPeer& peer = stepping.peer;
    peer.script(el, {"1000", "1000", "1010", "1010", "1060"});
    peer.script(er, {"2000"});
    ASSERT_TRUE(stepping.start());
    stepping.robot.turn(6, turnLeftWheel);
    EXPECT_EQ(peer.requests(), (Requests{el, er, el, er, left(70), right(0), er, el, step, el, er,
                                         left(60), right(0), er, el, left(0), right(0)}));
}

struct WaitCase {
    unsigned microseconds;
    size_t steps;
};
void PrintTo(const WaitCase& c, std::ostream* os) {
    *os << c.microseconds << " us";
}
class LockstepWait : public testing::TestWithParam<WaitCase> {};

TEST_P(LockstepWait, StepsTheTicksThatCoverTheTime) {
    SteppingRobot stepping;
    ASSERT_TRUE(stepping.start());
    stepping.robot.busyWait(GetParam().microseconds);
    // This request marks the end of the wait. Its reply also ensures that the peer has recorded
    // the steps before it, so a case with 0 steps is checked reliably.
    stepping.robot.getMyId();
    Requests expected(GetParam().steps, step);
    expected.push_back("getMyId\n");
    EXPECT_EQ(stepping.peer.requests(), expected);
}

// A tick covers 50 ms. Time below a whole millisecond is dropped and the rest is rounded up to
// ticks: 999 us gives none, 50999 us counts as 50 ms and gives 1, 51000 us gives 2.
INSTANTIATE_TEST_SUITE_P(Times, LockstepWait,
                         testing::Values(WaitCase{999, 0}, WaitCase{1000, 1}, WaitCase{50000, 1},
                                         WaitCase{50999, 1}, WaitCase{51000, 2},
                                         WaitCase{500000, 10}));

TEST(Motion, EndsWhenTheConnectionIsLost) {
    // A wheel that never reaches its target would keep the loop going for
    // ever; a connection that is gone ends it.
    ScriptedPeer peer;
    peer.script(el, {"0"});
    peer.script(er, {"0"});
    Console console;
    arena::Robot robot;
    pointAt(robot, peer);
    ASSERT_TRUE(robot.connectToServer());
    // Set after connecting, so the registration is not counted. The next 40 requests are answered
    // and the one after them closes the connection, in the middle of goStraight. The turn then
    // starts on a lost connection and has to return as well.
    peer.closeAfter(40);
    robot.goStraight(1000, 60);
    robot.turn(300, turnInPlace);
    EXPECT_FALSE(robot.connected());
}

} // namespace
