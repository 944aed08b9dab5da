#pragma once
// When the world ticks and when the export writes a frame: the simulation
// thread and the export thread.

#include <memory>
#include <string>

#include "exportframe.h"
#include "recorder.h"
#include "serverstate.h"

namespace arena {

// Returns once the table holds a record or a stop was requested; with
// `announce`, a console line says so when that takes 2 s or more.
void waitForRobots(ServerState& state, bool announce = false);

// The one place that decides when the next tick runs, after the manner of
// the clock's settings: returns when it is due, false when no more ticks run.
bool awaitNextTick(ServerState& state);

// The animation script at `path` with its header written, or null after an
// error line. The server opens its files before the threads that write them
// start, so that they exist (or their error is said) once it listens.
OwnedFile openScript(const std::string& path);
// The simulation thread: waits for each tick, runs it under the tick lock,
// records it (to `recorder`, if any) and, when the export follows simulated
// time, exports it (to `script`, if open); until stopped or the tick limit is
// reached (then it asks the server to stop).
void simulationLoop(ServerState& state, std::unique_ptr<Recorder> recorder, OwnedFile script);
// The export thread of real time: a frame to `script` (if open) every 40 ms
// once a robot exists, and the ending at stop.
void exportLoop(ServerState& state, OwnedFile script);
} // namespace arena
