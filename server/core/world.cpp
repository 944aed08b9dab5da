#include "world.h"

#include "motion.h"

namespace arena {

void simulationTick(World& world) {
    motionPass(world.robots);
    distancePass(world);
    world.robots.touch();
    ++world.ticks;
    if (world.keepsLastTick) keepLastTick(world);
}

void keepLastTick(World& world) {
    TickCopy& copy = world.lastTick;
    copy.records.clear();
    copy.present.assign(world.robots.size(), 0);
    copy.records.resize(world.robots.size());
    world.robots.forEach([&](int id, const robotProperties& robot) {
        if (static_cast<size_t>(id) >= copy.present.size()) {
            copy.present.resize(id + 1, 0);
            copy.records.resize(id + 1);
        }
        copy.records[id] = feedRecordOf(id, robot);
        copy.present[id] = 1;
    });
}

void distancePass(World& world) {
    distancePass(world.robots, world.distances, world.scratch);
}

DistanceRow distancesOf(const World& world, int id) {
    return distancesOf(world.robots, world.distances, id);
}

} // namespace arena
