// _arenasim, the compiled part of arena.sim: BatchSimulation over numpy
// arrays (VecArena), and the example task of the Python environments on top
// of it (GoalTask), so that a batched step never leaves C++.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <arena/simulation.h>

#include "envrows.h"
#include "exchange.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace py = pybind11;
using arena::BatchFault;
using arena::BatchSimulation;

namespace {

// Writes a shape the way Python prints a tuple, so that error messages match what numpy shows: {2,
// 3} gives "(2, 3)" and the single axis {4} gives "(4,)" with its trailing comma.
std::string shapeText(const std::vector<py::ssize_t>& shape) {
    std::string text = "(";
    for (size_t k = 0; k < shape.size(); ++k) {
        if (k) text += ", ";
        text += std::to_string(shape[k]);
    }
    if (shape.size() == 1) text += ",";
    return text + ")";
}

std::string shapeOf(const py::array& a) {
    return shapeText(std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim()));
}

std::string dtypeName(const py::array& a) {
    return py::str(a.dtype()).cast<std::string>();
}

// The argument as an array of exactly `shape`, else ValueError naming both.
py::array shaped(const py::object& given, const char* what, const std::vector<py::ssize_t>& shape) {
    // Lists and other sequences are refused rather than converted; the message names the Python
    // type that was given.
    if (!py::isinstance<py::array>(given))
        throw py::value_error(std::string(what) + " must be a numpy array of shape " +
                              shapeText(shape) + ", got " +
                              py::str(py::type::of(given).attr("__name__")).cast<std::string>());
    py::array a = py::reinterpret_borrow<py::array>(given);
    bool same = a.ndim() == static_cast<py::ssize_t>(shape.size());
    // Testing `same` first ends the loop before it asks for an axis that an array with fewer
    // dimensions does not have.
    for (size_t k = 0; same && k < shape.size(); ++k)
        same = a.shape(static_cast<py::ssize_t>(k)) == shape[k];
    if (!same)
        throw py::value_error(std::string(what) + " must have shape " + shapeText(shape) +
                              ", got " + shapeOf(a));
    // This is the caller's own array, not a copy, and its dtype has not been looked at. Each
    // caller checks the element type itself.
    return a;
}

// The cast does not check the dtype, so T must be the array's real element type.
template <class T> T* dataOf(py::array& a) {
    return static_cast<T*>(a.mutable_data());
}

// The new array's elements are not initialised, so something has to fill them before they are
// read; the VecArena constructor calls readStates right after making states_ for this reason.
template <class T> py::array_t<T> owned(const std::vector<py::ssize_t>& shape) {
    return py::array_t<T>(shape);
}

// Owns one BatchSimulation and the numpy arrays its results are written to. The output arrays are
// reused: a later call overwrites the array an earlier call returned, so Python code that wants to
// keep old values must copy them. Methods that use the batch while another thread might be
// stepping it first take an InUse.
class VecArena {
  public:
    VecArena(int arenas, int robots, const py::object& world, int threads) {
        std::string path;
        // os.fspath accepts a str or a path object and raises TypeError for values that are
        // neither, such as a number.
        if (!world.is_none()) path = py::str(py::module_::import("os").attr("fspath")(world));
        // An empty path tells BatchSimulation::create to use the empty plane. Only None may select
        // that, so an empty name is refused here instead of silently dropping the world.
        if (!world.is_none() && path.empty()) throw py::value_error("world must name a file");
        BatchFault fault;
        std::string error;
        batch_ = BatchSimulation::create(arenas, robots, path, threads, fault, error);
        if (!batch_) {
            // Lack of memory becomes Python's MemoryError with the batch's own text; the other
            // faults, a bad count or an unreadable world, become ValueError below.
            if (fault == BatchFault::noMemory) {
                PyErr_SetString(PyExc_MemoryError, error.c_str());
                throw py::error_already_set();
            }
            throw py::value_error(error);
        }
        // Set only after create has succeeded, which requires both counts to be at least 1. The
        // code below relies on that: arena 0 exists, and no array shaped by these counts is empty.
        E_ = arenas;
        R_ = robots;
        states_ = owned<float>({E_, R_, arena::state::fields});
        alive_ = owned<bool>({E_, R_});
        batch_->readStates(dataOf<float>(states_));
    }

