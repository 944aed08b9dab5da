// The robot client library against servers that misbehave: replies of
// garbage, out-of-range numbers and oversized replies, a server that closes or
// resets the connection, and the real arenasrv killed mid-session. Every call
// must come back (no hang) and the program must not crash. Each case runs the
// calls in a child process, so that a crash or a hang is seen, not suffered.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "robot.h"
#include "serverprocess.h"
#include "serverwatch.h"

namespace {

using namespace std::chrono_literals;

enum class Misbehaviour {
    garbage,
    outOfRange,
    oversized,
    closeAfterConnect,
    resetAfterConnect,
    halfReply
};

// A stand-in server on loopback that answers "connect" with "1" and then
// misbehaves as told, for one connection.
class HostilePeer {
  public:
    explicit HostilePeer(Misbehaviour how) : how_(how) {
        arena::net::ListenError error;
        listener_ = arena::net::listenTcp(0, 4, error);
        port_ = arena::net::localPort(listener_.fd());
        thread_ = std::thread([this] { serve(); });
    }
    ~HostilePeer() {
        stopping_ = true;
        thread_.join();
    }
    uint16_t port() const { return port_; }

  private:
    void serve() {
        pollfd watch{listener_.fd(), POLLIN, 0};
        while (!stopping_ && ::poll(&watch, 1, 50) == 0) {
        }
        if (stopping_) return;
        arena::net::Socket peer(::accept(listener_.fd(), nullptr, nullptr));
        std::string pending;
        char buffer[4096];
        long answered = 0;
        while (!stopping_) {
            pollfd in{peer.fd(), POLLIN, 0};
            if (::poll(&in, 1, 50) == 0) continue;
            ssize_t got = ::recv(peer.fd(), buffer, sizeof buffer, 0);
            if (got <= 0) return;
            pending.append(buffer, static_cast<size_t>(got));
            for (size_t end; (end = pending.find('\0')) != std::string::npos;) {
                std::string request = pending.substr(0, end);
                pending.erase(0, end + 1);
                std::string reply = request.rfind("connect\n", 0) == 0 ? "1" : replyTo(answered++);
                if (request == "finish\n") return;
                if (request.rfind("connect\n", 0) != 0 && how_ == Misbehaviour::closeAfterConnect)
                    return;
                if (request.rfind("connect\n", 0) != 0 && how_ == Misbehaviour::resetAfterConnect) {
                    resetConnection(std::move(peer));
                    return;
                }
                arena::net::sendAll(peer.fd(), reply.data(), reply.size());
                if (how_ == Misbehaviour::halfReply && reply != "1") return;
            }
        }
    }
    std::string replyTo(long n) const {
        static const char* garbage[] = {"\xff\xfe", "abc", ";$", "-", "1e", " ", "0x10", "\x01"};
        static const char* outOfRange[] = {"99999999999999999999",
                                           "-99999999999999999999",
                                           "1e999",
                                           "-1e999",
                                           "nan",
                                           "inf",
                                           "2147483648",
                                           "1e-999"};
        switch (how_) {
        case Misbehaviour::garbage:
            return garbage[n % 8];
        case Misbehaviour::outOfRange:
            return outOfRange[n % 8];
        case Misbehaviour::oversized:
            return std::string(100000, '7');
        case Misbehaviour::halfReply:
            return "12";
        default:
            return "1";
        }
    }

    Misbehaviour how_;
    arena::net::Socket listener_;
    uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

// Every call of the library that asks the server something, once each. The
// routines that loop until the encoders reach a target (turn, goStraight) are
// left out: a count that never comes keeps them looping by design.
void useEveryCall() {
    getMyId();
    numberOfRobots();
    distanceFromRobot(1);
    angleFromRobot(1);
    amIAlive();
    readLeftEncoder();
    readRightEncoder();
    getSensorValue(3);
    isStartButtonPressed();
    waitForStartButton();
    setMotors(100, -100);
    setPosition(1e30f, -1e30f);
    setRotation(1e30f);
    setColor(255, 0, 0);
    ledToggle();
    regulateBoth(100, 100);
    steer(0, 60);
    stopClient();
}

// Runs `body` in a child; its exit code, or -1 when it hung past `limit`.
int runInChild(const std::function<void()>& body, std::chrono::seconds limit) {
    pid_t child = ::fork();
    if (child == 0) {
        body();
        ::_exit(0);
    }
    int status = 0;
    bool ended = waitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, limit);
    if (!ended) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

struct PeerCase {
    const char* name;
    Misbehaviour how;
};

void PrintTo(const PeerCase& each, std::ostream* out) {
    *out << each.name;
}

struct ClientAgainst : testing::TestWithParam<PeerCase> {};

TEST_P(ClientAgainst, AMisbehavingServerNeitherCrashesNorHangsTheClient) {
    HostilePeer peer(GetParam().how);
    int code = runInChild(
        [&] {
            robotName = "hostile";
            serverName = "127.0.0.1";
            serverPort = peer.port();
            if (!connectToServer()) ::_exit(3);
            useEveryCall();
        },
        60s);
    EXPECT_EQ(code, 0) << (code < 0 ? "the client hung" : "the client failed or crashed");
}

INSTANTIATE_TEST_SUITE_P(
    Table, ClientAgainst,
    testing::Values(PeerCase{"garbage", Misbehaviour::garbage},
                    PeerCase{"outOfRange", Misbehaviour::outOfRange},
                    PeerCase{"oversized", Misbehaviour::oversized},
                    PeerCase{"closeAfterConnect", Misbehaviour::closeAfterConnect},
                    PeerCase{"resetAfterConnect", Misbehaviour::resetAfterConnect},
                    PeerCase{"halfReply", Misbehaviour::halfReply}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ClientAgainstArenasrv, TheServerVanishingMidSessionNeitherCrashesNorHangsTheClient) {
    ServerProcess server;
    ASSERT_TRUE(server.waitReady());
    int code = runInChild(
        [&] {
            robotName = "orphan";
            serverName = "127.0.0.1";
            serverPort = server.robotPort();
            if (!connectToServer()) ::_exit(3);
            setMotors(127, 127);
            if (getMyId() != 0) ::_exit(4);
            ::kill(server.pid(), SIGKILL);
            useEveryCall();
        },
        60s);
    EXPECT_EQ(code, 0) << (code < 0 ? "the client hung" : "the client failed or crashed");
}

} // namespace
