#pragma once
// The simulation in-process: arenas stepped by direct calls instead of over
// TCP, with the server's own tick, so that every state equals what "getState"
// would report for the same robots and motor powers.
//
// Units as everywhere in arena: positions in length units (the wheel track is
// 1.0), headings in radians (not wrapped), wheel speeds in units per second
// (15.0 at full power), encoders in counts (1000 per unit of wheel travel),
// motor powers with 127 as full scale (larger values are taken as they are).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace arena {

// One robot's state: the 25 fields of "getState", in its order, as floats.
// Integer fields hold their integer value; the encoders are truncated toward
// zero, as "getState" prints them.
namespace state {
constexpr int fields = 25;
enum Field : int {
    id = 0,
    colorR = 1,
    colorG = 2,
    colorB = 3,
    x = 4,
    y = 5,
    heading = 6,
    leftSpeed = 7,
    rightSpeed = 8,
    leftMotorPower = 9,
    rightMotorPower = 10,
    leftEncoder = 11,
    rightEncoder = 12,
    leftServo = 13,
    rightServo = 14,
    sensor0 = 15, // the eight proximity readings are fields 15 to 22, 0 to 1000
    led = 23,
    startButton = 24,
};
} // namespace state

// Where a robot is placed: position and heading.
struct StartPlace {
    float x = 0, y = 0, heading = 0;
};

// One arena: the empty plane or a world file, robots with ids 0, 1, 2, ...
// One thread at a time.
class Simulation {
  public:
    Simulation(); // the empty plane, no robot
    ~Simulation();
    Simulation(Simulation&&) noexcept;
    Simulation& operator=(Simulation&&) noexcept;

    // Takes the walls, obstacles, start places and sensors of a world file.
    // On failure returns false with `error` the world reader's one line, and
    // the arena is unchanged.
    bool loadWorld(const std::string& path, std::string& error);
    bool hasWorld() const;

    // Registers a new robot as "connect" does (alive at the world's start
    // place for its id and name, else at the origin) and returns its id.
    int addRobot(const std::string& name = "robot");
    // The same, then placed as "positionX", "positionY" and "rotation" place it.
    int addRobot(StartPlace place, const std::string& name = "robot");
    // Registers robot `id` again ("connect" under its name): a fresh record.
    // Requires 0 <= id < robots().
    void reset(int id);
    void reset(int id, StartPlace place);

    int robots() const;
    int64_t ticks() const; // ticks run since the arena was made

    // Sets the motor powers of every robot, actions[2 * id] left and
    // actions[2 * id + 1] right, runs `ticks` ticks (0 runs none) and writes
    // every robot's state to states[25 * id ...].
    void step(const int32_t* actions, int ticks, float* states);
    // Writes every robot's state as it is now.
    void readStates(float* states) const;
    // out[id * robots() + k]: what "distanceFromRobot" k answers robot id
    // after the last tick: 0 for itself, -1 while robot id has not been
    // through a tick since it registered, or for a robot k newer than it.
    void distances(float* out) const;
    bool alive(int id) const;
    // Appends the lines of the table as it is now in the server's recording
    // format (frame `frame`, tick ticks()) and returns how many it wrote:
    // one per alive robot, none when none is alive.
    size_t appendRecording(std::string& text, int64_t frame);

  private:
    friend class BatchSimulation;
    struct Arena;
    std::unique_ptr<Arena> arena_;
};

// What went wrong when a batch could not be made or reset.
enum class BatchFault {
    none,
    badValue, // a count below 1, a size beyond the index range, a start that is not finite
    noMemory, // the arrays do not fit in memory
    badWorld, // the world file cannot be read
};

// E independent arenas of R robots each, stepped together over flat arrays:
// actions int32[E][R][2], states float[E][R][25], distances float[E][R][R],
// alive uint8[E][R]. Blocks of arenas are handed to a fixed number of threads
// as each comes free; every result is the same for any thread count. One
// caller at a time.
class BatchSimulation {
  public:
    // E arenas of R robots, registered in every arena as robots 0 to R - 1
    // at the world's start places (or the origin); `worldPath` empty for the
    // empty plane; `threads` workers, 1 (the calling thread alone) to 1024. On
    // failure returns nullptr with `fault` and a one-line `error`.
    static std::unique_ptr<BatchSimulation> create(int arenas, int robotsPerArena,
                                                   const std::string& worldPath, int threads,
                                                   BatchFault& fault, std::string& error);
    ~BatchSimulation();

    int arenas() const;
    int robotsPerArena() const;
    int threads() const;
    bool hasWorld() const;

    // Registers the robots of every arena again ("connect"), or of arena e
    // only where mask[e] is non-zero (mask may be null): at starts[e][r]
    // (x, y, heading) when starts is given, else at the world's start
    // places. A start that is not finite refuses the whole call (false, with
    // `error` naming it) before anything changes.
    bool reset(const float* starts, const uint8_t* mask, std::string& error);
    // Sets every robot's powers, runs `ticks` ticks in every arena and writes
    // every state. Once every arena has run its first tick a step allocates
    // nothing, but for a tick at which robots meet robot 0 (the core lists them).
    void step(const int32_t* actions, int ticks, float* states);
    void readStates(float* states) const;
    void distances(float* out) const;
    void alive(uint8_t* out) const;

    // Calls work(first, last) for blocks of arenas [first, last) that cover
    // every arena once, on the pool's threads, and returns when all have run.
    void parallel(const std::function<void(int first, int last)>& work);

    Simulation& arena(int e);
    const Simulation& arena(int e) const;

  private:
    BatchSimulation();
    struct Pool;
    struct Data;
    std::unique_ptr<Data> data_;
};

} // namespace arena
