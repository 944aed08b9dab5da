// BatchSimulation in-process: the same arrays for any thread count, each
// arena the same as a Simulation of its own, and the refusals that leave the
// batch usable.

#include <gtest/gtest.h>

#include <arena/simulation.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

// A size beyond memory must come back as a failed allocation under the
// sanitizers too, not end the program.
extern "C" const char* __asan_default_options() {
    return "allocator_may_return_null=1";
}
// The sanitizer runtime looks both functions up by their plain C names at start-up, so extern "C"
// and the exact spelling matter; a build without sanitizers does not call them.
extern "C" const char* __tsan_default_options() {
    return "allocator_may_return_null=1";
}

namespace {

const std::string walled = ARENA_SOURCE_DIR "/examples/worlds/walled.json";

// What one run leaves behind. The defaulted == compares the floats exactly, with no tolerance, and
// a NaN would differ even from itself. Empty vectors mean that the batch could not be created.
struct Arrays {
    std::vector<float> states, distances;
    std::vector<uint8_t> alive;
    bool operator==(const Arrays&) const = default;
};

// Gives x, y and heading for each robot in turn, with y kept within 6.3 of zero. A braced list is
// evaluated from left to right, so the same seed yields the same places.
std::vector<float> randomStarts(std::mt19937& random, size_t robots) {
    std::uniform_real_distribution<float> place(-9.0f, 9.0f), turn(-3.14f, 3.14f);
    std::vector<float> starts;
    for (size_t k = 0; k < robots; ++k)
        starts.insert(starts.end(), {place(random), place(random) * 0.7f, turn(random)});
    return starts;
}

// A fixed run: random starts, random powers, a partial reset half way.
Arrays run(int arenas, int robots, const std::string& world, int threads) {
    arena::BatchFault fault;
    std::string error;
    auto batch = arena::BatchSimulation::create(arenas, robots, world, threads, fault, error);
    EXPECT_TRUE(batch) << error;
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed create is
    // recorded above and the empty result lets the caller stop.
    if (!batch) return {};
    const size_t count = static_cast<size_t>(arenas) * robots;
    // The seed is fixed and the numbers are drawn on the calling thread alone, so runs that differ
    // only in thread count get the same input.
    std::mt19937 random(11);
    std::vector<float> starts = randomStarts(random, count);
    EXPECT_TRUE(batch->reset(starts.data(), nullptr, error)) << error;
    std::vector<int32_t> actions(count * 2);
    Arrays out{std::vector<float>(count * arena::state::fields),
               std::vector<float>(count * robots), std::vector<uint8_t>(count)};
    std::vector<uint8_t> every(static_cast<size_t>(arenas));
    for (int step = 0; step < 80; ++step) {
        // Powers run from -100 to 154; casting first keeps the subtraction signed.
        for (int32_t& power : actions)
            power = static_cast<int32_t>(random() % 255) - 100;
        if (step == 40) {
            // One byte per arena, set to 1 for about a third of them. New places are drawn for all
            // arenas regardless, so the array keeps its full size and order.
            for (uint8_t& m : every)
                m = random() % 3 == 0;
            starts = randomStarts(random, count);
            EXPECT_TRUE(batch->reset(starts.data(), every.data(), error));
        }
        // Calls of 1, 2 and 3 ticks take turns, 159 ticks over the 80 steps. Each call overwrites
        // the states, so only the last ones reach the comparison.
        batch->step(actions.data(), step % 3 + 1, out.states.data());
    }
    batch->distances(out.distances.data());
    batch->alive(out.alive.data());
    return out;
}

TEST(BatchSimulation, GivesTheSameArraysForAnyThreadCount) {
    for (const std::string& world : {std::string(), walled}) {
        // 37 is a multiple of neither 2 nor 8, so the arenas cannot be shared out equally among
        // the threads.
        const Arrays one = run(37, 6, world, 1);
        // Without this check, runs that all failed to create a batch would compare equal, empty
        // against empty.
        ASSERT_FALSE(one.states.empty());
        for (int threads : {2, 8})
            EXPECT_TRUE(run(37, 6, world, threads) == one) << threads << " threads in '" << world << "'";
    }
}

TEST(BatchSimulation, EachArenaStepsAsASimulationOfItsOwn) {
    constexpr int arenas = 5, robots = 4;
    arena::BatchFault fault;
    std::string error;
    auto batch = arena::BatchSimulation::create(arenas, robots, walled, 3, fault, error);
    ASSERT_TRUE(batch) << error;
    std::vector<arena::Simulation> alone(arenas);
    std::mt19937 random(5);
    std::vector<float> starts = randomStarts(random, arenas * robots);
    ASSERT_TRUE(batch->reset(starts.data(), nullptr, error));
    for (int e = 0; e < arenas; ++e) {
        ASSERT_TRUE(alone[e].loadWorld(walled, error)) << error;
        for (int r = 0; r < robots; ++r) {
            // Places are ordered by arena, then robot, three floats each: arena 2, robot 1 begins
            // at (2 * 4 + 1) * 3 = 27.
            const float* s = &starts[(e * robots + r) * 3];
            alone[e].addRobot({s[0], s[1], s[2]}, "robot" + std::to_string(r));
        }
    }
    std::vector<int32_t> actions(arenas * robots * 2);
    std::vector<float> states(arenas * robots * arena::state::fields);
    std::vector<float> own(robots * arena::state::fields);
    for (int step = 0; step < 120; ++step) {
        for (int32_t& power : actions)
            power = static_cast<int32_t>(random() % 255) - 90;
        batch->step(actions.data(), 1, states.data());
        for (int e = 0; e < arenas; ++e) {
            alone[e].step(&actions[e * robots * 2], 1, own.data());
            // Comparing after each tick makes the message name the step at which the two first
            // part.
            ASSERT_TRUE(std::equal(own.begin(), own.end(),
                                   states.begin() + e * robots * arena::state::fields))
                << "arena " << e << " at step " << step;
        }
    }
    // The walls were met: some sensor read something.
    bool sensed = false;
    // The states are those of step 119 alone, so some robot must have a reading at that very tick;
    // a change of seed, powers or step count can make this fail.
    for (int k = 0; k < arenas * robots; ++k)
        for (int s = 0; s < 8; ++s)
            sensed = sensed || states[k * arena::state::fields + arena::state::sensor0 + s] > 0;
    EXPECT_TRUE(sensed);
}

struct Refusal {
    const char* name;
    int arenas, robots, threads;
    const char* world;
    arena::BatchFault fault;
    const char* says; // part of the error line
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// Refusal.
void PrintTo(const Refusal& c, std::ostream* os) {
    *os << c.name;
}

class BatchRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(BatchRefusal, NamesWhatIsWrong) {
    const Refusal& c = GetParam();
    arena::BatchFault fault;
    std::string error;
    auto batch = arena::BatchSimulation::create(c.arenas, c.robots, c.world, c.threads, fault, error);
    EXPECT_FALSE(batch);
    EXPECT_EQ(fault, c.fault);
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

// The names become part of the test names, so they must be unique and free of spaces and
// punctuation. 70000 * 70000 is 4.9 billion, more than 32 bits can count; 100000 * 20000 is 2
// billion, still below 2147483647, and is expected to fail for memory instead.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BatchRefusal,
    ::testing::Values(
        Refusal{"NoArena", 0, 1, 1, "", arena::BatchFault::badValue, "at least 1 (got 0, 1, 1)"},
        Refusal{"NoRobot", 3, 0, 1, "", arena::BatchFault::badValue, "at least 1 (got 3, 0, 1)"},
        Refusal{"NoThread", 3, 1, 0, "", arena::BatchFault::badValue, "at least 1 (got 3, 1, 0)"},
        Refusal{"TooManyThreads", 3, 1, 1025, "", arena::BatchFault::badValue,
                "threads must be at most 1024 (got 1025)"},
        Refusal{"BeyondTheIndexRange", 70000, 70000, 1, "", arena::BatchFault::badValue,
                "70000 arenas of 70000 robots are beyond the index range"},
        Refusal{"BeyondMemory", 100000, 20000, 1, "", arena::BatchFault::noMemory,
                "100000 arenas of 20000 robots do not fit in memory"},
        Refusal{"MissingWorld", 2, 2, 1, "/nonexistent/w.json", arena::BatchFault::badWorld,
                "/nonexistent/w.json: cannot be read as a world file"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST(BatchSimulation, RefusesAStartThatIsNotFiniteAndChangesNothing) {
    arena::BatchFault fault;
    std::string error;
    auto batch = arena::BatchSimulation::create(3, 2, "", 2, fault, error);
    ASSERT_TRUE(batch) << error;
    std::vector<float> starts = {0, 0, 0, 3, 0, 0, -3, 0, 0, 5, 5, 0, 1, 1, 1, 4, 4, 4};
    ASSERT_TRUE(batch->reset(starts.data(), nullptr, error));
    std::vector<float> before(3 * 2 * arena::state::fields), after(before.size());
    batch->readStates(before.data());
    for (float bad : {std::nanf(""), std::numeric_limits<float>::infinity()}) {
        // The bad value goes into the last arena: a reset that wrote places while still checking
        // them would already have moved arenas 0 and 1, and the comparison with the earlier states
        // would show it.
        std::vector<float> broken = starts;
        broken[4 * 3 + 1] = bad; // arena 2, robot 0, y
        EXPECT_FALSE(batch->reset(broken.data(), nullptr, error));
        EXPECT_NE(error.find("start place [2, 0] is not finite"), std::string::npos) << error;
        batch->readStates(after.data());
        EXPECT_EQ(after, before);
    }
    // Usable: the next reset and step go on.
    starts[0] = 1.5f;
    ASSERT_TRUE(batch->reset(starts.data(), nullptr, error));
    std::vector<int32_t> actions(3 * 2 * 2, 60);
    batch->step(actions.data(), 2, after.data());
    // Refused resets and reading the states must not count as ticks, which leaves the 2 of this
    // step.
    EXPECT_EQ(batch->arena(0).ticks(), 2);
    EXPECT_GT(after[arena::state::x], 1.5f);
}

TEST(Simulation, DistancesBeforeTheFirstTickAreUnknownAndAfterItMeasured) {
    arena::Simulation sim;
    sim.addRobot(arena::StartPlace{0, 0, 0});
    sim.addRobot(arena::StartPlace{3, 4, 0});
    std::vector<float> d(4);
    sim.distances(d.data());
    // Until a tick has run, even a robot's distance to itself is -1.
    EXPECT_EQ(d, (std::vector<float>{-1, -1, -1, -1}));
    std::vector<int32_t> still(4, 0);
    std::vector<float> states(2 * arena::state::fields);
    // Zero powers keep the robots in place while the tick measures them: 3 and 4 apart on the axes
    // gives 5.
    sim.step(still.data(), 1, states.data());
    sim.distances(d.data());
    EXPECT_EQ(d, (std::vector<float>{0, 5, 5, 0}));
    // A robot added since the tick: unknown to itself, -1 from the others too.
    sim.addRobot(arena::StartPlace{9, 9, 0});
    // Three rows of three: the older robots keep the 0 and 5 of the last tick, while the new
    // robot's row and column are -1 throughout.
    std::vector<float> three(9);
    sim.distances(three.data());
    EXPECT_EQ(three, (std::vector<float>{0, 5, -1, 5, 0, -1, -1, -1, -1}));
}

} // namespace
