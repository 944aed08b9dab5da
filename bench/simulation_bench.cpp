// The simulation in-process: one BatchSimulation step over E arenas of R
// robots, in the empty plane and in examples/worlds/walled.json, on one and on
// several threads, with the robot updates per second beside arena_bench's
// tick of one table (BM_TickSpread).

#include <benchmark/benchmark.h>

#include <arena/simulation.h>

#include <random>
#include <string>
#include <vector>

namespace {

const std::string walled = ARENA_SOURCE_DIR "/examples/worlds/walled.json";

// Arguments: arenas, robots per arena, threads, world (0 empty plane, 1 walled).
void BM_BatchStep(benchmark::State& state) {
    const int arenas = static_cast<int>(state.range(0)), robots = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    arena::BatchFault fault;
    std::string error;
    auto batch = arena::BatchSimulation::create(arenas, robots, state.range(3) ? walled : "",
                                                threads, fault, error);
    if (!batch) {
        state.SkipWithError(error.c_str());
        return;
    }
    const size_t count = static_cast<size_t>(arenas) * robots;
    std::mt19937 random(1);
    // Inside the walled room's boundary, spread enough that most robots live a while.
    std::uniform_real_distribution<float> x(-9.0f, 9.0f), y(-6.0f, 6.0f), h(-3.14f, 3.14f);
    std::vector<float> starts;
    for (size_t k = 0; k < count; ++k)
        starts.insert(starts.end(), {x(random), y(random), h(random)});
    batch->reset(starts.data(), nullptr, error);
    std::vector<int32_t> actions(count * 2);
    for (int32_t& power : actions)
        power = static_cast<int32_t>(random() % 255) - 127;
    std::vector<float> states(count * arena::state::fields);
    int64_t steps = 0;
    for (auto _ : state) {
        batch->step(actions.data(), 1, states.data());
        benchmark::DoNotOptimize(states.data());
        // Every 200 steps the arenas start again, so that a run does not end
        // with every robot eliminated or at a wall.
        if (++steps % 200 == 0) batch->reset(starts.data(), nullptr, error);
    }
    state.counters["robotUpdatesPerSecond"] =
        benchmark::Counter(static_cast<double>(count) * state.iterations(), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(BM_BatchStep)
    ->ArgNames({"arenas", "robots", "threads", "walled"})
    ->Args({1024, 1, 1, 0})
    ->Args({1024, 16, 1, 0})
    ->Args({1024, 16, 2, 0})
    ->Args({1024, 16, 4, 0})
    ->Args({1024, 16, 8, 0})
    ->Args({1024, 16, 1, 1})
    ->Args({1024, 16, 8, 1})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
