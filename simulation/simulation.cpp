/*
 * Runs robot arenas in process, singly or as a batch spread over a pool of worker threads. A
 * Simulation owns one World plus the robots' names. Its step() writes motor powers into the robot
 * table, runs simulationTick() the asked number of times and copies the robots out as rows of
 * floats. BatchSimulation keeps many such arenas and hands them out in blocks; the caller's thread
 * works too, and a call returns only when its blocks are done. Callers pass flat arrays ordered by
 * arena, then robot, then field, so each arena touches only its own slice and needs no lock.
 */
#include "arena/simulation.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "commands.h"
#include "numbertext.h"
#include "recordfields.h"
#include "recording.h"
#include "world.h"
#include "worldfile.h"

namespace arena {

// The state's fields are the stream record's (common/recordfields.h).
static_assert(state::fields == protocol::streamFieldCount && state::id == streamField::id &&
              state::colorR == streamField::red && state::colorG == streamField::green &&
              state::colorB == streamField::blue && state::x == streamField::x &&
              state::y == streamField::y && state::heading == streamField::heading &&
              state::leftSpeed == streamField::leftSpeed &&
              state::rightSpeed == streamField::rightSpeed &&
              state::leftMotorPower == streamField::leftPower &&
              state::rightMotorPower == streamField::rightPower &&
              state::leftEncoder == streamField::leftEncoder &&
              state::rightEncoder == streamField::rightEncoder &&
              state::leftServo == streamField::leftServo &&
              state::rightServo == streamField::rightServo &&
              state::sensor0 == streamField::sensor1 && state::led == streamField::led &&
              state::startButton == streamField::startButton);

// A robot's id is its index in names, and the length of names is the robot count, so entries are
// only appended, never removed or reordered.
struct Simulation::Arena {
    World world;
    std::vector<std::string> names; // by id, for "connect" again
};

namespace {

// Registers robot `id` under `name` through the core's own "connect".
void registerRobot(World& world, int id, const std::string& name) {
    executeCommand(world, id, "connect", name);
}

// Writes the fields directly instead of going through a command, so touch() has to follow the
// writes, as it does in step(). The robot must be registered first, since registration comes
// before placing in both addRobot() and reset().
void place(World& world, int id, StartPlace at) {
    robotProperties& robot = world.robots[id];
    robot.positionX = at.x;
    robot.positionY = at.y;
    robot.rotation = at.heading;
    world.robots.touch();
}

bool finite(StartPlace at) {
    return std::isfinite(at.x) && std::isfinite(at.y) && std::isfinite(at.heading);
}

} // namespace

// The special members are defined here because Arena is a complete type only in this file, which
// the owning pointer needs to destroy it. A moved-from Simulation has no arena and may only be
// destroyed or assigned to.
Simulation::Simulation() : arena_(std::make_unique<Arena>()) {}
Simulation::~Simulation() = default;
Simulation::Simulation(Simulation&&) noexcept = default;
Simulation& Simulation::operator=(Simulation&&) noexcept = default;

// Reads into a local layout first, so a failed load leaves any earlier world in place and only
// sets error.
bool Simulation::loadWorld(const std::string& path, std::string& error) {
    world::Layout loaded;
    if (!world::loadWorld(path, loaded, error)) return false;
    arena_->world.surroundings = std::make_shared<world::Sensing>(std::move(loaded));
    return true;
}

bool Simulation::hasWorld() const {
    return arena_->world.surroundings != nullptr;
}

int Simulation::addRobot(const std::string& name) {
    // The id is taken before the name is appended. With two robots present, robots() gives 2, and
    // the new name then lands at names[2].
    int id = robots();
    arena_->names.push_back(name);
    registerRobot(arena_->world, id, name);
    return id;
}

int Simulation::addRobot(StartPlace at, const std::string& name) {
    int id = addRobot(name);
    place(arena_->world, id, at);
    return id;
}

// Sends "connect" again under the stored name, leaving names and so the robot count as they were.
// The id must come from addRobot(), because the lookup has no range check.
void Simulation::reset(int id) {
    registerRobot(arena_->world, id, arena_->names[static_cast<size_t>(id)]);
}

void Simulation::reset(int id, StartPlace at) {
    reset(id);
    place(arena_->world, id, at);
}

int Simulation::robots() const {
    return static_cast<int>(arena_->names.size());
}

int64_t Simulation::ticks() const {
    return arena_->world.ticks;
}

// actions holds two values per robot, left then right, so robot 1 reads actions[2] and actions[3].
// The powers are set once and hold for all the ticks. With ticks at 0 no time passes, but the
// powers are still stored and the states still written.
void Simulation::step(const int32_t* actions, int ticks, float* states) {
    World& world = arena_->world;
    const int count = robots();
    for (int id = 0; id < count; ++id) {
        // The result is used without a null test, which relies on addRobot() having registered
        // every id below count.
        robotProperties& robot = *world.robots.find(id);
        robot.leftMotorPower = actions[2 * id];
        robot.rightMotorPower = actions[2 * id + 1];
    }
    world.robots.touch();
    for (int k = 0; k < ticks; ++k)
        simulationTick(world);
    readStates(states);
}

void Simulation::readStates(float* states) const {
    const RobotTable& table = arena_->world.robots;
    const int count = robots();
    for (int id = 0; id < count; ++id) {
        const robotProperties& r = *table.find(id);
        // Rows are packed without gaps: with 25 fields per robot, robot 2 starts at float 50. The
        // caller's array must hold robots() * state::fields floats.
        float* s = states + static_cast<size_t>(id) * state::fields;
        // The fields and roundings of "getState" (appendFeedRecord).
        s[state::id] = static_cast<float>(id);
        s[state::colorR] = static_cast<float>(r.colorR);
        s[state::colorG] = static_cast<float>(r.colorG);
        s[state::colorB] = static_cast<float>(r.colorB);
        s[state::x] = r.positionX;
        s[state::y] = r.positionY;
        s[state::heading] = r.rotation;
        s[state::leftSpeed] = r.leftSpeed;
        s[state::rightSpeed] = r.rightSpeed;
        s[state::leftMotorPower] = static_cast<float>(r.leftMotorPower);
        s[state::rightMotorPower] = static_cast<float>(r.rightMotorPower);
        // Encoders are cut to whole numbers before they become floats, unlike position and speed,
        // which are copied as they are.
        s[state::leftEncoder] = static_cast<float>(truncToInt(r.leftEncoder));
        s[state::rightEncoder] = static_cast<float>(truncToInt(r.rightEncoder));
        s[state::leftServo] = static_cast<float>(r.leftServo);
        s[state::rightServo] = static_cast<float>(r.rightServo);
        for (int k = 0; k < 8; ++k)
            s[state::sensor0 + k] = static_cast<float>(r.sensors[k]);
        s[state::led] = r.led ? 1.0f : 0.0f;
        s[state::startButton] = r.startButton ? 1.0f : 0.0f;
    }
}

// Fills a square table, count by count: the entry at id * count + k is the distance from robot id
// to robot k.
void Simulation::distances(float* out) const {
    const int count = robots();
    for (int id = 0; id < count; ++id) {
        DistanceRow row = distancesOf(arena_->world, id);
        float* line = out + static_cast<size_t>(id) * static_cast<size_t>(count);
        // A row may be shorter than the robot count. With 5 robots and a row of 3, columns 3 and 4
        // get -1, which no real distance can be.
        for (int k = 0; k < count; ++k)
            line[k] = static_cast<size_t>(k) < row.size() ? row[static_cast<size_t>(k)] : -1.0f;
    }
}

// An id that is not in the table reads as not alive instead of failing.
bool Simulation::alive(int id) const {
    const robotProperties* robot = arena_->world.robots.find(id);
    return robot && robot->alive;
}

size_t Simulation::appendRecording(std::string& text, int64_t frame) {
    return appendRecordingFrame(text, arena_->world.robots, frame, arena_->world.ticks);
}

// The worker threads: thread k runs part k of every job, the caller part 0.
struct BatchSimulation::Pool {
    // Starts count - 1 threads, since the caller does part 0; a count of 1 starts none. They start
    // in the constructor's body, when the members they use are already initialized.
    explicit Pool(int count) {
        for (int k = 1; k < count; ++k)
            threads.emplace_back([this, k] { serve(k); });
    }
    ~Pool() {
        {
            // The flag is set under the mutex so that a worker between testing its condition and
            // falling asleep cannot miss the wake-up.
            std::lock_guard<std::mutex> hold(mutex);
            stopping = true;
        }
        wake.notify_all();
        for (std::thread& thread : threads)
            thread.join();
    }

