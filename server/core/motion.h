#pragma once
// The motion pass: one tick advances every alive robot by 0.05 s. Every real
// value is a float; each routine computes in double and rounds its result to
// float, as the recorded runs depend on those roundings.

#include "robottable.h"

namespace arena {

// The constants of the motion model.
constexpr float timeStep = 0.05f;  // simulated seconds per tick
constexpr int fullScale = 127;     // motor power giving full drive
constexpr float driveGain = 25.0f; // wheel acceleration at full power, units/s^2
// Drag: each second a wheel loses 250/150 of its speed (the ratio is kept as
// two numbers because the routine divides by the second, and the result
// depends on that rounding). Drive and drag balance at 25 * 150 / 250 = 15
// units/s: the wheel speed at full power.
constexpr float dragNumerator = 250.0f;
constexpr float dragDenominator = 150.0f;
constexpr float fullPowerSpeed = driveGain * dragDenominator / dragNumerator;
static_assert(fullPowerSpeed == 15.0f);
constexpr float encoderScale = 1000.0f; // counts per unit of wheel travel
constexpr float wheelTrack = 1.0f;      // distance between the wheels, also the collision distance
constexpr float deadBand = 0.2f;        // |speed| below this becomes 0, units/s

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
// Moves along an arc when both wheels travel by different amounts; straight
// on, as moveStraight, when the travels are equal.
void moveOnArc(float& x, float& y, float& heading, float leftTravel, float rightTravel,
               float track);

// Moves one alive robot by one time step.
void moveRobot(robotProperties& robot);
// Moves every alive robot of the table, ascending by id.
void motionPass(RobotTable& robots);

} // namespace arena
