#pragma once
// The motion simulation: one tick advances every alive robot by 0.05 s and
// measures the distances between all robots. Every real value is a float;
// each routine computes in double and rounds its result to float.

#include "robottable.h"

struct ServerState;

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
// One tick over the table: the motion pass, then the distance and collision pass.
void simulationTick(RobotTable& robots);
// The distance and collision pass alone.
void distancePass(RobotTable& robots);

// Returns once the table holds a record or a stop was requested.
void waitForRobots(ServerState& state);
// The simulation thread: pause 50 ms, then one tick under robotsLock, until stopped.
void simulationLoop(ServerState& state);
