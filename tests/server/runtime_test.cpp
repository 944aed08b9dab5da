// The runtime's parts that run without a process: requests that wait, and the
// snapshot that viewers share.
#include <gtest/gtest.h>

#include <string>

#include "robotconnection.h"
#include "serverstate.h"
#include "viewerfeed.h"

using namespace arena;

namespace {

TEST(ServeRequest, Rs232getTakesQueuedCharactersAndGivesUpWhenAsked) {
    ServerState state;
    serveRequest(state, "connect\ns", 0);
    state.world.robots[0].rs232Queue = {'x', 'y'};
    EXPECT_EQ(serveRequest(state, "rs232get\n", 0), "x");
    EXPECT_EQ(serveRequest(state, "rs232get\n", 0), "y");
    int polls = 0;
    bool gaveUp = false;
    EXPECT_EQ(serveRequest(
                  state, "rs232get\n", 0, [&] { return ++polls > 3; }, &gaveUp),
              "");
    EXPECT_TRUE(gaveUp);
    EXPECT_EQ(polls, 4);
}

TEST(ServeRequest, Rs232getGivesUpWhenTheServerStops) {
    ServerState state;
    state.stopRequested = true;
    bool gaveUp = false;
    EXPECT_EQ(serveRequest(state, "rs232get\n", 0, {}, &gaveUp), "");
    EXPECT_TRUE(gaveUp);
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

} // namespace
