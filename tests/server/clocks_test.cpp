// The clocks of the real arenasrv on loopback: "step", --lockstep, --ticks,
// --speed, --record, and the reproducibility of a lockstep run.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "serverprocess.h"
#include "testsocket.h"

namespace {

// The last bytes of a script that was closed properly. Tests compare the tail of the file with it,
// so a script cut off in the middle fails even when its frame count is right.
const std::string scriptEnding = ")\r\n--konec skriptu";

// Text without leading digits gives 0, so a "<timeout>" reply fails the comparisons with 1 or more
// instead of passing as a tick.
long long number(const std::string& text) {
    return std::strtoll(text.c_str(), nullptr, 10);
}

TEST(Step, InRealTimeAnswersAfterTheNextTicks) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    TestSocket robot(server.robotPort());
    ASSERT_EQ(robot.request("connect", "s"), "1");
    long long first = number(robot.request("step"));
    EXPECT_GE(first, 1);
    long long later = number(robot.request("step", "3"));
    // A lower bound only: the real-time clock goes on ticking between the first reply and the
    // second request, so the answer may be later than first + 3.
    EXPECT_GE(later, first + 3);
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
}

// No stop word is typed here: reaching the tick limit has to end the process by itself, with exit
// code 0.
TEST(Step, TicksStopTheServerAndAnswerEveryWaitingStep) {
    ServerProcess server({"--speed", "max", "--ticks", "200", "--record", "run.txt"});
    ASSERT_TRUE(server.waitReady());
    TestSocket robot(server.robotPort()), waiter(server.robotPort());
    ASSERT_EQ(robot.request("connect", "s"), "1");
    // A million ticks cannot pass before the limit of 200, so this reply comes from the stop and
    // carries the last tick that ran.
    EXPECT_EQ(waiter.request("step", "1000000"), "200");
    EXPECT_TRUE(waiter.waitClosed());
    EXPECT_EQ(server.wait(), 0);
    // The files are read only after wait() has returned, when the server can no longer be writing
    // them.
    std::string script = server.readFile("outputSimulation.ms");
    // 200 ticks are 10 s of simulated time: frames 1 to 251 (10.04 s shows
    // tick 200), after the header's frame 0.
    EXPECT_EQ(countOf(script, "sliderTime = "), 252);
    EXPECT_NE(script.find("sliderTime = 251f\r\n"), std::string::npos);
    EXPECT_EQ(script.substr(script.size() - scriptEnding.size()), scriptEnding);
    std::string recording = server.readFile("run.txt");
    // One line per tick and registered robot. The waiter only steps and never connects, so it adds
    // no lines.
    EXPECT_EQ(countOf(recording, "\n"), 200);
    // The search starts at size - 2 to pass over the final newline. It finds the newline before
    // the last line, and the four characters after that are the last line's tick number and a
    // space.
    EXPECT_EQ(recording.substr(recording.rfind('\n', recording.size() - 2) + 1, 4), "200 ");
}

// An argument as sent, and the tick number expected in the reply. The single connection steps from
// tick 0, so that number equals the count of ticks waited for.
struct StepArgument {
    const char* value;
    int ticks;
};

class StepArguments : public testing::TestWithParam<StepArgument> {};

// Text after the digits is ignored ("5abc" gives 5), and an empty, non-numeric, zero or negative
// argument counts as 1. The huge value is answered at 20 because --ticks ends the run there, so
// that case shows only that it was read as 20 or more.
TEST_P(StepArguments, AreReadAsIntegersBetweenOneAndAMillion) {
    ServerProcess server({"--lockstep", "--ticks", "20"});
    ASSERT_TRUE(server.waitReady());
    TestSocket robot(server.robotPort());
    EXPECT_EQ(robot.request("step", GetParam().value), std::to_string(GetParam().ticks));
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
}

INSTANTIATE_TEST_SUITE_P(Values, StepArguments,
                         testing::Values(StepArgument{"5abc", 5}, StepArgument{"", 1},
                                         StepArgument{"junk", 1}, StepArgument{"-7", 1},
                                         StepArgument{"0", 1}, StepArgument{"12", 12},
                                         StepArgument{"99999999999", 20}));

