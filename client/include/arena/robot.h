#pragma once
// The robot interface: a connection to the simulation server, one call per
// robot command, and small encoder-regulated movement routines.
//
// Two ways to use it. The free functions below drive one robot per process:
// call startClient once, drive the robot from one thread, end with
// stopClient. Class arena::Robot holds one connection of its own and has
// every call as a method with the same name and the same bytes on the wire,
// so one process can drive several robots; the free functions are a thin
// layer over one default Robot (arena::defaultRobot()).
//
// Every call blocks until the server has answered. A failed exchange writes
// its one message line to standard error and reads as the empty reply, that
// is 0 in every number and neither "0" nor "1" in every comparison; so a dead
// server makes distanceFromRobot read 0. lastError() tells such a failure
// from a real answer.

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace arena {

class Batch;

// Why the last call failed. Every call that talks to the server sets it.
enum class Error {
    none,           // the last call was answered
    notConnected,   // no connection: never connected, or ended by the client
    sendFailed,     // the request could not be sent (or was too long to send)
    receiveFailed,  // the reply could not be received
    closedByServer, // the server closed the connection instead of replying
    timedOut,       // no reply within the reply timeout; the connection was closed
};

// A short English text for an error ("timed out").
const char* errorText(Error error);

// One robot's record as the server answers "getState": the fields of the
// viewer stream, after the last simulation tick.
struct RobotState {
    bool valid = false; // false: unknown robot, failed exchange or a malformed reply
    int id = -1;
    int red = 0, green = 0, blue = 0;
    float x = 0, y = 0;   // length units (the wheel track is 1)
    float rotation = 0;   // heading, radians, not wrapped
    float leftSpeed = 0;  // wheel speeds, length units per second
    float rightSpeed = 0; //
    int leftPower = 0, rightPower = 0;
    int leftEncoder = 0, rightEncoder = 0;
    int leftServo = 0, rightServo = 0;
    std::array<int, 8> sensors{};
    int led = 0;
    int startButton = 0;
};

// One robot: one connection, its settings and its own LED memory. Every
// method returns what the free function of the same name returns, so a
// failure still reads as 0 or the empty text; a Robot reports failure
// through lastError() (and ok()), which every call that talks to the server
// sets. Not copyable; movable. One thread at a time per Robot.
class Robot {
  public:
    Robot();
    ~Robot();
    Robot(Robot&&) noexcept;
    Robot& operator=(Robot&&) noexcept;
    Robot(const Robot&) = delete;
    Robot& operator=(const Robot&) = delete;

    // ---- Settings ----
    // Name sent with "connect"; empty means ARENA_NAME, else ask on standard input.
    std::string robotName;
    // Host name or dotted IPv4 address of the server; empty means ARENA_HOST, else ask.
    std::string serverName;
    // The server's robot port; 0 means ARENA_PORT, else ask. Only the low 16 bits are used.
    int serverPort = 0;

    // ---- Connection and request channel ----
    // Velotar, localhost and 1111, or ARENA_NAME, ARENA_HOST and ARENA_PORT
    // where they are set (whose prompts are then not printed).
    void setDefaults();
    bool connectToServer();
    std::string exchange(const std::string& request);
    std::string sendCommand(const std::string& type, const std::string& value);
    bool disconnectFromServer();
    bool startClient();
    bool stopClient();

    // Why the last call that talked to the server failed; Error::none if it
    // was answered. ok() is lastError() == Error::none.
    Error lastError() const { return lastError_; }
    bool ok() const { return lastError_ == Error::none; }
    // True while a connection is open and has not been given up.
    bool connected() const;
    // Waits at most `milliseconds` for each reply; 0 (the default) waits for
    // ever. A call that times out closes the connection, since a late reply
    // would pair with the next request; later calls fail at once.
    void setReplyTimeout(int milliseconds);
    // Quiet: the library writes nothing to standard output or error (no
    // prompts, status or error lines); unset settings are still read from
    // standard input. Default off: the designed texts.
    void setQuiet(bool quiet);
    bool quiet() const { return quiet_; }
    // Lockstep: goStraight, turn and busyWait wait for the simulation with
    // stepSimulation(1) between polls instead of watching the wall clock.
    // Default off; on when ARENA_LOCKSTEP is 1.
    void setLockstep(bool on);
    bool lockstep() const { return lockstep_; }
    // Pipelining: true once the server has agreed to end every reply on this
    // connection with a NUL byte ("replyEnd 1", sent alone by the first
    // Batch that runs). Then a Batch goes out in one write; against a server
    // without the command it stays false and a Batch runs one request at a time.
    bool pipelining() const;

    // ---- Robot commands ----
    void setLeftMotor(int power);
    void setRightMotor(int power);
    void setMotors(int left, int right);
    void stopLeftMotor();
    void stopRightMotor();
    int getSensorValue(int index);
    bool isStartButtonPressed();
    void waitForStartButton();
    void busyWait(unsigned microseconds);
    void waitForStart(unsigned microseconds);
    void setLeftServo(int setting);
    void setRightServo(int setting);
    void ledOn();
    void ledOff();
    void ledToggle();
    void setRedColor(int value);
    void setGreenColor(int value);
    void setBlueColor(int value);
    void setColor(int red, int green, int blue);
    int numberOfRobots();
    float distanceFromRobot(int robot);
    float angleFromRobot(int robot);
    int getMyId();
    bool amIAlive();
    bool setPosition(float x, float y);
    bool setRotation(float angle);
    int readLeftEncoder();
    int readRightEncoder();
    int stepSimulation(int ticks = 1);
    RobotState getState();
    RobotState getState(int robot);

    // ---- Encoder-regulated motion ----
    bool regulateLeft(int target);
    bool regulateRight(int target);
    bool regulateBoth(int leftTarget, int rightTarget);
    void turn(int amount, int mode);
    void steer(int balance, int speed);
    void goStraight(int distance, int speed);

  private:
    friend class Batch;
    friend bool runBatches(const std::vector<Batch*>& batches);
    struct Channel;
    // Sends "replyEnd 1" once per connection; whether replies now end in NUL.
    bool askReplyEnd();
    bool sendBytes(const std::string& bytes);
    // Closes the connection; every later call fails with `error`.
    void giveUp(Error error);
    // One wait (the reply timeout) and one receive; -1 on failure, its error set.
    std::ptrdiff_t receiveOnce(char* buffer, size_t size);
    // The next reply: one receive, or up to its NUL once replies end in one.
    std::string receiveReply();
    void outLine(const char* text);
    void errLine(const char* text);
    bool readLine(std::string& line);
    bool readPort();
    // Settings still unset (empty, port 0) from ARENA_NAME, ARENA_HOST and
    // ARENA_PORT, so that their prompts are not needed.
    void settingsFromEnvironment();
    int intReply(const std::string& type, const std::string& value);
    float floatReply(const std::string& type, const std::string& value);
    RobotState stateReply(const std::string& value);
    // The pause between two polls of a waiting loop: a tick in lockstep,
    // otherwise a short sleep.
    void pollPause();

    std::unique_ptr<Channel> channel_;
    Error lastError_ = Error::none;
    bool ledState_ = false;
    bool quiet_ = false;
    bool lockstep_ = false;
};

// The reply of a call queued in a Batch: read it with Batch::value once the
// batch has run. T is the type the Robot method of the same name returns.
template <class T> class Pending {
  public:
    Pending() = default;

  private:
    friend class Batch;
    Pending(size_t index, int kind) : index_(index), kind_(kind) {}
    size_t index_ = 0;
    int kind_ = 0; // a Batch::Kind
};

// Calls queued for one Robot and sent together: run() writes every request
// in one write (requests beyond 128 or 16 KiB go in further writes, after the
// replies before them are read, so neither end's buffers can fill) and reads
// the replies in order. Each call sends the bytes of the Robot method of the
// same name; what a call returns is read with value() after run(). Against a
// server without "replyEnd" the batch runs one request at a time, the same
// requests in the same order. A failure leaves the replies not received empty,
// so they read as the designed empty reply (0, -1 for a tick, an invalid
// state); robot.lastError() says what happened, and a batch cut off closes
// the connection, since later replies would pair with the wrong requests.
class Batch {
  public:
    explicit Batch(Robot& robot) : robot_(&robot) {}

    void setLeftMotor(int power);
    void setRightMotor(int power);
    void setMotors(int left, int right);
    void setLeftServo(int setting);
    void setRightServo(int setting);
    void setColor(int red, int green, int blue);
    void setPosition(float x, float y);
    void setRotation(float angle);
    Pending<int> getSensorValue(int index);
    Pending<int> readLeftEncoder();
    Pending<int> readRightEncoder();
    Pending<int> numberOfRobots();
    Pending<int> getMyId();
    Pending<bool> amIAlive();
    Pending<float> distanceFromRobot(int robot);
    Pending<float> angleFromRobot(int robot);
    Pending<int> stepSimulation(int ticks = 1);
    Pending<RobotState> getState();
    Pending<RobotState> getState(int robot);
    // Any request: type, a line feed and value; its reply as text.
    Pending<std::string> sendCommand(const std::string& type, const std::string& value);

    // Sends the queued requests and reads every reply; true when all came.
    bool run();
    // Forgets the queued calls and their replies, to queue new ones.
    void clear();
    size_t size() const { return requests_.size(); }

    int value(Pending<int> call) const;
    bool value(Pending<bool> call) const;
    float value(Pending<float> call) const;
    RobotState value(Pending<RobotState> call) const;
    std::string value(Pending<std::string> call) const;

  private:
    friend bool runBatches(const std::vector<Batch*>& batches);
    // How a reply is read.
    enum class Kind { ignored, integer, tick, real, alive, state, text };
    size_t queue(const std::string& type, const std::string& value, Kind kind);
    template <class T>
    Pending<T> pending(const std::string& type, const std::string& value, Kind kind) {
        return Pending<T>(queue(type, value, kind), static_cast<int>(kind));
    }
    const std::string& reply(size_t index, Kind kind) const;

    Robot* robot_;
    std::vector<std::string> requests_; // each with its NUL terminator
    std::vector<Kind> kinds_;
    std::vector<std::string> replies_;
};

// Runs several robots' batches together: every batch's first requests are
// sent before any reply is read, as one thread driving several robots of a
// lockstep server needs ("step" waits until every stepping connection has
// asked). Without pipelining on every connected robot, the k-th request of
// every batch goes out before the k-th replies are read. One batch per robot.
// True when every reply came.
bool runBatches(const std::vector<Batch*>& batches);

// The Robot that the free functions use.
Robot& defaultRobot();

} // namespace arena

