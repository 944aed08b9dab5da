// Whole servers started and stopped in this process: every thread joined and
// every descriptor closed each time (counted in /proc/self).
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "server.h"
#include "serverprocess.h"
#include "testsocket.h"

using namespace arena;

namespace {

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

// The threads of this process, once those joined have left it: a joined
// thread may still be listed for a moment while the system finishes its exit.
int threadsOnceExited(int expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int threads = threadCount(::getpid());
    while (threads != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        threads = threadCount(::getpid());
    }
    return threads;
}

// Starts and stops a server many times in this process, with robots waiting
// in "step" and in "rs232get" and viewers reading: every thread is joined and
// every descriptor closed each time, and each stop answers the waiting step.
TEST(ServerLifetime, StartsAndStopsAHundredTimesWithConnectionsOpen) {
    // Taken after the first round, which also starts what a process starts
    // once (the thread sanitizer's own thread).
    int threadsBefore = -1, filesBefore = -1;
    for (int round = 0; round <= 100; ++round) {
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
        if (round == 0) {
            threadsBefore = threadCount(::getpid());
            filesBefore = openFileCount(::getpid());
        }
        ASSERT_EQ(threadsOnceExited(threadsBefore), threadsBefore);
        ASSERT_EQ(openFileCount(::getpid()), filesBefore);
    }
}

} // namespace