    int arenas() const { return E_; }
    int robots() const { return R_; }
    int threads() const { return batch_->threads(); }
    // Gives GoalTask direct access to the batch. This call does not mark the arena as busy, so the
    // user must hold an InUse while stepping.
    BatchSimulation& batch() { return *batch_; }

    // Marks the batch as in use for the length of a call that may release
    // the GIL, so that a second Python thread is refused instead of racing it.
    class InUse {
      public:
        explicit InUse(VecArena& arena) : arena_(arena) {
            // The flag is tested and set while the caller holds the GIL, so two Python threads
            // cannot both pass. When this throws, the object was not constructed and its
            // destructor does not run, which leaves the flag of the thread that is using the arena
            // untouched.
            if (arena_.busy_)
                throw std::runtime_error("this VecArena is in use by another thread");
            arena_.busy_ = true;
        }
        ~InUse() { arena_.busy_ = false; }
        InUse(const InUse&) = delete;
        InUse& operator=(const InUse&) = delete;

      private:
        VecArena& arena_;
    };

    // Registers every robot again, or those of the arenas where mask is true.
    void reset(const py::object& starts, const py::object& mask) {
        // Needed although reset keeps the GIL: another thread may be inside step with the GIL
        // released.
        InUse using_(*this);
        const float* placed = nullptr;
        py::array startArray;
        // Without starts, `placed` stays null and the batch uses the world's start places, or the
        // origin.
        if (!starts.is_none()) {
            startArray = shaped(starts, "starts", {E_, R_, 3});
            if (!py::isinstance<py::array_t<float, py::array::c_style>>(startArray) ||
                !startArray.dtype().is(py::dtype::of<float>()))
                throw py::value_error("starts must be float32 (x, y, heading), got " +
                                      dtypeName(startArray));
            startArray = py::array_t<float, py::array::c_style>::ensure(startArray);
            placed = static_cast<const float*>(startArray.data());
        }
        const uint8_t* chosen = nullptr;
        py::array_t<bool, py::array::c_style> maskArray;
        if (!mask.is_none()) {
            py::array m = shaped(mask, "mask", {E_});
            if (!m.dtype().is(py::dtype::of<bool>()))
                throw py::value_error("mask must be bool, got " + dtypeName(m));
            // A mask with gaps between its elements is copied into consecutive bytes. maskArray
            // keeps that memory alive while `chosen` points into it.
            maskArray = py::array_t<bool, py::array::c_style>::ensure(m);
            chosen = reinterpret_cast<const uint8_t*>(maskArray.data());
        }
        std::string error;
        // The batch refuses a start that is not finite before it changes anything, so on this
        // error states_ still matches the arenas.
        if (!batch_->reset(placed, chosen, error)) throw py::value_error(error);
        // Refreshes the rows of all arenas, including those the mask left alone, so the `states`
        // property is current without a step.
        batch_->readStates(dataOf<float>(states_));
    }

