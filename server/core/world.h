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

namespace arena {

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
    // Walls, obstacles, start places and sensors of a world file; none for
    // the empty plane. Used by the tick and by "connect".
    std::shared_ptr<::world::Sensing> surroundings;
};

// One tick of 0.05 s: the motion pass, then the distance and collision pass.
// With surroundings, the wall contact follows each robot's move and the eight
// sensors of every alive robot are computed last, from that state. Adds what
// happened to `events` if given.
void simulationTick(World& world, TickEvents* events = nullptr);
// The distance and collision pass alone.
void distancePass(World& world);
// The distances of robot `id` at the last tick; empty for an absent record.
DistanceRow distancesOf(const World& world, int id);

} // namespace arena
