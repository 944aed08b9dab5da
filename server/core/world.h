#pragma once
// The simulated world and its tick: the robot table, what the last tick
// measured, and the tick as a sequence of passes over them. A tick is a
// function of the world alone; who calls it, and when, is the runtime's.

#include <cstdint>
#include <memory>
#include <vector>

#include "distances.h"
#include "robottable.h"
#include "sensing.h"
#include "snapshot.h"

namespace arena {

// Every record as the last tick left it, indexed by id: what "getState"
// reports, and what queries about other robots read when they must not
// depend on the order in which connections run between two ticks.
struct TickCopy {
    std::vector<FeedRecord> records;
    std::vector<uint8_t> present;
    // The record of `id` at the last tick, or nullptr when it had none.
    const FeedRecord* find(int id) const {
        return id >= 0 && static_cast<size_t>(id) < present.size() && present[id] ? &records[id]
                                                                                  : nullptr;
    }
};

// What one tick did that the verbose console reports.
struct TickEvents {
    std::vector<Elimination> collisions;
    struct WallHit {
        int id;
        float x, y; // where the robot touched
    };
    std::vector<WallHit> walls; // robots eliminated by touching a wall
};

struct World {
    RobotTable robots;
    TickDistances distances; // what the last tick's distance pass measured
    DistanceScratch scratch; // buffers of the distance pass, reused every tick
    int64_t ticks = 0;       // ticks run since the world was made
    TickCopy lastTick;       // the records after the last tick, when keepsLastTick
    bool keepsLastTick = false;
    // When set, "angleFromRobot" reads both places and the own heading from
    // lastTick instead of the live table, so that its answer does not depend
    // on other connections' commands since the tick.
    bool queriesReadLastTick = false;
    // Walls, obstacles, start places and sensors of a world file; none for
    // the empty plane. Used by the tick and by "connect".
    std::shared_ptr<world::Sensing> surroundings;
};

// One tick of 0.05 s: the motion pass, then the distance and collision pass;
// with surroundings, the wall contact follows each robot's move and the eight
// sensors of every alive robot are computed after the collisions, from that
// state. Then the tick count grows and, if the world keeps it, lastTick is
// taken. Adds what happened to `events` if given.
void simulationTick(World& world, TickEvents* events = nullptr);
// Takes world.lastTick from the table as it is now.
void keepLastTick(World& world);
// The distance and collision pass alone.
void distancePass(World& world);
// The distances of robot `id` at the last tick; empty for an absent record.
DistanceRow distancesOf(const World& world, int id);

} // namespace arena
