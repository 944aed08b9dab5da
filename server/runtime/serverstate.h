#pragma once
// What every thread of one server shares.

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "clock.h"
#include "tablelock.h"
#include "world.h"

namespace arena {

struct ServerState {
    World world;               // guarded by tableLock
    TableLock tableLock;       // the lock around the world, see tablelock.h
    std::mutex connectionLock; // guards the start of a connection thread and nextRobotId
    int nextRobotId = 0;       // the id the next robot connection receives
    std::atomic<bool> stopRequested{false};
    // Ticks run so far, for console lines written outside the lock.
    std::atomic<int64_t> ticksRun{0};
    // --verbose: a console line per registration, elimination, finish and
    // ended connection. Set before any thread starts.
    bool verbose = false;
    Clock clock; // the manner of ticking and the connections waiting in "step"
    // Asks the server to stop as the stop word does (the end of --ticks).
    std::function<void()> requestStop;
};

} // namespace arena
