// One call per robot command: arguments to text, one exchange, reply to result.

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "arena/robot.h"
#include "numbertext.h"
#include "recordfields.h"
#include "replies.h"

namespace arena {

namespace {

// Waiting loops look again after this pause: well under the 50 ms tick, so
// the motion keeps the timing it has when polling back to back.
constexpr auto pollInterval = std::chrono::milliseconds(1);
// The simulation's tick, for waiting in lockstep.
constexpr unsigned tickMilliseconds = 50;

} // namespace

int Robot::intReply(const std::string& type, const std::string& value) {
    return stringToInt(sendCommand(type, value));
}

float Robot::floatReply(const std::string& type, const std::string& value) {
    return narrowToFloat(stringToDouble(sendCommand(type, value)));
}

// In lockstep the result of the step is dropped, so a loop that polls through here has to notice a
// lost connection by itself.
void Robot::pollPause() {
    if (lockstep_)
        stepSimulation(1);
    else
        std::this_thread::sleep_for(pollInterval);
}

void Robot::setLeftMotor(int power) {
    sendCommand("setLeftMotor", intToString(power));
}

void Robot::setRightMotor(int power) {
    sendCommand("setRightMotor", intToString(power));
}

void Robot::setMotors(int left, int right) {
    // Two separate exchanges: lastError() afterwards speaks for the right motor only.
    setLeftMotor(left);
    setRightMotor(right);
}

void Robot::stopLeftMotor() {
    // Power 0 goes out as an ordinary motor command first, then the stop command, so one call
    // costs two exchanges.
    setLeftMotor(0);
    sendCommand("stopLeftMotor", "0");
}

void Robot::stopRightMotor() {
    setRightMotor(0);
    sendCommand("stopRightMotor", "0");
}

int Robot::getSensorValue(int index) {
    return intReply("getSensorValue", intToString(index));
}

bool Robot::isStartButtonPressed() {
    // The empty reply of a failed exchange differs from "0" and so counts as pressed; check ok()
    // to tell the two apart.
    return sendCommand("isStartButtonPressed", "") != "0";
}

void Robot::waitForStartButton() {
    // Any reply but "0" ends the loop, the empty one included, so a dead server cannot hold the
    // caller here. The blocking exchange alone sets the pace.
    while (sendCommand("isStartButtonPressed", "") == "0") {
    }
}

void Robot::busyWait(unsigned microseconds) {
    // Whole milliseconds, rounded down: 1999 gives 1, and 999 gives 0, which waits in neither
    // mode.
    const unsigned milliseconds = microseconds / 1000;
    if (lockstep_) {
        // Simulated time: the ticks that cover the wait.
        const unsigned ticks = (milliseconds + tickMilliseconds - 1) / tickMilliseconds;
        // A negative tick means the step failed; the remaining ones are dropped instead of failing
        // one by one.
        for (unsigned tick = 0; tick < ticks; ++tick)
            if (stepSimulation(1) < 0) return;
        return;
    }
    // A monotonic clock: elapsed time, unaffected by clock changes or by how
    // much processor time this process gets.
    const auto limit = std::chrono::milliseconds(milliseconds);
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // Worked out afresh from the fixed start each round, so sleeps that overrun do not add up.
        auto left = limit - (std::chrono::steady_clock::now() - start);
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        // The last sleep is cut to the time left. The type is spelled out because std::min cannot
        // deduce one from two different duration types.
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(left, pollInterval));
    }
}

void Robot::waitForStart(unsigned microseconds) {
    waitForStartButton();
    busyWait(microseconds);
}

void Robot::setLeftServo(int setting) {
    sendCommand("setLeftServo", intToString(setting));
}

void Robot::setRightServo(int setting) {
    sendCommand("setRightServo", intToString(setting));
}

void Robot::ledOn() {
    sendCommand("led", "1");
    // Set whether or not the exchange succeeded: the memory follows what was asked, not what the
    // server confirmed.
    ledState_ = true;
}

void Robot::ledOff() {
    sendCommand("led", "0");
    ledState_ = false;
}

void Robot::ledToggle() {
    // A new Robot remembers the LED as off, so its first toggle sends "1".
    if (ledState_)
        ledOff();
    else
        ledOn();
}

void Robot::setRedColor(int value) {
    sendCommand("Rcolor", intToString(value));
}

