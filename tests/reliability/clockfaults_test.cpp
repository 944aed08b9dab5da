// Stepping clients that fail in every way against a lockstep arenasrv on
// loopback: nothing hangs, every waiting connection is released, threads and
// descriptors return to their start counts. The servers start through the
// resource-limiting launcher, so that a recording can meet a full disk.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "serverprocess.h"
#include "serverwatch.h"
#include "testsocket.h"

namespace {

using namespace std::chrono_literals;

std::string request(const std::string& type, const std::string& value = "") {
    return type + "\n" + value + std::string(1, '\0');
}

struct SteppingFaults : testing::Test {
    std::unique_ptr<ServerProcess> server;
    ProcessCounts baseline;

    void start(std::vector<std::string> args) {
        args.insert(args.begin(), "--lockstep");
        server = std::make_unique<ServerProcess>(args);
        ASSERT_TRUE(server->waitReady()) << server->out() << server->err();
        ASSERT_TRUE(waitUntil([&] { return scriptOpen(*server); }));
        baseline = countsOf(server->pid());
    }
    void TearDown() override {
        if (server && server->running()) {
            server->type("a\n");
            EXPECT_EQ(server->wait(), 0);
        }
    }
    // The keeper's steps run again at once, and once it has gone, every
    // thread and descriptor is back at its start count.
    void expectReleased(TestSocket& keeper, int steps) {
        for (int i = 0; i < steps; ++i)
            ASSERT_NE(keeper.request("step"), "<timeout>");
        keeper.close();
        EXPECT_TRUE(waitForCounts(server->pid(), baseline))
            << "now " << describe(countsOf(server->pid())) << ", at start " << describe(baseline);
        EXPECT_TRUE(server->running());
    }
};

TEST_F(SteppingFaults, AClientThatDiesMidStepLeavesTheBarrier) {
    for (bool reset : {false, true}) {
        start({"--start-after", "2"});
        TestSocket keeper(server->robotPort());
        ASSERT_EQ(keeper.request("connect", "keeper"), "1");
        {
            TestSocket victim(server->robotPort());
            // Waits in a step of 5 ticks, which need the keeper too, and dies.
            ASSERT_TRUE(victim.sendBytes(request("step", "5")));
            ASSERT_TRUE(keeper.sendBytes(request("step")));
            EXPECT_EQ(keeper.receiveOnce(), "1");
            if (reset) {
                arena::net::Socket raw(::dup(victim.fd()));
                victim.close();
                resetConnection(std::move(raw));
            }
        }
        expectReleased(keeper, 20);
    }
}

TEST_F(SteppingFaults, AClientThatNeverStepsAgainHoldsTheBarrierUntilItCloses) {
    start({"--start-after", "2"});
    TestSocket keeper(server->robotPort());
    TestSocket idle(server->robotPort());
    ASSERT_TRUE(keeper.sendBytes(request("step")));
    EXPECT_EQ(idle.request("step"), "1");
    EXPECT_EQ(keeper.receiveOnce(), "1");
    ASSERT_TRUE(keeper.sendBytes(request("step")));
    EXPECT_EQ(keeper.receiveOnce(300ms), "<timeout>");
    idle.close();
    EXPECT_EQ(keeper.receiveOnce(), "2");
    expectReleased(keeper, 5);
}

TEST_F(SteppingFaults, AThousandLongStepsThenCloseHoldNothing) {
    start({"--start-after", "2"});
    TestSocket keeper(server->robotPort());
    ASSERT_EQ(keeper.request("connect", "keeper"), "1");
    {
        TestSocket greedy(server->robotPort());
        std::string steps;
        for (int i = 0; i < 1000; ++i)
            steps += request("step", "1000000");
        ASSERT_TRUE(greedy.sendBytes(steps));
        ASSERT_TRUE(keeper.sendBytes(request("step")));
        EXPECT_EQ(keeper.receiveOnce(), "1");
    }
    expectReleased(keeper, 20);
}

TEST_F(SteppingFaults, AClientThatStopsReadingIsLateButHoldsNobody) {
    start({"--start-after", "2", "--step-timeout", "50"});
    TestSocket keeper(server->robotPort());
    ASSERT_EQ(keeper.request("connect", "keeper"), "1");
    {
        TestSocket deaf(server->robotPort());
        int small = 2048;
        ::setsockopt(deaf.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // Steps and long replies it never reads, until its server thread is
        // stuck in a send and it no longer steps; the flood goes from a
        // thread of its own, as it blocks too once the server stops reading.
        std::string flood;
        for (int i = 0; i < 2000; ++i) {
            flood += request("step");
            for (int j = 0; j < 50; ++j)
                flood += request("getState", "0");
        }
        std::thread sender([&] {
            for (int round = 0; round < 100 && deaf.sendBytes(flood); ++round) {
            }
        });
        bool late = false;
        for (int i = 0; i < 20000 && !late; ++i) {
            ASSERT_NE(keeper.request("step"), "<timeout>");
            late = i % 50 == 49 && countOf(server->err(), "ran without robots 1\n") > 0;
        }
        EXPECT_TRUE(late);
        ::shutdown(deaf.fd(), SHUT_RDWR);
        sender.join();
    }
    expectReleased(keeper, 5);
}

TEST_F(SteppingFaults, AFullDiskEndsTheRecordingWithOneLineAndKeepsWhatWasWritten) {
    // The launcher limits every file the server writes to 20,000 bytes.
    server = std::make_unique<ServerProcess>(std::vector<std::string>{
        "--file-size", "20000", "--speed", "max", "--ticks", "2000", "--record", "run.txt"});
    ASSERT_TRUE(server->waitReady()) << server->err();
    TestSocket robot(server->robotPort());
    ASSERT_EQ(robot.request("connect", "r"), "1");
    EXPECT_EQ(robot.request("step", "1000000"), "2000");
    EXPECT_EQ(server->wait(), 0);
    EXPECT_EQ(countOf(server->err(), "arenasrv: --record: cannot write 'run.txt': File too large; "
                                     "the simulation goes on without recording\n"),
              1)
        << server->err();
    std::string recording = server->readFile("run.txt");
    EXPECT_EQ(recording.size(), 20000u);
    EXPECT_EQ(recording.substr(0, 4), "1 0 ");
    EXPECT_NE(recording.find("\n100 0 "), std::string::npos);
}

} // namespace
