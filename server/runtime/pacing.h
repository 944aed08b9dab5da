#pragma once
// When the world ticks and when the export writes a frame: the simulation
// thread and the export thread.

#include "serverstate.h"

namespace arena {

// Returns once the table holds a record or a stop was requested.
void waitForRobots(ServerState& state);

// The one place that decides when the next tick runs: returns when it is due.
void awaitNextTick(ServerState& state);

// The simulation thread: waits for each tick, then runs it under the tick
// lock, until stopped.
void simulationLoop(ServerState& state);

// The export thread: the script's header, then a frame every 40 ms once a
// robot exists, and the ending at stop.
void exportLoop(ServerState& state, const char* path);

} // namespace arena
