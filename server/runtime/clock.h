#pragma once
// The server's clock: in which manner ticks follow each other, the count of
// ticks run, and the connections that wait in "step" for ticks to run. A
// waiting step holds no thread: it is a callback, called when its ticks have
// run or the server stops.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "spin.h"

namespace arena {

struct ClockSettings {
    enum class Mode {
        realTime, // a tick every 50 ms of wall time
        faster,   // a tick every 50 ms / speed
        noPause,  // ticks back to back (--speed max)
        lockstep, // a tick when every stepping connection asks for one
    };
    Mode mode = Mode::realTime;
    double speed = 1;      // faster: simulated time per wall time
    int64_t tickLimit = 0; // stop after this tick; 0: never
    int startAfter = 1;    // lockstep: the first tick waits for this many stepping connections
    int stepTimeoutMs = 0; // lockstep: tick anyway after this long; 0: wait forever
    // Simulated time drives the export rather than wall time.
    bool exportFollowsTicks() const { return mode != Mode::realTime; }
};

class Clock {
  public:
    // `cores`: the processors the server may use; in lockstep the simulation
    // thread's wait for the last step spins for a moment when there are
    // cores to spare, at any size of the barrier with `ownContexts` (every
    // I/O thread serves connections of its own; see spin.h).
    void configure(const ClockSettings& settings, unsigned cores, bool ownContexts = false) {
        settings_ = settings;
        if (settings.mode == ClockSettings::Mode::lockstep) spinner_.enable(cores, ownContexts);
    }
    const ClockSettings& settings() const { return settings_; }

    // Spins until ready() holds, for at most the spinner's window, while a
    // short spin pays in lockstep (see spin.h); false at once otherwise. The
    // I/O threads spin so before they sleep, to catch the step's reply and the
    // client's next request awake.
    template <class Ready> bool spinWhileWorthIt(Ready ready) { return spinner_.spinUntil(ready); }
    // Keeps a thread idle while a short spin pays, until stopTicking().
    void idleWhileSpinPays() { spinner_.idleWhilePays(); }

    // What a "step" came to: the ticks run when it was answered; `stopped`
    // when the server stops (the connection is to be closed after the reply).
    struct Step {
        int64_t ticks = 0;
        bool stopped = false;
    };
    using StepDone = std::function<void(Step)>;

    // Robot `robot` waits for `count` ticks (1 to 1,000,000). `done` is called
    // once, without the clock's lock held: by the simulation thread after the
    // tick that ends the wait, by stop(), or at once when the server stops
    // already. After leave() it may still come once; the caller ignores it
    // then. In lockstep the connection is a stepping one from now on, until
    // leave(). Its reply is owed from now on (see stepAnswered).
    void startStep(int robot, int count, StepDone done);
    // The reply of a step has been sent (or never will be).
    void stepAnswered();
    // The connection of `robot` has ended: its waiting step, if any, is
    // dropped, and it no longer holds the barrier.
    void leave(int robot);
    // A stepping connection waiting in "rs232get" counts as waiting in "step".
    void enterSerialWait(int robot);
    void leaveSerialWait(int robot);

    // Lockstep, for the simulation thread: returns once every stepping
    // connection waits (or the step timeout has passed, after a report of the
    // late robots, at most one line a second); false when the server stops.
    bool waitForSteppers();
    // The simulation thread has run tick `ticks`: releases the steps it ends.
    void ticked(int64_t ticks);
    // The server stops: no more ticks (waitForSteppers returns false).
    void stopTicking();
    // Then, once the last tick has run: every waiting step is answered.
    void stop();
    // Waits at most `limitMs` until every step reply owed has been sent.
    void waitForStepReplies(int limitMs);
    int64_t ticks();

  private:
    struct Stepper {
        bool waiting = false;  // in "step", not yet released
        int64_t until = 0;     // outside lockstep: the tick that ends the wait
        int remaining = 0;     // lockstep: ticks still to wait for
        bool inSerialWait = false;
        StepDone done;
    };
    bool everyoneWaits() const;
    // Under lock_: the steppers or the stop state changed; wakes the simulation
    // thread whether it sleeps or spins.
    void stepperChanged();
    // Under lock_: the step timeout let tick ticks_ + 1 run without `late`;
    // reported at once, or summed up with the next report a second later.
    void reportLate(const std::vector<int>& late);
    void flushLateReport();
    static void callAll(std::vector<std::pair<StepDone, Step>>& calls);

    ClockSettings settings_;
    std::mutex lock_;                 // guards everything below
    std::condition_variable changed_; // a stepper started waiting or left
    std::condition_variable answered_; // a step reply was sent
    int64_t ticks_ = 0;
    bool noMoreTicks_ = false;
    bool stopping_ = false;
    bool started_ = false;            // lockstep: the first tick has run
    // Steps started and not yet answered: counted down without the lock,
    // which only the last answer takes, to wake the stop that waits for it.
    std::atomic<int64_t> repliesOwed_{0};
    std::map<int, Stepper> steppers_; // connections that step, by robot id
    size_t waiting_ = 0;              // lockstep: stepping ones waiting in step or in rs232get
    // Counted under lock_ and read while spinning without it: changes of the
    // steppers, so that the spinning simulation thread sees its moment.
    std::atomic<uint64_t> stepperChanges_{0};
    Spinner spinner_;
    // The step timeout's report: the last line's time, and what ran since.
    std::chrono::steady_clock::time_point lastReport_{};
    bool reported_ = false;
    int64_t lateTicks_ = 0;      // ticks without late robots since the last line
    int64_t lateUpTo_ = 0;       // the last of them
    std::vector<int> lateSince_; // the robots late in them, in order, once each
};

} // namespace arena
