/*
 * Holds robots' step requests until their ticks have run and, in lockstep mode, holds back the
 * next tick until every stepping robot waits. startStep stores a callback, waitForSteppers blocks
 * the simulation thread until a tick may run, and ticked then calls back the steps that are
 * complete. The shared state is guarded by lock_, and callbacks run after it is released. In
 * lockstep, waiting_ counts each stepper that waits for a step or for serial data exactly once;
 * every method that changes either flag must keep that count right.
 */
#include "clock.h"

#include <algorithm>

#include "console.h"
#include "servermessages.h"

namespace arena {

namespace {
// The step timeout's report: at most one line in this long.
constexpr auto reportPeriod = std::chrono::seconds(1);

// Each id brings its own leading space, so robots 3 and 7 give " 3 7".
std::string robotList(const std::vector<int>& robots) {
    if (robots.empty()) return std::string(serverMessages().noneLate);
    std::string list;
    for (int robot : robots)
        list += ' ' + std::to_string(robot);
    return list;
}
} // namespace

// Call without holding lock_: a callback that goes on to startStep or stepAnswered may need that
// mutex, which one thread cannot lock twice.
void Clock::callAll(std::vector<std::pair<StepDone, Step>>& calls) {
    for (auto& [done, step] : calls)
        if (done) done(step);
    calls.clear();
}

// Called under lock_. The waiting thread may be spinning on the counter or asleep on the condition
// variable, so both are signalled.
void Clock::stepperChanged() {
    stepperChanges_.fetch_add(1, std::memory_order_release);
    changed_.notify_all();
}

void Clock::startStep(int robot, int count, StepDone done) {
    std::unique_lock<std::mutex> hold(lock_);
    ++repliesOwed_;
    // Once stopping, the step is answered at once and never stored. It is still counted in
    // repliesOwed_, so it needs its stepAnswered like any other.
    if (stopping_) {
        Step step{ticks_, true};
        hold.unlock();
        done(step);
        return;
    }
    auto [found, added] = steppers_.try_emplace(robot);
    Stepper& stepper = found->second;
    stepper.done = std::move(done);
    if (settings_.mode == ClockSettings::Mode::lockstep) {
        // The spin's rule changes only with the number of steppers.
        if (added) spinner_.steppers(steppers_.size());
        // A robot in a serial wait is already counted and must not be counted twice.
        if (!stepper.waiting && !stepper.inSerialWait) ++waiting_;
        stepper.waiting = true;
        stepper.remaining = count;
        // Only the last one to arrive wakes the simulation thread.
        stepperChanges_.fetch_add(1, std::memory_order_release);
        if (everyoneWaits()) changed_.notify_one();
    } else {
        stepper.waiting = true;
        // At tick 100 a count of 3 is answered when tick 103 is done. A count of 0 still waits for
        // the next tick, in either mode.
        stepper.until = ticks_ + count;
    }
}

void Clock::stepAnswered() {
    // fetch_sub returns the value before the subtraction, so only the call that brings the count
    // from 1 to 0 goes on to wake the waiter.
    if (repliesOwed_.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    // Under the lock, so that a wait that has just found replies owed is
    // already waiting when it is woken.
    std::lock_guard<std::mutex> hold(lock_);
    answered_.notify_all();
}

void Clock::leave(int robot) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = steppers_.find(robot);
    if (found == steppers_.end()) return;
    if (settings_.mode == ClockSettings::Mode::lockstep &&
        (found->second.waiting || found->second.inSerialWait))
        --waiting_;
    steppers_.erase(found);
    spinner_.steppers(steppers_.size());
    // Leaving can itself complete the set: with three steppers and two waiting, the departure of
    // the third lets the tick run.
    stepperChanged();
}

void Clock::enterSerialWait(int robot) {
    std::lock_guard<std::mutex> hold(lock_);
    if (settings_.mode != ClockSettings::Mode::lockstep) return;
    auto found = steppers_.find(robot);
    if (found == steppers_.end() || found->second.inSerialWait) return;
    found->second.inSerialWait = true;
    // Counting the robot as waiting lets ticks go on for the others while it cannot ask for a
    // step.
    if (!found->second.waiting) ++waiting_;
    stepperChanged();
}

void Clock::leaveSerialWait(int robot) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = steppers_.find(robot);
    if (found == steppers_.end() || !found->second.inSerialWait) return;
    found->second.inSerialWait = false;
    // The next tick is held for this robot again. A falling count cannot release a tick, so nobody
    // is woken.
    if (!found->second.waiting) --waiting_;
}

bool Clock::everyoneWaits() const {
    size_t stepping = steppers_.size();
    if (stepping == 0 || waiting_ < stepping) return false;
    // startAfter matters only before the first tick: with 4 set, two waiting steppers are held
    // back, but once started_ is true any number of them will do.
    return started_ || stepping >= static_cast<size_t>(settings_.startAfter);
}

void Clock::reportLate(const std::vector<int>& late) {
    auto now = std::chrono::steady_clock::now();
    // The first late tick after a quiet period is reported at once, later ones are collected. If
    // ticks 11, 12 and 13 are late within a second, 11 gets its own line and a later line covers 2
    // ticks up to 13.
    if (lateTicks_ == 0 && (!reported_ || now - lastReport_ >= reportPeriod)) {
        errorLine(fillIn(serverMessages().lateTick, {std::to_string(ticks_ + 1), robotList(late)}));
        reported_ = true;
        lastReport_ = now;
        return;
    }
    ++lateTicks_;
    lateUpTo_ = ticks_ + 1;
    for (int robot : late)
        if (std::find(lateSince_.begin(), lateSince_.end(), robot) == lateSince_.end())
            lateSince_.push_back(robot);
    if (now - lastReport_ >= reportPeriod) flushLateReport();
}

