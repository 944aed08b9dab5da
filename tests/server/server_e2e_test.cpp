// The real arenasrv process on loopback, driven as robot clients and viewers do.
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>
#include <vector>

#include "serverprocess.h"
#include "testsocket.h"

namespace {

// The console tests count this text as well as look for it, because a console line that does not
// stop the server makes it print the prompt again.
const std::string prompt =
    "Stiskem klaves 'a' se pocka na pripojeni posledniho clienta a potom se vypene server...\n\n";
// The stop tests compare these bytes with the tail of the script file, so nothing, not even a line
// break, may follow them.
const std::string scriptEnding = ")\r\n--konec skriptu";

// Each test gets a server process of its own, so ids start at 0 in each. A test may stop the
// server itself; otherwise TearDown stops it through the console and also demands exit code 0.
struct Server : testing::Test {
    ServerProcess server;
    // A fatal failure here skips the test body, so no test talks to a server that did not come up.
    void SetUp() override { ASSERT_TRUE(server.waitReady()) << server.out() << server.err(); }
    void TearDown() override {
        if (server.running()) {
            server.type("a\n");
            EXPECT_EQ(server.wait(), 0);
        }
    }
};

TEST_F(Server, StartsWithTwoListenerLinesAndThePrompt) {
    std::string out = server.out();
    EXPECT_EQ(countOf(out, "Cekam na nove spojeni...\n"), 2);
    EXPECT_EQ(out.find(prompt) != std::string::npos, true) << out;
    EXPECT_EQ(server.err(), "");
}

// The first connection is closed before the third opens, so a server that handed out free ids
// again would answer "0" instead of "2". The third robot has not sent "connect" and is therefore
// not alive.
TEST_F(Server, GivesIdsInConnectionOrderAndNeverReusesThem) {
    TestSocket first(server.robotPort()), second(server.robotPort());
    EXPECT_EQ(first.request("getMyId"), "0");
    EXPECT_EQ(second.request("getMyId"), "1");
    EXPECT_EQ(first.request("connect", "Velotar"), "1");
    EXPECT_EQ(first.request("amIAlive"), "1");
    // A request ends with a zero byte, which has to be added as a char because a string literal
    // stops at its own terminator.
    ASSERT_TRUE(first.sendBytes(std::string("finish\n", 7) + '\0'));
    EXPECT_TRUE(first.waitClosed());
    TestSocket third(server.robotPort());
    EXPECT_EQ(third.request("getMyId"), "2");
    EXPECT_EQ(third.request("amIAlive"), "0");
    EXPECT_TRUE(server.waitForOut("Někdo se připojil z adresy: 127.0.0.1\n", 3));
}

// An empty result means that the connection closed with no bytes before it; a server that merely
// kept silent would give "<timeout>".
TEST_F(Server, FinishClosesWithoutAReply) {
    TestSocket robot(server.robotPort());
    robot.request("connect", "x");
    ASSERT_TRUE(robot.sendBytes(std::string("finish\n") + '\0'));
    EXPECT_EQ(robot.receiveOnce(), "");
}

// With an argument the same word is answered and the connection stays open, so the alive flag can
// still be asked for afterwards.
TEST_F(Server, FinishWithAnArgumentOnlyClearsAlive) {
    TestSocket robot(server.robotPort());
    robot.request("connect", "x");
    EXPECT_EQ(robot.request("finish", "later"), "1");
    EXPECT_EQ(robot.request("amIAlive"), "0");
}

TEST_F(Server, AssemblesARequestSplitAcrossSends) {
    TestSocket robot(server.robotPort());
    ASSERT_TRUE(robot.sendBytes("getMy"));
    // The wait shows that half a request gets no answer. It also keeps the two sends apart, which
    // could otherwise arrive as one piece and prove nothing.
    EXPECT_EQ(robot.receiveOnce(std::chrono::milliseconds(200)), "<timeout>");
    ASSERT_TRUE(robot.sendBytes(std::string("Id\n") + '\0'));
    EXPECT_EQ(robot.receiveOnce(), "0");
}

TEST_F(Server, AnswersTwoRequestsOfOneSendInOrder) {
    TestSocket robot(server.robotPort());
    robot.request("connect", "x");
    ASSERT_TRUE(robot.sendBytes(std::string("getMyId\n") + '\0' + "amIAlive\n" + '\0'));
    // Replies carry no separator and may come in one read or two, so the test collects two bytes:
    // "0" for the id, then "1" for alive.
    EXPECT_EQ(robot.receiveAtLeast(2), "01");
}

TEST_F(Server, EndsAConnectionWhoseRequestIsTooLong) {
    TestSocket robot(server.robotPort());
    robot.request("connect", "x");
    // 5000 bytes without a zero byte pass the limit of 4095 before any request is complete. The
    // next client's id 1 shows that only this connection ended and that the numbering went on.
    ASSERT_TRUE(robot.sendBytes(std::string(5000, 'x')));
    EXPECT_TRUE(robot.waitClosed());
    EXPECT_TRUE(server.waitForErr("Požadavek je delší než 4095 bajtů\n"));
    TestSocket next(server.robotPort());
    EXPECT_EQ(next.request("getMyId"), "1");
}

TEST_F(Server, NumberOfRobotsFollowsTheTick) {
    TestSocket zero(server.robotPort()), one(server.robotPort());
    zero.request("connect", "a");
    one.request("connect", "b");
    // Offsets of 3 and 4 from robot 0 at the origin make the distance a whole 5, so the reply can
    // be compared as text.
    one.request("positionX", "3");
    one.request("positionY", "4");
    // The count is polled because a tick sets it, not the connect request.
    EXPECT_TRUE(waitUntil([&] { return zero.request("numberOfRobots") == "2"; }));
    EXPECT_EQ(zero.request("distanceFromRobot", "1"), "5");
    // Connecting again leaves the robot's count at 0, where it stays until a tick sets it.
    EXPECT_EQ(one.request("connect", "b"), "1");
    EXPECT_EQ(one.request("numberOfRobots"), "0");
}

TEST_F(Server, RobotAtFullPowerMovesAlongItsHeadingInTheStream) {
    TestSocket robot(server.robotPort());
    robot.request("connect", "runner");
    robot.request("Rcolor", "255");
    robot.request("rotation", "1.5707963");
    TestSocket viewerA(server.viewerPort()), viewerB(server.viewerPort());
    robot.request("setLeftMotor", "127");
    robot.request("setRightMotor", "127");
    // A tick may fall between the two motor commands, and the wheel that
    // started first then stays a little faster: the robot curves gently. So
    // the check is that each move between two records goes the way the
    // headings point (a chord of an arc halves its turn), and that it gets
    // along +Y.
    for (TestSocket* viewer : {&viewerA, &viewerB}) {
        float lastX = 0, lastY = 0, lastHeading = 0;
        bool seen = false;
        bool moved = waitUntil([&] {
            for (auto& fields : viewerRecords(viewer->receiveOnce())) {
                if (fields.size() != 25 || fields[0] != "0") continue;
                EXPECT_EQ(fields[1], "255");
                float x = std::stof(fields[4]), y = std::stof(fields[5]);
                float heading = std::stof(fields[6]);
                if (seen && std::hypot(x - lastX, y - lastY) > 1e-3) {
                    EXPECT_NEAR(std::atan2(y - lastY, x - lastX), (lastHeading + heading) / 2,
                                0.02)
                        << "from " << lastX << ' ' << lastY << " to " << x << ' ' << y;
                }
                lastX = x;
                lastY = y;
                lastHeading = heading;
                seen = true;
            }
            return lastY > 1;
        });
        EXPECT_TRUE(moved) << lastY;
    }
}

// Connections are served on a fixed set of I/O threads: a connection costs a
// descriptor, never a thread. (Under wine, which keeps a process's sockets
// its own way, only the lines and the threads are checked.)
TEST_F(Server, ViewerThatDisconnectsEndsItsConnection) {
    const bool countsFiles = std::getenv("ARENA_TEST_SERVER") == nullptr;
    int threads = threadCount(server.pid());
    int baseline = openFileCount(server.pid());
    auto filesAre = [&](int expected) {
        return !countsFiles ||
               waitUntil([&] { return openFileCount(server.pid()) == expected; });
    };
    {
        TestSocket viewer(server.viewerPort());
        ASSERT_TRUE(viewer.connected());
        EXPECT_TRUE(filesAre(baseline + 1));
    }
    EXPECT_TRUE(filesAre(baseline));
    // With no robot alive its next send is the one that fails, with the line.
    EXPECT_TRUE(server.waitForErr("Problém s odesláním dat\n"));
    // Also while robots are streamed: the send fails and the error line is written once.
    TestSocket robot(server.robotPort());
    robot.request("connect", "seen");
    {
        TestSocket viewer(server.viewerPort());
        EXPECT_NE(viewer.receiveOnce(), "<timeout>");
    }
    EXPECT_TRUE(server.waitForErr("Problém s odesláním dat\n", 2));
    EXPECT_TRUE(filesAre(baseline + 1));
    EXPECT_EQ(threadCount(server.pid()), threads);
    EXPECT_EQ(countOf(server.err(), "Problém s odesláním dat\n"), 2) << server.err();
}

// The files are open before the server says it listens, in each manner of
// the export, so that a reader of the script, or a count of the server's
// descriptors, finds them there at once.
TEST(ServerFiles, AreThereOnceTheServerListens) {
    const std::vector<std::vector<std::string>> manners{{}, {"--lockstep"}, {"--speed", "2"}};
    for (std::vector<std::string> flags : manners) {
        flags.insert(flags.end(), {"--record", "run.txt"});
        std::string named;
        for (const std::string& flag : flags)
            named += flag + " ";
        ServerProcess server(flags);
        ASSERT_TRUE(server.waitReady()) << named;
        EXPECT_TRUE(std::filesystem::exists(server.dir() + "/outputSimulation.ms")) << named;
        EXPECT_TRUE(std::filesystem::exists(server.dir() + "/run.txt")) << named;
    }
}

TEST_F(Server, Rs232getWaiterLeavesWhenItsClientCloses) {
    int threads = threadCount(server.pid());
    int baseline = openFileCount(server.pid());
    {
        TestSocket robot(server.robotPort());
        ASSERT_TRUE(robot.sendBytes(std::string("rs232get\n") + '\0'));
        TestSocket other(server.robotPort());
        EXPECT_EQ(other.request("getMyId"), "1");
        EXPECT_EQ(threadCount(server.pid()), threads);
    }
    EXPECT_TRUE(waitUntil([&] { return openFileCount(server.pid()) == baseline; }));
    EXPECT_EQ(threadCount(server.pid()), threads);
}

// "replyEnd": which argument turns the NUL after each reply on, and what the
// command itself and the next request answer.
struct ReplyEndCase {
    const char* name;
    std::string request; // the whole request, its NUL included
    std::string reply;   // the reply of "replyEnd" itself
    std::string next;    // the reply of the "getMyId" after it
};

void PrintTo(const ReplyEndCase& c, std::ostream* out) {
    *out << c.name;
}

class ReplyEnd : public testing::TestWithParam<ReplyEndCase> {
  protected:
    ServerProcess server;
    void SetUp() override { ASSERT_TRUE(server.waitReady()) << server.out() << server.err(); }
};

TEST_P(ReplyEnd, OnlyTheExactArgumentOneTurnsItOn) {
    TestSocket robot(server.robotPort());
    ASSERT_TRUE(robot.sendBytes(GetParam().request));
    EXPECT_EQ(robot.receiveAtLeast(GetParam().reply.size()), GetParam().reply);
    ASSERT_TRUE(robot.sendBytes(std::string("getMyId\n") + '\0'));
    EXPECT_EQ(robot.receiveAtLeast(GetParam().next.size()), GetParam().next);
    // Nothing more follows either reply.
    EXPECT_EQ(robot.receiveOnce(std::chrono::milliseconds(100)), "<timeout>");
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, ReplyEnd,
    testing::Values(
        ReplyEndCase{"One", std::string("replyEnd\n1") + '\0', std::string("1") + '\0',
                     std::string("0") + '\0'},
        ReplyEndCase{"Zero", std::string("replyEnd\n0") + '\0', "1", "0"},
        ReplyEndCase{"Empty", std::string("replyEnd\n") + '\0', "1", "0"},
        ReplyEndCase{"NoLineFeed", std::string("replyEnd") + '\0', "1", "0"},
        ReplyEndCase{"OneAndSpace", std::string("replyEnd\n1 ") + '\0', "1", "0"},
        ReplyEndCase{"Eleven", std::string("replyEnd\n11") + '\0', "1", "0"},
        ReplyEndCase{"OneAndLineFeed", std::string("replyEnd\n1\n") + '\0', "1", "0"},
        ReplyEndCase{"Junk", std::string("replyEnd\n\x01\xff") + '\0', "1", "0"}),
    [](const testing::TestParamInfo<ReplyEndCase>& info) { return info.param.name; });

TEST_F(Server, ReplyEndAnswersPipelinedRequestsInOrderAndTurnsOff) {
    TestSocket robot(server.robotPort());
    ASSERT_EQ(robot.request("replyEnd", "1"), std::string("1") + '\0');
    std::string batch;
    for (const char* request : {"connect\nnamed", "setLeftMotor\n50", "getMyId", "amIAlive",
                                "step\n1", "led\n1", "getSensorValue\n9"})
        batch += std::string(request) + '\0';
    ASSERT_TRUE(robot.sendBytes(batch));
    std::vector<std::string> parts = robot.receiveReplies(7);
    ASSERT_EQ(parts.size(), 7u);
    EXPECT_EQ(parts[0], "1");
    EXPECT_EQ(parts[1], "1");
    EXPECT_EQ(parts[2], "0");
    EXPECT_EQ(parts[3], "1");
    EXPECT_GT(std::stoll(parts[4]), 0); // the tick count the step ended at
    EXPECT_EQ(parts[5], "1");
    EXPECT_EQ(parts[6], "-1");
    // Off again: that reply and the next are bare.
    EXPECT_EQ(robot.request("replyEnd", "0"), "1");
    EXPECT_EQ(robot.request("getMyId"), "0");
    // "finish" has no reply, not even the NUL, in either mode.
    ASSERT_EQ(robot.request("replyEnd", "1"), std::string("1") + '\0');
    ASSERT_TRUE(robot.sendBytes(std::string("getMyId\n") + '\0' + "finish\n" + '\0'));
    EXPECT_EQ(robot.receiveAtLeast(3), std::string("0") + '\0');
    EXPECT_TRUE(robot.waitClosed());
}

// A pipelining client that does not read: past 64 KiB of unsent replies the
// server stops reading from it, the others are served meanwhile, and every
// reply comes, in order, once it reads.
TEST_F(Server, APipelinerThatDoesNotReadIsHeldBackAndLosesNothing) {
    TestSocket flooder(server.robotPort()), other(server.robotPort());
    ASSERT_EQ(flooder.request("connect", "flood"), "1");
    ASSERT_EQ(flooder.request("replyEnd", "1"), std::string("1") + '\0');
    const int count = 100000; // megabytes of replies: more than the socket buffers hold
    std::string batch;
    for (int i = 0; i < count; ++i)
        batch += std::string(i % 2 ? "getState" : "getMyId") + '\0';
    // Sent from another thread: the server stops taking it part of the way.
    std::thread sender([&] { EXPECT_TRUE(flooder.sendBytes(batch)); });
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(other.request("getMyId"), "1");
    std::vector<std::string> replies = flooder.receiveReplies(count, std::chrono::seconds(60));
    sender.join();
    ASSERT_EQ(replies.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; i += 2)
        ASSERT_EQ(replies[static_cast<size_t>(i)], "0") << i;
    for (int i = 1; i < count; i += 2)
        ASSERT_EQ(countOf(replies[static_cast<size_t>(i)], ";"), 25) << i;
}

TEST(ServerReplyEnd, RequestsCutOffByTheStopSendNothing) {
    ServerProcess server({"--lockstep", "--start-after", "2"});
    ASSERT_TRUE(server.waitReady());
    TestSocket serial(server.robotPort()), stepper(server.robotPort());
    for (TestSocket* robot : {&serial, &stepper})
        ASSERT_EQ(robot->request("replyEnd", "1"), std::string("1") + '\0');
    // A serial read with nothing queued, and a step of a barrier that never fills.
    ASSERT_TRUE(serial.sendBytes(std::string("rs232get\n") + '\0' + "getMyId\n" + '\0'));
    ASSERT_TRUE(stepper.sendBytes(std::string("step\n1") + '\0' + "getMyId\n" + '\0'));
    EXPECT_EQ(serial.receiveOnce(std::chrono::milliseconds(200)), "<timeout>");
    server.type("a\n");
    // The step is answered at the stop, with its NUL; the serial read is not.
    EXPECT_EQ(stepper.receiveAtLeast(2), std::string("0") + '\0');
    EXPECT_TRUE(stepper.waitClosed());
    EXPECT_EQ(serial.receiveOnce(), "");
    EXPECT_EQ(server.wait(), 0);
}

// Pipelined, the replies before a waiting step come with the step's own; a
// peer that stops sending meanwhile still gets them, and leaves the barrier
// at once (its step is not answered). The third connection holds the
// barrier open until the leaver has gone.
TEST(ServerReplyEnd, RepliesBeforeAWaitingStepReachAPeerThatStopsSending) {
    ServerProcess server({"--lockstep", "--start-after", "3"});
    ASSERT_TRUE(server.waitReady());
    TestSocket leaver(server.robotPort()), stepper(server.robotPort()), holder(server.robotPort());
    const std::vector<TestSocket*> all{&leaver, &stepper, &holder};
    for (TestSocket* robot : all) {
        ASSERT_EQ(robot->request("replyEnd", "1"), std::string("1") + '\0');
        ASSERT_TRUE(robot->sendBytes(std::string("step\n1") + '\0'));
    }
    for (TestSocket* robot : all)
        ASSERT_EQ(robot->receiveReplies(1), std::vector<std::string>{"1"});
    ASSERT_TRUE(stepper.sendBytes(std::string("step\n1") + '\0'));
    ASSERT_TRUE(leaver.sendBytes(std::string("getMyId\n") + '\0' + "led\n1" + '\0' + "step\n1" +
                                 '\0'));
    leaver.shutdownWrite();
    EXPECT_EQ(leaver.receiveAtLeast(4), std::string("0") + '\0' + "1" + '\0');
    EXPECT_TRUE(leaver.waitClosed());
    // The barrier is the other two now: the holder's step lets the tick run.
    ASSERT_TRUE(holder.sendBytes(std::string("step\n1") + '\0'));
    for (TestSocket* robot : {&stepper, &holder})
        EXPECT_EQ(robot->receiveReplies(1), std::vector<std::string>{"2"});
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
}

TEST(ServerConsole, OnlyTheWordAStops) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    server.type("A\nab\nstop\n");
    // One prompt at the start and one after each of the three refused lines make four.
    EXPECT_TRUE(server.waitForOut(prompt, 4));
    EXPECT_TRUE(server.running());
    // Only the first word counts, so the rest of the line does not prevent the stop. The final
    // count of four shows that an accepted line prints no further prompt.
    server.type("a b c\n");
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(countOf(server.out(), prompt), 4);
}

