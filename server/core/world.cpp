/*
 * Runs one simulation tick as a fixed sequence of passes over the robot table: motion, distances
 * and collisions, then sensors if there are surroundings. Each pass works on what the one before
 * left in the records, so their order is part of the result. The optional copy of the table comes
 * last and therefore holds the finished tick.
 */
#include "world.h"

#include "motion.h"

namespace arena {

namespace {

// The motion pass in surroundings: after each move, a robot that touches a
// wall or obstacle is held at its last place ("stop": heading, speeds and
// encoders go on, the wheels slip) or eliminated and parked ("eliminate").
void motionPassAmong(RobotTable& robots, const world::Sensing& around, TickEvents* events) {
    const bool stop = around.world().wallContact == world::WallContact::stop;
    robots.forEach([&](int id, robotProperties& robot) {
        if (!robot.alive) return;
        // moveRobot overwrites the position, so the old place is kept for the check and for
        // putting the robot back.
        float x = robot.positionX, y = robot.positionY;
        moveRobot(robot);
        if (stop) {
            if (around.blocks(x, y, robot.positionX, robot.positionY)) {
                robot.positionX = x;
                robot.positionY = y;
            }
        } else if (around.touches(robot.positionX, robot.positionY)) {
            // Recorded before the position is overwritten below, since the event reports the place
            // of contact.
            if (events) events->walls.push_back({id, robot.positionX, robot.positionY});
            robot.alive = false;
            robot.positionX = protocol::parkingSpot;
            robot.positionY = protocol::parkingSpot;
        }
    });
}

// The eight readings of every alive robot; the others keep theirs.
void sensorPass(RobotTable& robots, world::Sensing& around, uint64_t tick) {
    thread_local std::vector<world::Body> bodies;
    thread_local std::vector<world::Readings> readings;
    // Sized by the number of records but indexed by id, so the ids must have no holes here. Robots
    // that are not alive are passed on too, marked as such.
    bodies.assign(robots.size(), world::Body{});
    robots.forEach([&](int id, const robotProperties& r) {
        bodies[static_cast<size_t>(id)] = {r.positionX, r.positionY, r.rotation, r.alive};
    });
    around.readings(bodies, tick, readings);
    robots.forEach([&](int id, robotProperties& r) {
        if (!r.alive) return;
        for (int k = 0; k < 8; ++k)
            r.sensors[k] = readings[static_cast<size_t>(id)][k];
    });
}

} // namespace

void simulationTick(World& world, TickEvents* events) {
    if (world.surroundings)
        motionPassAmong(world.robots, *world.surroundings, events);
    else
        motionPass(world.robots);
    distancePass(world.robots, world.distances, world.scratch,
                 events ? &events->collisions : nullptr);
    // The counter grows only further down, so ticks + 1 is the number of the tick being run: 1 for
    // the first.
    if (world.surroundings)
        sensorPass(world.robots, *world.surroundings, static_cast<uint64_t>(world.ticks + 1));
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
        // With holes in the ids the number of records is too small as a size. Records 0 and 5 give
        // size 2, and id 5 makes both vectors grow to 6, with slots 1 to 4 marked absent.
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