    // Runs job(k) for every part k and returns when all have run; the first
    // exception of a part is thrown here.
    void run(const std::function<void(int)>& job) {
        // Without worker threads the job runs directly and its exception passes straight to the
        // caller.
        if (threads.empty()) {
            job(0);
            return;
        }
        {
            std::lock_guard<std::mutex> hold(mutex);
            // Only the address of the job is kept, which is enough because run() does not return
            // before every worker is done with it. These fields describe a single job, so runs
            // must not overlap or nest.
            current = &job;
            pending = static_cast<int>(threads.size());
            failure = nullptr;
            ++generation;
        }
        wake.notify_all();
        std::exception_ptr own;
        // An exception of the caller's own part is held back until the workers finish; leaving at
        // once would destroy the job and the data it refers to while they still use them.
        try {
            job(0);
        } catch (...) {
            own = std::current_exception();
        }
        std::unique_lock<std::mutex> hold(mutex);
        finished.wait(hold, [&] { return pending == 0; });
        current = nullptr;
        // The caller's own exception wins over a worker's. Among the workers, the first one
        // recorded is kept and the others are dropped.
        if (!own) own = failure;
        hold.unlock();
        if (own) std::rethrow_exception(own);
    }

    void serve(int k) {
        // Each worker remembers the last generation it ran, so it runs a job once even if it wakes
        // again early. A thread that starts late still sees generation 1 differ from its 0 and
        // joins the first job.
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(int)>* job;
            {
                std::unique_lock<std::mutex> hold(mutex);
                wake.wait(hold, [&] { return stopping || generation != seen; });
                // Stopping is tested before the job is picked up, so a stopping pool starts
                // nothing new.
                if (stopping) return;
                seen = generation;
                job = current;
            }
            std::exception_ptr caught;
            try {
                (*job)(k);
            } catch (...) {
                caught = std::current_exception();
            }
            // The lock is taken again only after the job, so the parts run side by side. The last
            // worker to count down wakes run(), the only waiter on finished.
            std::lock_guard<std::mutex> hold(mutex);
            if (caught && !failure) failure = caught;
            if (--pending == 0) finished.notify_one();
        }
    }