TEST(Lockstep, ATickWaitsForEverySteppingConnection) {
    ServerProcess server({"--lockstep", "--start-after", "2"});
    ASSERT_TRUE(server.waitReady());
    // Three connections with different parts: a and b step and so form the barrier, while keys
    // sends commands but never steps.
    TestSocket a(server.robotPort()), b(server.robotPort()), keys(server.robotPort());
    ASSERT_EQ(a.request("connect", "a"), "1");
    ASSERT_EQ(b.request("connect", "b"), "1");
    ASSERT_EQ(keys.request("connect", "k"), "1");
    // Sent raw because request() would wait for the reply, which cannot come before b steps. The
    // explicit NUL ends the request.
    ASSERT_TRUE(a.sendBytes(std::string("step\n") + '\0'));
    // One stepping connection of the two the first tick waits for.
    EXPECT_EQ(a.receiveOnce(std::chrono::milliseconds(300)), "<timeout>");
    // A connection that never steps does not hold the simulation.
    EXPECT_EQ(keys.request("setLeftMotor", "127"), "1");
    // b asks for three ticks at once, so its single reply is due at tick 3.
    ASSERT_TRUE(b.sendBytes(std::string("step\n3") + '\0'));
    EXPECT_EQ(a.receiveOnce(), "1");
    // Exactly one tick has run since the motor was set, so the encoder has one exact value; a
    // second tick slipping through would change it.
    EXPECT_EQ(keys.request("encoder", "left"), "62");
    // b counts down without asking again, but every tick waits for a too.
    EXPECT_EQ(b.receiveOnce(std::chrono::milliseconds(300)), "<timeout>");
    EXPECT_EQ(a.request("step"), "2");
    // Tick 3 is also the last that b asked for, so the same tick answers both connections.
    EXPECT_EQ(a.request("step"), "3");
    EXPECT_EQ(b.receiveOnce(), "3");
    // b leaves the barrier: a alone holds it now.
    b.close();
    // Two ticks on from 3. If the closed connection still counted, this request would get no
    // answer, as no step timeout is set.
    EXPECT_EQ(a.request("step", "2"), "5");
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
}

TEST(Lockstep, StepTimeoutTicksWithoutALateRobotAndNamesIt) {
    ServerProcess server({"--lockstep", "--step-timeout", "100"});
    ASSERT_TRUE(server.waitReady());
    TestSocket a(server.robotPort()), late(server.robotPort());
    ASSERT_EQ(a.request("connect", "a"), "1");
    // This first step makes late a member of the barrier. a has connected but not yet stepped, so
    // tick 1 runs without waiting for it.
    ASSERT_EQ(late.request("step"), "1");
    // late never steps again: a's steps still run, each after the timeout.
    EXPECT_EQ(a.request("step", "2"), "3");
    // The number after "robots" is the id: a registered first and is 0, late is 1. The report
    // comes by another way than the step reply, so the test waits for it.
    EXPECT_TRUE(server.waitForErr("arenasrv: step timeout: tick 2 ran without robots 1\n"));
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
    // Within a second of the first line, the second late tick waits for the
    // next report; the stop writes it.
    EXPECT_EQ(countOf(server.err(), "arenasrv: step timeout: tick 3 ran without robots 1\n"), 1)
        << server.err();
}

