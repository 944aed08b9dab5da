// The real arenasrv out of resources: more connections than it has open
// files for (those it cannot serve are closed with an error line, it keeps
// serving the rest, and it accepts again once connections close), and
// (without sanitizers, which need the address space) more connections than
// it once could start threads for.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>
#include <vector>

#include "serverprocess.h"
#include "serverwatch.h"
#include "testsocket.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ARENA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ARENA_SANITIZED 1
#endif
#endif

namespace {

using namespace std::chrono_literals;

const std::string acceptFailed = "Problém s přijetím spojeni";

// One robot connection and what became of it.
struct Attempt {
    TestSocket socket;
    bool served = false;
};

// Connects and asks for the id: served when the answer comes, refused when the
// server closes the connection instead.
enum class Outcome { served, refused, silent };
Outcome tryServe(TestSocket& socket, std::string& id) {
    if (!socket.connected()) return Outcome::refused;
    std::string bytes = std::string("getMyId\n") + '\0';
    socket.sendBytes(bytes);
    std::string reply = socket.receiveOnce(10s);
    if (reply == "<timeout>") return Outcome::silent;
    if (reply.empty()) return Outcome::refused;
    id = reply;
    return Outcome::served;
}

struct Round {
    int served = 0, refused = 0, silent = 0;
};

// Opens `count` robot connections one after the other, keeping them in `open`.
Round connectMany(ServerProcess& server, int count, std::vector<Attempt>& open) {
    Round round;
    for (int i = 0; i < count && server.running(); ++i) {
        open.push_back(Attempt{TestSocket(server.robotPort())});
        std::string id;
        switch (tryServe(open.back().socket, id)) {
        case Outcome::served:
            ++round.served;
            open.back().served = true;
            break;
        case Outcome::refused:
            ++round.refused;
            break;
        case Outcome::silent:
            ++round.silent;
            break;
        }
    }
    return round;
}

// Runs one exhaustion: `total` robot connections at a server started with
// `limits`; then frees half of those served and does it again.
[[maybe_unused]] void exhaust(const std::vector<std::string>& limits, int total,
                              const std::string& line) {
    ServerProcess server(limits);
    ASSERT_TRUE(server.waitReady()) << server.out() << server.err();
    ASSERT_TRUE(waitUntil([&] { return scriptOpen(server); }));
    const ProcessCounts baseline = countsOf(server.pid());

    std::vector<Attempt> attempts;
    attempts.reserve(static_cast<size_t>(3 * total));
    Round first = connectMany(server, total, attempts);
    ASSERT_TRUE(server.running()) << server.err().substr(0, 4000);
    EXPECT_EQ(first.silent, 0);
    EXPECT_GE(first.served, 10);
    EXPECT_GE(first.refused, 10);
    EXPECT_TRUE(server.waitForErr(line)) << server.err();

    // Those served keep being served; one of them is alive for the viewers.
    bool alive = false;
    for (Attempt& attempt : attempts) {
        if (!attempt.served) continue;
        EXPECT_EQ(attempt.socket.request("isStartButtonPressed"), "0");
        if (!alive) alive = registerAway(attempt.socket, "seen", 100);
    }
    EXPECT_TRUE(alive);
    // A viewer is either served (records come) or refused (closed), never left silent.
    {
        TestSocket viewer(server.viewerPort());
        EXPECT_NE(viewer.receiveOnce(), "<timeout>");
    }

    // Free half of them: the server accepts again, and once full refuses again.
    int freed = 0;
    for (Attempt& attempt : attempts) {
        if (!attempt.served || freed * 2 >= first.served) continue;
        attempt.socket.close();
        attempt.served = false;
        ++freed;
    }
    EXPECT_TRUE(waitUntil(
        [&] {
            TestSocket fresh(server.robotPort());
            std::string id;
            return tryServe(fresh, id) == Outcome::served;
        },
        30s));
    Round second = connectMany(server, total, attempts);
    ASSERT_TRUE(server.running()) << server.err().substr(0, 4000);
    EXPECT_EQ(second.silent, 0);
    EXPECT_GE(second.served, 1);
    EXPECT_GE(second.refused, 10);
    std::printf("exhaustion %s: %d connections: %d served, %d refused, %d unanswered; after %d "
                "freed, %d more: %d served, %d refused, %d unanswered\n",
                (limits[0] + " " + limits[1]).c_str(), total, first.served, first.refused,
                first.silent, freed, total, second.served, second.refused, second.silent);

    attempts.clear();
    EXPECT_TRUE(waitForCounts(server.pid(), baseline))
        << "now " << describe(countsOf(server.pid())) << ", at start " << describe(baseline);
    // Both listeners serve again and hold their reserve descriptor again.
    {
        TestSocket robot(server.robotPort());
        EXPECT_TRUE(registerAway(robot, "last", 200));
        TestSocket viewer(server.viewerPort());
        std::string got = viewer.receiveOnce();
        EXPECT_NE(got, "<timeout>");
        EXPECT_NE(got, "") << "a viewer was refused with descriptors free";
    }
    EXPECT_TRUE(waitUntil([&] { return countsOf(server.pid()).files == baseline.files; }))
        << "now " << describe(countsOf(server.pid())) << ", at start " << describe(baseline);
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
}

TEST(Exhaustion, MoreConnectionsThanOpenFiles) {
#ifdef __SANITIZE_ADDRESS__
    // The address sanitizer build carries UBSan, whose vptr check opens a pipe
    // to probe memory and so fails itself once the descriptors are gone.
    GTEST_SKIP() << "the undefined-behaviour sanitizer needs free descriptors";
#else
    exhaust({"--nofile", "64"}, 150, acceptFailed);
#endif
}

// Connections cost descriptors, not threads: in an address space that once
// held about a hundred connection threads, every one of 400 connections is
// served, and the threads stay the I/O threads the server started with.
TEST(Exhaustion, MoreConnectionsThanThreadsOnceHeld) {
#ifdef ARENA_SANITIZED
    GTEST_SKIP() << "sanitizers reserve more address space than the limit allows";
#else
    ServerProcess server({"--address-space", std::to_string(1024L << 20)});
    ASSERT_TRUE(server.waitReady()) << server.out() << server.err();
    ASSERT_TRUE(waitUntil([&] { return scriptOpen(server); }));
    const ProcessCounts baseline = countsOf(server.pid());
    std::vector<Attempt> attempts;
    attempts.reserve(400);
    Round round = connectMany(server, 400, attempts);
    EXPECT_EQ(round.served, 400);
    EXPECT_EQ(round.refused + round.silent, 0);
    ProcessCounts busy = countsOf(server.pid());
    EXPECT_EQ(busy.threads, baseline.threads);
    EXPECT_EQ(busy.files, baseline.files + 400);
    attempts.clear();
    EXPECT_TRUE(waitForCounts(server.pid(), baseline))
        << "now " << describe(countsOf(server.pid())) << ", at start " << describe(baseline);
    server.type("a\n");
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.err(), "");
#endif
}

} // namespace
