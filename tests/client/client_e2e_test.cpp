// The client library and keydrive against the real server on loopback.

#include <cstdlib>
#include <gtest/gtest.h>
#include <iostream>
#include <sstream>

#include "childprocess.h"
#include "robot.h"
#include "serverprocess.h"

namespace {

// The library's console, captured.
struct Captured {
    // Declared before the two saved pointers because members are initialized in this order, and
    // the initializers below already use these buffers.
    std::ostringstream out, err;
    // The call installs the new buffer and returns the previous one, so one expression both
    // redirects the stream and keeps what is needed to undo it.
    std::streambuf* oldOut = std::cout.rdbuf(out.rdbuf());
    std::streambuf* oldErr = std::cerr.rdbuf(err.rdbuf());
    // Puts the old buffers back before the string streams are destroyed; otherwise std::cout and
    // std::cerr would go on writing into freed memory.
    ~Captured() {
        std::cout.rdbuf(oldOut);
        std::cerr.rdbuf(oldErr);
    }
};

// Each test has a server of its own and connects to it as the first client, which is why the tests
// can rely on being robot 0.
class RealServer : public testing::Test {
  protected:
    // Runs after the members are built, so the console is already captured when the prompts are
    // written. A fatal failure here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(server.waitReady()) << server.err();
        // Also sets the host and port to their defaults, so it has to come before the two
        // assignments that point the client at this server.
        setDefaults();
        serverName = "127.0.0.1";
        serverPort = server.robotPort();
        ASSERT_TRUE(connectToServer());
    }
    ServerProcess server;
    Captured console;
};

TEST_F(RealServer, RegistersAndIsRobotZero) {
    EXPECT_EQ(console.out.str(),
              "Zadejte IP serveru: Zadejte pripojovaci port: Connected to server...\n");
    EXPECT_TRUE(server.waitForOut("Někdo se připojil z adresy: 127.0.0.1"));
    EXPECT_EQ(getMyId(), 0);
    EXPECT_TRUE(amIAlive());
    // Asked repeatedly, as the count may reach 1 only some time after the registration has been
    // answered.
    EXPECT_TRUE(waitUntil([] { return numberOfRobots() == 1; }));
    EXPECT_EQ(distanceFromRobot(0), 0.0f);
    // There is no robot 5, and -1 is the answer for that; the distance to itself is 0.
    EXPECT_EQ(distanceFromRobot(5), -1.0f);
    EXPECT_EQ(angleFromRobot(0), 0.0f);
    EXPECT_EQ(console.err.str(), "");
}

TEST_F(RealServer, FinishGetsTheEmptyReplyAndEndsTheRobot) {
    ViewerStream viewer(server.viewerPort());
    // The robot must have been seen by the server's viewer side before it is ended, so that the
    // second registration really follows a finished robot.
    ASSERT_TRUE(viewer.waitFor([](auto& latest) { return latest.count(0) == 1; }));
    EXPECT_EQ(sendCommand("finish", ""), "");
    EXPECT_EQ(console.err.str(), "");
    // The server has ended the connection: a new one is a new robot.
    EXPECT_TRUE(stopClient());
    ASSERT_TRUE(connectToServer());
    // The number 0 is not given out again after its robot has ended.
    EXPECT_EQ(getMyId(), 1);
}

// Distances are in encoder counts. Distance and speed carry the same sign; both are negative for
// driving backwards.
struct StraightCase {
    int distance, speed;
};
void PrintTo(const StraightCase& c, std::ostream* os) {
    *os << "distance " << c.distance << " speed " << c.speed;
}
class GoStraight : public RealServer, public testing::WithParamInterface<StraightCase> {};

