#pragma once
// The motion simulation: one tick advances every alive robot by 0.05 s and
// measures the distances between all robots. Every real value is a float;
// each routine computes in double and rounds its result to float.

#include <cstdint>
#include <vector>

#include "robottable.h"

struct ServerState;
namespace world {
class Sensing;
}

namespace sim {
constexpr float timeStep = 0.05f;  // simulated seconds per tick
constexpr int fullScale = 127;     // motor power giving full drive
constexpr float driveGain = 25.0f; // units/s^2 at full-scale power
constexpr float dragNumerator = 250.0f;
constexpr float dragDenominator = 150.0f;
constexpr float encoderScale = 1000.0f; // counts per unit of wheel travel
constexpr float wheelTrack = 1.0f;      // also the collision distance
constexpr float deadBand = 0.2f;        // |speed| below this becomes 0
constexpr float parking = 1000000.0f;   // X and Y of an eliminated robot
} // namespace sim

// power * gain / fullScale - speed * dragNumerator / dragDenominator.
float motorAcceleration(int power, int fullScale, float gain, float dragNumerator, float speed,
                        float dragDenominator);
// The speed after one step; results strictly inside the dead band become 0.
float integrateSpeed(float speed, float acceleration, float deadBand, float timeStep);
// speed * timeStep * encoderScale + encoder.
float integrateEncoder(float encoder, float speed, float encoderScale, float timeStep);
// Moves the point `distance` along `heading`.
void moveStraight(float& x, float& y, float distance, float heading);
// Turns about a stopped wheel; direction +1 when the right wheel is the
// stopped one, -1 when the left one is.
void pivotOnWheel(float& x, float& y, float& heading, float wheelTravel, float track,
                  int direction);
// Moves along an arc when both wheels travel by different amounts.
void moveOnArc(float& x, float& y, float& heading, float leftTravel, float rightTravel,
               float track);
// Euclidean distance with the float roundings of the simulation.
float robotDistance(float x1, float y1, float x2, float y2);

// Moves one alive robot by one time step.
void moveRobot(robotProperties& robot);
// A robot eliminated by the distance pass, and the pair of the walk that did
// it (TickDistances::pairIndex).
struct Elimination {
    int id;
    uint64_t pair;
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

// One tick over the table: the motion pass, then the distance and collision pass.
void simulationTick(RobotTable& robots);
// One tick in a world (none when `world` is null, as above): the motion pass
// with the wall contact after each move, the distance and collision pass,
// then the eight sensors of every alive robot from that state. `tick`
// numbers the tick for the sensor noise. Adds what happened to `events`.
void simulationTick(RobotTable& robots, world::Sensing* world, uint64_t tick, TickEvents* events);
// The distance and collision pass alone; a pair eliminates only when both of
// its robots are alive. Each elimination is added to `eliminations` if given.
void distancePass(RobotTable& robots, std::vector<Elimination>* eliminations = nullptr);

// Returns once the table holds a record or a stop was requested.
void waitForRobots(ServerState& state);
// The simulation thread: pause 50 ms, then one tick under robotsLock, until stopped.
void simulationLoop(ServerState& state);
