// The client library against a scripted peer that records the exact bytes:
// registration, the request of every call, the movement routines' request
// sequences for chosen encoder counts, and the channel's failures.

#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>
#include <utility>
#include <vector>

#include "console.h"
#include "numbertext.h"
#include "robot.h"
#include "scriptedpeer.h"

namespace {

// Fills in the three settings connectToServer reads. None is left empty or 0, because each unset
// one is asked for on standard input, so this must run before connecting.
void pointAt(const ScriptedPeer& peer) {
    robotName = "Velotar";
    serverName = "127.0.0.1";
    serverPort = peer.port();
}

using Script = std::vector<std::pair<std::string, std::vector<std::string>>>;
using Requests = std::vector<std::string>;

// One call and all it should put on the wire. The script pairs a request with its replies, handed
// out in order; the last one goes on answering. With {"1000"} for el, both encoder reads of
// turn(1, 0) get 1000.
struct CallCase {
    const char* name;
    Script script;
    // Runs after the connection is up. A call without a result worth checking is joined to none()
    // by the comma operator, so each lambda still yields a string.
    std::function<std::string()> call; // the call's result as text, "" for none
    Requests requests;
    std::string result;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// CallCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const CallCase& c, std::ostream* os) {
    *os << c.name;
}

// One test body serves two sets of cases below: Commands for single requests and Motion for the
// routines that read encoders and set motors in turn.
class Calls : public testing::TestWithParam<CallCase> {};

TEST_P(Calls, SendExactlyTheirRequestsAndReadTheReplies) {
    const CallCase& c = GetParam();
    ScriptedPeer peer;
    // The replies must be in place before the call runs, as the peer answers each request when it
    // arrives.
    for (const auto& [request, replies] : c.script)
        peer.script(request, replies);
    // Created before connecting, so that the connection message goes into the capture and the
    // error text can be checked at the end.
    Console console;
    pointAt(peer);
    ASSERT_TRUE(connectToServer());
    // Drops the recorded registration; what remains to compare is the traffic of the call alone.
    peer.clear();
    EXPECT_EQ(c.call(), c.result);
    // Waits for the expected number of requests, since the peer records them on its own side of
    // the connection. The comparison of the whole list then also catches one request too many or a
    // wrong order.
    ASSERT_TRUE(peer.waitForRequests(c.requests.size()));
    EXPECT_EQ(peer.requests(), c.requests);
    EXPECT_EQ(console.err(), "");
}

// The right-hand operand in "call, none()", turning a call without a result into the empty text
// that its case expects.
std::string none() {
    return "";
}
std::string text(int value) {
    return std::to_string(value);
}
// Needed beside the int overload: without it a bool would be promoted to int and come out as "1"
// or "0" instead of "true" or "false".
std::string text(bool value) {
    return value ? "true" : "false";
}
// Uses the number format of the arena code, so that 12.5 reads "12.5" and a reply beyond the float
// range reads "inf".
std::string text(float value) {
    return arena::floatToString(value);
}

// The complete requests for the two wheel counts. They serve both as keys in the scripts and as
// entries in the expected sequences, so the two can't drift apart.
const std::string el = "encoder\nleft", er = "encoder\nright";
// Builds the request a motor call should send: left(80) is "setLeftMotor\n80", without the zero
// byte that ends it on the wire.
std::string left(int power) {
    return "setLeftMotor\n" + std::to_string(power);
}
std::string right(int power) {
    return "setRightMotor\n" + std::to_string(power);
}

// Besides the request text, these cases fix how replies are read. For the start button all but "0"
// is true, so "x" counts as pressed; amIAlive wants exactly "1", so "10" is false. Text without a
// number gives 0, and 99999999999 is held at the int maximum 2147483647. Floats go out with a
// three-digit exponent, -1000000 as "-1e+006". Stopping a motor takes two requests: power 0 first,
// then the stop.
INSTANTIATE_TEST_SUITE_P(
    Commands, Calls,
    testing::Values(
        CallCase{"setLeftMotor", {}, [] { return setLeftMotor(127), none(); }, {left(127)}, ""},
        CallCase{
            "setRightMotor", {}, [] { return setRightMotor(-300), none(); }, {right(-300)}, ""},
        CallCase{"setMotors, left first",
                 {},
                 [] { return setMotors(100, -100), none(); },
                 {left(100), right(-100)},
                 ""},
        CallCase{"stopLeftMotor",
                 {},
                 [] { return stopLeftMotor(), none(); },
                 {left(0), "stopLeftMotor\n0"},
                 ""},
        CallCase{"stopRightMotor",
                 {},
                 [] { return stopRightMotor(), none(); },
                 {right(0), "stopRightMotor\n0"},
                 ""},
        CallCase{"getSensorValue",
                 {{"getSensorValue\n3", {"42"}}},
                 [] { return text(getSensorValue(3)); },
                 {"getSensorValue\n3"},
                 "42"},
        CallCase{"isStartButtonPressed, 0",
                 {{"isStartButtonPressed\n", {"0"}}},
                 [] { return text(isStartButtonPressed()); },
                 {"isStartButtonPressed\n"},
                 "false"},
        CallCase{"isStartButtonPressed, other",
                 {{"isStartButtonPressed\n", {"x"}}},
                 [] { return text(isStartButtonPressed()); },
                 {"isStartButtonPressed\n"},
                 "true"},
        CallCase{"waitForStartButton asks until not 0",
                 {{"isStartButtonPressed\n", {"0", "0", "1"}}},
                 [] { return waitForStartButton(), none(); },
                 {"isStartButtonPressed\n", "isStartButtonPressed\n", "isStartButtonPressed\n"},
                 ""},
        CallCase{"servos",
                 {},
                 [] { return setLeftServo(45), setRightServo(-45), none(); },
                 {"setLeftServo\n45", "setRightServo\n-45"},
                 ""},
        CallCase{"ledToggle from off",
                 {},
                 [] { return ledOff(), ledToggle(), none(); },
                 {"led\n0", "led\n1"},
                 ""},
        CallCase{"ledToggle from on",
                 {},
                 [] { return ledOn(), ledToggle(), none(); },
                 {"led\n1", "led\n0"},
                 ""},
        CallCase{"ledToggle twice",
                 {},
                 [] { return ledOff(), ledToggle(), ledToggle(), none(); },
                 {"led\n0", "led\n1", "led\n0"},
                 ""},
        CallCase{"ledToggle keeps its own memory whatever the reply",
                 {{"led\n1", {"0"}}},
                 [] { return ledOn(), ledToggle(), none(); },
                 {"led\n1", "led\n0"},
                 ""},
        CallCase{"setColor",
                 {},
                 [] { return setColor(255, -1, 0), none(); },
                 {"Rcolor\n255", "Gcolor\n-1", "Bcolor\n0"},
                 ""},
        CallCase{"numberOfRobots",
                 {{"numberOfRobots\n", {"3"}}},
                 [] { return text(numberOfRobots()); },
                 {"numberOfRobots\n"},
                 "3"},
        CallCase{"distanceFromRobot",
                 {{"distanceFromRobot\n0", {"12.5"}}},
                 [] { return text(distanceFromRobot(0)); },
                 {"distanceFromRobot\n0"},
                 "12.5"},
        CallCase{"distanceFromRobot beyond the float range",
                 {{"distanceFromRobot\n1", {"1e+999"}}},
                 [] { return text(distanceFromRobot(1)); },
                 {"distanceFromRobot\n1"},
                 "inf"},
        CallCase{"angleFromRobot",
                 {{"angleFromRobot\n-2", {"-90"}}},
                 [] { return text(angleFromRobot(-2)); },
                 {"angleFromRobot\n-2"},
                 "-90"},
        CallCase{
            "getMyId", {{"getMyId\n", {"7"}}}, [] { return text(getMyId()); }, {"getMyId\n"}, "7"},
        CallCase{"getMyId, no number",
                 {{"getMyId\n", {"abc"}}},
                 [] { return text(getMyId()); },
                 {"getMyId\n"},
                 "0"},
        CallCase{"amIAlive, 1",
                 {{"amIAlive\n", {"1"}}},
                 [] { return text(amIAlive()); },
                 {"amIAlive\n"},
                 "true"},
        CallCase{"amIAlive, other",
                 {{"amIAlive\n", {"10"}}},
                 [] { return text(amIAlive()); },
                 {"amIAlive\n"},
                 "false"},
        CallCase{"setPosition",
                 {},
                 [] { return text(setPosition(1.5f, -1000000.0f)); },
                 {"positionX\n1.5", "positionY\n-1e+006"},
                 "true"},
        CallCase{"setRotation",
                 {},
                 [] { return text(setRotation(0.00001f)); },
                 {"rotation\n1e-005"},
                 "true"},
        CallCase{"encoders",
                 {{el, {"-12"}}, {er, {"99999999999"}}},
                 [] {
                     // The left count is read in a statement of its own because the operands of +
                     // may be evaluated in either order, and the expected requests have the left
                     // encoder first.
                     std::string leftCount = text(readLeftEncoder());
                     return leftCount + " " + text(readRightEncoder());
                 },
                 {el, er},
                 "-12 2147483647"},
        CallCase{
            "sendCommand", {}, [] { return sendCommand("rs232get", ""); }, {"rs232get\n"}, "1"}));

// The number of encoder reads matters as much as their values, since each read uses up a scripted
// reply. In turn(-7, 0) the wheels aim at 40 and -40 counts from the start. The first powers are
// 40 and -40; after reads of 30 and -30 they are the remaining 10 and -10, and that is near enough
// to stop. Larger differences are capped: regulateBoth(10, 100) from 0 gives 10 and 80. In
// steer(200, 60), counts 510 and 300 differ by 210, 10 too many, so the powers become 50 and 70.
INSTANTIATE_TEST_SUITE_P(
    Motion, Calls,
    testing::Values(
        CallCase{"regulateLeft",
                 {{el, {"100", "190"}}},
                 [] { return text(regulateLeft(200)); },
                 {el, left(80), el},
                 "true"},
        CallCase{"regulateRight backwards",
                 {{er, {"100", "100"}}},
                 [] { return text(regulateRight(50)); },
                 {er, right(-50), er},
                 "false"},
        CallCase{"regulateBoth stops reading when the right wheel is off",
                 {{el, {"0"}}, {er, {"0"}}},
                 [] { return text(regulateBoth(10, 100)); },
                 {el, er, left(10), right(80), er},
                 "false"},
        CallCase{"turn(1, 0): already within, one step",
                 {{el, {"1000"}}, {er, {"2000"}}},
                 [] { return turn(1, turnInPlace), none(); },
                 {el, er, el, er, left(-5), right(5), er, el, left(0), right(0)},
                 ""},
        CallCase{"turn(-7, 0): h is -40",
                 {{el, {"0", "0", "30"}}, {er, {"0", "0", "0", "-30"}}},
                 [] { return turn(-7, turnInPlace), none(); },
                 {el, er, el, er, left(40), right(-40), er, el, er, left(10), right(-10), er, el,
                  left(0), right(0)},
                 ""},
        CallCase{"turn(6, 127): the left wheel moves 70 counts",
                 {{el, {"1000", "1000", "1010", "1010", "1060"}}, {er, {"2000"}}},
                 [] { return turn(6, turnLeftWheel), none(); },
                 {el, er, el, er, left(70), right(0), er, el, el, er, left(60), right(0), er, el,
                  left(0), right(0)},
                 ""},
        CallCase{"turn(6, -127): the right wheel moves 70 counts",
                 {{el, {"1000"}}, {er, {"2000", "2000", "2000", "2060"}}},
                 [] { return turn(6, turnRightWheel), none(); },
                 {el, er, el, er, left(0), right(70), er, el, er, left(0), right(10), er, el,
                  left(0), right(0)},
                 ""},
        CallCase{"turn in another mode only stops",
                 {},
                 [] { return turn(90, 5), none(); },
                 {el, er, left(0), right(0)},
                 ""},
        CallCase{"turn of a huge amount does not overflow",
                 {{el, {"0"}}, {er, {"0"}}},
                 [] { return turn(2000000000, 3), none(); },
                 {el, er, left(0), right(0)},
                 ""},
        CallCase{"steer",
                 {{el, {"510"}}, {er, {"300"}}},
                 [] { return steer(200, 60), none(); },
                 {el, er, left(50), right(70)},
                 ""},
        CallCase{"steer limits speed and powers",
                 {{el, {"0"}}, {er, {"0"}}},
                 [] { return steer(0, 500), none(); },
                 {el, er, left(80), right(80)},
                 ""},
        CallCase{"goStraight(20, 60) stops at once",
                 {{el, {"500"}}, {er, {"300"}}},
                 [] { return goStraight(20, 60), none(); },
                 {el, er, el, er, el, left(0), right(0)},
                 ""},
        CallCase{"goStraight stops on the right wheel",
                 {{el, {"0"}}, {er, {"0", "0", "990"}}},
                 [] { return goStraight(1000, 60), none(); },
                 {el, er, el, er, el, er, left(0), right(0)},
                 ""},
        CallCase{"goStraight steps, then stops within tolerance",
                 {{el, {"0", "0", "0", "0", "10", "990"}}, {er, {"0"}}},
                 [] { return goStraight(1000, 60), none(); },
                 {el, er, el, er, el, er, el, el, er, left(50), right(70), el, left(0), right(0)},
                 ""},
        CallCase{"goStraight steps slower than a short distance",
                 {{el, {"0", "0", "0", "0", "0", "40"}}, {er, {"0"}}},
                 [] { return goStraight(30, 60), none(); },
                 {el, er, el, er, el, er, el, el, er, left(30), right(30), el, left(0), right(0)},
                 ""},
        CallCase{"goStraight stops when a wheel has run past its target",
                 {{el, {"0", "0", "0", "0", "0", "1400"}}, {er, {"0"}}},
                 [] { return goStraight(1000, 60), none(); },
                 {el, er, el, er, el, er, el, el, er, left(60), right(60), el, left(0), right(0)},
                 ""},
        CallCase{"goStraight backwards past its target",
                 {{el, {"0", "0", "0", "0", "0", "-1400"}}, {er, {"0"}}},
                 [] { return goStraight(-1000, -60), none(); },
                 {el, er, el, er, el, er, el, el, er, left(-60), right(-60), el, left(0), right(0)},
                 ""}));

// A fixture connected to a fresh scripted peer, console captured.
class Channel : public testing::Test {
  protected:
    // A member, so each test gets a new peer, and it outlives the Console that a test body
    // creates.
    ScriptedPeer peer;
};

// Follows one whole session, from the defaults through registration to the goodbye, checking both
// the console text and the raw bytes.
TEST_F(Channel, DefaultsWriteTheirTwoPromptsAndRegisterAsVelotar) {
    Console console;
    // The first two prompts come from this call, not from connecting, although nothing is read in
    // answer to them. The Console must therefore exist already.
    setDefaults();
    EXPECT_EQ(robotName, "Velotar");
    EXPECT_EQ(serverName, "localhost");
    EXPECT_EQ(serverPort, 1111);
    // Replaces the default 1111, once that has been checked, with the port on which the peer
    // listens.
    serverPort = peer.port();
    ASSERT_TRUE(connectToServer());
    EXPECT_EQ(console.out(),
              "Zadejte IP serveru: Zadejte pripojovaci port: Connected to server...\n");
    // The length is given because a string built from the literal alone would end at the first
    // zero byte. It is 8 for "connect\n", 7 for the name and 1 for the zero: 16.
    EXPECT_EQ(peer.bytes(), std::string("connect\nVelotar\0", 16));
    EXPECT_TRUE(stopClient());
    // The registration is still in the record, so the goodbye is request number two.
    ASSERT_TRUE(peer.waitForRequests(2));
    // The earlier 16 bytes plus 7 for "finish\n" and 1 for its closing zero make 24.
    EXPECT_EQ(peer.bytes(), std::string("connect\nVelotar\0finish\n\0", 24));
    EXPECT_EQ(console.out(), "Zadejte IP serveru: Zadejte pripojovaci port: Connected to "
                             "server...\nDisconnected from server...\n");
    EXPECT_EQ(console.err(), "");
}

TEST_F(Channel, OnlyTheLowSixteenBitsOfThePortCount) {
    Console console;
    pointAt(peer);
    // Adding 65536 leaves the low sixteen bits alone: 40000 would become 105536, which still
    // connects to 40000.
    serverPort = peer.port() + 65536;
    EXPECT_TRUE(connectToServer());
    EXPECT_EQ(peer.requests(), Requests{"connect\nVelotar"});
}

// The input lines answer the prompts in the order name, host, port. The name has a space in it to
// show that the whole line is taken, not just the first word.
TEST_F(Channel, UnsetSettingsAreAskedForOnStandardInput) {
    Console console("Robo 1\n127.0.0.1\n" + std::to_string(peer.port()) + "\n");
    robotName.clear();
    serverName.clear();
    // For the port, 0 is the mark of an unset value, as the empty string is for the two names.
    serverPort = 0;
    ASSERT_TRUE(connectToServer());
    EXPECT_EQ(console.out(), "Zadejte jmeno robota:\nZadejte nazev serveru:\n"
                             "Zadejte komunikacni port:\nConnected to server...\n");
    EXPECT_EQ(peer.requests(), Requests{"connect\nRobo 1"});
}

// A reply of "0" to connect means the name is taken. The client then asks for another one and
// registers again, keeping the host and port it has.
TEST_F(Channel, ARefusedNameIsAskedForAgain) {
    peer.script("connect\nVelotar", {"0"});
    peer.script("connect\nVelotar", {"0"});
    // The port is read as a whole line, so the next name is the line after it.
    Console console(std::to_string(peer.port()) + "\nDruhy\n");
    robotName = "Velotar";
    serverName = "127.0.0.1";
    serverPort = 0;
    ASSERT_TRUE(connectToServer());
    // The extra parentheses keep the preprocessor from splitting the braced list at its comma into
    // two macro arguments. A list with one entry does not need them.
    EXPECT_EQ(peer.requests(), (Requests{"connect\nVelotar", "connect\nDruhy"}));
    EXPECT_EQ(console.out(), "Zadejte komunikacni port:\n"
                             "K serveru je jiz pripojen stejnojmenny robot.\n"
                             "Zadejte jine jmeno robota:\nConnected to server...\n");
}

// Only the refusal "0" sends the client back to ask for a name; no reply text at all is taken as
// success and writes no error.
TEST_F(Channel, AnEmptyReplyToConnectIsAccepted) {
    peer.closeAfter(0);
    Console console;
    pointAt(peer);
    EXPECT_TRUE(connectToServer());
    EXPECT_EQ(console.err(), "");
}

// Each case leaves exactly one question open, and the input has nothing to answer it. The flags
// choose which setting is unset, or that the peer refuses the name.
struct EndOfInputCase {
    const char* name;
    std::string input;
    bool askName, askHost, askPort, refuse;
};
void PrintTo(const EndOfInputCase& c, std::ostream* os) {
    *os << c.name;
}

// Channel already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class EndOfInput : public Channel, public testing::WithParamInterface<EndOfInputCase> {};

TEST_P(EndOfInput, FailsInsteadOfLooping) {
    const EndOfInputCase& c = GetParam();
    // Has to be scripted before connecting, as the refusal answers the very first request.
    if (c.refuse) peer.script("connect\nVelotar", {"0"});
    Console console(c.input);
    // Sets everything first so that the lines below can unset a single value. The other way round,
    // this call would fill the gap again.
    pointAt(peer);
    if (c.askName) robotName.clear();
    if (c.askHost) serverName.clear();
    if (c.askPort) serverPort = 0;
    // Were the end of input not noticed, the prompt for a missing or refused value would repeat
    // for ever and this call would not return.
    EXPECT_FALSE(connectToServer());
    EXPECT_EQ(console.err(), "Nelze precist vstup\n");
    if (c.refuse) {
        // A refused name with nothing left to read is not offered again.
        EXPECT_EQ(peer.requests(), Requests{"connect\nVelotar"});
        // After the failed registration the client must not go on using the connection: the next
        // command fails on sending and reads as 0.
        EXPECT_EQ(getMyId(), 0);
        EXPECT_EQ(console.err(), "Nelze precist vstup\nProblém s odesláním dat\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Prompts, EndOfInput,
                         testing::Values(EndOfInputCase{"name", "", true, false, false, false},
                                         EndOfInputCase{"host", "", false, true, false, false},
                                         EndOfInputCase{"port", "", false, false, true, false},
                                         EndOfInputCase{"another name", "", false, false, false,
                                                        true}));

TEST_F(Channel, ACommandWithoutValueIsTypeLineFeedZero) {
    Console console;
    pointAt(peer);
    ASSERT_TRUE(connectToServer());
    peer.clear();
    exchange("amIAlive\n");
    // Nine bytes for the name and its line feed and one for the zero, which exchange adds itself
    // to the text it is given.
    EXPECT_EQ(peer.bytes(), std::string("amIAlive\n\0", 10));
}

TEST_F(Channel, FinishGetsTheEmptyReplyWithoutAMessage) {
    Console console;
    pointAt(peer);
    ASSERT_TRUE(connectToServer());
    // The same empty result as for a failed exchange, but here it is expected, so the error stream
    // has to stay empty.
    EXPECT_EQ(sendCommand("finish", ""), "");
    EXPECT_EQ(console.err(), "");
}

TEST_F(Channel, AfterAFailedSendEveryExchangeFailsTheSameWay) {
    Console console;
    pointAt(peer);
    ASSERT_TRUE(connectToServer());
    // From here on the peer leaves, while the client only learns of it when a send fails.
    peer.closeAfter(0);
    const std::string sendFailure = "Problém s odesláním dat\n";
    // The first requests after the peer has gone may still leave this end.
    for (int tries = 0; tries < 50 && console.err().find(sendFailure) == std::string::npos; ++tries)
        EXPECT_EQ(getMyId(), 0);
    // The checks below hold only once a send has failed, so the test stops here if that never came
    // about within the 50 tries.
    ASSERT_NE(console.err().find(sendFailure), std::string::npos);
    // The number of messages written so far varies from run to run, so the text and the byte count
    // are noted here and only the growth is compared.
    std::string errBefore = console.err();
    size_t bytesBefore = peer.bytes().size();
    // Four calls with four kinds of result, all made from an empty reply: empty text, 0, false,
    // and true for the start button because an empty reply is not "0". A loop waiting for the
    // button therefore ends when the connection is lost.
    EXPECT_EQ(sendCommand("getMyId", ""), "");
    EXPECT_EQ(readLeftEncoder(), 0);
    EXPECT_FALSE(amIAlive());
    EXPECT_TRUE(isStartButtonPressed());
    // One message for each of the four calls: none is silent, and none reports twice.
    EXPECT_EQ(console.err(), errBefore + sendFailure + sendFailure + sendFailure + sendFailure);
    // Once a send has failed, nothing more may reach the peer, not even part of a request.
    EXPECT_EQ(peer.bytes().size(), bytesBefore);
}

TEST_F(Channel, ARequestTooLongForTheServerIsNotSent) {
    Console console;
    pointAt(peer);
    ASSERT_TRUE(connectToServer());
    peer.clear();
    // With "connect\n" in front this is 5008 bytes, above the limit that the end of this test pins
    // down.
    EXPECT_EQ(sendCommand("connect", std::string(5000, 'x')), "");
    EXPECT_EQ(console.err(), "Problém s odesláním dat\n");
    // The channel stays in step: the next request gets its own reply.
    peer.script("getMyId\n", {"3"});
    EXPECT_EQ(getMyId(), 3);
    // The refused request left no trace, not even its first bytes, which would have run into this
    // one.
    EXPECT_EQ(peer.requests(), Requests{"getMyId\n"});
    // The longest request that fits still goes out whole.
    std::string longest(4094 - 8, 'y');
    // "connect\n" takes 8 bytes and the value 4086, together 4094; the closing zero makes it 4095.
    EXPECT_EQ(sendCommand("connect", longest), "1");
    ASSERT_TRUE(peer.waitForRequests(2));
    EXPECT_EQ(peer.requests().back(), "connect\n" + longest);
}

TEST(Connection, NoServerMeansNelzeNavazatSpojeni) {
    uint16_t closedPort;
    {
        // Borrows a port number from a peer that is gone by the end of the block, so that nothing
        // should be listening there when the client tries it.
        ScriptedPeer gone;
        closedPort = gone.port();
    }
    Console console;
    robotName = "Velotar";
    serverName = "127.0.0.1";
    serverPort = closedPort;
    EXPECT_FALSE(connectToServer());
    EXPECT_EQ(console.err(), "Nelze navázat spojení\n");
    // The line "Connected to server..." must not appear when the connection failed.
    EXPECT_EQ(console.out(), "");
    // Unconnected, a command fails on sending.
    EXPECT_EQ(getMyId(), 0);
    EXPECT_EQ(console.err(), "Nelze navázat spojení\nProblém s odesláním dat\n");
}

TEST(BusyWait, WaitsAtLeastTheWholeMilliseconds) {
    auto start = std::chrono::steady_clock::now();
    // The argument is in microseconds: 30999 contains 30 whole milliseconds, and the remaining 999
    // microseconds are not promised. There is no upper bound, so a busy machine can't fail the
    // test.
    busyWait(30999);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
}

} // namespace
