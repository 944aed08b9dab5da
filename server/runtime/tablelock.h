#pragma once
// The one lock around the world, in one of two manners:
// - ticks first (the default): a tick that waits for the lock goes before the
//   commands that wait, so that thousands of busy robot connections cannot
//   delay it;
// - in turn: every holder, tick or command, gets the lock in the order it
//   asked for it, so that when ticks run back to back every request that is
//   waiting is executed before the next tick.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace arena {

class TableLock {
  public:
    // Holds the lock until it goes.
    class Hold {
      public:
        explicit Hold(TableLock* owner) : owner_(owner) {}
        Hold(Hold&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Hold& operator=(Hold&&) = delete;
        ~Hold() {
            if (owner_) owner_->unlock();
        }

      private:
        TableLock* owner_;
    };

    // Chooses the manner; only before any thread uses the lock.
    void setInTurn(bool inTurn) { inTurn_ = inTurn; }

    // For one tick: announced first, so that commands hold back until it has run.
    [[nodiscard]] Hold lockForTick() {
        if (inTurn_) return lockInTurn();
        tickWaiting_.store(true, std::memory_order_relaxed);
        lock_.lock();
        tickWaiting_.store(false, std::memory_order_relaxed);
        return Hold(this);
    }
    // For one command: waits while a tick is announced.
    [[nodiscard]] Hold lockForCommand() {
        if (inTurn_) return lockInTurn();
        while (tickWaiting_.load(std::memory_order_relaxed))
            std::this_thread::yield();
        lock_.lock();
        return Hold(this);
    }
    // Ticks first: a tick has announced itself, so a holder that runs many
    // commands in a row lets go now and takes the lock again after the tick.
    // In turn: false, since the holder went before the tick in the queue.
    bool tickWaits() const { return !inTurn_ && tickWaiting_.load(std::memory_order_relaxed); }
    // For reading the table (a viewer snapshot, an export frame), without priority.
    [[nodiscard]] Hold lockForReading() {
        if (inTurn_) return lockInTurn();
        lock_.lock();
        return Hold(this);
    }

  private:
    struct Turn {
        std::condition_variable granted;
        bool mine = false;
    };

    Hold lockInTurn() {
        std::unique_lock<std::mutex> hold(queueLock_);
        if (!held_) {
            held_ = true;
        } else {
            Turn turn;
            queue_.push_back(&turn);
            turn.granted.wait(hold, [&] { return turn.mine; });
        }
        return Hold(this);
    }
    void unlock() {
        if (!inTurn_) {
            lock_.unlock();
            return;
        }
        // Handed straight to the next in the queue, so nobody can overtake it.
        std::lock_guard<std::mutex> hold(queueLock_);
        if (queue_.empty()) {
            held_ = false;
            return;
        }
        Turn* next = queue_.front();
        queue_.pop_front();
        next->mine = true;
        next->granted.notify_one();
    }

    bool inTurn_ = false;
    std::mutex lock_;
    std::atomic<bool> tickWaiting_{false};
    std::mutex queueLock_; // guards held_ and queue_
    bool held_ = false;
    std::deque<Turn*> queue_;
};

} // namespace arena
