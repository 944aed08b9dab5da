// Micro-benchmarks: one simulation tick (motion and distance pass) and its
// parts, one viewer snapshot, and the number texts, at table sizes from 100 to
// 100,000 robots made directly in the table; and the directions of an
// observation's pairs.

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "motion.h"
#include "numbertext.h"
#include "pairrule.h"
#include "robottable.h"
#include "snapshot.h"
#include "world.h"

using namespace arena;

// Live heap bytes of the process, to measure what a table holds.
namespace {
// Signed, and changed with relaxed order: the benchmarks only compare totals read before and after
// a step, so no other memory access depends on it.
std::atomic<long long> liveBytes{0};
}

// Replaces the global operator for the whole program, so blocks that vectors, strings and the
// library take through it are counted too. A request for 0 bytes becomes 1, because malloc(0) may
// return null and that would be taken for exhausted memory.
void* operator new(size_t size) {
    void* p = std::malloc(size ? size : 1);
    if (!p) throw std::bad_alloc();
    // Counts the usable size, which can exceed the requested one. The delete below asks the same
    // question of the same pointer, so each block is subtracted with the figure it was added with.
    liveBytes.fetch_add(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    return p;
}
void operator delete(void* p) noexcept {
    if (!p) return;
    // The size has to be read before the block is freed; afterwards the pointer may no longer be
    // passed to malloc_usable_size.
    liveBytes.fetch_sub(static_cast<long long>(malloc_usable_size(p)), std::memory_order_relaxed);
    std::free(p);
}
// Ignores the size it is given and forwards, so that sized and unsized deletes subtract the same
// usable size, once.
void operator delete(void* p, size_t) noexcept {
    operator delete(p);
}

namespace {

enum class Layout {
    // On a jittered lattice 6 units apart, each robot driving its own circle of
    // at most about 1.9 units across: they move, but never meet.
    spread,
    // 1.1 units apart, all driving alike: every grid cell has neighbours
    // closer than 1.5, none closer than 1.0.
    dense,
    // As spread, plus as many eliminated robots parked at 1000000, 1000000.
    withParked,
};

// Fills ids 0 to alive - 1 row by row into a square just large enough: for 1000 robots side is 32,
// and id 999 lands in column 7, row 31. The seed is fixed and the draws are made in a fixed order,
// so equal arguments give equal tables and runs can be compared.
RobotTable makeWorld(int alive, Layout layout) {
    RobotTable robots;
    std::mt19937 random(12345);
    std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
    std::uniform_real_distribution<float> heading(0.0f, 6.28f);
    std::uniform_int_distribution<int> turn(-127, 40);
    const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(alive))));
    // With jitter of at most 0.5 either way, lattice neighbours 6 apart still start at least 5
    // apart.
    const float spacing = layout == Layout::dense ? 1.1f : 6.0f;
    for (int id = 0; id < alive; ++id) {
        robotProperties& robot = robots[id];
        // Overwrites the whole record, so position, rotation and motor powers must be set after
        // it.
        robot = registrationRecord("bench");
        float col = static_cast<float>(id % side), row = static_cast<float>(id / side);
        if (layout == Layout::dense) {
            robot.positionX = col * spacing;
            robot.positionY = row * spacing;
            robot.rotation = 0.3f;
            robot.leftMotorPower = 127;
            robot.rightMotorPower = 100;
        } else {
            robot.positionX = col * spacing + jitter(random);
            robot.positionY = row * spacing + jitter(random);
            robot.rotation = heading(random);
            robot.leftMotorPower = 127;
            robot.rightMotorPower = turn(random);
        }
    }
    // The parked ids follow the live ones without a gap, so the table has 2 * alive records, and
    // figures per record are divided by that number.
    if (layout == Layout::withParked) {
        for (int id = alive; id < 2 * alive; ++id) {
            robotProperties& robot = robots[id];
            robot = registrationRecord("parked");
            robot.alive = false;
            robot.positionX = protocol::parkingSpot;
            robot.positionY = protocol::parkingSpot;
        }
    }
    return robots;
}

// 50 ms of real time per tick divided by the tick's time.
benchmark::Counter realTimeMultiple() {
    // The library multiplies the value by the iterations and divides by the elapsed time: 1000
    // ticks in 2 s give 0.05 * 1000 / 2 = 25, that is, 25 times faster than real time.
    return benchmark::Counter(0.05, benchmark::Counter::kIsIterationInvariantRate);
}

