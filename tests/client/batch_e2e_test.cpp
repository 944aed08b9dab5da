// Batches of calls: against the real server, where they go out pipelined,
// and against a scripted peer that, like a server without "replyEnd",
// answers it with a bare "1", where they go one request at a time.

#include <arena/robot.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "console.h"
#include "scriptedpeer.h"
#include "serverprocess.h"

namespace {

using arena::Batch;
using arena::Error;
using Requests = std::vector<std::string>;

// Must come before connectToServer(), which uses the name, host and port set here.
void pointAt(arena::Robot& robot, uint16_t port, const std::string& name) {
    robot.setQuiet(true);
    robot.robotName = name;
    robot.serverName = "127.0.0.1";
    robot.serverPort = port;
}

// Every test gets a new fixture and so a server of its own, where this robot is the only one and
// has id 0. The robot is declared after the server and thus destroyed before it.
class PipelinedServer : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(server.waitReady()) << server.err();
        pointAt(robot, server.robotPort(), "Davka");
        ASSERT_TRUE(robot.connectToServer());
    }
    ServerProcess server{{"--lockstep"}};
    arena::Robot robot;
};

TEST_F(PipelinedServer, ABatchGivesWhatTheSingleCallsGive) {
    // Connecting alone does not turn pipelining on; the first run of a batch does, as the check
    // after run() shows.
    EXPECT_FALSE(robot.pipelining());
    Batch batch(robot);
    batch.setPosition(3, -4);
    batch.setRotation(0.5f);
    batch.setColor(10, 20, 30);
    batch.setMotors(60, -60);
    auto first = batch.stepSimulation(1);
    // Nothing else advances the lockstep server between the two steps, so the second must report
    // exactly 4 ticks more than the first.
    auto later = batch.stepSimulation(4);
    // No step lies between the encoder reads and getState(), so both must report the same values.
    auto left = batch.readLeftEncoder();
    auto right = batch.readRightEncoder();
    auto state = batch.getState();
    // No robot has id 57. Its state must read as invalid without failing the batch or shifting the
    // replies after it.
    auto unknown = batch.getState(57);
    auto id = batch.getMyId();
    auto alive = batch.amIAlive();
    auto count = batch.numberOfRobots();
    auto distance = batch.distanceFromRobot(0);
    auto word = batch.sendCommand("led", "1");
    ASSERT_TRUE(batch.run());
    EXPECT_TRUE(robot.pipelining());
    EXPECT_TRUE(robot.ok());
    EXPECT_GE(batch.value(first), 1);
    EXPECT_EQ(batch.value(later), batch.value(first) + 4);
    arena::RobotState s = batch.value(state);
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.red, 10);
    EXPECT_EQ(s.blue, 30);
    EXPECT_EQ(s.leftPower, 60);
    EXPECT_EQ(s.rightPower, -60);
    EXPECT_EQ(s.leftEncoder, batch.value(left));
    EXPECT_EQ(s.rightEncoder, batch.value(right));
    // Powers of 60 and -60 must drive the encoders to opposite signs, which would expose swapped
    // left and right replies.
    EXPECT_GT(batch.value(left), 0);
    EXPECT_LT(batch.value(right), 0);
    EXPECT_FALSE(batch.value(unknown).valid);
    EXPECT_EQ(batch.value(id), 0);
    EXPECT_TRUE(batch.value(alive));
    EXPECT_EQ(batch.value(count), 1);
    EXPECT_EQ(batch.value(distance), 0.0f);
    EXPECT_EQ(batch.value(word), "1");

    // The single calls read the NUL-ended replies too, and agree.
    arena::RobotState single = robot.getState();
    EXPECT_EQ(single.x, s.x);
    EXPECT_EQ(single.leftEncoder, s.leftEncoder);
    // Read before the next step, which would move the wheels and change the encoder.
    EXPECT_EQ(robot.readLeftEncoder(), batch.value(left));
    EXPECT_EQ(robot.stepSimulation(2), batch.value(later) + 2);
    EXPECT_EQ(robot.getMyId(), 0);
    EXPECT_TRUE(robot.ok());
}