TEST_P(GoStraight, ReachesItsTargetAndStops) {
    const StraightCase& c = GetParam();
    ViewerStream viewer(server.viewerPort());
    // Travel is measured from here, so the checks don't depend on the counters starting at 0.
    int left0 = readLeftEncoder();
    int right0 = readRightEncoder();
    goStraight(c.distance, c.speed);
    // Read after the stop: the wheels may coast on, never back.
    int leftTravel = readLeftEncoder() - left0;
    int rightTravel = readRightEncoder() - right0;
    // Multiplying by the sign lets one comparison serve both directions: for -2000, a travel of
    // -2010 becomes 2010 and is compared with 2000 less the tolerance.
    int sign = c.distance > 0 ? 1 : -1;
    // Only a lower bound, because coasting may carry the wheels beyond the target by an amount
    // this test leaves open.
    EXPECT_GE(leftTravel * sign, c.distance * sign - targetTolerance);
    EXPECT_GE(rightTravel * sign, c.distance * sign - targetTolerance);
    EXPECT_LE(std::abs(leftTravel - rightTravel), 2 * targetTolerance) << "kept straight";
    // goStraight has returned, but the viewer stream may still be showing older records, so the
    // test waits until the zero powers arrive there.
    ASSERT_TRUE(viewer.waitFor(
        [](auto& latest) { return latest.count(0) && latest.at(0).powers() == "0;0"; }));
    // Compared exactly: equal powers on both wheels must not turn the robot at all.
    EXPECT_EQ(viewer.latest().at(0).rotation(), 0.0);
    // One unit of the arena is 1000 counts. For a distance of 3000 the robot must be beyond 2.95
    // in x, and for -2000 below -1.95.
    EXPECT_GT(viewer.latest().at(0).x() * sign, c.distance * sign / 1000.0 - 0.05);
}

INSTANTIATE_TEST_SUITE_P(Moves, GoStraight,
                         testing::Values(StraightCase{150, 25}, StraightCase{3000, 60},
                                         StraightCase{-2000, -80}, StraightCase{5000, 126}));

struct TurnCase {
    int amount, mode;
    // A target of 0 marks the wheel that is held. In place, the two wheels get equal and opposite
    // shares.
    int leftCounts, rightCounts; // targets relative to the start counts
    // The viewer's rotation falls when the right wheel runs ahead of the left and grows when the
    // left one does.
    int rotationSign;
};
void PrintTo(const TurnCase& c, std::ostream* os) {
    *os << "amount " << c.amount << " mode " << c.mode;
}
class Turn : public RealServer, public testing::WithParamInterface<TurnCase> {};

TEST_P(Turn, ReachesItsTargetsAndStops) {
    const TurnCase& c = GetParam();
    // Opened before the turn, so the stream can be followed up to the stop.
    ViewerStream viewer(server.viewerPort());
    int left0 = readLeftEncoder();
    int right0 = readRightEncoder();
    turn(c.amount, c.mode);
    ASSERT_TRUE(viewer.waitFor(
        [](auto& latest) { return latest.count(0) && latest.at(0).powers() == "0;0"; }));
    // turn returns as the wheels reach their targets, still running: they
    // coast on past them before they come to rest. A held wheel stays put.
    ASSERT_TRUE(viewer.waitFor([](auto& latest) { return latest.at(0).speeds() == "0;0"; }));
    int left = readLeftEncoder();
    int right = readRightEncoder();
    // A held wheel is checked on both sides, a driven one only from below. With target -350, a
    // travel of -380 becomes 380 against 350 less the tolerance and passes, while a travel of 380
    // becomes -380 and fails.
    auto reached = [](int travel, int target) {
        if (target == 0) return std::abs(travel) <= targetTolerance;
        int sign = target > 0 ? 1 : -1;
        return travel * sign >= target * sign - targetTolerance;
    };
    EXPECT_TRUE(reached(left - left0, c.leftCounts)) << left - left0;
    EXPECT_TRUE(reached(right - right0, c.rightCounts)) << right - right0;
    // Makes sure the robot turned the right way and by a clear amount; the counts alone would not
    // show the direction seen by the viewer.
    EXPECT_GT(viewer.latest().at(0).rotation() * c.rotationSign, 0.5);
}

// amount 60 is 700 counts: 350 on each wheel in place.
INSTANTIATE_TEST_SUITE_P(Modes, Turn,
                         testing::Values(TurnCase{60, turnInPlace, -350, 350, -1},
                                         TurnCase{-60, turnInPlace, 350, -350, 1},
                                         TurnCase{60, turnLeftWheel, 700, 0, 1},
                                         TurnCase{60, turnRightWheel, 0, 700, -1}));

