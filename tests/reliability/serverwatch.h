#pragma once
// What the reliability tests watch of a running server: its threads and open
// files from /proc, its viewer stream cut into records, and the period of its
// simulation measured from that stream.

#include <chrono>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

#include "net.h"
#include "serverprocess.h"
#include "testsocket.h"

struct ProcessCounts {
    int threads = -1;
    int files = -1;
};
ProcessCounts countsOf(pid_t pid);
std::string describe(const ProcessCounts& counts);
// Waits until the threads and open files are back at `baseline` (or below).
bool waitForCounts(pid_t pid, const ProcessCounts& baseline,
                   std::chrono::milliseconds limit = std::chrono::seconds(30));

// Cuts a viewer stream into records of fields, however it arrives.
class RecordCutter {
  public:
    void append(const char* data, size_t size) { pending_.append(data, size); }
    // The next whole record into `fields`; false when none is complete.
    bool next(std::vector<std::string>& fields);

  private:
    std::string pending_;
    size_t at_ = 0;
};

// True when a record has the stream's shape: 25 numeric fields.
bool wellFormedRecord(const std::vector<std::string>& fields);

// The left encoder count after `ticks` ticks from rest at full power.
double fullPowerEncoder(int ticks);

// Follows the left encoder of robot `id`, at full power from rest, through
// the records of a stream and tells the mean milliseconds per tick between
// the first and the last change seen.
class TickWatch {
  public:
    explicit TickWatch(int id) : id_(std::to_string(id)) {}
    void see(const std::vector<std::string>& fields, std::chrono::steady_clock::time_point now);
    double periodMs() const;
    std::chrono::steady_clock::duration span() const { return lastTime_ - firstTime_; }

  private:
    std::string id_;
    std::chrono::steady_clock::time_point firstTime_{}, lastTime_{};
    int firstTicks_ = -1, lastTicks_ = -1;
};

// Drives nothing itself: robot `id` must have its left motor at full power
// from rest. Watches its left encoder on a new viewer connection for about
// `span` and returns the mean milliseconds per tick, or -1 when the stream
// did not show the robot.
double measureTickPeriod(uint16_t viewerPort, int id,
                         std::chrono::milliseconds span = std::chrono::seconds(2));

// True once the server has its script file open (its last descriptor at start).
bool scriptOpen(const class ServerProcess& server);

// Registers the robot of `robot` and moves it to X = `x` before a tick can
// eliminate it at the origin (it registers again if one did).
bool registerAway(TestSocket& robot, const std::string& name, int x);

// Sets SO_LINGER to zero and closes, so the peer sees a reset.
void resetConnection(arena::net::Socket socket);

// The server's threads inside a send at this moment (/proc/<pid>/task/*/syscall);
// -1 when the kernel does not tell.
int threadsBlockedInSend(pid_t pid);