TEST(Lockstep, StepTimeoutReportsAtMostOneLineASecond) {
    ServerProcess server({"--lockstep", "--step-timeout", "1"});
    ASSERT_TRUE(server.waitReady());
    TestSocket a(server.robotPort()), late(server.robotPort());
    // One step is enough to make later ticks wait for this connection, each for the full timeout
    // of 1 ms.
    ASSERT_NE(late.request("step"), "<timeout>");
    // Hundreds of ticks without `late`, over about two seconds.
    auto begin = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - begin < std::chrono::milliseconds(2200))
        ASSERT_NE(a.request("step", "20"), "<timeout>");
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
    std::string err = server.err();
    int lines = countOf(err, "\n");
    // The first late tick is reported at once and the rest at intervals, so 2.2 s must give at
    // least two lines. The upper bound leaves some room for a slow machine.
    EXPECT_GE(lines, 2) << err;
    EXPECT_LE(lines, 5) << err; // a second each, and one at the stop
    // Position 0 means that the output opens with the form for a single tick; the next check wants
    // at least one line that sums up several ticks.
    EXPECT_EQ(err.find("arenasrv: step timeout: tick "), 0u) << err;
    EXPECT_GE(countOf(err, " ticks up to tick "), 1) << err;
    // As many matches as lines, so an unrelated message among the reports fails the test.
    EXPECT_EQ(countOf(err, " ran without robots "), lines) << err;
}

TEST(Lockstep, AStepperWaitingInRs232getDoesNotHoldTheBarrier) {
    ServerProcess server({"--lockstep", "--start-after", "2"});
    ASSERT_TRUE(server.waitReady());
    TestSocket a(server.robotPort()), serial(server.robotPort());
    ASSERT_TRUE(a.sendBytes(std::string("step\n") + '\0'));
    EXPECT_EQ(serial.request("step"), "1");
    EXPECT_EQ(a.receiveOnce(), "1");
    // No reply is expected: the connection stays in this request until it is closed. No pause is
    // needed before a steps, since a's ticks can run as soon as the server has read the request.
    ASSERT_TRUE(serial.sendBytes(std::string("rs232get\n") + '\0'));
    // Ticks 2, 3 and 4 run for a alone. Without --step-timeout, a barrier that still counted
    // serial would never let them through.
    EXPECT_EQ(a.request("step", "3"), "4");
    serial.close();
    EXPECT_EQ(a.request("step"), "5");
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
}

TEST(Lockstep, StopWordAnswersEveryWaitingStep) {
    // Three to start with, two waiting: after the timeout a tick runs
    // without them, which shows that both wait; then the stop word.
    ServerProcess server({"--lockstep", "--start-after", "3", "--step-timeout", "200"});
    ASSERT_TRUE(server.waitReady());
    std::vector<std::unique_ptr<TestSocket>> robots;
    for (int i = 0; i < 2; ++i) {
        robots.push_back(std::make_unique<TestSocket>(server.robotPort()));
        // The replies come only at the stop, so the requests are sent without reading an answer.
        ASSERT_TRUE(robots.back()->sendBytes(std::string("step\n1000000") + '\0'));
    }
    // "none late" because both connections that have stepped are waiting; what is lacking is the
    // third that --start-after asks for.
    EXPECT_TRUE(server.waitForErr("step timeout: tick 1 ran without robots (none late)\n"));
    server.type("a\n");
    std::string first = robots[0]->receiveOnce();
    EXPECT_GE(number(first), 1);
    // How many ticks ran before the stop depends on timing, so the two replies are compared with
    // each other and not with a fixed number.
    EXPECT_EQ(robots[1]->receiveOnce(), first);
    for (auto& robot : robots)
        EXPECT_TRUE(robot->waitClosed());
    EXPECT_EQ(server.wait(), 0);
}

// Each bad command line must end the process with code 2 and a single line of error text. There is
// no waitReady(), as these servers never begin to serve.
TEST(Speed, FlagErrors) {
    for (auto args : std::vector<std::vector<std::string>>{{"--lockstep", "--speed", "2"},
                                                           {"--speed", "0"},
                                                           {"--speed", "fast"},
                                                           {"--ticks", "0"},
                                                           {"--start-after", "2"},
                                                           {"--lockstep", "--step-timeout", "x"}}) {
        ServerProcess bad(args);
        EXPECT_EQ(bad.wait(), 2) << args[0];
        EXPECT_EQ(countOf(bad.err(), "\n"), 1) << bad.err();
    }
    ServerProcess both({"--lockstep", "--speed=2"});
    EXPECT_EQ(both.wait(), 2);
    EXPECT_EQ(both.err(), "arenasrv: --speed: '2' cannot be combined with --lockstep\n");
    ServerProcess alone({"--step-timeout", "5"});
    EXPECT_EQ(alone.wait(), 2);
    EXPECT_EQ(alone.err(), "arenasrv: --step-timeout needs --lockstep\n");
}

