#pragma once
// The one lock around the world, and its priority rule: a tick that waits
// for the lock goes before the commands that wait, so that thousands of busy
// robot connections cannot delay it.

#include <atomic>
#include <mutex>
#include <thread>

namespace arena {

class TableLock {
  public:
    using Hold = std::unique_lock<std::mutex>;

    // For one tick: announced first, so that commands hold back until it has run.
    [[nodiscard]] Hold lockForTick() {
        tickWaiting_.store(true, std::memory_order_relaxed);
        Hold hold(lock_);
        tickWaiting_.store(false, std::memory_order_relaxed);
        return hold;
    }
    // For one command: waits while a tick is announced.
    [[nodiscard]] Hold lockForCommand() {
        while (tickWaiting_.load(std::memory_order_relaxed))
            std::this_thread::yield();
        return Hold(lock_);
    }
    // For reading the table (a viewer snapshot, an export frame), without priority.
    [[nodiscard]] Hold lockForReading() { return Hold(lock_); }

  private:
    std::mutex lock_;
    std::atomic<bool> tickWaiting_{false};
};

} // namespace arena
