// The runtime's parts that run without a process: the spin and the snapshot
// that viewers share.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "robotconnection.h"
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

} // namespace
