/*
 * Advances robots by one tick. motionPass hands each alive robot to moveRobot, which turns motor
 * power into wheel speeds, speeds into encoder counts and travels, and then picks a straight move,
 * a pivot or an arc for the pose. Headings are in radians, and a turning move is made as half the
 * turn, a straight chord, and the other half.
 */
#include "motion.h"

#include <cmath>
#include <numbers>

namespace arena {

namespace {
constexpr double pi = std::numbers::pi;

float fcos(float v) {
    return static_cast<float>(std::cos(static_cast<double>(v)));
}
float fsin(float v) {
    return static_cast<float>(std::sin(static_cast<double>(v)));
}
float fsqrt(float v) {
    return static_cast<float>(std::sqrt(static_cast<double>(v)));
}
} // namespace

// At full power and speed 6 this gives 25 - 6 * 250 / 150 = 15 units/s^2. Negative power drives
// the wheel backwards.
float motorAcceleration(int power, int fullScale, float gain, float dragNumerator, float speed,
                        float dragDenominator) {
    double drive = static_cast<double>(power) * gain / fullScale;
    double drag = static_cast<double>(speed) * dragNumerator / dragDenominator;
    return static_cast<float>(drive - drag);
}

float integrateSpeed(float speed, float acceleration, float deadBand, float timeStep) {
    float e = static_cast<float>(static_cast<double>(acceleration) * timeStep + speed);
    // From rest, power 20 reaches only 20 * 25 / 127 * 0.05 = 0.197 and falls back to 0 every
    // tick, while power 21 reaches 0.207 and starts the wheel. moveRobot relies on the exact 0 to
    // recognise a stopped wheel.
    if (e > 0 && e < deadBand) e = 0;
    if (e < 0 && e > -deadBand) e = 0;
    return e;
}

float integrateEncoder(float encoder, float speed, float encoderScale, float timeStep) {
    return static_cast<float>(static_cast<double>(speed) * timeStep * encoderScale + encoder);
}

void moveStraight(float& x, float& y, float distance, float heading) {
    x = static_cast<float>(static_cast<double>(fcos(heading)) * distance + x);
    y = static_cast<float>(static_cast<double>(fsin(heading)) * distance + y);
}

void pivotOnWheel(float& x, float& y, float& heading, float wheelTravel, float track,
                  int direction) {
    float e = static_cast<float>((2.0 * wheelTravel * pi) / (2.0 * pi * track) * direction);
    double twoTrackSquared = 2.0 * track * track;
    // The law of cosines gives the squared chord of the moving wheel, which circles the stopped
    // one at radius track. The robot's centre circles at half that radius, hence the halving:
    // travel 0.5 on track 1 gives chords of 0.495 and 0.247.
    float difference = static_cast<float>(twoTrackSquared - twoTrackSquared * fcos(e));
    float c = static_cast<float>(static_cast<double>(fsqrt(difference)) / 2);
    // The square root loses the sign, so backward travel restores it here.
    if (wheelTravel < 0) c = -c;
    heading = static_cast<float>(static_cast<double>(heading) + static_cast<double>(e) / 2);
    moveStraight(x, y, c, heading);
    heading = static_cast<float>(static_cast<double>(heading) + static_cast<double>(e) / 2);
}

void moveOnArc(float& x, float& y, float& heading, float leftTravel, float rightTravel,
               float track) {
    // Speeds that differ in their last bits can give equal travels: the
    // radius is then infinite and the arc's arithmetic gives NaN (infinity
    // less infinity); the arc of an infinite radius is the straight move.
    if (leftTravel == rightTravel) return moveStraight(x, y, leftTravel, heading);
    // r is the signed turning radius of the left wheel, rc that of the centre: travels 0.75 and
    // 0.25 on track 1 give r = 1.5, phi = 0.5 and rc = 1. A leftTravel of 0 would make phi 0 / 0,
    // so moveRobot sends a stopped wheel to pivotOnWheel.
    float r = static_cast<float>(static_cast<double>(track) * leftTravel /
                                 (static_cast<double>(leftTravel) - rightTravel));
    float phi = static_cast<float>(static_cast<double>(leftTravel) / r);
    float rc = static_cast<float>(static_cast<double>(r) - static_cast<double>(track) / 2);
    float sigma = static_cast<float>(static_cast<double>(fsin(phi)) * (2.0 * rc));
    double twoRcSquared = 2.0 * rc * rc;
    float difference = static_cast<float>(twoRcSquared - twoRcSquared * fcos(phi));
    float c = fsqrt(difference);
    // Only the sign of sigma is used, to tell backward from forward. Opposite travels give rc = 0,
    // a turn on the spot.
    if (sigma < 0) c = -c;
    heading = static_cast<float>(static_cast<double>(heading) + static_cast<double>(phi) / 2);
    moveStraight(x, y, c, heading);
    heading = static_cast<float>(static_cast<double>(heading) + static_cast<double>(phi) / 2);
}

void moveRobot(robotProperties& robot) {
    float aL = motorAcceleration(robot.leftMotorPower, fullScale, driveGain, dragNumerator,
                                 robot.leftSpeed, dragDenominator);
    float aR = motorAcceleration(robot.rightMotorPower, fullScale, driveGain, dragNumerator,
                                 robot.rightSpeed, dragDenominator);
    float leftSpeed = integrateSpeed(robot.leftSpeed, aL, deadBand, timeStep);
    float rightSpeed = integrateSpeed(robot.rightSpeed, aR, deadBand, timeStep);
    // Encoders and travels both use the new speeds, so they describe the same movement.
    float leftEncoder = integrateEncoder(robot.leftEncoder, leftSpeed, encoderScale, timeStep);
    float rightEncoder = integrateEncoder(robot.rightEncoder, rightSpeed, encoderScale, timeStep);
    float dL = static_cast<float>(static_cast<double>(leftSpeed) * timeStep);
    float dR = static_cast<float>(static_cast<double>(rightSpeed) * timeStep);

    float x = robot.positionX, y = robot.positionY, heading = robot.rotation;
    if (leftSpeed == rightSpeed)
        moveStraight(x, y, dL, heading);
    else if (leftSpeed == 0)
        pivotOnWheel(x, y, heading, dR, wheelTrack, -1);
    else if (rightSpeed == 0)
        pivotOnWheel(x, y, heading, dL, wheelTrack, +1);
    else
        moveOnArc(x, y, heading, dL, dR, wheelTrack);

    robot.leftSpeed = leftSpeed;
    robot.rightSpeed = rightSpeed;
    robot.positionX = x;
    robot.positionY = y;
    robot.rotation = heading;
    robot.leftEncoder = leftEncoder;
    robot.rightEncoder = rightEncoder;
}

void motionPass(RobotTable& robots) {
    robots.forEach([](int, robotProperties& robot) {
        if (robot.alive) moveRobot(robot);
    });
}

} // namespace arena