    // The actions as int32 (E, R, 2): the array itself when it is int32 in C
    // order, else its values checked and converted into a buffer of ours.
    const int32_t* actionsOf(const py::object& given) {
        py::array a = shaped(given, "actions", {E_, R_, 2});
        const char kind = a.dtype().kind();
        // Floats and bools are refused rather than rounded or reinterpreted as powers.
        if (kind != 'i' && kind != 'u')
            throw py::value_error("actions must be int32 (or integers within the int32 range), got " +
                                  dtypeName(a));
        // No copy is made here. actions_ holds a reference so that the memory outlives the
        // GIL-free part of step, even if the caller drops its own. An int32 array in another
        // memory order goes through the conversion below.
        if (a.dtype().is(py::dtype::of<int32_t>()) && (a.flags() & py::array::c_style)) {
            actions_ = a;
            return static_cast<const int32_t*>(a.data());
        }
        py::array_t<int64_t, py::array::c_style> wide;
        // uint64 can hold values that int64 cannot, so it is read in its own type. Being unsigned
        // it needs only the upper check: 3000000000 is reported as that number and not as a
        // negative one.
        if (kind == 'u' && a.dtype().itemsize() == 8) {
            auto u = py::array_t<uint64_t, py::array::c_style>::ensure(a);
            converted_.resize(static_cast<size_t>(E_) * R_ * 2);
            const uint64_t* v = u.data();
            for (size_t k = 0; k < converted_.size(); ++k) {
                if (v[k] > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
                    outOfRange(std::to_string(v[k]), k);
                converted_[k] = static_cast<int32_t>(v[k]);
            }
            return converted_.data();
        }
        wide = py::array_t<int64_t, py::array::c_style>::ensure(a);
        // The size depends only on the arena and robot counts, so after the first conversion the
        // buffer is reused.
        converted_.resize(static_cast<size_t>(E_) * R_ * 2);
        const int64_t* v = wide.data();
        for (size_t k = 0; k < converted_.size(); ++k) {
            if (v[k] < std::numeric_limits<int32_t>::min() || v[k] > std::numeric_limits<int32_t>::max())
                outOfRange(std::to_string(v[k]), k);
            converted_[k] = static_cast<int32_t>(v[k]);
        }
        return converted_.data();
    }

    // Turns the flat index back into the three indices of the actions array. With 3 robots, k = 10
    // gives e = 10 / 6 = 1, r = 5 % 3 = 2 and wheel 10 % 2 = 0, reported as actions[1, 2, 0].
    [[noreturn]] void outOfRange(const std::string& value, size_t k) const {
        const size_t e = k / (static_cast<size_t>(R_) * 2), r = k / 2 % static_cast<size_t>(R_);
        throw py::value_error("actions[" + std::to_string(e) + ", " + std::to_string(r) + ", " +
                              std::to_string(k % 2) + "] = " + value +
                              " is beyond the int32 range");
    }

    // Also used by the GoalTask constructor, so a negative count is refused there when the task is
    // made. Zero is allowed and runs no tick.
    static int ticksOf(int ticks) {
        if (ticks < 0) throw py::value_error("ticks must be 0 or more, got " + std::to_string(ticks));
        return ticks;
    }

    py::array step(const py::object& actions, int ticks) {
        // Taken before the actions are converted, because actions_ and converted_ are shared by
        // all calls and a running step may still be reading them.
        InUse using_(*this);
        const int32_t* powers = actionsOf(actions);
        ticks = ticksOf(ticks);
        {
            // Other Python threads run during the step. The inner scope takes the GIL back before
            // actions_ is released and the result returned, since both touch Python reference
            // counts.
            py::gil_scoped_release unlocked;
            batch_->step(powers, ticks, dataOf<float>(states_));
        }
        actions_ = py::array();
        return states_;
    }

    py::array states() { return states_; }

    py::array distances() {
        InUse using_(*this);
        // Allocated on first use, because its size grows with the square of the robot count and
        // many callers may not ask for it.
        if (distances_.size() == 0) distances_ = owned<float>({E_, R_, R_});
        batch_->distances(dataOf<float>(distances_));
        return distances_;
    }

    py::array alive() {
        InUse using_(*this);
        batch_->alive(reinterpret_cast<uint8_t*>(alive_.mutable_data()));
        return alive_;
    }

    // A step runs the same number of ticks in each arena, so arena 0 speaks for all of them.
    int64_t ticks() const { return batch_->arena(0).ticks(); }

    std::string recording(int e, int64_t frame) {
        if (e < 0 || e >= E_) throw py::index_error("no arena " + std::to_string(e));
        InUse using_(*this);
        std::string text;
        batch_->arena(e).appendRecording(text, frame);
        return text;
    }

  private:
    std::unique_ptr<BatchSimulation> batch_;
    py::ssize_t E_ = 0, R_ = 0;
    py::array_t<float> states_;
    py::array_t<float> distances_{py::array_t<float>()};
    // Filled anew on each read of the `alive` property, unlike states_, which reset and step keep
    // current.
    py::array_t<bool> alive_;
    py::array actions_;
    std::vector<int32_t> converted_;
    // A plain bool is enough because InUse changes it only with the GIL held.
    bool busy_ = false;
};

// GoalTask limits powers to this range; VecArena itself passes larger values through.
constexpr int fullPower = 127;
// The number of values a robot's row holds about itself, row[0] to row[7] in score. The two must
// change together.
constexpr int ownFields = 8;

// The example task of ArenaEnv over a VecArena: one environment per arena,
// the observation rows, the reward, the termination and the truncation as
// ArenaEnv defines them, and Gymnasium's next-step autoreset.
class GoalTask {
  public:
    GoalTask(py::object arena, double goalX, double goalY, double goalRadius, int maxSteps,
             int ticksPerStep)
        : arenaObject_(arena), arena_(arena.cast<VecArena&>()), goalX_(goalX), goalY_(goalY),
          radius_(goalRadius), maxSteps_(maxSteps), ticks_(VecArena::ticksOf(ticksPerStep)) {
        E_ = arena_.arenas();
        R_ = arena_.robots();
        // Each other robot adds a distance and a bearing: 3 robots give rows of 8 + 2 * 2 = 12
        // values, a single robot gives 8.
        width_ = ownFields + 2 * (R_ - 1);
        const size_t robots = static_cast<size_t>(E_) * R_;
        observations_ = owned<float>({E_, R_, width_});
        rewards_ = owned<double>({E_});
        terminations_ = owned<bool>({E_});
        truncations_ = owned<bool>({E_});
        steps_.assign(static_cast<size_t>(E_), 0);
        distances_.assign(robots, 0);
        reached_.assign(robots, 0);
        alive_.assign(robots, 0);
        powers_.assign(robots * 2, 0);
        fresh_.assign(static_cast<size_t>(E_), 0);
    }

