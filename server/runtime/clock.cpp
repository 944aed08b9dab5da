/*
 * Holds connection threads in "step" until their ticks have run and, in lockstep, holds the
 * simulation thread until the steppers wait. Both sides share the counts under lock_: a step
 * registers its robot and raises waiting_, waitForSteppers returns when waiting_ reaches the
 * number of steppers, and ticked counts the steps down and releases them. Two atomic counters let
 * either side spin briefly without the lock before sleeping. The end goes in order: stopTicking,
 * stop, then waitForStepReplies.
 */
#include "clock.h"

#include <chrono>
#include <string>

#include "console.h"

namespace arena {

namespace {
// How often a waiting step looks whether its peer is still there.
constexpr auto peerCheck = std::chrono::milliseconds(100);

// Asks `giveUp` at most once per peerCheck, however often the wait wakes
// (ticks may wake it thousands of times a second).
bool peerGone(std::chrono::steady_clock::time_point& lastCheck,
              const std::function<bool()>& giveUp) {
    auto now = std::chrono::steady_clock::now();
    // lastCheck starts at the beginning of the step, so the first question comes after 100 ms at
    // the earliest.
    if (!giveUp || now - lastCheck < peerCheck) return false;
    lastCheck = now;
    return giveUp();
}
} // namespace

void Clock::stepperChanged() {
    // The counter ends a spin, the notification ends a sleep; the simulation thread may be in
    // either.
    stepperChanges_.fetch_add(1, std::memory_order_release);
    changed_.notify_all();
}

void Clock::stepArrived() {
    std::lock_guard<std::mutex> hold(lock_);
    ++repliesOwed_;
}

Clock::Step Clock::step(int robot, int count, const std::function<bool()>& giveUp) {
    std::unique_lock<std::mutex> hold(lock_);
    Step result;
    auto lastCheck = std::chrono::steady_clock::now();
    if (settings_.mode == ClockSettings::Mode::lockstep) {
        // The first step makes the robot a stepper. The reference survives the unlocking below
        // because map entries stay in place while others come and go.
        Stepper& stepper = steppers_[robot];
        spinner_.steppers(steppers_.size());
        // waiting_ counts a robot once even when both flags are set, so it changes only when the
        // first is set or the last cleared.
        if (!stepper.waiting && !stepper.inSerialWait) ++waiting_;
        stepper.waiting = true;
        stepper.remaining = count;
        // Only the last one to arrive wakes the simulation thread.
        stepperChanges_.fetch_add(1, std::memory_order_release);
        if (everyoneWaits()) changed_.notify_one();
        // Read before unlocking, so a tick that runs right after ends the spin at once. Any tick
        // ends it: a step of 3 spins through the first at most and sleeps for the rest.
        const uint64_t seen = tickCount_.load(std::memory_order_relaxed);
        hold.unlock();
        spinner_.spinUntil([&] { return tickCount_.load(std::memory_order_acquire) != seen; });
        hold.lock();
        while (stepper.waiting && !stopping_) {
            stepper.released.wait_for(hold, peerCheck);
            if (stepper.waiting && !stopping_ && peerGone(lastCheck, giveUp)) {
                result.gaveUp = true;
                break;
            }
        }
        // Still set only after giving up or a stop; for a finished step, ticked has already
        // cleared it and lowered waiting_.
        if (stepper.waiting) {
            stepper.waiting = false;
            --waiting_;
            stepperChanged();
        }
    } else {
        // An absolute target: at tick 40 a step of 3 waits for 43, however many wakes come
        // between.
        const int64_t until = ticks_ + count;
        while (ticks_ < until && !stopping_) {
            released_.wait_for(hold, peerCheck);
            if (ticks_ < until && !stopping_ && peerGone(lastCheck, giveUp)) {
                result.gaveUp = true;
                break;
            }
        }
    }
    result.ticks = ticks_;
    result.stopped = stopping_ && !result.gaveUp;
    return result;
}

void Clock::stepAnswered() {
    std::lock_guard<std::mutex> hold(lock_);
    --repliesOwed_;
    answered_.notify_all();
}

void Clock::leave(int robot) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = steppers_.find(robot);
    if (found == steppers_.end()) return;
    if (found->second.waiting || found->second.inSerialWait) --waiting_;
    steppers_.erase(found);
    spinner_.steppers(steppers_.size());
    // Leaving can complete the barrier: with two of three waiting, the third's departure makes it
    // two of two.
    stepperChanged();
}

