// The free functions of the robot interface: a thin layer over one default
// Robot. The three settings stay plain globals, copied into the default Robot
// when it connects and back when it has asked for them.

#include "arena/robot.h"

// These are separate from the members of the default Robot: a change made here has no effect until
// the next connectToServer.
std::string robotName;
std::string serverName;
int serverPort = 0;

namespace arena {

// Built on the first call, so it is ready even for code that runs during the start-up of other
// files. All free functions share its connection, LED memory and last error.
Robot& defaultRobot() {
    static Robot robot;
    return robot;
}

} // namespace arena

namespace {

arena::Robot& robot() {
    return arena::defaultRobot();
}

void settingsFromRobot() {
    robotName = robot().robotName;
    serverName = robot().serverName;
    serverPort = robot().serverPort;
}

// Overwrites the members, so a name, host or port set directly on defaultRobot() is lost when the
// free connectToServer runs.
void settingsToRobot() {
    robot().robotName = robotName;
    robot().serverName = serverName;
    robot().serverPort = serverPort;
}

} // namespace

// The copy back is needed: connectToServer copies the globals into the Robot first and would
// otherwise replace the defaults with the old values.
void setDefaults() {
    robot().setDefaults();
    settingsFromRobot();
}

bool connectToServer() {
    settingsToRobot();
    bool connected = robot().connectToServer();
    // Done after a failure too, so answers typed at the prompts stay in the globals and a second
    // attempt does not ask for them again.
    settingsFromRobot();
    return connected;
}

std::string exchange(const std::string& request) {
    return robot().exchange(request);
}

std::string sendCommand(const std::string& type, const std::string& value) {
    return robot().sendCommand(type, value);
}

bool disconnectFromServer() {
    return robot().disconnectFromServer();
}

// Goes through the free functions instead of Robot::startClient, so that the globals follow the
// settings in use.
bool startClient() {
    setDefaults();
    return connectToServer();
}

bool stopClient() {
    return disconnectFromServer();
}

arena::Error lastError() {
    return robot().lastError();
}

// Call it before connectToServer to have the limit cover the registration exchange as well.
void setReplyTimeout(int milliseconds) {
    robot().setReplyTimeout(milliseconds);
}

// To silence the prompts of setDefaults too, call this before startClient.
void setQuiet(bool quiet) {
    robot().setQuiet(quiet);
}

// Changes only a flag in the client; no request is sent.
void setLockstep(bool on) {
    robot().setLockstep(on);
}

void setLeftMotor(int power) {
    robot().setLeftMotor(power);
}

void setRightMotor(int power) {
    robot().setRightMotor(power);
}

void setMotors(int left, int right) {
    robot().setMotors(left, right);
}

void stopLeftMotor() {
    robot().stopLeftMotor();
}

void stopRightMotor() {
    robot().stopRightMotor();
}

int getSensorValue(int index) {
    return robot().getSensorValue(index);
}

bool isStartButtonPressed() {
    return robot().isStartButtonPressed();
}

void waitForStartButton() {
    robot().waitForStartButton();
}

void busyWait(unsigned microseconds) {
    robot().busyWait(microseconds);
}

void waitForStart(unsigned microseconds) {
    robot().waitForStart(microseconds);
}

void setLeftServo(int setting) {
    robot().setLeftServo(setting);
}

void setRightServo(int setting) {
    robot().setRightServo(setting);
}

void ledOn() {
    robot().ledOn();
}

void ledOff() {
    robot().ledOff();
}

void ledToggle() {
    robot().ledToggle();
}

void setRedColor(int value) {
    robot().setRedColor(value);
}

void setGreenColor(int value) {
    robot().setGreenColor(value);
}

void setBlueColor(int value) {
    robot().setBlueColor(value);
}

void setColor(int red, int green, int blue) {
    robot().setColor(red, green, blue);
}

int numberOfRobots() {
    return robot().numberOfRobots();
}

float distanceFromRobot(int robotNumber) {
    return robot().distanceFromRobot(robotNumber);
}

float angleFromRobot(int robotNumber) {
    return robot().angleFromRobot(robotNumber);
}

int getMyId() {
    return robot().getMyId();
}

bool amIAlive() {
    return robot().amIAlive();
}

// The result is true even after a failed exchange; lastError() has to be asked instead.
bool setPosition(float x, float y) {
    return robot().setPosition(x, y);
}

bool setRotation(float angle) {
    return robot().setRotation(angle);
}

int readLeftEncoder() {
    return robot().readLeftEncoder();
}

int readRightEncoder() {
    return robot().readRightEncoder();
}

int stepSimulation(int ticks) {
    return robot().stepSimulation(ticks);
}

arena::RobotState getState() {
    return robot().getState();
}

// Number 0 is sent as "0" and asks for robot 0, while the overload without an argument sends an
// empty id for the own robot.
arena::RobotState getState(int robotNumber) {
    return robot().getState(robotNumber);
}

bool regulateLeft(int target) {
    return robot().regulateLeft(target);
}

bool regulateRight(int target) {
    return robot().regulateRight(target);
}

bool regulateBoth(int leftTarget, int rightTarget) {
    return robot().regulateBoth(leftTarget, rightTarget);
}

void turn(int amount, int mode) {
    robot().turn(amount, mode);
}

void steer(int balance, int speed) {
    robot().steer(balance, speed);
}

void goStraight(int distance, int speed) {
    robot().goStraight(distance, speed);
}