TEST(ServerConsole, StopWordEndsTheScript) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    TestSocket robot(server.robotPort());
    robot.request("connect", "x");
    // Several frames must be in the file first, so that the stop falls while the script is being
    // written.
    EXPECT_TRUE(waitUntil(
        [&] { return countOf(server.readFile("outputSimulation.ms"), "sliderTime") >= 3; }));
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
    std::string script = server.readFile("outputSimulation.ms");
    // With a shorter script the subtraction below would wrap around and substr would throw.
    ASSERT_GE(script.size(), scriptEnding.size());
    EXPECT_EQ(script.substr(script.size() - scriptEnding.size()), scriptEnding);
}

class StopSignal : public ::testing::TestWithParam<int> {};

// A closed standard input is not a stop word: robots are still served and the prompt is not
// repeated. The signal then has to give the same orderly end as the console, with exit code 0 and
// a finished script.
TEST_P(StopSignal, EndOfInputKeepsServingUntilIt) {
    int stopSignal = GetParam();
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    server.closeInput();
    TestSocket robot(server.robotPort());
    EXPECT_EQ(robot.request("connect", "x"), "1");
    EXPECT_EQ(robot.request("getMyId"), "0");
    EXPECT_TRUE(server.running());
    EXPECT_EQ(countOf(server.out(), prompt), 1);
    server.signal(stopSignal);
    EXPECT_EQ(server.wait(), 0) << stopSignal;
    std::string script = server.readFile("outputSimulation.ms");
    EXPECT_EQ(script.substr(script.size() - scriptEnding.size()), scriptEnding);
}