void Clock::flushLateReport() {
    if (lateTicks_ == 0) return;
    if (lateTicks_ == 1)
        errorLine(fillIn(serverMessages().lateTick, {std::to_string(lateUpTo_), robotList(lateSince_)}));
    else
        errorLine(fillIn(serverMessages().lateTicks, {std::to_string(lateTicks_), std::to_string(lateUpTo_),
                                          robotList(lateSince_)}));
    lateTicks_ = 0;
    lateSince_.clear();
    lastReport_ = std::chrono::steady_clock::now();
}

bool Clock::waitForSteppers() {
    std::unique_lock<std::mutex> hold(lock_);
    const auto timeout = std::chrono::milliseconds(settings_.stepTimeoutMs);
    // Set once per call, so wake-ups and spins do not prolong the timeout.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    if (lateTicks_ > 0 && std::chrono::steady_clock::now() - lastReport_ >= reportPeriod)
        flushLateReport();
    bool spun = false;
    for (;;) {
        if (noMoreTicks_ || stopping_) return false;
        if (everyoneWaits()) break;
        if (!spun) {
            // Then everything is looked at again under the lock.
            spun = true;
            // Read under the lock that also covers every increment, so a change made after the
            // unlock always shows as a different value.
            const uint64_t seen = stepperChanges_.load(std::memory_order_relaxed);
            hold.unlock();
            spinner_.spinUntil(
                [&] { return stepperChanges_.load(std::memory_order_acquire) != seen; });
            hold.lock();
            continue;
        }
        spun = false;
        if (settings_.stepTimeoutMs <= 0) {
            changed_.wait(hold);
            continue;
        }
        if (changed_.wait_until(hold, deadline) != std::cv_status::timeout) continue;
        // The state may have changed just as the wait timed out; the top of the loop then decides.
        if (noMoreTicks_ || stopping_ || everyoneWaits()) continue;
        if (steppers_.empty()) {
            // While no connection steps, time stands still.
            deadline = std::chrono::steady_clock::now() + timeout;
            continue;
        }
        // The list is empty when all steppers wait but are fewer than startAfter. The tick runs
        // all the same, and started_ then lifts that condition.
        std::vector<int> late;
        for (const auto& [robot, stepper] : steppers_)
            if (!stepper.waiting && !stepper.inSerialWait) late.push_back(robot);
        reportLate(late);
        break;
    }
    started_ = true;
    return true;
}

void Clock::ticked(int64_t ticks) {
    std::vector<std::pair<StepDone, Step>> calls;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ticks_ = ticks;
        const bool lockstep = settings_.mode == ClockSettings::Mode::lockstep;
        for (auto it = steppers_.begin(); it != steppers_.end();) {
            Stepper& stepper = it->second;
            // In lockstep each tick takes one off a waiting stepper: a count of 3 goes to 2, 1 and
            // 0, and is answered at 0. Until then the robot stays counted as waiting and does not
            // hold up the ticks between.
            if (!stepper.waiting || (lockstep ? --stepper.remaining > 0 : ticks < stepper.until)) {
                ++it;
                continue;
            }
            calls.emplace_back(std::move(stepper.done), Step{ticks, false});
            stepper.done = nullptr;
            stepper.waiting = false;
            if (!lockstep) {
                // Outside lockstep an entry lives only as long as its step. In lockstep it stays,
                // so the next tick waits for this robot to step again.
                it = steppers_.erase(it);
                continue;
            }
            if (!stepper.inSerialWait) --waiting_;
            ++it;
        }
    }
    callAll(calls);
}

void Clock::stopTicking() {
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Only ends the waiting for ticks; steps still pending keep their callbacks until stop
        // answers them.
        noMoreTicks_ = true;
        stepperChanged();
    }
    spinner_.release();
}

void Clock::stop() {
    std::vector<std::pair<StepDone, Step>> calls;
    {
        std::lock_guard<std::mutex> hold(lock_);
        // Set under the lock that startStep takes, so a step is either already stored and answered
        // below, or sees the flag and answers itself.
        stopping_ = true;
        for (auto& [robot, stepper] : steppers_) {
            if (!stepper.waiting) continue;
            calls.emplace_back(std::move(stepper.done), Step{ticks_, true});
            stepper.done = nullptr;
            stepper.waiting = false;
            if (!stepper.inSerialWait && settings_.mode == ClockSettings::Mode::lockstep)
                --waiting_;
        }
        if (settings_.mode != ClockSettings::Mode::lockstep) steppers_.clear();
        flushLateReport();
        stepperChanged();
    }
    callAll(calls);
}

void Clock::waitForStepReplies(int limitMs) {
    std::unique_lock<std::mutex> hold(lock_);
    // Returns after limitMs even if replies are still owed, and does not tell the caller which it
    // was.
    answered_.wait_for(hold, std::chrono::milliseconds(limitMs),
                       [&] { return repliesOwed_.load(std::memory_order_acquire) <= 0; });
}

int64_t Clock::ticks() {
    std::lock_guard<std::mutex> hold(lock_);
    return ticks_;
}

} // namespace arena
