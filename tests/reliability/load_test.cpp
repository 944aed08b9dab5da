// Load on the real arenasrv: several hundred robot connections in closed
// command loops and tens of viewers for a bounded time. Every reply is
// checked against the one the command must give, none may be lost, every
// record must be whole, and the simulation must keep its period.
//
// ARENA_LOAD_ROBOTS (300), ARENA_LOAD_VIEWERS (30) and ARENA_LOAD_SECONDS (15)
// change the size of the run.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "serverprocess.h"
#include "serverwatch.h"
#include "testsocket.h"

namespace {

using namespace std::chrono_literals;
using clock_type = std::chrono::steady_clock;

// An unset name, text without a leading number, zero and negative numbers all give the fallback,
// because atoi returns 0 or less for them. Every count and the duration are therefore at least 1,
// which the reads of the first and last id below rely on.
int setting(const char* name, int fallback) {
    const char* text = std::getenv(name);
    int value = text ? std::atoi(text) : 0;
    return value > 0 ? value : fallback;
}

// What a robot sends in one write and the whole answer to it. Where `bytes` holds several
// requests, `reply` is their answers joined, since nothing separates them in the stream.
struct Exchange {
    std::string bytes;
    std::string reply;
};

// The commands a robot cycles through, each with the only reply it may get.
std::vector<Exchange> commandCycle(int id) {
    // A request is the type, a newline, the value and one NUL byte. The NUL is added as a counted
    // string because appending the literal "\0" would add nothing.
    auto request = [](const std::string& type, const std::string& value) {
        return type + "\n" + value + std::string(1, '\0');
    };
    std::string own = std::to_string(id);
    // The last entry sends two requests in one write, so robot 7 must get "7-1". The colour is
    // taken modulo 256: robot 300 sends 44.
    return {
        {request("getMyId", ""), own},
        {request("setRightServo", own), "1"},
        {request("led", "1"), "1"},
        {request("getSensorValue", "3"), "0"},
        {request("led", "0"), "0"},
        {request("getSensorValue", "9"), "-1"},
        {request("isStartButtonPressed", ""), "0"},
        {request("encoder", "LEFT"), "0"},
        {request("angleFromRobot", own), "0"},
        {request("Rcolor", std::to_string(id % 256)), "1"},
        {request("getMyId", "") + request("getSensorValue", "8"), own + "-1"},
    };
}

// `step` is the exchange in flight and `got` the part of its reply received so far. `waiting`
// holds from a successful send until that reply is complete or the connection fails.
struct Robot {
    explicit Robot(uint16_t port) : socket(port) {}
    TestSocket socket;
    int id = -1;
    std::vector<Exchange> cycle;
    size_t step = 0;
    std::string got;
    bool waiting = false;
    long replies = 0;
};

struct Viewer {
    explicit Viewer(uint16_t port) : socket(port) {}
    TestSocket socket;
    RecordCutter cutter;
    long records = 0;
    long bytes = 0;
};

TEST(Load, HundredsOfRobotsAndTensOfViewersLoseNothing) {
    const int robotCount = setting("ARENA_LOAD_ROBOTS", 300);
    const int viewerCount = setting("ARENA_LOAD_VIEWERS", 30);
    const auto duration = std::chrono::seconds(setting("ARENA_LOAD_SECONDS", 15));

    ServerProcess server;
    ASSERT_TRUE(server.waitReady()) << server.out() << server.err();
    ASSERT_TRUE(waitUntil([&] { return scriptOpen(server); }));
    // Taken after the script file is open and before any client connects. Earlier, the count would
    // miss that file and the final comparison could not be met; later, it would include client
    // connections and hide ones left open.
    const ProcessCounts baseline = countsOf(server.pid());

    // Robot 0 drives at full power, so the stream shows the ticks.
    TestSocket driver(server.robotPort());
    // The driver has to register before the other robots: TickWatch follows id 0, and the load
    // robots are expected to get the ids from 1 up.
    ASSERT_EQ(driver.request("getMyId"), "0");
    ASSERT_EQ(driver.request("connect", "driver"), "1");
    ASSERT_EQ(driver.request("setLeftMotor", "127"), "1");

    std::vector<Robot> robots;
    robots.reserve(static_cast<size_t>(robotCount));
    for (int i = 0; i < robotCount; ++i)
        robots.emplace_back(server.robotPort());
    std::set<int> ids;
    for (Robot& robot : robots) {
        ASSERT_TRUE(robot.socket.connected());
        robot.id = std::atoi(robot.socket.request("getMyId").c_str());
        ids.insert(robot.id);
        ASSERT_EQ(robot.socket.request("connect", "load" + std::to_string(robot.id)), "1");
        robot.cycle = commandCycle(robot.id);
    }
    // N different ids with lowest 1 and highest N can only be 1 to N without a gap, so these three
    // checks together rule out duplicate and skipped ids.
    EXPECT_EQ(ids.size(), robots.size());
    EXPECT_EQ(*ids.begin(), 1);
    EXPECT_EQ(*ids.rbegin(), robotCount);

    std::vector<Viewer> viewers;
    for (int i = 0; i < viewerCount; ++i)
        viewers.emplace_back(server.viewerPort());
    TickWatch ticks(0);

    long mismatches = 0, viewerFaults = 0;
    std::string firstMismatch;
    // Clears `got` before sending, so that the next comparison sees only bytes of the new reply.
    auto sendNext = [&](Robot& robot) {
        robot.got.clear();
        robot.waiting = robot.socket.sendBytes(robot.cycle[robot.step].bytes);
        if (!robot.waiting) ++mismatches;
    };
    for (Robot& robot : robots)
        sendNext(robot);

    // Robots come first and viewers after them, in vector order. With 300 robots, entry 300 is
    // viewer 0. Entries are never removed, since the loop finds the owner by index.
    std::vector<pollfd> watch;
    for (Robot& robot : robots)
        watch.push_back({robot.socket.fd(), POLLIN, 0});
    for (Viewer& viewer : viewers)
        watch.push_back({viewer.socket.fd(), POLLIN, 0});

    const auto start = clock_type::now();
    // After this moment no new command is sent and each robot only finishes the one in flight.
    // With the default 15 seconds, replies are awaited until second 35 at the latest.
    const auto stopSending = start + duration;
    const auto giveUp = stopSending + 20s;
    // Robots that still owe a reply. It falls when a robot finishes after sending has stopped or
    // loses its connection while waiting; the loop ends at zero.
    size_t outstanding = robots.size();
    char buffer[65536];
    while (outstanding > 0 && clock_type::now() < giveUp) {
        // The timeout of one second lets the loop check `giveUp` even when no socket has anything
        // to read.
        if (::poll(watch.data(), watch.size(), 1000) < 0) break;
        const bool sending = clock_type::now() < stopSending;
        for (size_t i = 0; i < watch.size(); ++i) {
            if (!(watch[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            ssize_t got = ::recv(watch[i].fd, buffer, sizeof buffer, 0);
            if (i >= robots.size()) {
                Viewer& viewer = viewers[i - robots.size()];
                if (got <= 0) {
                    ++viewerFaults;
                    // poll skips a negative descriptor and clears its revents, so a dead
                    // connection is counted once and the indexes of the others stay valid.
                    watch[i].fd = -1;
                    continue;
                }
                viewer.bytes += got;
                viewer.cutter.append(buffer, static_cast<size_t>(got));
                std::vector<std::string> fields;
                while (viewer.cutter.next(fields)) {
                    if (!wellFormedRecord(fields)) ++viewerFaults;
                    ++viewer.records;
                    // Only the first viewer feeds the tick measurement, so all its times come from
                    // one stream.
                    if (i == robots.size()) ticks.see(fields, clock_type::now());
                }
                continue;
            }
            Robot& robot = robots[i];
            // Bytes that arrive when no command is in flight are a fault too, just like a closed
            // connection.
            if (got <= 0 || !robot.waiting) {
                ++mismatches;
                if (firstMismatch.empty())
                    firstMismatch = "robot " + std::to_string(robot.id) + " closed";
                watch[i].fd = -1;
                if (robot.waiting) --outstanding;
                robot.waiting = false;
                continue;
            }
            robot.got.append(buffer, static_cast<size_t>(got));
            const std::string& expected = robot.cycle[robot.step].reply;
            // A reply may arrive in pieces, so comparison waits for the expected length. Extra
            // bytes make the strings differ. A wrong reply that is too short, such as "0" for
            // "-1", keeps the robot waiting and ends up in `outstanding`.
            if (robot.got.size() < expected.size()) continue;
            if (robot.got != expected) {
                ++mismatches;
                if (firstMismatch.empty())
                    firstMismatch =
                        "robot " + std::to_string(robot.id) + ": " + robot.got + " for " + expected;
            }
            ++robot.replies;
            robot.step = (robot.step + 1) % robot.cycle.size();
            if (sending) {
                sendNext(robot);
            } else {
                robot.waiting = false;
                --outstanding;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(clock_type::now() - start).count();

    // -1 stands for no robot looked at yet, so the first one sets the minimum even if it has zero
    // replies.
    long replies = 0, fewest = -1;
    for (const Robot& robot : robots) {
        replies += robot.replies;
        if (fewest < 0 || robot.replies < fewest) fewest = robot.replies;
    }
    long records = 0, fewestRecords = -1;
    for (const Viewer& viewer : viewers) {
        records += viewer.records;
        if (fewestRecords < 0 || viewer.records < fewestRecords) fewestRecords = viewer.records;
    }
    EXPECT_EQ(outstanding, 0u) << "replies lost";
    EXPECT_EQ(mismatches, 0) << firstMismatch;
    EXPECT_EQ(viewerFaults, 0);
    EXPECT_GE(fewest, 10) << "a robot was starved";
    // A quarter of the twenty snapshots a second at least, each with robot 0.
    EXPECT_GE(fewestRecords, static_cast<long>(duration.count()) * 5);
    EXPECT_EQ(driver.request("getMyId"), "0");
    double period = ticks.periodMs();
    // periodMs returns -1 when the encoder never advanced, so a stalled simulation fails here as
    // well.
    EXPECT_GT(period, 30.0);
    EXPECT_LT(period, 200.0);

    std::printf("load: %d robots, %d viewers, %.1f s: %ld replies (%.0f/s, fewest per robot %ld), "
                "%ld mismatches, %zu lost; %ld records (fewest per viewer %ld), %ld viewer faults; "
                "tick period %.1f ms\n",
                robotCount, viewerCount, seconds, replies, replies / seconds, fewest, mismatches,
                outstanding, records, fewestRecords, viewerFaults, period);
    RecordProperty("replies", std::to_string(replies));
    RecordProperty("records", std::to_string(records));
    RecordProperty("tickPeriodMs", std::to_string(period));

    // All clients have to be gone before the counts are compared, because each open connection
    // costs the server a descriptor.
    robots.clear();
    viewers.clear();
    driver.close();
    EXPECT_TRUE(waitForCounts(server.pid(), baseline))
        << "now " << describe(countsOf(server.pid())) << ", at start " << describe(baseline);
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
}

} // namespace
