#pragma once
// The simulated world and its tick: the robot table, what the last tick
// measured, and the tick as a sequence of passes over them. A tick is a
// function of the world alone; who calls it, and when, is the runtime's.

#include <cstdint>

#include "distances.h"
#include "robottable.h"

namespace arena {

struct World {
    RobotTable robots;
    TickDistances distances; // what the last tick's distance pass measured
    DistanceScratch scratch; // buffers of the distance pass, reused every tick
    int64_t ticks = 0;       // ticks run since the world was made
};

// One tick of 0.05 s: the motion pass, then the distance and collision pass.
void simulationTick(World& world);
// The distance and collision pass alone.
void distancePass(World& world);
// The distances of robot `id` at the last tick; empty for an absent record.
DistanceRow distancesOf(const World& world, int id);

} // namespace arena
