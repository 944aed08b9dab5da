#include "world.h"

#include "motion.h"

namespace arena {

void simulationTick(World& world) {
    motionPass(world.robots);
    distancePass(world);
    world.robots.touch();
    ++world.ticks;
}

void distancePass(World& world) {
    distancePass(world.robots, world.distances, world.scratch);
}

DistanceRow distancesOf(const World& world, int id) {
    return distancesOf(world.robots, world.distances, id);
}

} // namespace arena