// keydrive itself, without a display and with nothing on standard input.
TEST(Keydrive, RegistersAndWritesThePromptsLine) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    ViewerStream viewer(server.viewerPort());
    // DISPLAY is removed from the environment so the program behaves the same when the tests are
    // run from a desktop session.
    ChildProcess keydrive({KEYDRIVE_PATH, "--port", std::to_string(server.robotPort())},
                          {"DISPLAY"});
    // --port gives the port, so its prompt is left out.
    const std::string prompts = "Zadejte IP serveru: Connected to "
                                "server...\nProgram is running...\nZadjete barvu robota (RGB): "
                                "Zadejte pocatecni souradnice robota: \r";
    // The distance from robot 0, its own, is rewritten in place: -1 until
    // the first simulation tick, then 0.
    ASSERT_TRUE(keydrive.waitForOut("\r0\r0")) << keydrive.out();
    // rfind with position 0 can only match at the very start, which makes it a test for a prefix.
    // The whole output can't be compared because the distance keeps being rewritten.
    EXPECT_EQ(keydrive.out().rfind(prompts, 0), 0u);
    EXPECT_EQ(keydrive.err(), "");
    EXPECT_TRUE(server.waitForOut("Někdo se připojil z adresy: 127.0.0.1"));
    // The stream may still hold snapshots from before the colour was set.
    EXPECT_TRUE(viewer.waitFor(
        [](auto& latest) { return latest.count(0) == 1 && latest.at(0).colour() == "255;255;0"; }));
    // No key has been given, so the robot must stand still with both powers at 0.
    EXPECT_EQ(viewer.latest().at(0).powers(), "0;0");
}

TEST(Keydrive, WithoutServerWritesTheFailureAndEnds) {
    // Nothing is started on this port, so the connection attempt is refused.
    uint16_t port = pickFreePort();
    ChildProcess keydrive({KEYDRIVE_PATH, "--port", std::to_string(port)}, {"DISPLAY"});
    EXPECT_EQ(keydrive.wait(), 1);
    // The IP prompt is printed before the attempt; the lines that follow a successful connection
    // must be missing.
    EXPECT_EQ(keydrive.out(), "Zadejte IP serveru: ");
    EXPECT_EQ(keydrive.err(), "Nelze navázat spojení\n");
}

// The prompts of the values that flags give are left out, in either language;
// English names the host and the port it could not reach.
struct NoServerCase {
    const char* name;
    std::vector<std::string> flags;
    // Appended as it stands to "ARENA_LANG": "=en" sets the variable, while the empty text leaves
    // the bare name, which removes it from the environment.
    std::string language;
    std::string out, err; // "PORT" stands for the port tried
};
void PrintTo(const NoServerCase& c, std::ostream* os) {
    *os << c.name;
}
class KeydriveWithoutServer : public testing::TestWithParam<NoServerCase> {};

// Replaces the first "PORT" by the number. The text is a copy, so the shared case stays as it is,
// and a message without the word comes back unchanged.
std::string withPort(std::string text, uint16_t port) {
    size_t at = text.find("PORT");
    if (at != std::string::npos) text.replace(at, 4, std::to_string(port));
    return text;
}

TEST_P(KeydriveWithoutServer, WritesOnlyThePromptsNoFlagAnswered) {
    const NoServerCase& c = GetParam();
    uint16_t port = pickFreePort();
    std::vector<std::string> args{KEYDRIVE_PATH, "--port", std::to_string(port)};
    args.insert(args.end(), c.flags.begin(), c.flags.end());
    // The host and port variables are removed too, so that settings in the tester's own
    // environment can't change which prompts and messages appear.
    ChildProcess keydrive(args, {"DISPLAY", "ARENA_HOST", "ARENA_PORT", "ARENA_LANG" + c.language});
    EXPECT_EQ(keydrive.wait(), 1);
    EXPECT_EQ(keydrive.out(), c.out);
    EXPECT_EQ(keydrive.err(), withPort(c.err, port));
}

