// The runtime's parts in-process: the spin, the snapshot that viewers share,
// and whole servers started and stopped in this process.
#include <gtest/gtest.h>

#include <atomic>
#include <unistd.h>
#include <vector>
#include <string>
#include <thread>

#include "robotconnection.h"
#include "server.h"
#include "serverprocess.h"
#include "testsocket.h"
#include "serverstate.h"
#include "spin.h"
#include "viewerfeed.h"

using namespace arena;

namespace {

struct SpinCase {
    unsigned cores;  // 0: never enabled
    size_t steppers; // stepping connections
    bool spins;
};

// A spin pays only with at most one stepping connection per two cores.
TEST(Spinner, SpinsWhileTheBarrierFitsTheCores) {
    for (SpinCase c : {SpinCase{0, 1, false}, SpinCase{1, 1, false}, SpinCase{2, 1, true},
                       SpinCase{2, 2, false}, SpinCase{15, 7, true}, SpinCase{15, 8, false},
                       SpinCase{15, 0, false}}) {
        Spinner spinner;
        if (c.cores > 0) spinner.enable(c.cores);
        spinner.steppers(c.steppers);
        // Ready at the first look, which comes before any look at the clock.
        int asked = 0;
        bool got = spinner.spinUntil([&] { return ++asked > 0; });
        EXPECT_EQ(got, c.spins) << c.cores << " cores, " << c.steppers << " steppers";
        EXPECT_EQ(asked, c.spins ? 1 : 0) << c.cores << " cores, " << c.steppers << " steppers";
    }
}

TEST(Spinner, EndsAfterItsWindowWhenNothingComes) {
    Spinner spinner;
    spinner.enable(4);
    spinner.steppers(1);
    int asked = 0;
    EXPECT_FALSE(spinner.spinUntil([&] { return ++asked < 0; }));
    EXPECT_GT(asked, 0);
}

// With two cores one thread spins at a time; a second one goes to sleep at once.
TEST(Spinner, LeavesOneCoreToTheThreadsThatWork) {
    Spinner spinner;
    spinner.enable(2);
    spinner.steppers(1);
    std::atomic<bool> inside{false}, release{false};
    std::thread first([&] {
        spinner.spinUntil([&] {
            inside = true;
            while (!release)
                std::this_thread::yield();
            return true;
        });
    });
    while (!inside)
        std::this_thread::yield();
    int asked = 0;
    EXPECT_FALSE(spinner.spinUntil([&] { return ++asked > 0; }));
    EXPECT_EQ(asked, 0);
    release = true;
    first.join();
    EXPECT_TRUE(spinner.spinUntil([&] { return ++asked > 0; }));
}

TEST(SnapshotCache, IsSharedWhileTheTableStaysTheSame) {
    ServerState state;
    SnapshotCache cache;
    state.world.robots[0] = registrationRecord("a");
    std::shared_ptr<const std::string> first = cache.snapshot(state);
    EXPECT_EQ(*first, "0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;$");
    std::shared_ptr<const std::string> second = cache.snapshot(state);
    EXPECT_EQ(second.get(), first.get());
    state.world.robots[0].positionX = 2;
    state.world.robots.touch();
    EXPECT_EQ(*cache.snapshot(state), "0;0;0;0;2;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;0;$");
}

// One server of the lifetime test, with its console on a pipe.
struct InProcessServer {
    int input[2] = {-1, -1};
    std::unique_ptr<Server> server;
    std::thread runner;
    int exitCode = -1;

    explicit InProcessServer(const ServerOptions& options) {
        EXPECT_EQ(::pipe(input), 0);
        server = std::make_unique<Server>(options);
        EXPECT_TRUE(server->start());
        runner = std::thread([this] { exitCode = server->run(input[0]); });
    }
    void typeStopWord() { EXPECT_EQ(::write(input[1], "a\n", 2), 2); }
    ~InProcessServer() {
        if (runner.joinable()) {
            server->stop();
            runner.join();
        }
        server.reset();
        ::close(input[0]);
        ::close(input[1]);
    }
};

// Starts and stops a server many times in this process, with robots waiting
// in "step" and in "rs232get" and viewers reading: every thread is joined and
// every descriptor closed each time, and each stop answers the waiting step.
TEST(ServerLifetime, StartsAndStopsAHundredTimesWithConnectionsOpen) {
    const int threadsBefore = threadCount(::getpid());
    const int filesBefore = openFileCount(::getpid());
    for (int round = 0; round < 100; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ServerOptions options;
        options.robotPort = 0;
        options.viewerPort = 0;
        options.writeScript = round % 10 == 0; // now and then the export thread too
        options.ioThreads = 1 + round % 3;
        options.lastClientWaitMs = round % 25 == 0 ? 1000 : 0;
        if (round % 2 == 0) {
            options.clock.mode = ClockSettings::Mode::lockstep;
            options.clock.startAfter = 3; // never filled: the steps wait
        } else {
            options.clock.mode = ClockSettings::Mode::faster;
            options.clock.speed = 10;
        }
        char dir[] = "/tmp/arena-lifetime-XXXXXX";
        ASSERT_NE(::mkdtemp(dir), nullptr);
        options.scriptFile = std::string(dir) + "/outputSimulation.ms";
        {
            InProcessServer running(options);
            uint16_t robotPort = running.server->robotPort();
            uint16_t viewerPort = running.server->viewerPort();
            ASSERT_NE(robotPort, 0);
            TestSocket alive(robotPort), stepper(robotPort), serial(robotPort);
            ASSERT_EQ(alive.request("connect", "alive"), "1");
            ASSERT_EQ(stepper.request("replyEnd", "1"), std::string("1") + '\0');
            ASSERT_TRUE(stepper.sendBytes(std::string("step\n1000000") + '\0'));
            ASSERT_TRUE(serial.sendBytes(std::string("rs232get\n") + '\0'));
            TestSocket viewerA(viewerPort), viewerB(viewerPort);
            EXPECT_NE(viewerA.receiveOnce(), "<timeout>");
            EXPECT_EQ(serial.receiveOnce(std::chrono::milliseconds(20)), "<timeout>");
            running.typeStopWord();
            running.runner.join();
            EXPECT_EQ(running.exitCode, 0);
            // The waiting step got its reply (with its NUL), the serial read none.
            std::vector<std::string> replies = stepper.receiveReplies(1);
            ASSERT_EQ(replies.size(), 1u);
            EXPECT_FALSE(replies[0].empty());
            EXPECT_TRUE(serial.waitClosed());
            EXPECT_TRUE(viewerB.waitClosed());
        }
        ::unlink(options.scriptFile.c_str());
        ::rmdir(dir);
        ASSERT_EQ(threadCount(::getpid()), threadsBefore);
        ASSERT_EQ(openFileCount(::getpid()), filesBefore);
    }
}

} // namespace