    // This and the next three return the arrays that advance overwrites, so their contents change
    // with the next step or reset. steps, reached and alive below return copies.
    py::array observations() { return observations_; }
    py::array rewards() { return rewards_; }
    py::array terminations() { return terminations_; }
    py::array truncations() { return truncations_; }
    py::array_t<int32_t> steps() {
        py::array_t<int32_t> out({E_});
        std::memcpy(out.mutable_data(), steps_.data(), steps_.size() * sizeof(int32_t));
        return out;
    }
    py::array_t<bool> reached() { return copyOut(reached_); }
    py::array_t<bool> alive() { return copyOut(alive_); }

    // Every environment from its start places: one step of zero powers.
    void reset(const py::object& starts) { advance(starts, py::none(), nullptr); }

    // One step of every environment; those where `restart` is true are reset
    // at `starts` instead, their actions ignored.
    void step(const py::object& actions, const py::object& restart, const py::object& starts) {
        py::array a = shaped(actions, "actions", {E_, R_, 2});
        if (a.dtype().kind() != 'i' && a.dtype().kind() != 'u')
            throw py::value_error("actions must be integers, got " + dtypeName(a));
        auto wide = py::array_t<int64_t, py::array::c_style>::ensure(a);
        const int64_t* v = wide.data();
        // Clamping is done in 64 bits before narrowing: 300 becomes 127, and 4294967301 in an
        // int64 array also becomes 127, where narrowing first would have left 5.
        for (size_t k = 0; k < powers_.size(); ++k)
            powers_[k] = static_cast<int32_t>(std::clamp<int64_t>(v[k], -fullPower, fullPower));
        advance(starts, restart, powers_.data());
    }

  private:
    template <class T> py::array_t<bool> copyOut(const std::vector<T>& values) {
        py::array_t<bool> out({E_, R_});
        bool* o = out.mutable_data();
        for (size_t k = 0; k < values.size(); ++k)
            o[k] = values[k] != 0;
        return out;
    }