// A locale name such as en_GB.UTF-8 counts as English, and cs gives the same texts as no language
// at all. In English even the IP prompt is left out when no flag gives the host.
INSTANTIATE_TEST_SUITE_P(
    Languages, KeydriveWithoutServer,
    testing::Values(
        NoServerCase{
            "designed_host_given", {"--host", "127.0.0.1"}, "", "", "Nelze navázat spojení\n"},
        NoServerCase{"english",
                     {},
                     "=en",
                     "",
                     "cannot connect to localhost port PORT: nothing answers there (is "
                     "arenasrv running?)\n"},
        NoServerCase{"english_host_given",
                     {"--host", "127.0.0.1"},
                     "=en_GB.UTF-8",
                     "",
                     "cannot connect to 127.0.0.1 port PORT: nothing answers there (is "
                     "arenasrv running?)\n"},
        NoServerCase{"other_language_is_designed",
                     {},
                     "=cs",
                     "Zadejte IP serveru: ",
                     "Nelze navázat spojení\n"}));

// In English the distance line says when the robot is out of the game.
TEST(Keydrive, InEnglishReportsAnEliminationBesideTheDistance) {
    // Two keydrives share one server. The second is placed on top of the first, and only the one
    // that came too close may report it.
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    const std::string port = std::to_string(server.robotPort());
    ChildProcess first({KEYDRIVE_PATH, "--port", port, "--keys", "terminal"},
                       {"DISPLAY", "ARENA_LANG=en"});
    // Waiting for a distance of 0 makes sure the first program has registered and become robot 0
    // before the second one starts.
    ASSERT_TRUE(first.waitForOut("\r0")) << first.out();
    // Half a unit from robot 0: eliminated at the next tick.
    ChildProcess second({KEYDRIVE_PATH, "--port", port, "--keys", "terminal", "--start", "0.5,0"},
                        {"DISPLAY", "ARENA_LANG=en"});
    EXPECT_TRUE(
        second.waitForOut("  eliminated: it came closer than 1.0 to another robot and was parked"))
        << second.out();
    // None of the Czech prompts may slip into the English output.
    EXPECT_EQ(second.out().find("Zadejte"), std::string::npos) << second.out();
    EXPECT_EQ(first.out().find("eliminated"), std::string::npos) << first.out();
}

TEST(Keydrive, ExitsWithThreeWhenTheServerGoesAwayMidRun) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    ChildProcess keydrive({KEYDRIVE_PATH, "--port", std::to_string(server.robotPort())},
                          {"DISPLAY"});
    // The program must be in its main loop before the server goes; a failure while connecting
    // would end with 1 instead of 3.
    ASSERT_TRUE(keydrive.waitForOut("\r0")) << keydrive.out();
    // Typing this line at the server's input makes it end by itself, with exit code 0.
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(keydrive.wait(), 3);
    // Compared only up to the bracket, because the reason given inside it may differ.
    EXPECT_NE(keydrive.err().find("keydrive: the connection to the server was lost ("),
              std::string::npos)
        << keydrive.err();
}

TEST(Keydrive, ANameTooLongToSendIsNotRegistered) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    ChildProcess keydrive({KEYDRIVE_PATH, "--port", std::to_string(server.robotPort()), "--name",
                           std::string(5000, 'n')},
                          {"DISPLAY"});
    // The same code as for an unreachable server: without a registration the program does not
    // start its loop. Nor may it say that it is connected.
    EXPECT_EQ(keydrive.wait(), 1);
    EXPECT_EQ(keydrive.out(), "Zadejte IP serveru: ");
    EXPECT_EQ(keydrive.err(), "Problém s odesláním dat\n");
}

// The parameter is the path of the program, so one test body covers all the examples.
class ExampleHelp : public testing::TestWithParam<const char*> {};

// --help is taken as a request for the usage, not as a host name.
TEST_P(ExampleHelp, PrintsTheUsageAndSendsNothing) {
    // No server is started here: a program that tried to connect, or took --help as a host, could
    // not end with 0 and an empty error stream.
    ChildProcess example({GetParam(), "--help"}, {"DISPLAY"});
    EXPECT_EQ(example.wait(), 0);
    EXPECT_EQ(example.out().rfind("Usage: ", 0), 0u) << example.out();
    EXPECT_EQ(example.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleHelp,
                         testing::Values(DRIVESQUARE_PATH, SWARM_PATH, APPROACH_PATH,
                                         BRAITENBERG_PATH, KEYDRIVE_PATH));

TEST(Swarm, EndsWithOneSummaryLine) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    ChildProcess swarm({SWARM_PATH, "--port", std::to_string(server.robotPort()), "--robots", "2"},
                       {"DISPLAY"});
    // The drive out and back takes simulated time, hence a limit above the default of 20 seconds.
    EXPECT_EQ(swarm.wait(std::chrono::seconds(60)), 0) << swarm.err();
    std::string out = swarm.out();
    // Cuts out the last line. The search starts two characters before the end to skip the final
    // line feed, finds the one before it, and the text after that is the line. With only one line
    // rfind gives npos, and adding 1 makes it 0, the start of the text.
    EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1),
              "swarm: 2 robots drove out and back\n")
        << out;
}

