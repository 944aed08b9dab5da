#pragma once
// Short waits by spinning, for lockstep. A lockstep tick is a chain of
// hand-offs between threads (client, I/O thread, simulation thread); a waiter
// that sleeps costs a wake-up at every hand-off, and waking an idle core of a
// virtual machine takes tens of microseconds. A waiter that spins for a
// moment first catches most hand-offs awake. Where every I/O thread serves a
// context of its own, that pays at any size of the barrier. Where they share
// one (as many I/O threads as cores), the first alone serves while a spin
// pays and the others sleep, which pays only while the barrier is small: one
// stepping connection per two usable cores at most. At most one thread less
// than the usable cores spins at a time, but never fewer than the two that
// hand a tick to each other (an I/O thread and the simulation thread: with
// only one of them awake, the other's wake-up costs every tick); a spinning
// thread yields its core to any thread that has work.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace arena {

class Spinner {
  public:
    // How long one spin lasts at most.
    static constexpr std::chrono::microseconds window{200};

    // Spinning on (cores > 1) or off; with `anyBarrier`, at any number of
    // stepping connections. Only before any thread spins.
    void enable(unsigned cores, bool anyBarrier = false) {
        cores_ = cores;
        limit_ = cores > 1 ? std::max(2, static_cast<int>(cores) - 1) : 0;
        anyBarrier_ = anyBarrier;
    }
    // The number of stepping connections has changed.
    void steppers(size_t count) {
        const bool worthIt = limit_ > 0 && count > 0 && (anyBarrier_ || 2 * count <= cores_);
        if (worthIt_.exchange(worthIt, std::memory_order_relaxed) && !worthIt) {
            // The threads kept idle serve again.
            std::lock_guard<std::mutex> hold(idleLock_);
            idleChanged_.notify_all();
        }
    }

    // Blocks while a short spin pays, until release(): the thread that spins
    // serves alone then, and the others would only take its hand-offs.
    void idleWhilePays() {
        if (!worthIt_.load(std::memory_order_relaxed)) return;
        std::unique_lock<std::mutex> hold(idleLock_);
        idleChanged_.wait(hold, [this] {
            return released_ || !worthIt_.load(std::memory_order_relaxed);
        });
    }
    // From now on idleWhilePays() returns at once (the server stops).
    void release() {
        std::lock_guard<std::mutex> hold(idleLock_);
        released_ = true;
        idleChanged_.notify_all();
    }

    // Spins until ready() holds or the window has passed; false at once
    // when spinning is off or enough threads spin already.
    template <class Ready> bool spinUntil(Ready ready) {
        if (!worthIt_.load(std::memory_order_relaxed)) return false;
        if (spinning_.fetch_add(1, std::memory_order_relaxed) >= limit_) {
            spinning_.fetch_sub(1, std::memory_order_relaxed);
            return false;
        }
        const auto until = std::chrono::steady_clock::now() + window;
        bool got = false;
        while (!(got = ready()) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        spinning_.fetch_sub(1, std::memory_order_relaxed);
        return got;
    }

  private:
    size_t cores_ = 0;
    int limit_ = 0;
    bool anyBarrier_ = false;
    std::atomic<bool> worthIt_{false};
    std::atomic<int> spinning_{0};
    std::mutex idleLock_;
    std::condition_variable idleChanged_;
    bool released_ = false;
};

} // namespace arena