TEST_F(PipelinedServer, ABatchLongerThanOneWriteKeepsEveryReplyInOrder) {
    Batch batch(robot);
    std::vector<arena::Pending<int>> ids, ticks;
    // 700 rounds of three calls make 2100 requests. Ids and ticks alternate, so a reply lost or
    // shifted by one would put a tick where an id of 0 is expected.
    for (int i = 0; i < 700; ++i) {
        batch.setLeftMotor(i % 100);
        ids.push_back(batch.getMyId());
        ticks.push_back(batch.stepSimulation(1));
    }
    ASSERT_TRUE(batch.run());
    for (int i = 1; i < 700; ++i) {
        ASSERT_EQ(batch.value(ids[i]), 0) << i;
        ASSERT_EQ(batch.value(ticks[i]), batch.value(ticks[i - 1]) + 1) << i;
    }
    // A cleared batch runs again with new calls; old handles read as no reply.
    int last = batch.value(ticks.back());
    // The last tick is read before this call because clearing makes the old handles stale;
    // ticks[0] reads -1 at the end.
    batch.clear();
    auto tick = batch.stepSimulation(1);
    ASSERT_TRUE(batch.run());
    EXPECT_EQ(batch.value(tick), last + 1);
    EXPECT_EQ(batch.value(ticks[0]), -1);
}

TEST_F(PipelinedServer, AConnectionThatEndsMidBatchLeavesTheRestEmpty) {
    Batch batch(robot);
    auto before = batch.getMyId();
    // "finish" makes the server end the connection, so the calls queued after it get no reply.
    batch.sendCommand("finish", "");
    auto after = batch.getMyId();
    auto tick = batch.stepSimulation(1);
    auto state = batch.getState();
    EXPECT_FALSE(batch.run());
    EXPECT_EQ(batch.value(before), 0);
    // An id without a reply reads 0, the same as this robot's real id, so it is the tick of -1 and
    // the invalid state that show the replies are missing.
    EXPECT_EQ(batch.value(after), 0);
    EXPECT_EQ(batch.value(tick), -1);
    EXPECT_FALSE(batch.value(state).valid);
    EXPECT_EQ(robot.lastError(), Error::closedByServer);
    EXPECT_FALSE(robot.connected());
    // A single call on the closed connection returns the empty value as well, and ok() tells that
    // it failed.
    EXPECT_EQ(robot.getMyId(), 0);
    EXPECT_FALSE(robot.ok());
}

// The server waits for three robots and advances only when all have asked for a step. The batches
// therefore have to go out together, and every robot must see the same tick in each round.
TEST(PipelinedLockstep, RobotsRunTheirBatchesTogetherAndTickAsOne) {
    ServerProcess server({"--lockstep", "--start-after", "3"});
    ASSERT_TRUE(server.waitReady()) << server.err();
    std::vector<arena::Robot> robots(3);
    for (size_t i = 0; i < robots.size(); ++i) {
        pointAt(robots[i], server.robotPort(), "Krok" + std::to_string(i));
        ASSERT_TRUE(robots[i].connectToServer());
        robots[i].setPosition(5.0f * static_cast<float>(i + 1), 0);
    }
    std::vector<Batch> batches;
    for (arena::Robot& robot : robots)
        batches.emplace_back(robot);
    // The pointers are collected only once batches is full, because a growing vector moves its
    // elements and would leave earlier pointers dangling.
    std::vector<Batch*> all;
    for (Batch& batch : batches)
        all.push_back(&batch);
    int lastTick = 0;
    for (int round = 0; round < 30; ++round) {
        std::vector<arena::Pending<int>> ticks;
        std::vector<arena::Pending<arena::RobotState>> states;
        for (size_t i = 0; i < batches.size(); ++i) {
            // Each round reuses the same batches, so the calls and handles of the previous round
            // are dropped first.
            batches[i].clear();
            batches[i].setMotors(40 + 10 * static_cast<int>(i), 40);
            ticks.push_back(batches[i].stepSimulation(1));
            states.push_back(batches[i].getState());
        }
        ASSERT_TRUE(arena::runBatches(all)) << round;
        int tick = batches[0].value(ticks[0]);
        // lastTick starts at 0, so the first round must already report a tick of at least 1.
        EXPECT_GT(tick, lastTick);
        lastTick = tick;
        for (size_t i = 0; i < batches.size(); ++i) {
            EXPECT_EQ(batches[i].value(ticks[i]), tick);
            arena::RobotState s = batches[i].value(states[i]);
            ASSERT_TRUE(s.valid);
            EXPECT_EQ(s.id, static_cast<int>(i));
        }
    }
    for (arena::Robot& robot : robots)
        EXPECT_TRUE(robot.pipelining());
}