void tick(benchmark::State& state, Layout layout) {
    const int n = static_cast<int>(state.range(0));
    long long before = liveBytes.load();
    auto world = std::make_unique<World>();
    world->robots = makeWorld(n, layout);
    // One untimed tick comes first, so that what it allocates is included in withTable and stays
    // out of the timing.
    simulationTick(*world);
    long long withTable = liveBytes.load();
    for (auto _ : state) {
        simulationTick(*world);
        benchmark::ClobberMemory();
    }
    // The live robots, the record count and the distance capacity must be read before the table
    // and the distances are replaced below.
    size_t alive = 0;
    world->robots.forEach([&](int, const robotProperties& r) { alive += r.alive ? 1 : 0; });
    const double records = static_cast<double>(world->robots.size());
    const double distanceBytes = static_cast<double>(world->distances.capacityBytes());
    // What stays is the distance pass's scratch space.
    world->robots = RobotTable{};
    // Distances go along with the table, so withTable - after covers both, while distanceBytes
    // gives the share of the distances alone.
    world->distances = TickDistances{};
    long long after = liveBytes.load();
    // Released only after the last reading, so after - before also includes the World object
    // itself.
    world.reset();
    state.counters["xRealTime"] = realTimeMultiple();
    state.counters["tableBytesPerRobot"] = static_cast<double>(withTable - after) / records;
    state.counters["distanceBytesPerRobot"] = distanceBytes / records;
    state.counters["searchBytesPerRobot"] = static_cast<double>(after - before) / records;
    state.counters["aliveAtEnd"] = static_cast<double>(alive);
}

void BM_TickSpread(benchmark::State& state) {
    tick(state, Layout::spread);
}
void BM_TickDense(benchmark::State& state) {
    tick(state, Layout::dense);
}
void BM_TickWithParked(benchmark::State& state) {
    tick(state, Layout::withParked);
}

void BM_MotionPass(benchmark::State& state) {
    RobotTable robots = makeWorld(static_cast<int>(state.range(0)), Layout::spread);
    for (auto _ : state) {
        motionPass(robots);
        benchmark::ClobberMemory();
    }
    state.counters["xRealTime"] = realTimeMultiple();
}

void BM_DistancePass(benchmark::State& state) {
    World world;
    world.robots = makeWorld(static_cast<int>(state.range(0)), Layout::spread);
    // Moves the robots once and lets buffers grow before timing. The loop has no motion pass, so
    // it works on the positions this tick left.
    simulationTick(world);
    for (auto _ : state) {
        distancePass(world);
        benchmark::ClobberMemory();
    }
    state.counters["xRealTime"] = realTimeMultiple();
}

// The pass this project had before: all n * (n - 1) / 2 pairs, and a row of n
// distances per robot, for comparison.
void BM_QuadraticDistancePass(benchmark::State& state) {
    World world;
    world.robots = makeWorld(static_cast<int>(state.range(0)), Layout::spread);
    simulationTick(world);
    RobotTable& robots = world.robots;
    // The ids must run from 0 to n - 1 without gaps, as makeWorld creates them, since the results
    // of find are dereferenced unchecked.
    const int n = static_cast<int>(robots.size());
    std::vector<std::vector<float>> rows(static_cast<size_t>(n));
    for (auto _ : state) {
        for (auto& row : rows)
            row.assign(static_cast<size_t>(n), 0.0f);
        for (int i = 0; i < n; ++i) {
            robotProperties& first = *robots.find(i);
            // Starting at i + 1 visits each pair once, 4950 pairs for 100 robots; the distance is
            // then stored in both rows, and the diagonal stays 0.
            for (int j = i + 1; j < n; ++j) {
                robotProperties& second = *robots.find(j);
                float d = robotDistance(first.positionX, first.positionY, second.positionX,
                                        second.positionY);
                rows[i][j] = d;
                rows[j][i] = d;
                if (d < wheelTrack) {
                    // Robot 0 is never eliminated. Only the first of the pair needs the test,
                    // because j is at least 1.
                    if (i != 0) first.alive = false;
                    second.alive = false;
                }
            }
        }
        benchmark::ClobberMemory();
    }
    state.counters["xRealTime"] = realTimeMultiple();
    // Counts n floats of 4 bytes per row, without the vectors' own overhead: 40,000 bytes per
    // robot at n = 10,000.
    state.counters["distanceBytesPerRobot"] = 4.0 * n;
}

