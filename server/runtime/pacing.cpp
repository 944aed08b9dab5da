#include "pacing.h"

#include <chrono>
#include <string>
#include <thread>

#include "console.h"
#include "exportframe.h"
#include "motion.h"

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

void simulationLoop(ServerState& state) {
    while (!state.stopRequested) {
        awaitNextTick(state);
        TableLock::Hold csh = state.tableLock.lockForTick();
        if (state.world.robots.empty()) return;
        simulationTick(state.world);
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