    std::mutex mutex;
    std::condition_variable wake, finished;
    std::vector<std::thread> threads;
    const std::function<void(int)>* current = nullptr;
    std::exception_ptr failure;
    uint64_t generation = 0;
    int pending = 0;
    bool stopping = false;
};

// The pool is declared last and therefore destroyed first, which joins the threads before the
// arenas and sensing they work on go away.
struct BatchSimulation::Data {
    int arenas = 0;
    int robots = 0;
    std::vector<Simulation> sims;
    int workers = 1;
    int block = 1; // arenas handed to a worker at a time
    // The world's sensing of each worker: one instance serves one thread at
    // a time, and its results depend only on the world and the robots, so
    // whichever worker steps an arena, the arena's result is the same.
    std::vector<std::shared_ptr<world::Sensing>> sensing;
    std::unique_ptr<Pool> pool;

    // Runs work(k, first, last) over blocks of arenas handed out in turn to
    // whichever worker k is free, so that a worker the system holds back
    // delays only the blocks it took.
    template <class Work> void spread(const Work& work) {
        std::atomic<int> next{0};
        // If work throws, that worker takes no more blocks and the rest of its block is left
        // undone, while the others carry on with the remaining blocks. The exception reaches the
        // caller through run().
        pool->run([&](int k) {
            for (;;) {
                // Relaxed order is enough because the counter only has to give each block out
                // once; the pool's mutex makes the results visible to the caller. With 100 arenas
                // and blocks of 32, the ranges are 0-32, 32-64, 64-96 and 96-100, the last cut
                // short by the minimum.
                const int first = next.fetch_add(block, std::memory_order_relaxed);
                if (first >= arenas) return;
                work(k, first, std::min(first + block, arenas));
            }
        });
    }
};

// More workers than this would be a mistake rather than a wish.
constexpr int maxThreads = 1024;

BatchSimulation::BatchSimulation() : data_(std::make_unique<Data>()) {}
BatchSimulation::~BatchSimulation() = default;

