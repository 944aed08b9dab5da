#include "pacing.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "console.h"
#include "exportframe.h"
#include "motion.h"
#include "numbertext.h"
#include "platform.h"
#include "recorder.h"
#include "servermessages.h"

namespace arena {

namespace {

// The export when it follows simulated time: frame n (n = 1, 2, ...) shows
// the table as the last tick at or before n * 40 ms of simulated time left
// it, so the animation plays at real speed whatever the pace of the ticks.
// A tick's frames are taken under the table's lock and written once the
// steps it ends have been answered: in lockstep the text would otherwise
// delay every reply.
class TickExport {
  public:
    explicit TickExport(OwnedFile file) : file_(std::move(file)) {}
    ~TickExport() {
        if (!file_) return;
        write();
        writeScriptEnding(file_.get());
    }
    // After tick `tick` (0: before the first), under the table's lock: the
    // frames it is the last tick for.
    void atTick(RobotTable& robots, int64_t tick) {
        if (!file_) return;
        if (!begun_) {
            lastRobots_ = TableCopy::of(robots);
            begun_ = true;
        }
        // Frame n shows tick floor(n * 40 / 50) = floor(4n / 5).
        while (4 * static_cast<int64_t>(actualTime_) < 5 * (tick + 1))
            pending_.push_back(captureFrame(robots, actualTime_, lastRobots_));
    }
    // Outside the lock: the frames taken so far.
    void write() {
        for (const CapturedFrame& frame : pending_)
            writeCapturedFrame(file_.get(), frame);
        pending_.clear();
    }

  private:
    OwnedFile file_;
    int actualTime_ = 1;
    TableCopy lastRobots_;
    bool begun_ = false;
    std::vector<CapturedFrame> pending_;
};

} // namespace

void waitForRobots(ServerState& state, bool announce) {
    const auto since = std::chrono::steady_clock::now();
    for (;;) {
        if (announce && std::chrono::steady_clock::now() - since >= std::chrono::seconds(2)) {
            // A batch run with no client is not a silent hang.
            consoleLine(serverMessages().waitingForFirstRobot);
            announce = false;
        }
        {
            TableLock::Hold csh = state.tableLock.lockForReading();
            if (!state.world.robots.empty()) return;
        }
        if (state.stopRequested) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

bool awaitNextTick(ServerState& state) {
    const ClockSettings& clock = state.clock.settings();
    const std::chrono::duration<double, std::milli> period(timeStep * 1000.0);
    // With --ticks the first wait for a robot says so after a while.
    const bool firstWait = clock.tickLimit > 0 && state.ticksRun.load() == 0;
    switch (clock.mode) {
    case ClockSettings::Mode::realTime:
        std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(period.count())));
        waitForRobots(state, firstWait);
        return true;
    case ClockSettings::Mode::faster:
        std::this_thread::sleep_for(period / clock.speed);
        waitForRobots(state, firstWait);
        return true;
    case ClockSettings::Mode::noPause:
        // Every request already waiting for the lock goes before the tick
        // (the lock serves in turn); the yield lets woken connection threads
        // queue up.
        std::this_thread::yield();
        waitForRobots(state, firstWait);
        return true;
    case ClockSettings::Mode::lockstep:
        return state.clock.waitForSteppers();
    }
    return false;
}

namespace {
// The verbose console's lines for one tick's eliminations.
std::vector<std::string> eliminationLines(const World& world, const TickEvents& events) {
    std::vector<std::string> lines;
    const ServerMessages& text = serverMessages();
    const std::string tick = std::to_string(world.ticks);
    for (const TickEvents::WallHit& hit : events.walls)
        lines.push_back(fillIn(text.tickRobot, {tick, std::to_string(hit.id)}) +
                        fillIn(text.hitWall, {floatToString(hit.x), floatToString(hit.y)}));
    for (const Elimination& e : events.collisions) {
        int i = static_cast<int>(e.pair >> 32), j = static_cast<int>(e.pair & 0xffffffffu);
        int other = e.id == i ? j : i;
        lines.push_back(fillIn(text.tickRobot, {tick, std::to_string(e.id)}) +
                        fillIn(text.hitRobot, {std::to_string(other),
                                               floatToString(world.distances.x(e.id)),
                                               floatToString(world.distances.y(e.id))}));
    }
    return lines;
}
} // namespace

OwnedFile openScript(const std::string& path) {
    OwnedFile file = writeScriptHeader(path.c_str());
    if (!file) errorLine(fillIn(serverMessages().cannotCreateScript, {path}));
    return file;
}

void simulationLoop(ServerState& state, std::unique_ptr<Recorder> recorder, OwnedFile script) {
    const ClockSettings& clock = state.clock.settings();
    std::unique_ptr<TickExport> tickExport;
    if (script) tickExport = std::make_unique<TickExport>(std::move(script));
    bool first = true;
    while (!state.stopRequested) {
        if (!awaitNextTick(state)) break;
        int64_t ticks;
        TickEvents events;
        std::vector<std::string> lines;
        {
            TableLock::Hold csh = state.tableLock.lockForTick();
            World& world = state.world;
            // Without lockstep the table is empty here only when the server stops.
            if (clock.mode != ClockSettings::Mode::lockstep && world.robots.empty()) return;
            if (tickExport && first) tickExport->atTick(world.robots, 0);
            first = false;
            simulationTick(world, state.verbose ? &events : nullptr);
            ticks = world.ticks;
            state.ticksRun = ticks;
            if (state.verbose) lines = eliminationLines(world, events);
            if (recorder) recorder->afterTick(world);
            if (tickExport) tickExport->atTick(world.robots, ticks);
        }
        // The console is written after the lock is left.
        for (const std::string& line : lines)
            consoleLine(line);
        state.clock.ticked(ticks);
        if (tickExport) tickExport->write();
        if (clock.tickLimit > 0 && ticks >= clock.tickLimit) {
            if (state.requestStop) state.requestStop();
            break;
        }
    }
}

void exportLoop(ServerState& state, OwnedFile file) {
    waitForRobots(state);
    int actualTime = 1;
    TableCopy lastRobots;
    {
        TableLock::Hold csh = state.tableLock.lockForReading();
        lastRobots = TableCopy::of(state.world.robots);
    }
    for (;;) {
        if (state.stopRequested) break;
        CapturedFrame frame;
        {
            TableLock::Hold csh = state.tableLock.lockForReading();
            if (state.world.robots.empty()) break;
            if (file) frame = captureFrame(state.world.robots, actualTime, lastRobots);
        }
        // The text is written outside the lock, which the commands wait for.
        if (file) writeCapturedFrame(file.get(), frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    if (file) writeScriptEnding(file.get());
}

} // namespace arena
