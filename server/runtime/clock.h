#pragma once
// The server's clock: in which manner ticks follow each other, the count of
// ticks run, and the connections that wait in "step" for ticks to run.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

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
    // `cores`: the processors the server may use; in lockstep the waits of
    // the barrier spin for a moment when there are cores to spare.
    void configure(const ClockSettings& settings, unsigned cores) {
        settings_ = settings;
        if (settings.mode == ClockSettings::Mode::lockstep) spinner_.enable(cores);
    }
    const ClockSettings& settings() const { return settings_; }

    // What a "step" came to: the ticks run when it was answered; `stopped`
    // when the server stops (the connection is to be closed after the reply);
    // `gaveUp` when the peer went away while waiting (nothing to send).
    struct Step {
        int64_t ticks = 0;
        bool stopped = false;
        bool gaveUp = false;
    };
    // A "step" has been read: its reply is owed from now on (the server's
    // end waits for it). Every stepArrived is followed by step and stepAnswered.
    void stepArrived();
    // Robot `robot` waits for `count` ticks (1 to 1,000,000), checking
    // `giveUp` now and then. In lockstep the connection is a stepping one
    // from now on, until leave().
    Step step(int robot, int count, const std::function<bool()>& giveUp);
    // The reply of a step has been sent (or will never be).
    void stepAnswered();
    // The connection of `robot` has ended: it no longer holds the barrier.
    void leave(int robot);
    // A stepping connection waiting in "rs232get" counts as waiting in "step".
    void enterSerialWait(int robot);
    void leaveSerialWait(int robot);

    // Lockstep, for the simulation thread: returns once every stepping
    // connection waits (or the step timeout has passed, after a line naming
    // the late robots); false when the server stops.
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
    // Lockstep: the short spin before a connection thread sleeps in a receive.
    Spinner& spinner() { return spinner_; }

  private:
    struct Stepper {
        bool waiting = false; // in "step", not yet released
        int remaining = 0;    // ticks still to wait for
        bool inSerialWait = false;
        // Woken only when this stepper's own wait ends (or the server stops),
        // so a tick wakes just the connections whose step it ends.
        std::condition_variable released;
    };
    bool everyoneWaits() const;
    // Under lock_: the steppers or the stop state changed; wakes the simulation
    // thread whether it sleeps or spins.
    void stepperChanged();

    ClockSettings settings_;
    std::mutex lock_;                  // guards everything below
    std::condition_variable released_; // a tick ran or the server stops (outside lockstep)
    std::condition_variable changed_;  // a stepper started waiting or left
    std::condition_variable answered_; // a step reply was sent
    int64_t ticks_ = 0;
    bool noMoreTicks_ = false;
    bool stopping_ = false;
    bool started_ = false;            // lockstep: the first tick has run
    int repliesOwed_ = 0;             // steps entered and not yet answered
    std::map<int, Stepper> steppers_; // lockstep: stepping connections by robot id
    size_t waiting_ = 0;              // steppers waiting in step or in rs232get
    // Counted under lock_ and read while spinning without it: ticks run and
    // changes of the steppers, so that a spinning waiter sees its moment.
    std::atomic<uint64_t> tickCount_{0}, stepperChanges_{0};
    Spinner spinner_;
};

} // namespace arena