TEST(Drivesquare, StartsAtTheGivenPlaceAndEndsWithThreeWhenTheServerGoes) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    ViewerStream viewer(server.viewerPort());
    // Mixes a flag written with "=" and the host and port as plain arguments, so both forms are
    // tried against a real server.
    ChildProcess drivesquare(
        {DRIVESQUARE_PATH, "--start=5,-5,1.5", "127.0.0.1", std::to_string(server.robotPort())});
    // Placed, then driving along its heading (nearly +y).
    ASSERT_TRUE(viewer.waitFor([](auto& latest) {
        // Colour, place and heading must all hold in the same record; earlier ones may show the
        // robot before it was set up. The 0.2 leaves room for the first bit of driving, while the
        // heading has to match exactly.
        return latest.count(0) && latest.at(0).colour() == "0;128;255" &&
               std::abs(latest.at(0).x() - 5.0) < 0.2 && std::abs(latest.at(0).y() + 5.0) < 0.2 &&
               latest.at(0).rotation() == 1.5;
    }));
    // A full unit from the start at y = -5, far more than the 0.2 allowed above, so the robot is
    // really under way when the server is stopped.
    ASSERT_TRUE(viewer.waitFor([](auto& latest) { return latest.at(0).y() > -4.0; }));
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
    // Losing the server halfway gives 3, as in keydrive, and not the 1 of a connection that was
    // never made.
    EXPECT_EQ(drivesquare.wait(), 3);
    EXPECT_NE(drivesquare.err().find("drivesquare: the connection to the server was lost ("),
              std::string::npos)
        << drivesquare.err();
}

TEST(Drivesquare, WithoutServerWritesTheFailureAndExitsWithOne) {
    uint16_t port = pickFreePort();
    ChildProcess drivesquare({DRIVESQUARE_PATH, "--port", std::to_string(port)});
    EXPECT_EQ(drivesquare.wait(), 1);
    EXPECT_EQ(drivesquare.err(), "Nelze navázat spojení\n");
}

// The expected texts are searched for as parts of the output. An empty one is found in any text,
// so it leaves that stream unchecked.
struct ArgumentsCase {
    std::vector<std::string> args;
    int exitCode;
    std::string outHas, errHas;
};
void PrintTo(const ArgumentsCase& c, std::ostream* os) {
    // These cases have no name, so the arguments themselves identify a failing one.
    for (const auto& arg : c.args)
        *os << arg << " ";
}
class KeydriveArguments : public testing::TestWithParam<ArgumentsCase> {};

// No server is running, so the messages about wrong arguments can only appear if the checks come
// before the connection attempt.
TEST_P(KeydriveArguments, AreCheckedBeforeConnecting) {
    const ArgumentsCase& c = GetParam();
    std::vector<std::string> args{KEYDRIVE_PATH};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess keydrive(args, {"DISPLAY"});
    EXPECT_EQ(keydrive.wait(), c.exitCode);
    EXPECT_NE(keydrive.out().find(c.outHas), std::string::npos) << keydrive.out();
    EXPECT_NE(keydrive.err().find(c.errHas), std::string::npos) << keydrive.err();
}