    // Shared path of reset and step: choose the environments to restart, reset them, run the ticks
    // for all, then score all. `powers` serves only as a flag, null meaning that everything
    // restarts; the values themselves are read from powers_.
    void advance(const py::object& starts, const py::object& restart, const int32_t* powers) {
        const bool all = powers == nullptr;
        if (all) {
            std::fill(fresh_.begin(), fresh_.end(), 1);
            std::fill(powers_.begin(), powers_.end(), 0);
        } else {
            py::array m = shaped(restart, "restart", {E_});
            auto flags = py::array_t<bool, py::array::c_style>::ensure(m);
            for (py::ssize_t e = 0; e < E_; ++e)
                fresh_[static_cast<size_t>(e)] = flags.data()[e];
        }
        bool any = false;
        for (uint8_t f : fresh_)
            any = any || f;
        // When nothing restarts, the arena is not reset and `starts` is not looked at.
        if (any) {
            auto mask = py::array_t<bool>({E_});
            for (py::ssize_t e = 0; e < E_; ++e)
                mask.mutable_data()[e] = fresh_[static_cast<size_t>(e)] != 0;
            arena_.reset(starts, mask);
        }
        // Restarted environments take part in the same ticks as the others but with zero power,
        // whatever actions were given for them. With 2 robots, environment 3 has its powers at
        // indices 12 to 15.
        for (py::ssize_t e = 0; e < E_; ++e)
            if (fresh_[static_cast<size_t>(e)])
                std::fill_n(powers_.begin() + e * R_ * 2, R_ * 2, 0);
        // Must come after arena_.reset, which takes its own InUse and would be refused if this one
        // were already held.
        VecArena::InUse using_(arena_);
        BatchSimulation& batch = arena_.batch();
        // The data pointers are fetched while the GIL is held, so the worker threads below handle
        // plain memory and no Python objects. The states go into the arena's own array, so its
        // `states` property shows this step too.
        float* states = static_cast<float*>(arena_.states().mutable_data());
        float* rows = observations_.mutable_data();
        double* rewards = rewards_.mutable_data();
        bool* terminated = terminations_.mutable_data();
        bool* truncated = truncations_.mutable_data();
        {
            py::gil_scoped_release unlocked;
            batch.step(powers_.data(), ticks_, states);
            // Scoring starts once step has finished all arenas. The blocks cover each arena once
            // and score writes only to its own arena's elements, so no lock is needed. parallel
            // returns after all blocks have run, which keeps the captured locals valid.
            batch.parallel([&](int first, int last) {
                for (int e = first; e < last; ++e)
                    score(e, states, rows, rewards[e], terminated[e], truncated[e]);
            });
        }
    }

    // The row of every robot of arena e, its reward and whether it ends.
    void score(int e, const float* states, float* rows, double& reward, bool& terminated,
               bool& truncated) {
        using namespace arena;
        // Needed for alive(): the 25 state fields do not say whether a robot is alive.
        const Simulation& sim = arena_.batch().arena(e);
        // Index of this arena's first robot in the flat per-robot arrays. With 3 robots, arena 2
        // starts at 6, so the state of its robot 1 begins at 7 * 25 = 175.
        const size_t base = static_cast<size_t>(e) * R_;
        const bool fresh = fresh_[static_cast<size_t>(e)];
        reward = 0;
        bool anyReached = false, anyAlive = false;
        for (int i = 0; i < R_; ++i) {
            const float* s = states + (base + i) * state::fields;
            float* row = rows + (base + i) * width_;
            const bool wasAlive = fresh || alive_[base + i];
            const bool alive = sim.alive(i);
            row[0] = s[state::x];
            row[1] = s[state::y];
            row[2] = s[state::heading];
            row[3] = s[state::leftSpeed];
            row[4] = s[state::rightSpeed];
            row[5] = s[state::leftEncoder];
            row[6] = s[state::rightEncoder];
            row[7] = alive ? 1.0f : 0.0f;
            const double x = s[state::x], y = s[state::y], heading = s[state::heading];
            int c = ownFields;
            // The other robots follow in ascending index with the robot itself left out. For robot
            // 1 of 3, columns 8 and 9 describe robot 0, and 10 and 11 describe robot 2.
            for (int j = 0; j < R_; ++j) {
                if (j == i) continue;
                const float* o = states + (base + j) * state::fields;
                const rows::Pair pair = rows::pairOf(o[state::x] - x, o[state::y] - y, heading);
                row[c++] = static_cast<float>(pair.distance);
                row[c++] = static_cast<float>(pair.bearing);
            }
            const double distance = std::hypot(x - goalX_, y - goalY_);
            // The state after a restart only sets the starting point: it earns no reward, and a
            // goal reached in the previous episode is forgotten.
            if (fresh) {
                reached_[base + i] = 0;
            } else {
                // reached_ stays set until the restart, so each robot earns the goal bonus at most
                // once per episode.
                const bool reachedNow = alive && !reached_[base + i] && distance <= radius_;
                if (reachedNow) reached_[base + i] = 1;
                // Reward for progress toward the goal: with a radius of 1, moving from distance
                // 1.2 to 0.9 gives 0.3, plus 10 for reaching it. Both alive tests are needed
                // because an eliminated robot is parked at X and Y of 1000000; counting that jump
                // would swamp the reward with about -1.4 million.
                double r = wasAlive && alive ? distances_[base + i] - distance : 0.0;
                if (reachedNow) r += 10.0;
                // The penalty falls only on the step in which the robot is eliminated, since
                // alive_ is false from then on.
                if (wasAlive && !alive) r -= 10.0;
                reward += r;
            }
            // Stored for restarted environments too, as the baseline for the next step's progress.
            distances_[base + i] = distance;
            alive_[base + i] = alive;
            anyReached = anyReached || reached_[base + i];
            anyAlive = anyAlive || alive;
        }
        int& steps = steps_[static_cast<size_t>(e)];
        // The restarting call counts as step 0, so with maxSteps_ = 100 truncation comes at the
        // 100th step after it.
        steps = fresh ? 0 : steps + 1;
        // Ends when one robot has reached the goal or none is left alive. As reached_ persists, an
        // environment that is not restarted keeps reporting this.
        terminated = !fresh && (anyReached || !anyAlive);
        // Termination takes precedence, so the two flags are not both set for the same step.
        truncated = !fresh && !terminated && steps >= maxSteps_;
    }

