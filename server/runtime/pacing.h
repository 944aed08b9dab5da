#pragma once
// When the world ticks and when the export writes a frame: the simulation
// thread and the export thread.

#include <string>

#include "serverstate.h"

namespace arena {

// Returns once the table holds a record or a stop was requested; with
// `announce`, a console line says so when that takes 2 s or more.
void waitForRobots(ServerState& state, bool announce = false);

// The one place that decides when the next tick runs, after the manner of
// the clock's settings: returns when it is due, false when no more ticks run.
bool awaitNextTick(ServerState& state);

// The simulation thread: waits for each tick, runs it under the tick lock,
// records it (`recordPath`, if not empty) and, when the export follows
// simulated time, exports it (to `scriptPath`, if not empty); until stopped or the tick limit is
// reached (then it asks the server to stop).
void simulationLoop(ServerState& state, std::string recordPath, std::string scriptPath);

// The export thread of real time: the script's header, then a frame every
// 40 ms once a robot exists, and the ending at stop.
void exportLoop(ServerState& state, const char* path);

} // namespace arena