void Robot::setGreenColor(int value) {
    sendCommand("Gcolor", intToString(value));
}

void Robot::setBlueColor(int value) {
    sendCommand("Bcolor", intToString(value));
}

void Robot::setColor(int red, int green, int blue) {
    setRedColor(red);
    setGreenColor(green);
    setBlueColor(blue);
}

int Robot::numberOfRobots() {
    return intReply("numberOfRobots", "");
}

float Robot::distanceFromRobot(int robot) {
    return floatReply("distanceFromRobot", intToString(robot));
}

float Robot::angleFromRobot(int robot) {
    return floatReply("angleFromRobot", intToString(robot));
}

int Robot::getMyId() {
    return intReply("getMyId", "");
}

bool Robot::amIAlive() {
    // Unlike the button test this wants an exact "1", so a failed exchange reads as not alive.
    return sendCommand("amIAlive", "") == "1";
}

bool Robot::setPosition(float x, float y) {
    sendCommand("positionX", floatToString(x));
    sendCommand("positionY", floatToString(y));
    // True even when an exchange failed; ok() then tells only about the Y half.
    return true;
}

bool Robot::setRotation(float angle) {
    sendCommand("rotation", floatToString(angle));
    return true;
}

int Robot::readLeftEncoder() {
    return intReply("encoder", "left");
}

int Robot::readRightEncoder() {
    return intReply("encoder", "right");
}

int Robot::stepSimulation(int ticks) {
    return tickFromReply(sendCommand("step", intToString(stepTicks(ticks))));
}

int stepTicks(int ticks) {
    // 0 and negative counts still ask for one tick, and larger ones are cut to the maximum, so a
    // long run needs several calls.
    return std::clamp(ticks, 1, protocol::maxStepTicks);
}

int tickFromReply(const std::string& reply) {
    // Checked before converting, because an empty reply would otherwise read as 0 and pass for a
    // tick number. A sign or a space also gives -1.
    if (reply.empty() || reply.find_first_not_of("0123456789") != std::string::npos) return -1;
    return stringToInt(reply);
}

RobotState stateFromReply(const std::string& reply) {
    RobotState state;
    if (reply.empty() || reply.back() != '$') return state;
    std::vector<std::string> fields;
    size_t start = 0;
    // Every field must end in ';', the last one too. "7;3;$" gives two fields and leaves start at
    // 4, the index of '$'; "7;3$" leaves start at 2, short of the '$' at 3, and is refused below.
    for (size_t end; (end = reply.find(';', start)) != std::string::npos; start = end + 1)
        fields.push_back(reply.substr(start, end - start));
    // Must come before the conversions, since fields[i] does no bounds check of its own.
    if (fields.size() != static_cast<size_t>(protocol::streamFieldCount) ||
        start != reply.size() - 1)
        return state;
    namespace f = streamField;
    auto integer = [&](int i) { return stringToInt(fields[i]); };
    auto real = [&](int i) { return narrowToFloat(stringToDouble(fields[i])); };
    state.id = integer(f::id);
    state.red = integer(f::red);
    state.green = integer(f::green);
    state.blue = integer(f::blue);
    state.x = real(f::x);
    state.y = real(f::y);
    state.rotation = real(f::heading);
    state.leftSpeed = real(f::leftSpeed);
    state.rightSpeed = real(f::rightSpeed);
    state.leftPower = integer(f::leftPower);
    state.rightPower = integer(f::rightPower);
    state.leftEncoder = integer(f::leftEncoder);
    state.rightEncoder = integer(f::rightEncoder);
    state.leftServo = integer(f::leftServo);
    state.rightServo = integer(f::rightServo);
    // The sensors sit in consecutive fields, so the last of the eight is read from sensor1 + 7.
    for (size_t i = 0; i < state.sensors.size(); ++i)
        state.sensors[i] = integer(f::sensor1 + static_cast<int>(i));
    state.led = integer(f::led);
    state.startButton = integer(f::startButton);
    // Set last, so each early return above hands back the default record with valid still false.
    state.valid = true;
    return state;
}

RobotState Robot::stateReply(const std::string& value) {
    return stateFromReply(sendCommand("getState", value));
}

RobotState Robot::getState() {
    return stateReply("");
}

RobotState Robot::getState(int robot) {
    return stateReply(intToString(robot));
}

} // namespace arena