    py::object arenaObject_; // keeps the arena alive
    VecArena& arena_;
    double goalX_, goalY_, radius_;
    int maxSteps_, ticks_;
    py::ssize_t E_ = 0, R_ = 0, width_ = 0;
    py::array_t<float> observations_;
    py::array_t<double> rewards_;
    py::array_t<bool> terminations_, truncations_;
    std::vector<int32_t> steps_;
    std::vector<double> distances_;
    // Bytes rather than std::vector<bool>, whose packed bits would make threads scoring
    // neighbouring arenas write to the same memory.
    std::vector<uint8_t> reached_, alive_, fresh_;
    std::vector<int32_t> powers_;
};

} // namespace

PYBIND11_MODULE(_arenasim, m) {
    m.doc() = "The compiled part of arena.sim: arenas stepped in-process, the server's own tick.";
    m.attr("STATE_FIELDS") = arena::state::fields;
    py::class_<VecArena>(m, "VecArena")
        .def(py::init<int, int, py::object, int>(), py::arg("num_arenas"),
             py::arg("robots_per_arena"), py::arg("world") = py::none(), py::arg("threads") = 1)
        .def_property_readonly("num_arenas", &VecArena::arenas)
        .def_property_readonly("robots_per_arena", &VecArena::robots)
        .def_property_readonly("threads", &VecArena::threads)
        .def_property_readonly("ticks", &VecArena::ticks)
        .def_property_readonly("states", &VecArena::states)
        .def_property_readonly("alive", &VecArena::alive)
        .def("reset", &VecArena::reset, py::arg("starts") = py::none(), py::arg("mask") = py::none())
        .def("step", &VecArena::step, py::arg("actions"), py::arg("ticks") = 1)
        .def("distances", &VecArena::distances)
        .def("recording", &VecArena::recording, py::arg("arena"), py::arg("frame"));
    // The arena is passed as a Python object so that the task can hold a reference to it; an
    // object of another type fails in the constructor's cast. reset and step return nothing, and
    // callers read the results from the properties.
    py::class_<GoalTask>(m, "GoalTask")
        .def(py::init<py::object, double, double, double, int, int>(), py::arg("arena"),
             py::arg("goal_x"), py::arg("goal_y"), py::arg("goal_radius"), py::arg("max_steps"),
             py::arg("ticks_per_step"))
        .def("reset", &GoalTask::reset, py::arg("starts"))
        .def("step", &GoalTask::step, py::arg("actions"), py::arg("restart"), py::arg("starts"))
        .def_property_readonly("observations", &GoalTask::observations)
        .def_property_readonly("rewards", &GoalTask::rewards)
        .def_property_readonly("terminations", &GoalTask::terminations)
        .def_property_readonly("truncations", &GoalTask::truncations)
        .def_property_readonly("steps", &GoalTask::steps)
        .def_property_readonly("reached", &GoalTask::reached)
        .def_property_readonly("alive", &GoalTask::alive);
    addEnvRows(m);
    addExchange(m);
}