// Returns null on failure, with fault giving the kind and error the text. Sizes are checked first,
// then memory, then the world file, and the threads start last, when all arenas are ready.
std::unique_ptr<BatchSimulation> BatchSimulation::create(int arenas, int robotsPerArena,
                                                         const std::string& worldPath,
                                                         int threads, BatchFault& fault,
                                                         std::string& error) {
    fault = BatchFault::none;
    error.clear();
    if (threads > maxThreads) {
        fault = BatchFault::badValue;
        error = "threads must be at most " + std::to_string(maxThreads) + " (got " +
                std::to_string(threads) + ")";
        return nullptr;
    }
    if (arenas < 1 || robotsPerArena < 1 || threads < 1) {
        fault = BatchFault::badValue;
        error = "arenas, robots per arena and threads must each be at least 1 (got " +
                std::to_string(arenas) + ", " + std::to_string(robotsPerArena) + ", " +
                std::to_string(threads) + ")";
        return nullptr;
    }
    const std::string size =
        std::to_string(arenas) + " arenas of " + std::to_string(robotsPerArena) + " robots";
    // Every array a caller holds must be indexable: E * R * max(25, R) floats.
    const double robots = static_cast<double>(arenas) * robotsPerArena;
    const double widest = robots * std::max(state::fields, robotsPerArena) * sizeof(float);
    if (robots > std::numeric_limits<int>::max() ||
        widest > static_cast<double>(std::numeric_limits<std::ptrdiff_t>::max())) {
        fault = BatchFault::badValue;
        error = size + " are beyond the index range";
        return nullptr;
    }
    // What the arenas will take, asked for at once: a size beyond memory is
    // refused here rather than met robot by robot.
    const double need = robots * (sizeof(robotProperties) + 64 + 2 * state::fields * sizeof(float)) +
                        arenas * static_cast<double>(sizeof(Simulation::Arena) + 256);
    try {
        // Tested before the cast below, because converting a double too large for size_t is
        // undefined.
        if (need > static_cast<double>(std::numeric_limits<std::ptrdiff_t>::max()))
            throw std::bad_alloc();
        // The volatile pointer keeps the compiler from dropping an allocation that is freed at
        // once without being used.
        static void* volatile probe;
        probe = ::operator new(static_cast<size_t>(need), std::nothrow);
        if (!probe) throw std::bad_alloc();
        ::operator delete(probe);
        probe = nullptr;

        std::unique_ptr<BatchSimulation> batch(new BatchSimulation());
        Data& data = *batch->data_;
        data.arenas = arenas;
        data.robots = robotsPerArena;
        // More workers than arenas would find nothing to do. For 1000 arenas of 2 robots on 4
        // workers, the block below is max(1, 1000 / 32, 64 / 2) = max(1, 31, 32) = 32 arenas.
        data.workers = std::min(threads, arenas);
        // About eight blocks per worker, each at least 64 robots' work.
        data.block = std::max({1, arenas / (8 * data.workers), 64 / robotsPerArena});

        // The file is read once, and each worker's Sensing is built from that one layout. An empty
        // path means arenas without a world.
        std::shared_ptr<const world::Layout> loaded;
        if (!worldPath.empty()) {
            auto read = std::make_shared<world::Layout>();
            if (!world::loadWorld(worldPath, *read, error)) {
                fault = BatchFault::badWorld;
                return nullptr;
            }
            loaded = read;
        }
        data.sims.resize(static_cast<size_t>(arenas));
        if (loaded)
            for (int k = 0; k < data.workers; ++k)
                data.sensing.push_back(std::make_shared<world::Sensing>(*loaded));
        for (int e = 0; e < arenas; ++e) {
            Simulation& sim = data.sims[static_cast<size_t>(e)];
            // Gives the arenas a world from the start, so hasWorld() is right before any step.
            // step() later swaps in the Sensing of whichever worker runs the arena.
            if (loaded) sim.arena_->world.surroundings = data.sensing.front();
            for (int r = 0; r < robotsPerArena; ++r)
                sim.addRobot("robot" + std::to_string(r));
        }
        data.pool = std::make_unique<Pool>(data.workers);
        return batch;
    } catch (const std::bad_alloc&) {
        fault = BatchFault::noMemory;
        error = size + " do not fit in memory";
        return nullptr;
    } catch (const std::system_error& e) {
        fault = BatchFault::noMemory;
        error = std::string("cannot start the worker threads: ") + e.what();
        return nullptr;
    }
}

