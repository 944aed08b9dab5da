// Hostile and broken peers against the real arenasrv on loopback: malformed
// requests, requests cut anywhere, clients and viewers that vanish, a viewer
// that stops reading. After each, the server must answer a fresh client at
// once and its threads and open files must return to where they started.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <functional>
#include <string>
#include <vector>

#include "serverprocess.h"
#include "serverwatch.h"
#include "testsocket.h"

namespace {

using namespace std::chrono_literals;

// Text the server writes to its error output when a request passes the length bound.
// MalformedRequest waits for it in the cases that end with a closed connection.
const std::string tooLongLine = "Požadavek je delší než 4095 bajtů";

// Builds one request in the server's framing: type, line feed, value, NUL. request("led", "1")
// gives six bytes, the last of them the NUL. It is added as a string of counted length one,
// because a plain "\0" literal would be taken as empty and leave the request unfinished.
std::string request(const std::string& type, const std::string& value = "") {
    return type + "\n" + value + std::string(1, '\0');
}

// The server is a member, so each test runs against a process of its own. Tests rely on this when
// they expect connection ids to start at 0.
struct Faults : testing::Test {
    ServerProcess server;
    ProcessCounts baseline;

    void SetUp() override {
        ASSERT_TRUE(server.waitReady()) << server.out() << server.err();
        // The script file takes one of the server's descriptors. A baseline counted before it is
        // open would be one file too low, and waitForCounts could then fail with nothing left
        // behind.
        ASSERT_TRUE(waitUntil([&] { return scriptOpen(server); }));
        baseline = countsOf(server.pid());
        // With a negative count as the baseline waitForCounts could never succeed, so the test
        // stops here.
        ASSERT_GT(baseline.threads, 0);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when an ASSERT in SetUp has failed, so the server may not
        // be running. If it is, it must still obey its console and exit with status 0.
        if (server.running()) {
            server.type("a\n");
            EXPECT_EQ(server.wait(), 0);
        }
    }

    // A fresh client is answered at once, and every thread and descriptor
    // the faults left behind is gone again.
    void expectHealthy() {
        {
            // The inner block closes this client before the counts are compared; left open, it
            // would hold a descriptor above the baseline. A failed ASSERT here leaves only this
            // helper, and the calling test goes on.
            TestSocket fresh(server.robotPort());
            ASSERT_TRUE(fresh.connected());
            ASSERT_TRUE(fresh.sendBytes(request("isStartButtonPressed")));
            EXPECT_EQ(fresh.receiveOnce(2s), "0");
        }
        EXPECT_TRUE(waitForCounts(server.pid(), baseline))
            << "now " << describe(countsOf(server.pid())) << ", at start " << describe(baseline);
        EXPECT_TRUE(server.running());
    }

