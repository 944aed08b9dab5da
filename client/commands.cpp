// One call per robot command: arguments to text, one exchange, reply to result.

#include <chrono>

#include "numbertext.h"
#include "robot.h"

namespace {

// The client's own memory of the LED, never read back from the server.
bool ledState = false;

int intReply(const std::string& type, const std::string& value) {
    return stringToInt(sendCommand(type, value));
}

float floatReply(const std::string& type, const std::string& value) {
    return narrowToFloat(stringToDouble(sendCommand(type, value)));
}

} // namespace

void setLeftMotor(int power) {
    sendCommand("setLeftMotor", intToString(power));
}

void setRightMotor(int power) {
    sendCommand("setRightMotor", intToString(power));
}

void setMotors(int left, int right) {
    setLeftMotor(left);
    setRightMotor(right);
}

void stopLeftMotor() {
    setLeftMotor(0);
    sendCommand("stopLeftMotor", "0");
}

void stopRightMotor() {
    setRightMotor(0);
    sendCommand("stopRightMotor", "0");
}

int getSensorValue(int index) {
    return intReply("getSensorValue", intToString(index));
}

bool isStartButtonPressed() {
    return sendCommand("isStartButtonPressed", "") != "0";
}

void waitForStartButton() {
    while (sendCommand("isStartButtonPressed", "") == "0") {
    }
}

void busyWait(unsigned microseconds) {
    // A monotonic clock: elapsed time, unaffected by clock changes or by how
    // much processor time this process gets.
    const auto limit = std::chrono::milliseconds(microseconds / 1000);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < limit) {
    }
}

void waitForStart(unsigned microseconds) {
    waitForStartButton();
    busyWait(microseconds);
}

void setLeftServo(int setting) {
    sendCommand("setLeftServo", intToString(setting));
}

void setRightServo(int setting) {
    sendCommand("setRightServo", intToString(setting));
}

void ledOn() {
    sendCommand("led", "1");
    ledState = true;
}

void ledOff() {
    sendCommand("led", "0");
    ledState = false;
}

void ledToggle() {
    if (ledState)
        ledOff();
    else
        ledOn();
}

void setRedColor(int value) {
    sendCommand("Rcolor", intToString(value));
}

void setGreenColor(int value) {
    sendCommand("Gcolor", intToString(value));
}

void setBlueColor(int value) {
    sendCommand("Bcolor", intToString(value));
}

void setColor(int red, int green, int blue) {
    setRedColor(red);
    setGreenColor(green);
    setBlueColor(blue);
}

int numberOfRobots() {
    return intReply("numberOfRobots", "");
}

float distanceFromRobot(int robot) {
    return floatReply("distanceFromRobot", intToString(robot));
}

float angleFromRobot(int robot) {
    return floatReply("angleFromRobot", intToString(robot));
}

int getMyId() {
    return intReply("getMyId", "");
}

bool amIAlive() {
    return sendCommand("amIAlive", "") == "1";
}

bool setPosition(float x, float y) {
    sendCommand("positionX", floatToString(x));
    sendCommand("positionY", floatToString(y));
    return true;
}

bool setRotation(float angle) {
    sendCommand("rotation", floatToString(angle));
    return true;
}

int readLeftEncoder() {
    return intReply("encoder", "left");
}

int readRightEncoder() {
    return intReply("encoder", "right");
}