void Clock::enterSerialWait(int robot) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = steppers_.find(robot);
    if (found == steppers_.end() || found->second.inSerialWait) return;
    found->second.inSerialWait = true;
    if (!found->second.waiting) ++waiting_;
    stepperChanged();
}

void Clock::leaveSerialWait(int robot) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = steppers_.find(robot);
    if (found == steppers_.end() || !found->second.inSerialWait) return;
    found->second.inSerialWait = false;
    // No wake is needed, since one waiter fewer cannot complete the barrier.
    if (!found->second.waiting) --waiting_;
}

bool Clock::everyoneWaits() const {
    size_t stepping = steppers_.size();
    if (stepping == 0 || waiting_ < stepping) return false;
    // startAfter matters only until the first tick: with 3 set, two waiting steppers hold it back,
    // but later two are enough.
    return started_ || stepping >= static_cast<size_t>(settings_.startAfter);
}

bool Clock::waitForSteppers() {
    std::unique_lock<std::mutex> hold(lock_);
    const auto timeout = std::chrono::milliseconds(settings_.stepTimeoutMs);
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool spun = false;
    for (;;) {
        if (noMoreTicks_ || stopping_) return false;
        if (everyoneWaits()) break;
        if (!spun) {
            // Then everything is looked at again under the lock.
            spun = true;
            const uint64_t seen = stepperChanges_.load(std::memory_order_relaxed);
            hold.unlock();
            spinner_.spinUntil(
                [&] { return stepperChanges_.load(std::memory_order_acquire) != seen; });
            hold.lock();
            // Changes made during the spin sent notifications nobody slept for, so the conditions
            // must be read again under the lock before sleeping.
            continue;
        }
        spun = false;
        if (settings_.stepTimeoutMs <= 0) {
            changed_.wait(hold);
            continue;
        }
        // The deadline is fixed, so wakes by single arrivals do not prolong the timeout.
        if (changed_.wait_until(hold, deadline) != std::cv_status::timeout) continue;
        if (noMoreTicks_ || stopping_ || everyoneWaits()) continue;
        if (steppers_.empty()) {
            // While no connection steps, time stands still.
            deadline = std::chrono::steady_clock::now() + timeout;
            continue;
        }
        std::string late;
        // The list stays empty when all steppers wait but are fewer than startAfter.
        for (const auto& [robot, stepper] : steppers_)
            if (!stepper.waiting && !stepper.inSerialWait) late += ' ' + std::to_string(robot);
        errorLine("arenasrv: step timeout: tick " + std::to_string(ticks_ + 1) +
                  " ran without robots" + (late.empty() ? std::string(" (none late)") : late));
        break;
    }
    started_ = true;
    return true;
}

void Clock::ticked(int64_t ticks) {
    std::lock_guard<std::mutex> hold(lock_);
    ticks_ = ticks;
    tickCount_.fetch_add(1, std::memory_order_release);
    for (auto& [robot, stepper] : steppers_) {
        if (!stepper.waiting) continue;
        // A step of 3 goes to 2, 1, 0 and is released by the third tick.
        if (--stepper.remaining > 0) continue;
        stepper.waiting = false;
        if (!stepper.inSerialWait) --waiting_;
        stepper.released.notify_one();
    }
    released_.notify_all();
}

void Clock::stopTicking() {
    std::lock_guard<std::mutex> hold(lock_);
    // Waiting steps are not released here; that is left to stop, so the last tick can still count
    // for them.
    noMoreTicks_ = true;
    stepperChanged();
}

void Clock::stop() {
    std::lock_guard<std::mutex> hold(lock_);
    stopping_ = true;
    released_.notify_all();
    for (auto& [robot, stepper] : steppers_)
        stepper.released.notify_all();
    stepperChanged();
}

void Clock::waitForStepReplies(int limitMs) {
    std::unique_lock<std::mutex> hold(lock_);
    // Owed replies count from stepArrived, so a step that was read but has not begun to wait is
    // included.
    answered_.wait_for(hold, std::chrono::milliseconds(limitMs), [&] { return repliesOwed_ == 0; });
}

int64_t Clock::ticks() {
    std::lock_guard<std::mutex> hold(lock_);
    return ticks_;
}

} // namespace arena