TEST(PipelinedLockstep, ARobotWithoutConnectionFailsAloneAndTheOthersStep) {
    ServerProcess server({"--lockstep", "--start-after", "2"});
    ASSERT_TRUE(server.waitReady()) << server.err();
    Console console;
    std::vector<arena::Robot> robots(3);
    // Only the first two robots connect, which is the number the server waits for. The third stays
    // unconnected but still gets a batch.
    for (size_t i = 0; i < 2; ++i) {
        pointAt(robots[i], server.robotPort(), "Ziva" + std::to_string(i));
        ASSERT_TRUE(robots[i].connectToServer());
    }
    std::vector<Batch> batches;
    std::vector<arena::Pending<int>> ticks;
    for (arena::Robot& robot : robots) {
        batches.emplace_back(robot);
        batches.back().setMotors(10, 10);
        ticks.push_back(batches.back().stepSimulation(1));
    }
    // Run together: one after the other, the two steps would wait for each other for ever.
    EXPECT_FALSE(arena::runBatches({&batches[0], &batches[1], &batches[2]}));
    EXPECT_GE(batches[0].value(ticks[0]), 1);
    // The failed third batch must not hold up the others: both report the same tick, while the
    // third reads -1.
    EXPECT_EQ(batches[1].value(ticks[1]), batches[0].value(ticks[0]));
    EXPECT_EQ(batches[2].value(ticks[2]), -1);
    EXPECT_TRUE(robots[0].pipelining() && robots[1].pipelining());
    EXPECT_EQ(robots[2].lastError(), Error::notConnected);
    EXPECT_TRUE(robots[0].ok());
}

TEST(PipelinedLockstep, AStepThatOutlastsTheReplyTimeoutClosesTheConnection) {
    // Two robots are awaited, so one robot's step waits for ever.
    ServerProcess server({"--lockstep", "--start-after", "2"});
    ASSERT_TRUE(server.waitReady()) << server.err();
    Console console;
    arena::Robot robot;
    pointAt(robot, server.robotPort(), "Sam");
    ASSERT_TRUE(robot.connectToServer());
    // Without this limit run() would never return, since the second robot that the step waits for
    // does not exist.
    robot.setReplyTimeout(300);
    Batch batch(robot);
    auto id = batch.getMyId();
    auto tick = batch.stepSimulation(1);
    batch.getState();
    EXPECT_FALSE(batch.run());
    // getMyId() comes before the blocked step and is answered; the step and the getState() behind
    // it are not.
    EXPECT_EQ(batch.value(id), 0);
    EXPECT_EQ(batch.value(tick), -1);
    EXPECT_EQ(robot.lastError(), Error::timedOut);
    EXPECT_FALSE(robot.connected());
}

TEST(OlderServer, ABatchGoesOneRequestAtATimeInTheSameOrder) {
    ScriptedPeer peer;
    // Each entry pairs a request, the command and its parameter split by a newline, with its
    // reply. Requests without an entry, such as the motor settings, are answered with "1".
    peer.script("encoder\nleft", {"250"});
    peer.script("step\n3", {"17"});
    peer.script("getMyId\n", {"2"});
    Console console;
    arena::Robot robot;
    pointAt(robot, peer.port(), "Stary");
    ASSERT_TRUE(robot.connectToServer());
    Batch batch(robot);
    // One call, but two requests: setLeftMotor and setRightMotor appear separately in the list
    // below.
    batch.setMotors(5, -5);
    auto encoder = batch.readLeftEncoder();
    auto tick = batch.stepSimulation(3);
    auto id = batch.getMyId();
    ASSERT_TRUE(batch.run());
    EXPECT_FALSE(robot.pipelining());
    EXPECT_EQ(batch.value(encoder), 250);
    EXPECT_EQ(batch.value(tick), 17);
    EXPECT_EQ(batch.value(id), 2);
    // "replyEnd 1" once, alone; then the batch's requests.
    EXPECT_EQ(peer.requests(),
              (Requests{"connect\nStary", "replyEnd\n1", "setLeftMotor\n5", "setRightMotor\n-5",
                        "encoder\nleft", "step\n3", "getMyId\n"}));
    batch.clear();
    auto again = batch.getMyId();
    ASSERT_TRUE(batch.run());
    EXPECT_EQ(batch.value(again), 2);
    // Seven requests from before plus one getMyId. A second "replyEnd" would make nine, so the
    // refusal is remembered across runs.
    EXPECT_EQ(peer.requests().size(), 8u);
    EXPECT_EQ(console.err(), "");
}