    // The mean simulation period seen from a robot at full power, placed
    // away from the records the faults left at the origin.
    double tickPeriod() {
        // Stays in scope until the measurement returns, which keeps the robot connected while its
        // records are read.
        TestSocket driver(server.robotPort());
        EXPECT_TRUE(registerAway(driver, "driver", 5000));
        // fullPowerEncoder models a robot at full power from standstill, so only with this setting
        // can the encoder values in the stream be turned back into tick counts.
        EXPECT_EQ(driver.request("setLeftMotor", "127"), "1");
        int id = std::stoi(driver.request("getMyId"));
        // Gives -1 when nothing could be measured; the callers' lower bound of 30 ms turns that
        // into a failure.
        return measureTickPeriod(server.viewerPort(), id);
    }
};

// ---- malformed requests, one per connection, each followed by a valid one ----

struct Malformed {
    const char* name;
    // A std::string because the cases contain NUL and non-text bytes and must be sent by length.
    std::string bytes;
    std::string reply; // empty: the server closes the connection
};

// The last cases sit on both sides of the 4095-byte bound, which includes the NUL. "connect" and
// its line feed take 8 bytes, so 4086 letters make 4094 and the NUL 4095, still answered; one
// letter more makes 4096 and the connection is closed. The binary cases pass their length
// explicitly, so that the literal's own terminator is not counted.
std::vector<Malformed> malformedCases() {
    std::string n4000(4000, 'n');
    return {
        {"emptyRequest", request(""), "1"},
        {"loneNul", std::string(1, '\0'), "1"},
        {"unknownWord", request("fly", "high"), "1"},
        {"noLineFeed", std::string("getMyId") + '\0', "0"},
        {"nonNumericIndex", request("getSensorValue", "abc"), "0"},
        {"overLongIndex", request("getSensorValue", "99999999999999999999"), "-1"},
        {"overLongNegativeIndex", request("getSensorValue", "-99999999999999999999"), "-1"},
        {"overLongRobotId", request("angleFromRobot", "99999999999999999999"), "-1"},
        {"overLongDistanceId", request("distanceFromRobot", "-99999999999999999999"), "-1"},
        {"overLongLed", request("led", "99999999999999999999"), "1"},
        {"nonNumericLed", request("led", "abc"), "0"},
        {"overLongMotor", request("setLeftMotor", std::string(3000, '9')), "1"},
        {"hugePosition", request("positionX", "1e999"), "1"},
        {"notANumberHeading", request("rotation", "nan"), "1"},
        {"binaryBytes", std::string("\x01\x02\xff\xfe\n\x80", 6) + '\0', "1"},
        {"binaryWordOnly", std::string("\xc3\xa9\xff", 3) + '\0', "1"},
        {"name4000", request("connect", n4000), "1"},
        {"longestRequest", request("connect", std::string(4094 - 8, 'y')), "1"},
        {"oneByteTooLong", request("connect", std::string(4095 - 8, 'y')), ""},
        {"noNulPastTheBound", std::string(5000, 'x'), ""},
    };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Malformed. It prints the case's name in place of thousands of raw bytes.
void PrintTo(const Malformed& bad, std::ostream* out) {
    *out << bad.name;
}

struct MalformedRequest : Faults, testing::WithParamInterface<Malformed> {};

TEST_P(MalformedRequest, GetsItsReplyAndTheConnectionGoesOn) {
    const Malformed& bad = GetParam();
    {
        TestSocket robot(server.robotPort());
        ASSERT_TRUE(robot.sendBytes(bad.bytes));
        // An empty expected reply selects the closing path, where both the close and the error
        // line are required.
        if (bad.reply.empty()) {
            EXPECT_TRUE(robot.waitClosed());
            EXPECT_TRUE(server.waitForErr(tooLongLine)) << server.err();
        } else {
            // Waits for as many bytes as the reply has, as "-1" may arrive in two pieces.
            EXPECT_EQ(robot.receiveAtLeast(bad.reply.size()), bad.reply);
            EXPECT_EQ(robot.request("getMyId"), "0");
            // The robot is alive only if the odd request was itself a "connect", such as name4000.
            // The rfind from position 0 is a prefix test.
            EXPECT_EQ(robot.request("amIAlive"), bad.bytes.rfind("connect", 0) == 0 ? "1" : "0");
        }
    }
    {
        TestSocket next(server.robotPort());
        // The second connection gets id 1 even when the first was closed for its length: an id is
        // used up by connecting, not by a valid request.
        EXPECT_EQ(next.request("getMyId"), "1");
    }
    expectHealthy();
}

// The names become part of the test names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Table, MalformedRequest, testing::ValuesIn(malformedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- framing: any cut, several requests in one piece ----

TEST_F(Faults, RequestsSplitAtEveryByteOffsetAreAnsweredWhole) {
    // The three requests take 16, 6 and 9 bytes, 31 in all, and end at offsets 16, 22 and 31. A
    // cut at 16 therefore allows the early reply "1", a cut at 22 "11", and a cut at 15 none.
    const std::string bytes =
        request("connect", "Velotar") + request("led", "1") + request("getMyId");
    // The replies of the requests complete within the first `cut` bytes.
    auto repliesUpTo = [&](size_t cut, int id) {
        std::string replies;
        const char* each[] = {"1", "1"};
        size_t end = 0;
        for (int i = 0; i < 3; ++i) {
            // Moves just past the next NUL. There are three NULs for three rounds, so the search
            // always finds one.
            end = bytes.find('\0', end) + 1;
            if (end > cut) break;
            replies += i < 2 ? each[i] : std::to_string(id);
        }
        return replies;
    };
    int id = 0;
    // Each cut uses a new connection, so the id advances with it: cut 1 has id 0, cut 30 has id
    // 29. The expected reply grows to two digits from id 10 on.
    for (size_t cut = 1; cut < bytes.size(); ++cut, ++id) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        TestSocket robot(server.robotPort());
        ASSERT_TRUE(robot.sendBytes(bytes.substr(0, cut)));
        std::string early = repliesUpTo(cut, id);
        std::string got = early.empty() ? "" : robot.receiveAtLeast(early.size());
        EXPECT_EQ(got, early);
        // Nothing more may come while a request is unfinished.
        EXPECT_EQ(robot.receiveOnce(30ms), "<timeout>");
        ASSERT_TRUE(robot.sendBytes(bytes.substr(cut)));
        std::string all = repliesUpTo(bytes.size(), id);
        // Only the bytes still owed are waited for, and the early ones are put in front, so a
        // reply sent twice or lost shows up in the comparison.
        EXPECT_EQ(got + robot.receiveAtLeast(all.size() - got.size()), all);
    }
    expectHealthy();
}

TEST_F(Faults, SeveralRequestsInOneSendAreAllAnsweredInOrder) {
    struct Case {
        std::string bytes;
        std::string replies;
    };
    // Replies carry no separator, so they are compared run together: "10-10" is 1, 0, -1 and 0.
    // The cases must keep their order, as the first two contain the id of their connection.
    const std::vector<Case> cases = {
        {request("getMyId") + request("amIAlive"), "00"},                            // connection 0
        {request("connect", "x") + request("amIAlive") + request("getMyId"), "111"}, // 1
        {request("led", "1") + request("led", "0") + request("getSensorValue", "8") +
             request("encoder", "LEFT"),
         "10-10"},
    };
    for (const Case& each : cases) {
        TestSocket robot(server.robotPort());
        ASSERT_TRUE(robot.sendBytes(each.bytes));
        EXPECT_EQ(robot.receiveAtLeast(each.replies.size()), each.replies);
        EXPECT_EQ(robot.receiveOnce(30ms), "<timeout>");
    }
    expectHealthy();
}

// ---- clients that vanish ----

TEST_F(Faults, ClientsThatVanishLeaveNothingBehind) {
    // Plain sockets are used here so that each case can half-close, reset or drop the connection
    // itself.
    auto connectRaw = [&] {
        arena::net::ConnectError error;
        return arena::net::connectTcp("127.0.0.1", server.robotPort(), error);
    };
    auto sendRaw = [](arena::net::Socket& socket, const std::string& bytes) {
        return arena::net::sendAll(socket.fd(), bytes.data(), bytes.size());
    };
    // Tells silence from an end: "<timeout>" after ten seconds without an event, an empty string
    // when the peer closed or the read failed.
    auto replyOf = [](arena::net::Socket& socket) {
        pollfd watch{socket.fd(), POLLIN, 0};
        if (::poll(&watch, 1, 10000) <= 0) return std::string("<timeout>");
        char buffer[256];
        ssize_t got = ::recv(socket.fd(), buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
    };
    // Does a single read, so a reply still waiting would count as not closed. Cases that expect a
    // reply must read it first.
    auto closedBy = [](arena::net::Socket& socket) {
        pollfd watch{socket.fd(), POLLIN, 0};
        char buffer[256];
        return ::poll(&watch, 1, 10000) > 0 && ::recv(socket.fd(), buffer, sizeof buffer, 0) <= 0;
    };
    struct Case {
        const char* name;
        std::function<void(arena::net::Socket&)> act;
    };
    // The requests without a trailing NUL stay unfinished at the server. "rs232get" is used for
    // the waiting cases because its reply is held back, so the peer vanishes while the server
    // still owes an answer.
    const std::vector<Case> cases = {
        {"closeMidRequest", [&](arena::net::Socket& s) { sendRaw(s, "setLeftMotor\n10"); }},
        {"closeBeforeReading", [&](arena::net::Socket& s) { sendRaw(s, request("getMyId")); }},
        {"closeAfterConnect",
         [&](arena::net::Socket& s) {
             sendRaw(s, request("connect", "gone"));
             EXPECT_EQ(replyOf(s), "1");
         }},
        {"halfCloseAfterRequest",
         [&](arena::net::Socket& s) {
             sendRaw(s, request("isStartButtonPressed"));
             ::shutdown(s.fd(), SHUT_WR);
             EXPECT_EQ(replyOf(s), "0");
             EXPECT_TRUE(closedBy(s));
         }},
        {"halfCloseMidRequest",
         [&](arena::net::Socket& s) {
             sendRaw(s, "getMy");
             ::shutdown(s.fd(), SHUT_WR);
             EXPECT_TRUE(closedBy(s));
         }},
        {"halfCloseWhileWaiting",
         [&](arena::net::Socket& s) {
             sendRaw(s, request("rs232get"));
             ::shutdown(s.fd(), SHUT_WR);
             EXPECT_TRUE(closedBy(s));
         }},
        {"closeWhileWaiting", [&](arena::net::Socket& s) { sendRaw(s, request("rs232get")); }},
        {"resetMidRequest",
         [&](arena::net::Socket& s) {
             sendRaw(s, "connect\nhal");
             resetConnection(std::move(s));
         }},
        {"resetAfterRequest",
         [&](arena::net::Socket& s) {
             sendRaw(s, request("getMyId"));
             resetConnection(std::move(s));
         }},
        {"resetWhileWaiting",
         [&](arena::net::Socket& s) {
             sendRaw(s, request("rs232get"));
             resetConnection(std::move(s));
         }},
        {"resetSilently", [&](arena::net::Socket& s) { resetConnection(std::move(s)); }},
    };
    // Repeating each case makes a leak of one descriptor per connection grow to 20, well clear of
    // the baseline.
    const int rounds = 20;
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        for (int i = 0; i < rounds; ++i) {
            // Leaving the loop body closes whatever the case has not already moved into
            // resetConnection.
            arena::net::Socket socket = connectRaw();
            ASSERT_TRUE(socket.valid());
            each.act(socket);
        }
        expectHealthy();
    }
    // The model steps by 0.05 s, or 50 ms a tick. The bounds leave room for a loaded machine and
    // also reject the -1 of a failed measurement.
    double period = tickPeriod();
    EXPECT_GT(period, 30.0);
    EXPECT_LT(period, 200.0);
    RecordProperty("tickPeriodMs", std::to_string(period));
}

// ---- viewers ----

TEST_F(Faults, ViewersThatDisconnectEndTheirThreads) {
    // Before any robot is alive the stream is silent; closing is noticed anyway.
    for (int i = 0; i < 10; ++i) {
        TestSocket viewer(server.viewerPort());
        ASSERT_TRUE(viewer.connected());
    }
    expectHealthy();
    TestSocket robot(server.robotPort());
    ASSERT_TRUE(registerAway(robot, "watched", 100));
    // The robot's own connection costs a descriptor, so the viewers are measured against counts
    // taken with it present.
    ProcessCounts withRobot = countsOf(server.pid());
    for (int i = 0; i < 30; ++i) {
        arena::net::ConnectError error;
        arena::net::Socket viewer = arena::net::connectTcp("127.0.0.1", server.viewerPort(), error);
        ASSERT_TRUE(viewer.valid());
        pollfd watch{viewer.fd(), POLLIN, 0};
        // Waits for the first records, so that each viewer goes away while the server is streaming
        // to it.
        ASSERT_GT(::poll(&watch, 1, 10000), 0);
        // Ten viewers each end by a plain close (remainder 0), a reset (1) and a shutdown in both
        // directions (2).
        if (i % 3 == 1) resetConnection(std::move(viewer));
        if (i % 3 == 2) ::shutdown(viewer.fd(), SHUT_RDWR);
    }
    EXPECT_TRUE(waitForCounts(server.pid(), withRobot))
        << "now " << describe(countsOf(server.pid())) << ", with the robot " << describe(withRobot);
    robot.close();
    expectHealthy();
}

TEST_F(Faults, AViewerThatStopsReadingDelaysNobodyElse) {
    // Enough alive robots that the stalled viewer's buffers fill quickly.
    std::vector<TestSocket> robots;
    // The server's send buffer to it grows to a few megabytes first.
    const int robotCount = 250;
    for (int i = 0; i < robotCount; ++i) {
        robots.emplace_back(server.robotPort());
        ASSERT_TRUE(registerAway(robots.back(), "r" + std::to_string(i), 3 * i));
    }
    arena::net::Socket stalled;
    {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // The receive buffer must be shrunk before connect, as the TCP window scale is agreed
        // during the handshake.
        int small = 2048;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(server.viewerPort());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        stalled = arena::net::Socket(fd);
    }
    // Its write stays pending: what waits unread at the stalled viewer stops
    // growing, in 200 looks in a row (the I/O threads go on serving).
    int waiting = -1, inARow = 0;
    // FIONREAD gives the bytes received but unread. A changed amount or an empty buffer starts the
    // count again, so a short pause in the stream is not taken for a stall.
    auto stuck = [&] {
        int now = -1;
        ::ioctl(stalled.fd(), FIONREAD, &now);
        inARow = now > 0 && now == waiting ? inARow + 1 : 0;
        waiting = now;
        return inARow >= 200;
    };
    EXPECT_TRUE(waitUntil(stuck, 60s)) << "the stalled viewer's data never stopped growing";
    RecordProperty("stalledViewerUnread", waiting);

    // Meanwhile other viewers get fresh snapshots, and robots their replies.
    std::vector<TestSocket> viewers;
    for (int i = 0; i < 10; ++i)
        viewers.emplace_back(server.viewerPort());
    std::vector<size_t> records(viewers.size(), 0);
    // One cutter per viewer, because a piece can end in the middle of a record and the rest must
    // join the same stream.
    std::vector<RecordCutter> cutters(viewers.size());
    auto until = std::chrono::steady_clock::now() + 2s;
    while (std::chrono::steady_clock::now() < until) {
        for (size_t v = 0; v < viewers.size(); ++v) {
            std::string piece = viewers[v].receiveOnce(1s);
            ASSERT_NE(piece, "<timeout>");
            ASSERT_NE(piece, "");
            cutters[v].append(piece.data(), piece.size());
            std::vector<std::string> fields;
            while (cutters[v].next(fields)) {
                ASSERT_TRUE(wellFormedRecord(fields));
                ++records[v];
            }
        }
        // The first robot connected has id 0; asking it between reads shows that requests are
        // answered while the stalled write is pending.
        EXPECT_EQ(robots.front().request("getMyId"), "0");
    }
    for (size_t count : records)
        EXPECT_GE(count, robotCount * 5u); // five snapshots at least
    // The baseline was taken without connections, so viewers, stalled socket and robots must all
    // be closed before the check.
    viewers.clear();
    stalled.close();
    robots.clear();
    expectHealthy();
    double period = tickPeriod();
    EXPECT_GT(period, 30.0);
    EXPECT_LT(period, 200.0);
}

// ---- values no robot should send ----

TEST_F(Faults, ExtremeValuesKeepTheSimulationStreamAndScriptGoing) {
    TestSocket wild(server.robotPort());
    ASSERT_EQ(wild.request("connect", "wild"), "1");
    const std::vector<std::pair<std::string, std::string>> commands = {
        {"positionX", "1e999"},
        {"positionY", "-1e999"},
        {"rotation", "nan"},
        {"setLeftMotor", "2147483647"},
        {"setRightMotor", "-99999999999"},
        {"setLeftServo", "-1"},
        {"Rcolor", "99999999999"},
        {"encoder", "left"},
    };
    // Any reply will do here, only silence fails. A connection closed by one of these values would
    // show in the getMyId request further down.
    for (const auto& [type, value] : commands)
        EXPECT_NE(wild.request(type, value), "<timeout>");
    TestSocket viewer(server.viewerPort());
    RecordCutter cutter;
    std::vector<std::string> fields;
    int seen = 0;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (seen < 20 && std::chrono::steady_clock::now() < deadline) {
        std::string piece = viewer.receiveOnce(2s);
        ASSERT_NE(piece, "<timeout>");
        cutter.append(piece.data(), piece.size());
        while (cutter.next(fields)) {
            ASSERT_TRUE(wellFormedRecord(fields)) << testing::PrintToString(fields);
            // "wild" is the only robot, so every record is its own, and the left motor value must
            // come through as it was sent.
            EXPECT_EQ(fields[1], "2147483647");
            ++seen;
        }
    }
    EXPECT_GE(seen, 20);
    // The script must grow beyond its present size, which shows that the simulation is still
    // writing after the extreme values.
    size_t script = server.readFile("outputSimulation.ms").size();
    EXPECT_TRUE(waitUntil([&] { return server.readFile("outputSimulation.ms").size() > script; }));
    EXPECT_EQ(wild.request("getMyId"), "0");
    wild.close();
    viewer.close();
    expectHealthy();
}

} // namespace