TEST(Speed, FasterThanRealTimeStillServesEveryRequest) {
    ServerProcess server({"--speed", "max"});
    ASSERT_TRUE(server.waitReady());
    TestSocket robot(server.robotPort());
    ASSERT_EQ(robot.request("connect", "s"), "1");
    long long before = number(robot.request("step"));
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(robot.request("getMyId"), "0");
    // A step is answered only after a further tick, so the number must have grown past the one
    // read before the 200 requests.
    EXPECT_GT(number(robot.request("step")), before);
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
}

TEST(Record, UncreatableFileGivesOneLineAndTheServerGoesOn) {
    ServerProcess server({"--speed", "max", "--ticks", "50", "--record", "no/such/dir/run.txt"});
    ASSERT_TRUE(server.waitReady());
    TestSocket robot(server.robotPort());
    ASSERT_EQ(robot.request("connect", "s"), "1");
    EXPECT_EQ(server.wait(), 0);
    // The whole error output is compared, so a message repeated at each tick would fail.
    EXPECT_EQ(server.err(), "arenasrv: --record: cannot create 'no/such/dir/run.txt': No such "
                            "file or directory; the simulation goes on without recording\n");
    std::string script = server.readFile("outputSimulation.ms");
    EXPECT_EQ(script.substr(script.size() - scriptEnding.size()), scriptEnding);
}

TEST(Record, IsClosedWholeAtAStopSignal) {
    ServerProcess server({"--speed", "20", "--record", "run.txt"});
    ASSERT_TRUE(server.waitReady());
    TestSocket robot(server.robotPort());
    ASSERT_EQ(robot.request("connect", "s"), "1");
    // The reply proves that 30 ticks have run before the signal is sent. At 50 ms a tick and speed
    // 20 this takes about 75 ms.
    EXPECT_GE(number(robot.request("step", "30")), 30);
    server.signal(SIGINT);
    EXPECT_EQ(server.wait(), 0);
    std::string recording = server.readFile("run.txt");
    // An assertion, because back() below must not be called on an empty string.
    ASSERT_GE(countOf(recording, "\n"), 30);
    EXPECT_EQ(recording.back(), '\n');
    // Frames 1, 2, 3, ... without gaps, each of one robot.
    std::string first = recording.substr(0, recording.find('\n'));
    EXPECT_EQ(first.substr(0, 4), "1 0 ");
}

// One lockstep run of three robots whose connections are scheduled at random:
// each sleeps a random while between its requests, and steers by what the
// queries about the others answer.
struct RunFiles {
    std::string script;
    std::string recording;
};

