// Encoder-regulated motion: proportional control with gain 1 (one unit of
// motor power per count of error), limited to powerLimit. The waiting loops
// pause between two steps (a millisecond, or one tick in lockstep) instead of
// asking again at once: the same requests in the same order, fewer of them.
//
// Encoder counts come from the server and can be anything an int holds, so
// every sum and difference is formed in 64 bits and saturated back to int.

#include <climits>
#include <cstdint>

#include "arena/robot.h"
#include "saturate.h"

namespace {

int64_t wide(int value) {
    return value;
}

int powerToward(int target, int reading) {
    return limitValue(arena::saturate(wide(target) - reading), powerLimit, -powerLimit);
}

// A wheel has reached start + distance when it is within tolerance of it, or
// has run past it in the direction of the distance. The second half matters
// at speed: a wheel can cover more than the tolerance window in one
// simulation tick, and without it the drive would never stop.
bool reachedTarget(int start, int distance, int reading) {
    int64_t target = wide(start) + distance;
    int64_t away = wide(reading) - target;
    if (away >= -targetTolerance && away <= targetTolerance) return true;
    return (distance > 0 && away > 0) || (distance < 0 && away < 0);
}

} // namespace

int absValue(int a) {
    if (a >= 0) return a;
    return a == INT_MIN ? INT_MAX : -a;
}

int closerTo(int a, int b, int ref) {
    int64_t fromA = wide(a) - ref;
    int64_t fromB = wide(b) - ref;
    if (fromA < 0) fromA = -fromA;
    if (fromB < 0) fromB = -fromB;
    return fromB < fromA ? b : a;
}

bool isWithin(int value, int target, int tolerance) {
    return wide(value) - tolerance <= target && target <= wide(value) + tolerance;
}

int clampToRange(int value, int max) {
    if (value > max) return max;
    if (value < 0) return 0;
    return value;
}

int limitValue(int value, int high, int low) {
    if (value > high) return high;
    if (value < low) return low;
    return value;
}

namespace arena {

bool Robot::regulateLeft(int target) {
    setLeftMotor(powerToward(target, readLeftEncoder()));
    return isWithin(readLeftEncoder(), target, targetTolerance);
}

bool Robot::regulateRight(int target) {
    setRightMotor(powerToward(target, readRightEncoder()));
    return isWithin(readRightEncoder(), target, targetTolerance);
}

bool Robot::regulateBoth(int leftTarget, int rightTarget) {
    int left = readLeftEncoder();
    int right = readRightEncoder();
    setMotors(powerToward(leftTarget, left), powerToward(rightTarget, right));
    if (!isWithin(readRightEncoder(), rightTarget, targetTolerance)) return false;
    return isWithin(readLeftEncoder(), leftTarget, targetTolerance);
}

void Robot::turn(int amount, int mode) {
    const int left0 = readLeftEncoder();
    const int right0 = readRightEncoder();
    const int64_t counts = wide(amount) * 70 / 6;
    const int64_t half = counts / 2;
    switch (mode) {
    case turnInPlace:
        while (!regulateBoth(arena::saturate(left0 - half), arena::saturate(right0 + half)) &&
               connected())
            pollPause();
        break;
    case turnLeftWheel:
        while (!regulateBoth(arena::saturate(left0 + counts), right0) && connected())
            pollPause();
        break;
    case turnRightWheel:
        while (!regulateBoth(left0, arena::saturate(right0 + counts)) && connected())
            pollPause();
        break;
    default:
        break;
    }
    setMotors(0, 0);
}

void Robot::steer(int balance, int speed) {
    speed = limitValue(speed, speedLimit, -speedLimit);
    // Separate statements: the left count is asked for first.
    int left = readLeftEncoder();
    int right = readRightEncoder();
    int64_t diff = wide(left) - right - balance;
    setMotors(limitValue(arena::saturate(speed - diff), powerLimit, -powerLimit),
              limitValue(arena::saturate(speed + diff), powerLimit, -powerLimit));
}

void Robot::goStraight(int distance, int speed) {
    const int balanceLeft = readLeftEncoder();
    const int balanceRight = readRightEncoder();
    const int balance = arena::saturate(wide(balanceLeft) - balanceRight);
    const int left0 = readLeftEncoder();
    const int right0 = readRightEncoder();
    while (connected()) {
        if (reachedTarget(left0, distance, readLeftEncoder())) break;
        if (reachedTarget(right0, distance, readRightEncoder())) break;
        int travelAndDistance = arena::saturate(wide(readLeftEncoder()) - left0 + distance);
        steer(balance, closerTo(speed, travelAndDistance, 0));
        pollPause();
    }
    setMotors(0, 0);
}

} // namespace arena