// Each robot has a peer of its own, so the two request lists show that running together neither
// mixes the batches nor changes the order within each.
TEST(OlderServer, RobotsTogetherGoRequestByRequest) {
    ScriptedPeer firstPeer, secondPeer;
    firstPeer.script("getMyId\n", {"0"});
    secondPeer.script("getMyId\n", {"1"});
    Console console;
    arena::Robot first, second;
    pointAt(first, firstPeer.port(), "A");
    pointAt(second, secondPeer.port(), "B");
    ASSERT_TRUE(first.connectToServer());
    ASSERT_TRUE(second.connectToServer());
    Batch a(first), b(second);
    a.setMotors(1, 2);
    auto firstId = a.getMyId();
    b.setLeftMotor(3);
    auto secondId = b.getMyId();
    auto secondTick = b.stepSimulation(2);
    ASSERT_TRUE(arena::runBatches({&a, &b}));
    EXPECT_EQ(a.value(firstId), 0);
    EXPECT_EQ(b.value(secondId), 1);
    EXPECT_EQ(b.value(secondTick), 1); // the peer's "1"
    EXPECT_EQ(firstPeer.requests(), (Requests{"connect\nA", "replyEnd\n1", "setLeftMotor\n1",
                                              "setRightMotor\n2", "getMyId\n"}));
    EXPECT_EQ(secondPeer.requests(),
              (Requests{"connect\nB", "replyEnd\n1", "setLeftMotor\n3", "getMyId\n", "step\n2"}));
}

TEST(OlderServer, APeerThatClosesMidBatchFailsTheRest) {
    ScriptedPeer peer;
    // An id of 3 can be told apart from the 0 that an unanswered getMyId() gives.
    peer.script("getMyId\n", {"3"});
    Console console;
    arena::Robot robot;
    pointAt(robot, peer.port(), "Stary");
    ASSERT_TRUE(robot.connectToServer());
    // Counting starts after the connection is made, so "connect" is not one of the two.
    peer.closeAfter(2); // "replyEnd 1" and the first getMyId
    Batch batch(robot);
    auto first = batch.getMyId();
    auto second = batch.getMyId();
    auto third = batch.getMyId();
    EXPECT_FALSE(batch.run());
    EXPECT_EQ(batch.value(first), 3);
    EXPECT_EQ(batch.value(second), 0);
    EXPECT_EQ(batch.value(third), 0);
    EXPECT_EQ(robot.lastError(), Error::closedByServer);
}

// The 5000-character parameter is found before anything goes out. Even the valid getMyId() ahead
// of it and the "replyEnd" request stay unsent, so the peer has seen only "connect" and the
// connection stays open.
TEST(Batches, ARequestTooLongToSendFailsTheBatchWithoutSendingIt) {
    ScriptedPeer peer;
    Console console;
    arena::Robot robot;
    pointAt(robot, peer.port(), "Dlouhy");
    ASSERT_TRUE(robot.connectToServer());
    Batch batch(robot);
    auto id = batch.getMyId();
    batch.sendCommand("led", std::string(5000, '1'));
    EXPECT_FALSE(batch.run());
    EXPECT_EQ(batch.value(id), 0);
    EXPECT_EQ(robot.lastError(), Error::sendFailed);
    EXPECT_TRUE(robot.connected());
    EXPECT_EQ(peer.requests(), (Requests{"connect\nDlouhy"}));
}

TEST(Batches, WithoutAConnectionEveryCallReadsEmpty) {
    Console console;
    arena::Robot robot;
    Batch batch(robot);
    auto tick = batch.stepSimulation(1);
    EXPECT_FALSE(batch.run());
    EXPECT_EQ(batch.value(tick), -1);
    EXPECT_EQ(robot.lastError(), Error::notConnected);
    // A batch without calls has nothing to send and succeeds even though the robot never
    // connected.
    Batch empty(robot);
    EXPECT_TRUE(empty.run());
}

} // namespace