// Wrong usage ends with 2, but a display that can't be opened with 1, as that is a failure of the
// surroundings. Numbers must be plain decimals over their whole length: "12x", "0x10" and "nan"
// are refused, though the C library's number parsing would accept at least part of each.
INSTANTIATE_TEST_SUITE_P(
    Flags, KeydriveArguments,
    testing::Values(
        ArgumentsCase{{"--help"}, 0, "chords such as Up+Left are lost", ""},
        ArgumentsCase{{"--help"}, 0, "Exit status: 0 after the quit key", ""},
        ArgumentsCase{{"--port", "0"}, 2, "", "keydrive: --port: '0' is not a port (1 to 65535)\n"},
        ArgumentsCase{
            {"--port", "99999"}, 2, "", "keydrive: --port: '99999' is not a port (1 to 65535)\n"},
        ArgumentsCase{{"--port=12x"}, 2, "", "keydrive: --port: '12x' is not a port (1 to 65535)"},
        ArgumentsCase{{"--port"}, 2, "", "keydrive: --port needs a value"},
        ArgumentsCase{{"--keys", "joystick"},
                      2,
                      "",
                      "keydrive: --keys: 'joystick' is not a key backend (x11 or terminal)"},
        ArgumentsCase{{"--keys", "x11"}, 1, "", "cannot open the X display"},
        ArgumentsCase{{"--start", "1,x"},
                      2,
                      "",
                      "keydrive: --start: '1,x' is not a place (X,Y or X,Y,HEADING, or world)"},
        ArgumentsCase{{"--start=1,2,3,4"}, 2, "", "keydrive: --start: '1,2,3,4' is not a place"},
        ArgumentsCase{{"--start", "0x10,0"}, 2, "", "keydrive: --start: '0x10,0' is not a place"},
        ArgumentsCase{{"--start", "nan,0"}, 2, "", "keydrive: --start: 'nan,0' is not a place"},
        ArgumentsCase{{"--name=x", "--bogus"}, 2, "", "keydrive: unknown flag '--bogus'"},
        ArgumentsCase{{"extra"}, 2, "", "keydrive: unexpected argument 'extra'"}));

// A class of its own, because the instantiations belong to the suite: the cases below must run
// drivesquare, not keydrive.
class DrivesquareArguments : public testing::TestWithParam<ArgumentsCase> {};

TEST_P(DrivesquareArguments, AreCheckedBeforeConnecting) {
    const ArgumentsCase& c = GetParam();
    std::vector<std::string> args{DRIVESQUARE_PATH};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ChildProcess drivesquare(args);
    EXPECT_EQ(drivesquare.wait(), c.exitCode);
    EXPECT_NE(drivesquare.out().find(c.outHas), std::string::npos) << drivesquare.out();
    EXPECT_NE(drivesquare.err().find(c.errHas), std::string::npos) << drivesquare.err();
    // Left out for --help, which ends with 0 and writes its usage to standard output.
    if (c.exitCode == 2) {
        EXPECT_EQ(drivesquare.out(), "") << "nothing sent, nothing prompted";
    }
}

// The message names the source of the bad value, PORT for the plain argument and --port for the
// flag. 107111 has to be refused here, since the client library uses only the low sixteen bits and
// would try port 41575 instead. Help is recognized even after a host name.
INSTANTIATE_TEST_SUITE_P(
    Flags, DrivesquareArguments,
    testing::Values(
        ArgumentsCase{{"--help"}, 0, "Usage: drivesquare [--name NAME]", ""},
        ArgumentsCase{{"--help"}, 0, "Exit status: 0 when the square is driven", ""},
        ArgumentsCase{{"localhost", "--help"}, 0, "Usage: drivesquare", ""},
        ArgumentsCase{{"x", "abc"}, 2, "", "drivesquare: PORT: 'abc' is not a port (1 to 65535)\n"},
        ArgumentsCase{
            {"x", "107111"}, 2, "", "drivesquare: PORT: '107111' is not a port (1 to 65535)\n"},
        ArgumentsCase{
            {"--port=107111"}, 2, "", "drivesquare: --port: '107111' is not a port (1 to 65535)\n"},
        ArgumentsCase{{"--port"}, 2, "", "drivesquare: --port needs a value\n"},
        ArgumentsCase{{"--start", "1"},
                      2,
                      "",
                      "drivesquare: --start: '1' is not a place (X,Y or X,Y,HEADING, or world)\n"},
        ArgumentsCase{{"--start", "inf,1"}, 2, "", "drivesquare: --start: 'inf,1' is not a place"},
        ArgumentsCase{{"--speed", "3"}, 2, "", "drivesquare: unknown flag '--speed'"},
        ArgumentsCase{{"a", "1", "b"}, 2, "", "drivesquare: unexpected argument 'b'"}));

} // namespace