// Named, so that a run can pick one: under wine only SIGINT has a Windows
// counterpart (Ctrl+C).
INSTANTIATE_TEST_SUITE_P(ServerConsole, StopSignal, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

TEST(ServerConsole, StopsBeforeAnyRobotWithHeaderAndEndingOnly) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    server.signal(SIGTERM);
    EXPECT_EQ(server.wait(), 0);
    std::string script = server.readFile("outputSimulation.ms");
    EXPECT_EQ(countOf(script, "sliderTime = "), 1); // only the header's frame 0
    EXPECT_EQ(script.substr(script.size() - scriptEnding.size()), scriptEnding);
}

// The designed line and console loop stay; an English line says what the
// failure means, and the exit code reports it.
TEST(ServerConsole, SecondServerOnATakenPortKeepsItsConsoleAndExitsWithOne) {
    ServerProcess first;
    ASSERT_TRUE(first.waitReady());
    for (bool robotPort : {true, false}) {
        ServerProcess second({}, robotPort ? first.robotPort() : 0,
                             robotPort ? 0 : first.viewerPort());
        std::string port = std::to_string(robotPort ? first.robotPort() : first.viewerPort());
        std::string expected = "Problém s pojmenováním soketu.\narenasrv: " +
                               std::string(robotPort ? "robot port " : "viewer port ") + port +
                               " is in use; " + (robotPort ? "robots" : "viewers") +
                               " cannot connect to this server\n";
        EXPECT_TRUE(second.waitForErr(expected)) << second.err();
        EXPECT_TRUE(second.waitForOut(prompt));
        EXPECT_TRUE(second.waitForOut("Cekam na nove spojeni...\n"));
        second.type("a\n");
        EXPECT_EQ(second.wait(), 1);
    }
    TestSocket robot(first.robotPort());
    EXPECT_EQ(robot.request("getMyId"), "0");
    first.type("a\n");
    EXPECT_EQ(first.wait(), 0);
}

