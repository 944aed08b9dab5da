#pragma once
// The robot interface: one connection to the simulation server, one call per
// robot command, and small encoder-regulated movement routines. A control
// program calls startClient once, drives its robot with the calls below from
// one thread, and ends with stopClient.
//
// Every call blocks until the server has answered. A failed exchange writes
// its one message line to standard error and reads as the empty reply, that
// is 0 in every number and neither "0" nor "1" in every comparison.

#include <string>

// ---- Connection and request channel ----

// Name sent with "connect"; empty means ask on standard input.
extern std::string robotName;
// Host name or dotted IPv4 address of the server; empty means ask.
extern std::string serverName;
// The server's robot port; 0 means ask. Only the low 16 bits are used.
extern int serverPort;

// Puts the defaults into the settings: "Velotar", "localhost", 1111.
void setDefaults();
// Asks for unset settings, connects and registers the robot under robotName.
// True when connected and registered.
bool connectToServer();
// Sends one request (a zero byte is appended) and returns the reply of one
// receive, at most 4096 bytes; the empty text on failure or a closed connection.
std::string exchange(const std::string& request);
// Sends type, a line feed and value as one request and returns its reply.
std::string sendCommand(const std::string& type, const std::string& value);
// Sends "finish", closes the connection. Always true.
bool disconnectFromServer();
// setDefaults, then connectToServer; its result.
bool startClient();
// disconnectFromServer. Always true.
bool stopClient();

// ---- Robot commands ----

// Motor power; 127 is full scale, values beyond are not limited.
void setLeftMotor(int power);
void setRightMotor(int power);
// Left first, then right.
void setMotors(int left, int right);
// Power 0; the wheel coasts to a stop.
void stopLeftMotor();
void stopRightMotor();
// Value of sensor `index`, 0 to 7.
int getSensorValue(int index);
// True unless the server answers exactly "0".
bool isStartButtonPressed();
// Asks again and again, without pause, until the button is reported pressed.
void waitForStartButton();
// Spins on the monotonic clock for `microseconds`, in whole milliseconds
// (less than 1000 returns at once).
void busyWait(unsigned microseconds);
// waitForStartButton, then busyWait.
void waitForStart(unsigned microseconds);
void setLeftServo(int setting);
void setRightServo(int setting);
// The LED; ledToggle switches it by the client's own memory of its state.
void ledOn();
void ledOff();
void ledToggle();
// Colour components, 0 to 255.
void setRedColor(int value);
void setGreenColor(int value);
void setBlueColor(int value);
void setColor(int red, int green, int blue);
// Robots known to the simulation.
int numberOfRobots();
// Distance to robot `robot` in length units (the wheel track is 1); -1 for a
// number the server does not hold.
float distanceFromRobot(int robot);
// Bearing of robot `robot` in degrees, -180 to 180, positive towards growing
// heading; 0 for the own number, -1 for a number the server does not hold.
float angleFromRobot(int robot);
// The own robot number, 0, 1, 2, ... in order of connection.
int getMyId();
// True only while the robot takes part (not finished, not eliminated).
bool amIAlive();
// Places the robot (length units; sent with six significant digits). Always true.
bool setPosition(float x, float y);
// Sets the heading in radians. Always true.
bool setRotation(float angle);
// Wheel encoder counts, 1000 per length unit of wheel travel.
int readLeftEncoder();
int readRightEncoder();

// ---- Encoder-regulated motion ----

// Largest motor power the regulation and steering routines send.
inline constexpr int powerLimit = 80;
// A wheel is at its target within this many encoder counts, inclusive.
inline constexpr int targetTolerance = 25;
// steer limits its speed to -speedLimit..speedLimit.
inline constexpr int speedLimit = 126;
// Modes of turn: in place, left wheel only, right wheel only.
inline constexpr int turnInPlace = 0;
inline constexpr int turnLeftWheel = 127;
inline constexpr int turnRightWheel = -127;

// |a|; the most negative int gives the largest one.
int absValue(int a);
// Whichever of a and b lies nearer to ref; a on a tie.
int closerTo(int a, int b, int ref);
// True when target lies within tolerance of value, inclusive.
bool isWithin(int value, int target, int tolerance);
// max above max, 0 below 0, otherwise value.
int clampToRange(int value, int max);
// high above high, low below low, otherwise value.
int limitValue(int value, int high, int low);

// One proportional step towards an absolute encoder target; true when the
// wheel (both wheels) is within targetTolerance of it. The powers stay set.
bool regulateLeft(int target);
bool regulateRight(int target);
bool regulateBoth(int leftTarget, int rightTarget);
// Turns by `amount` (amount * 70 / 6 encoder counts) in one of the modes
// above and returns at the targets with both motors at 0. A positive amount
// lowers the heading with turnInPlace and turnRightWheel and raises it with
// turnLeftWheel. Any other mode only stops the motors.
void turn(int amount, int mode);
// One step of straight driving at `speed` that keeps (left - right count) at balance.
void steer(int balance, int speed);
// Drives `distance` encoder counts straight at `speed` (give it the sign of
// distance); returns when a wheel has reached its target, with both motors at 0.
void goStraight(int distance, int speed);