// ---- Connection and request channel ----

// Name sent with "connect"; empty means ARENA_NAME, else ask on standard input.
extern std::string robotName;
// Host name or dotted IPv4 address of the server; empty means ARENA_HOST, else ask.
extern std::string serverName;
// The server's robot port; 0 means ARENA_PORT, else ask. Only the low 16 bits are used.
extern int serverPort;

// Puts the defaults into the settings: "Velotar", "localhost", 1111, or
// ARENA_NAME, ARENA_HOST and ARENA_PORT where they are set.
void setDefaults();
// Asks for unset settings, connects and registers the robot under robotName.
// True when connected and registered; false also when the name is too long
// to be sent. The port prompt reads one integer as formatted input does
// (white space and blank lines skipped; the rest of its line is dropped).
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

// Why the last call of the free functions failed (see arena::Error).
arena::Error lastError();
// Reply timeout in milliseconds for the free functions; 0, the default, waits
// for ever.
void setReplyTimeout(int milliseconds);
// Silences the free functions' console lines (prompts, status, errors).
void setQuiet(bool quiet);
// Lockstep waiting for the free functions' goStraight, turn and busyWait.
void setLockstep(bool on);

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
// Waits `microseconds` on the monotonic clock, in whole milliseconds (less
// than 1000 returns at once), sleeping about 1 ms between looks at the clock.
// In lockstep: the simulation ticks of 50 ms that cover that time, one
// stepSimulation(1) each.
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
// Sends "step" with `ticks` and waits until the server has run that many
// more ticks; the server's tick number, or -1 on failure.
int stepSimulation(int ticks = 1);
// The own robot's record ("getState" with an empty id), or robot `robot`'s.
arena::RobotState getState();
arena::RobotState getState(int robot);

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
// turnLeftWheel. Any other mode only stops the motors. Between two
// regulation steps it pauses about 1 ms (a tick in lockstep); it also returns
// when the connection is lost.
void turn(int amount, int mode);
// One step of straight driving at `speed` that keeps (left - right count) at balance.
void steer(int balance, int speed);
// Drives `distance` encoder counts straight at `speed` (give it the sign of
// distance); returns with both motors at 0 when a wheel is within
// targetTolerance of its target or has run past it in the direction of
// travel (at speed one tick can carry a wheel across the whole tolerance
// window, which would otherwise drive on for ever), or when the connection is
// lost. Pauses about 1 ms between steps (a tick in lockstep).
void goStraight(int distance, int speed);