TEST(ServerArguments, HelpAndBadFlags) {
    ServerProcess help({"--help"});
    EXPECT_EQ(help.wait(), 0);
    EXPECT_NE(help.out().find("--robot-port"), std::string::npos);
    ServerProcess bad({"--viewer-port", "70000"});
    EXPECT_EQ(bad.wait(), 2);
    EXPECT_EQ(bad.err(), "arenasrv: --viewer-port: '70000' is not a port (0 to 65535)\n");
}

// The error is the whole of standard error, including its line break, so a second line would fail
// the case.
struct FlagErrorCase {
    std::vector<std::string> args;
    const char* error;
};

class ServerFlagErrors : public testing::TestWithParam<FlagErrorCase> {};

// Empty standard output shows that a bad flag ends the process before the listeners or the prompt
// print anything.
TEST_P(ServerFlagErrors, EndWithOneLineAndCodeTwo) {
    ServerProcess bad(GetParam().args);
    EXPECT_EQ(bad.wait(), 2);
    EXPECT_EQ(bad.err(), GetParam().error);
    EXPECT_EQ(bad.out(), "");
}

// Values come both after '=' and as the next argument. "-1" is taken as the port's value although
// it looks like a flag, so the message is about the port.
INSTANTIATE_TEST_SUITE_P(
    Flags, ServerFlagErrors,
    testing::Values(
        FlagErrorCase{{"--robot-port=99999"},
                      "arenasrv: --robot-port: '99999' is not a port (0 to 65535)\n"},
        FlagErrorCase{{"--robot-port", "-1"},
                      "arenasrv: --robot-port: '-1' is not a port (0 to 65535)\n"},
        FlagErrorCase{{"--robot-port"}, "arenasrv: --robot-port needs a value\n"},
        FlagErrorCase{{"--frobnicate"}, "arenasrv: unknown flag '--frobnicate' (see --help)\n"},
        FlagErrorCase{{"--help=yes"}, "arenasrv: --help takes no value\n"},
        FlagErrorCase{{"extra"}, "arenasrv: unexpected argument 'extra' (see --help)\n"}));

