#include "pacing.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "exportframe.h"
#include "motion.h"
#include "numbertext.h"

namespace arena {

void waitForRobots(ServerState& state) {
    for (;;) {
        {
            TableLock::Hold csh = state.tableLock.lockForReading();
            if (!state.world.robots.empty()) return;
        }
        if (state.stopRequested) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void awaitNextTick(ServerState& state) {
    const auto pause = std::chrono::milliseconds(static_cast<int>(sim::timeStep * 1000.0));
    std::this_thread::sleep_for(pause);
    waitForRobots(state);
}

namespace {
// The verbose console's lines for one tick's eliminations.
std::vector<std::string> eliminationLines(const World& world, const TickEvents& events) {
    std::vector<std::string> lines;
    const std::string prefix = "[tick " + std::to_string(world.ticks) + "] robot ";
    for (const TickEvents::WallHit& hit : events.walls)
        lines.push_back(prefix + std::to_string(hit.id) + " eliminated by a wall at (" +
                        floatToString(hit.x) + ", " + floatToString(hit.y) + ")");
    for (const Elimination& e : events.collisions) {
        int i = static_cast<int>(e.pair >> 32), j = static_cast<int>(e.pair & 0xffffffffu);
        int other = e.id == i ? j : i;
        lines.push_back(prefix + std::to_string(e.id) + " eliminated by robot " +
                        std::to_string(other) + " at (" + floatToString(world.distances.x(e.id)) +
                        ", " + floatToString(world.distances.y(e.id)) + ")");
    }
    return lines;
}
} // namespace

void simulationLoop(ServerState& state) {
    while (!state.stopRequested) {
        awaitNextTick(state);
        TickEvents events;
        std::vector<std::string> lines;
        {
            TableLock::Hold csh = state.tableLock.lockForTick();
            if (state.world.robots.empty()) return;
            simulationTick(state.world, state.verbose ? &events : nullptr);
            state.ticksRun = state.world.ticks;
            if (state.verbose) lines = eliminationLines(state.world, events);
        }
        // The console is written after the lock is left.
        for (const std::string& line : lines)
            consoleLine(line);
    }
}

void exportLoop(ServerState& state, const char* path) {
    OwnedFile file = writeScriptHeader(path);
    if (!file) errorLine(std::string("Nelze vytvořit soubor ") + path);
    waitForRobots(state);
    int actualTime = 1;
    TableCopy lastRobots;
    {
        TableLock::Hold csh = state.tableLock.lockForReading();
        lastRobots = TableCopy::of(state.world.robots);
    }
    for (;;) {
        if (state.stopRequested) break;
        {
            TableLock::Hold csh = state.tableLock.lockForReading();
            if (state.world.robots.empty()) break;
            if (file) writeFrame(file.get(), state.world.robots, actualTime, lastRobots);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    if (file) writeScriptEnding(file.get());
}

} // namespace arena
