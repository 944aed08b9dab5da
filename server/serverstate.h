#pragma once
// Server-wide state shared by every thread of one server.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "robottable.h"
#include "sensing.h"

struct ServerState {
    RobotTable robots;
    std::mutex robotsLock;     // guards robots and every record in it
    std::mutex connectionLock; // guards the start of a connection thread and nextRobotId
    std::mutex consoleLock;    // serialises progress lines on standard output
    int nextRobotId = 0;       // the id the next robot connection receives
    std::atomic<bool> stopRequested{false};
    // Set while the simulation waits for robotsLock: commands hold back, so
    // that a tick is not delayed by thousands of busy robot connections.
    std::atomic<bool> tickWaiting{false};

    // The last viewer snapshot and the table version it was built from, so
    // that viewers share one snapshot while the table stays the same.
    // Guarded by robotsLock.
    std::shared_ptr<const std::string> snapshotText;
    uint64_t snapshotVersion = 0;

    // The world given with --world, or none; its start places are read by
    // "connect", the rest is used by the tick, both under robotsLock.
    std::shared_ptr<world::Sensing> world;
    // Ticks run so far; written by the tick under robotsLock.
    std::atomic<uint64_t> tickNumber{0};
    // --verbose: a console line per registration, elimination, finish and
    // ended connection.
    bool verbose = false;
};

// One progress line on standard output under consoleLock.
void consoleLine(ServerState& state, const std::string& text);
// One failure line on standard error, without a lock.
void errorLine(const std::string& text);
// Lets the calling connection thread yield the processor to the simulation,
// the export and the listeners when the machine is saturated (nice +10 for
// this thread only); with processor time to spare it changes nothing.
void lowerConnectionPriority();