// The directions of every ordered pair of 100 robots, as the observation rows
// need them: the C library's atan2 against nearDirection.
template <double (*direction)(double, double)> void directionsOfPairs(benchmark::State& state) {
    // The fixed seed gives both direction functions the same 100 points.
    std::mt19937_64 random(3);
    std::uniform_real_distribution<double> place(-20, 20);
    std::vector<double> xs(100), ys(100);
    for (size_t i = 0; i < xs.size(); ++i) {
        xs[i] = place(random);
        ys[i] = place(random);
    }
    for (auto _ : state) {
        double sum = 0;
        for (size_t i = 0; i < xs.size(); ++i)
            for (size_t j = 0; j < xs.size(); ++j)
                if (j != i) sum += direction(ys[j] - ys[i], xs[j] - xs[i]);
        benchmark::DoNotOptimize(sum);
    }
    // 100 * 99 ordered pairs per iteration; this must follow the number of points above.
    state.SetItemsProcessed(state.iterations() * 9900);
}
// std::atan2 is overloaded, so this wrapper provides one plain function of doubles to pass as the
// template argument.
double libraryDirection(double y, double x) {
    return std::atan2(y, x);
}
void BM_DirectionsAtan2(benchmark::State& state) {
    directionsOfPairs<libraryDirection>(state);
}
void BM_DirectionsNear(benchmark::State& state) {
    directionsOfPairs<rows::nearDirection>(state);
}

void BM_ViewerSnapshot(benchmark::State& state) {
    World world;
    world.robots = makeWorld(static_cast<int>(state.range(0)), Layout::spread);
    RobotTable& robots = world.robots;
    // Forty ticks, 2 s of simulated time, let the records take on values from driving before their
    // text is measured.
    for (int i = 0; i < 40; ++i)
        simulationTick(world);
    size_t bytes = 0;
    for (auto _ : state) {
        std::string text = viewerSnapshot(robots);
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["snapshotBytes"] = static_cast<double>(bytes);
    // Multiplying by the last text's size is enough, since nothing in the loop changes the table.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}

std::vector<float> sampleFloats() {
    std::mt19937 random(7);
    std::vector<float> values;
    std::uniform_real_distribution<float> wide(-2000.0f, 2000.0f);
    for (int i = 0; i < 1024; ++i)
        values.push_back(wide(random));
    // Adds zero, whole, very small and large values, which the uniform draws would hardly ever
    // produce.
    for (float v : {0.0f, 15.0f, 0.5f, 1e6f, 1e-5f, -0.333333f, 123456.7f})
        values.push_back(v);
    return values;
}

void BM_FloatToString(benchmark::State& state) {
    const std::vector<float> values = sampleFloats();
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(floatToString(values[k]));
        if (++k == values.size()) k = 0;
    }
}

void BM_IntToString(benchmark::State& state) {
    int v = -5000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(intToString(v));
        v = v * 7 + 13;
    }
}

void BM_StringToInt(benchmark::State& state) {
    // Mixes signed, fractional, largest int and non-numeric texts; the reported time is an average
    // over all six forms.
    const std::vector<std::string> texts = {"127", "-60", "12.7", "0", "2147483647", "abc"};
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stringToInt(texts[k]));
        if (++k == texts.size()) k = 0;
    }
}

void BM_StringToDouble(benchmark::State& state) {
    const std::vector<std::string> texts = {"1.5", "-3.25", "1e+006", "1000000", "0.0001", "x"};
    size_t k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(stringToDouble(texts[k]));
        if (++k == texts.size()) k = 0;
    }
}

} // namespace

// Each Arg becomes state.range(0) of a separate run. UseRealTime in the registrations below also
// makes xRealTime a rate over wall-clock time.
#define SIZES ->Arg(100)->Arg(1000)->Arg(10000)->Arg(100000)
BENCHMARK(BM_TickSpread) SIZES->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickDense) SIZES->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickWithParked) SIZES->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MotionPass) SIZES->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DistancePass) SIZES->UseRealTime()->Unit(benchmark::kMicrosecond);
// Stops at 10,000 robots, where the rows already take 400 MB; 100,000 would need 40 GB.
BENCHMARK(BM_QuadraticDistancePass)
    ->Arg(100)
    ->Arg(1000)
    ->Arg(10000)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ViewerSnapshot) SIZES->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DirectionsAtan2);
BENCHMARK(BM_DirectionsNear);
BENCHMARK(BM_FloatToString);
BENCHMARK(BM_IntToString);
BENCHMARK(BM_StringToInt);
BENCHMARK(BM_StringToDouble);

BENCHMARK_MAIN();
