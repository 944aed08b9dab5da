// The tick in a world: the spread scene of arena_bench (robots 6 units apart,
// driving in arcs) among 1,000 walls of length 2 placed uniformly over the
// same area, with the wall contact in the motion pass and the eight sensors
// after the distance pass, against the same tick without a world.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "motion.h"
#include "robottable.h"
#include "sensing.h"
#include "world.h"

using namespace arena;

namespace {

// Side of the smallest square grid that holds the robots: 1,000 give 32 (the root is 31.6), 10,000
// give 100.
int sideOf(int robots) {
    return static_cast<int>(std::ceil(std::sqrt(static_cast<double>(robots))));
}

// The fixed seed gives the same scene on every call with the same count, so the benchmarks here
// can be compared. The order of the random draws is part of the scene: one more draw per robot
// would change all that follow.
RobotTable spreadScene(int robots) {
    RobotTable table;
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
    std::uniform_real_distribution<float> heading(0.0f, 6.28f);
    // The right motor stays at or below 40 against 127 on the left, so no robot gets equal powers.
    std::uniform_int_distribution<int> turn(-127, 40);
    const int side = sideOf(robots);
    for (int id = 0; id < robots; ++id) {
        robotProperties& robot = table[id];
        // Overwrites the whole record, so the position, heading and motor powers have to be set
        // after it.
        robot = registrationRecord("bench");
        // With a side of 32, robot 33 stands in column 1 of row 1, near (6, 6). The jitter of at
        // most 0.5 each way leaves neighbours in a row or column at least about 5 apart.
        robot.positionX = static_cast<float>(id % side) * 6.0f + jitter(random);
        robot.positionY = static_cast<float>(id / side) * 6.0f + jitter(random);
        robot.rotation = heading(random);
        robot.leftMotorPower = 127;
        robot.rightMotorPower = turn(random);
    }
    return table;
}

// The number of walls does not grow with the robots: 1,000 walls cover a square of about 192 units
// a side for 1,000 robots and 600 for 10,000, so the larger scene is much sparser in walls.
arena::world::Layout wallsOver(int robots, int walls) {
    arena::world::Layout w;
    std::mt19937 random(777);
    const double extent = sideOf(robots) * 6.0;
    std::uniform_real_distribution<double> place(-0.5, extent);
    std::uniform_real_distribution<double> angle(0, 6.283185307179586);
    for (int k = 0; k < walls; ++k) {
        double x = place(random), y = place(random), a = angle(random);
        // (x, y) is the middle of the wall; the ends lie one unit away on either side along the
        // angle, which makes the length 2.
        w.walls.push_back({x - std::cos(a), y - std::sin(a), x + std::cos(a), y + std::sin(a)});
    }
    return w;
}

size_t aliveIn(const RobotTable& robots) {
    size_t alive = 0;
    robots.forEach([&](int, const robotProperties& r) { alive += r.alive ? 1 : 0; });
    return alive;
}

// 50 ms of real time per tick divided by the tick's time.
benchmark::Counter realTimeMultiple() {
    // The rate is 0.05 times the iterations over the elapsed time, so a tick of 500 microseconds
    // reads as 100.
    return benchmark::Counter(0.05, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_TickWithoutWorld(benchmark::State& state) {
    auto w = std::make_unique<World>();
    w->robots = spreadScene(static_cast<int>(state.range(0)));
    // One tick runs before the timing, so work that only a first tick does stays out of the
    // figure. The scene is not reset between iterations: the robots move on, and the counters
    // taken at the end depend on how many ticks were run.
    simulationTick(*w);
    for (auto _ : state) {
        simulationTick(*w);
        benchmark::ClobberMemory();
    }
    state.counters["xRealTime"] = realTimeMultiple();
    state.counters["aliveAtEnd"] = static_cast<double>(aliveIn(w->robots));
}

void BM_TickInWorld(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    auto w = std::make_unique<World>();
    w->robots = spreadScene(n);
    // The only difference in setup from BM_TickWithoutWorld, so the gap between the two at the
    // same robot count is the cost of the walls and sensors.
    w->surroundings = std::make_shared<arena::world::Sensing>(wallsOver(n, 1000));
    simulationTick(*w);
    for (auto _ : state) {
        simulationTick(*w);
        benchmark::ClobberMemory();
    }
    long hits = 0;
    // Counts single sensor values after the last tick, not robots: a robot with three values above
    // 0 adds 3. A count of 0 would mean that no sensor had anything to report at the end.
    w->robots.forEach([&](int, const robotProperties& r) {
        for (int v : r.sensors)
            hits += v > 0;
    });
    state.counters["xRealTime"] = realTimeMultiple();
    state.counters["aliveAtEnd"] = static_cast<double>(aliveIn(w->robots));
    state.counters["readingsAbove0"] = static_cast<double>(hits);
}

// The sensors alone, on the grid and by the plain definition.
void BM_SensorsGrid(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    RobotTable robots = spreadScene(n);
    // Built before the timed loop, so the figure covers the readings and not the construction.
    arena::world::Sensing sensing(wallsOver(n, 1000));
    std::vector<arena::world::Body> bodies;
    robots.forEach([&](int, const robotProperties& r) {
        bodies.push_back({r.positionX, r.positionY, r.rotation, r.alive});
    });
    // Declared outside the loop so that the iterations share one vector; the bodies do not move,
    // so each iteration has the same input.
    std::vector<arena::world::Readings> readings;
    for (auto _ : state) {
        sensing.readings(bodies, 0, readings);
        benchmark::ClobberMemory();
    }
}

void BM_SensorsPlain(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    RobotTable robots = spreadScene(n);
    // Same seeds as in BM_SensorsGrid, hence the same robots and walls for the same count.
    arena::world::Layout w = wallsOver(n, 1000);
    std::vector<arena::world::Body> bodies;
    robots.forEach([&](int, const robotProperties& r) {
        bodies.push_back({r.positionX, r.positionY, r.rotation, r.alive});
    });
    std::vector<arena::world::Readings> readings;
    for (auto _ : state) {
        arena::world::plainReadings(w, bodies, 0, readings);
        benchmark::ClobberMemory();
    }
}

} // namespace

// UseRealTime also makes the xRealTime rate count wall-clock time, where the default would be the
// CPU time of the main thread.
BENCHMARK(BM_TickWithoutWorld)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickInWorld)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SensorsGrid)->Arg(1000)->Arg(10000)->UseRealTime()->Unit(benchmark::kMicrosecond);
// Run with 1,000 robots only, to be set beside the row of BM_SensorsGrid with that count.
BENCHMARK(BM_SensorsPlain)->Arg(1000)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