// Both strings come back empty when the server does not get ready or exits with an error, so
// callers must check for that before comparing two runs.
RunFiles lockstepRun(unsigned seed) {
    constexpr int robots = 3, ticks = 60;
    ServerProcess server({"--lockstep", "--start-after", std::to_string(robots), "--ticks",
                          std::to_string(ticks), "--record", "run.txt"});
    RunFiles run;
    if (!server.waitReady()) return run;
    std::vector<std::unique_ptr<TestSocket>> sockets;
    // Done by one thread, robot after robot, so that ids and starting values are the same in each
    // run. No tick can come in between, as the first waits for three stepping connections.
    for (int i = 0; i < robots; ++i) {
        sockets.push_back(std::make_unique<TestSocket>(server.robotPort()));
        TestSocket& robot = *sockets.back();
        robot.request("connect", "r" + std::to_string(i));
        // The robots start at (0, -2), (3, 2) and (6, -2), which are 5 or 6 apart, and not
        // together at the origin.
        robot.request("positionX", std::to_string(3 * i));
        robot.request("positionY", std::to_string(i % 2 ? 2 : -2));
        robot.request("Rcolor", std::to_string(80 * i));
    }
    std::vector<std::thread> threads;
    for (int i = 0; i < robots; ++i)
        threads.emplace_back([&, i] {
            // Each thread uses only its own socket, and the vector does not change while the
            // threads run.
            TestSocket& robot = *sockets[i];
            // Seed 1 gives 31 to 33 and seed 2 gives 62 to 64, so no two threads share a sequence.
            // The numbers may feed only the pauses: used in a command, they would make the runs
            // differ rightly.
            std::mt19937 random(seed * 31 + i);
            auto pause = [&] {
                std::this_thread::sleep_for(std::chrono::microseconds(random() % 1500));
            };
            std::string other = std::to_string((i + 1) % robots);
            // One step per round, so the last round reaches the --ticks limit and the server stops
            // without a stop word.
            for (int tick = 0; tick < ticks; ++tick) {
                pause();
                // A setter between two ticks: what the others read of this
                // robot must not depend on whether it ran before their query.
                if (tick % 7 == 3) robot.request("positionY", std::to_string(tick % 5 - 2));
                pause();
                int angle = std::atoi(robot.request("angleFromRobot", other).c_str());
                // Adding 360 keeps the remainder from being negative for angles down to -360: -90
                // gives 270 % 60 = 30 and a power of 70. An answer that depended on scheduling
                // would change the power and so show up in the files.
                robot.request("setLeftMotor", std::to_string(40 + (angle + 360) % 60));
                pause();
                double distance = std::atof(robot.request("distanceFromRobot", other).c_str());
                robot.request("setRightMotor", std::to_string(30 + static_cast<int>(distance * 7)));
                robot.request("getState", other);
                robot.request("numberOfRobots");
                pause();
                robot.request("step");
            }
        });
    // The threads use the sockets and locals of this function by reference, so they must end
    // before it returns.
    for (std::thread& thread : threads)
        thread.join();
    if (server.wait() != 0) return run;
    run.script = server.readFile("outputSimulation.ms");
    run.recording = server.readFile("run.txt");
    return run;
}

TEST(Lockstep, SameClientsGiveByteIdenticalFilesWhateverTheScheduling) {
    RunFiles first = lockstepRun(1);
    RunFiles second = lockstepRun(2);
    // Two failed runs would both be empty and compare as equal.
    ASSERT_FALSE(first.recording.empty());
    EXPECT_EQ(countOf(first.recording, "\n"), 3 * 60);
    // Compared inside EXPECT_TRUE so that a difference does not print both files whole.
    EXPECT_TRUE(first.script == second.script) << "the scripts differ";
    EXPECT_TRUE(first.recording == second.recording) << "the recordings differ";
    // 60 ticks are 3 s; at 0.04 s a frame, the frame at 3.04 s that shows the last tick is number
    // 76. The 1 is the header's frame 0.
    EXPECT_EQ(countOf(first.script, "sliderTime = "), 1 + 76);
}

// The same lockstep run on this build's server and on the server that
// ARENA_OTHER_SERVER names (a launcher, such as the Windows build's under
// wine): byte-identical script and recording.
TEST(Lockstep, AnotherBuildsServerWritesTheSameFiles) {
    const char* other = std::getenv("ARENA_OTHER_SERVER");
    if (other == nullptr) GTEST_SKIP() << "ARENA_OTHER_SERVER names no other server";
    // The variable chooses the server for lockstepRun, so it must be unset for the first run to
    // use this build's own.
    ASSERT_EQ(std::getenv("ARENA_TEST_SERVER"), nullptr);
    RunFiles here = lockstepRun(1);
    ::setenv("ARENA_TEST_SERVER", other, 1);
    // Another seed than the first run: the files must agree although the pauses differ too.
    RunFiles there = lockstepRun(2);
    ::unsetenv("ARENA_TEST_SERVER");
    ASSERT_FALSE(here.recording.empty());
    ASSERT_FALSE(there.recording.empty());
    EXPECT_TRUE(here.script == there.script) << "the scripts differ";
    EXPECT_TRUE(here.recording == there.recording) << "the recordings differ";
}

} // namespace