// With port 0 the system picks the port, so a client can learn it only from this line, which must
// therefore come before all other output.
TEST(ServerPorts, PortZeroBindsFreePortsAndNamesThemFirst) {
    ServerProcess server({"--viewer-port=0"});
    ASSERT_TRUE(server.waitReady());
    std::string expected = "arenasrv: robots on port " + std::to_string(server.robotPort()) +
                           ", viewers on port " + std::to_string(server.viewerPort()) + "\n";
    EXPECT_EQ(server.out().substr(0, expected.size()), expected);
    EXPECT_NE(server.robotPort(), 0);
    EXPECT_NE(server.viewerPort(), server.robotPort());
    TestSocket robot(server.robotPort());
    EXPECT_EQ(robot.request("getMyId"), "0");
    TestSocket viewer(server.viewerPort());
    EXPECT_TRUE(viewer.connected());
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
}

TEST(ServerPorts, GivenPortsKeepTheConsoleAsItWas) {
    ServerProcess first;
    ASSERT_TRUE(first.waitReady());
    // Read while the first server runs; the second is then given the same numbers.
    uint16_t robotPort = first.robotPort(), viewerPort = first.viewerPort();
    first.type("a\n");
    ASSERT_EQ(first.wait(), 0);
    // The ports the first server had are free again (SO_REUSEADDR).
    ServerProcess server({}, robotPort, viewerPort);
    ASSERT_TRUE(server.waitReady());
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
    // The line naming the ports belongs to port 0 alone; with given ports it must not appear.
    EXPECT_EQ(server.out().find("arenasrv:"), std::string::npos) << server.out();
    EXPECT_EQ(countOf(server.out(), prompt), 1);
}

} // namespace
