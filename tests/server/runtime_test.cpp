// The runtime's parts that run without a process: the spin and the snapshot
// that viewers share.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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

// At most one thread less than the cores spins at a time, but the two that
// hand a tick to each other always may; one more goes to sleep at once, and
// may spin again when a spinner has left.
TEST(Spinner, LeavesOneCoreToTheThreadsThatWork) {
    for (auto [cores, atOnce] : {std::pair{2u, 2}, std::pair{3u, 2}, std::pair{5u, 4}}) {
        Spinner spinner;
        spinner.enable(cores);
        spinner.steppers(1);
        std::atomic<int> inside{0}, refused{0};
        std::atomic<bool> release{false};
        std::vector<std::thread> spinners;
        for (int i = 0; i < atOnce; ++i)
            spinners.emplace_back([&] {
                const bool got = spinner.spinUntil([&] {
                    ++inside;
                    while (!release)
                        std::this_thread::yield();
                    return true;
                });
                if (!got) ++refused;
            });
        while (inside + refused < atOnce)
            std::this_thread::yield();
        EXPECT_EQ(inside, atOnce) << cores << " cores";
        int asked = 0;
        EXPECT_FALSE(spinner.spinUntil([&] { return ++asked > 0; })) << cores << " cores";
        EXPECT_EQ(asked, 0) << cores << " cores";
        release = true;
        for (std::thread& thread : spinners)
            thread.join();
        EXPECT_TRUE(spinner.spinUntil([&] { return ++asked > 0; })) << cores << " cores";
    }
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
