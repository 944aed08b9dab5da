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
    bool anyBarrier; // I/O threads with contexts of their own
    size_t steppers; // stepping connections
    bool spins;
};

// On a shared context a spin pays only with at most one stepping connection
// per two cores; with contexts of their own, at any number. Never on one
// core, nor with nobody stepping.
TEST(Spinner, SpinsWhileItPays) {
    for (SpinCase c :
         {SpinCase{0, false, 1, false}, SpinCase{1, false, 1, false}, SpinCase{2, false, 1, true},
          SpinCase{2, false, 2, false}, SpinCase{15, false, 7, true}, SpinCase{15, false, 8, false},
          SpinCase{15, false, 0, false}, SpinCase{15, true, 8, true},
          SpinCase{15, true, 10000, true}, SpinCase{15, true, 0, false},
          SpinCase{1, true, 1, false}}) {
        Spinner spinner;
        if (c.cores > 0) spinner.enable(c.cores, c.anyBarrier);
        spinner.steppers(c.steppers);
        // Ready at the first look, which comes before any look at the clock.
        int asked = 0;
        bool got = spinner.spinUntil([&] { return ++asked > 0; });
        const auto where = ::testing::Message() << c.cores << " cores, any barrier " << c.anyBarrier
                                                << ", " << c.steppers << " steppers";
        EXPECT_EQ(got, c.spins) << where;
        EXPECT_EQ(asked, c.spins ? 1 : 0) << where;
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