int BatchSimulation::arenas() const {
    return data_->arenas;
}
int BatchSimulation::robotsPerArena() const {
    return data_->robots;
}
int BatchSimulation::threads() const {
    return data_->workers;
}
bool BatchSimulation::hasWorld() const {
    // front() is valid because create() refuses fewer than one arena.
    return data_->sims.front().hasWorld();
}

Simulation& BatchSimulation::arena(int e) {
    return data_->sims[static_cast<size_t>(e)];
}
const Simulation& BatchSimulation::arena(int e) const {
    return data_->sims[static_cast<size_t>(e)];
}

// work receives half-open ranges of arenas and is called from several threads at once, perhaps
// many times on each. The worker's index is dropped here; step() needs it and so calls spread()
// directly.
void BatchSimulation::parallel(const std::function<void(int, int)>& work) {
    data_->spread([&](int, int first, int last) { work(first, last); });
}

// A null mask chooses every arena, and null starts reset the robots without placing them. All
// chosen start places are checked before the first reset, so a refusal changes no arena. Places of
// arenas not chosen are not looked at.
bool BatchSimulation::reset(const float* starts, const uint8_t* mask, std::string& error) {
    const int R = data_->robots;
    auto chosen = [&](int e) { return !mask || mask[e]; };
    auto startOf = [&](int e, int r) {
        // Three floats per robot: with R = 4, arena 2's robot 1 begins at (2 * 4 + 1) * 3 = 27.
        const float* s = starts + (static_cast<size_t>(e) * R + r) * 3;
        return StartPlace{s[0], s[1], s[2]};
    };
    if (starts) {
        for (int e = 0; e < data_->arenas; ++e) {
            if (!chosen(e)) continue;
            for (int r = 0; r < R; ++r)
                if (!finite(startOf(e, r))) {
                    StartPlace bad = startOf(e, r);
                    error = "start place [" + std::to_string(e) + ", " + std::to_string(r) +
                            "] is not finite: (" + floatToString(bad.x) + ", " +
                            floatToString(bad.y) + ", " + floatToString(bad.heading) + ")";
                    return false;
                }
        }
    }
    parallel([&](int first, int last) {
        for (int e = first; e < last; ++e) {
            if (!chosen(e)) continue;
            Simulation& sim = data_->sims[static_cast<size_t>(e)];
            for (int r = 0; r < R; ++r) {
                if (starts)
                    sim.reset(r, startOf(e, r));
                else
                    sim.reset(r);
            }
        }
    });
    return true;
}

void BatchSimulation::step(const int32_t* actions, int ticks, float* states) {
    const size_t R = static_cast<size_t>(data_->robots);
    Data& data = *data_;
    data.spread([&](int k, int first, int last) {
        for (int e = first; e < last; ++e) {
            Simulation& sim = data.sims[static_cast<size_t>(e)];
            // One Sensing must not serve two threads at a time, so the arena takes the one of the
            // worker that runs it now, whichever stepped it before.
            if (!data.sensing.empty()) sim.arena_->world.surroundings = data.sensing[k];
            // With R = 3 and 25 fields, arena 4 reads its actions from 4 * 3 * 2 = 24 and writes
            // its states from 4 * 3 * 25 = 300.
            sim.step(actions + e * R * 2, ticks, states + e * R * state::fields);
        }
    });
}

// Runs on the calling thread alone, as do distances() and alive() below; the pool is not used.
void BatchSimulation::readStates(float* states) const {
    const size_t R = static_cast<size_t>(data_->robots);
    for (int e = 0; e < data_->arenas; ++e)
        data_->sims[static_cast<size_t>(e)].readStates(states + e * R * state::fields);
}

void BatchSimulation::distances(float* out) const {
    const size_t R = static_cast<size_t>(data_->robots);
    for (int e = 0; e < data_->arenas; ++e)
        data_->sims[static_cast<size_t>(e)].distances(out + e * R * R);
}

void BatchSimulation::alive(uint8_t* out) const {
    const int R = data_->robots;
    for (int e = 0; e < data_->arenas; ++e)
        for (int r = 0; r < R; ++r)
            out[static_cast<size_t>(e) * R + r] = data_->sims[static_cast<size_t>(e)].alive(r);
}

} // namespace arena
