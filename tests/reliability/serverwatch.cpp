/*
 * Watches a running server from outside, through /proc and through its viewer stream. Thread and
 * descriptor counts are compared with a baseline to find what a fault left behind. The timing path
 * reads the stream in pieces, cuts them into records with RecordCutter and hands these to
 * TickWatch, which turns encoder values back into tick counts and divides elapsed time by ticks.
 */
#include "serverwatch.h"

#include <cmath>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "serverprocess.h"
#include "testsocket.h"

namespace {
// strtod must use up the whole field, so "12x" fails at the x. Spellings strtod knows, such as
// "nan" and "inf", pass.
bool numeric(const std::string& field) {
    if (field.empty()) return false;
    char* end = nullptr;
    std::strtod(field.c_str(), &end);
    return end == field.c_str() + field.size();
}
} // namespace

ProcessCounts countsOf(pid_t pid) {
    return {threadCount(pid), openFileCount(pid)};
}

std::string describe(const ProcessCounts& counts) {
    return std::to_string(counts.threads) + " threads, " + std::to_string(counts.files) +
           " open files";
}

bool waitForCounts(pid_t pid, const ProcessCounts& baseline, std::chrono::milliseconds limit) {
    return waitUntil(
        [&] {
            ProcessCounts now = countsOf(pid);
            // A negative thread count is below any baseline and must not pass as success. Fewer
            // threads or files than at the start are accepted.
            return now.threads >= 0 && now.threads <= baseline.threads &&
                   now.files <= baseline.files;
        },
        limit);
}

// Takes one record per call and must be called until it returns false, which also drops the
// consumed text and keeps an unfinished record for the next append. With "7;1;$3;" pending, the
// first call gives "7" and "1", the second returns false and leaves "3;". On false, fields is
// untouched.
bool RecordCutter::next(std::vector<std::string>& fields) {
    size_t end = pending_.find('$', at_);
    if (end == std::string::npos) {
        pending_.erase(0, at_);
        at_ = 0;
        return false;
    }
    fields.clear();
    size_t start = at_;
    // When no semicolon is left, find returns npos, which is larger than end and stops the loop.
    for (size_t semicolon; (semicolon = pending_.find(';', start)) < end; start = semicolon + 1)
        fields.push_back(pending_.substr(start, semicolon - start));
    if (start != end) fields.push_back(pending_.substr(start, end - start)); // no ";" before "$"
    at_ = end + 1;
    return true;
}

bool wellFormedRecord(const std::vector<std::string>& fields) {
    if (fields.size() != 25) return false;
    for (const std::string& field : fields)
        if (!numeric(field)) return false;
    return true;
}

// Replays the motion in 0.05 s steps from rest: the first tick gives speed 1.25 and encoder 62.5,
// the second about 182.3. The value rises with every tick, which lets TickWatch invert it.
double fullPowerEncoder(int ticks) {
    double speed = 0, encoder = 0;
    for (int i = 0; i < ticks; ++i) {
        speed += (25.0 - speed * 250.0 / 150.0) * 0.05;
        encoder += speed * 0.05 * 1000.0;
    }
    return encoder;
}

void TickWatch::see(const std::vector<std::string>& fields,
                    std::chrono::steady_clock::time_point now) {
    if (!wellFormedRecord(fields) || fields[0] != id_) return;
    double encoder = std::strtod(fields[11].c_str(), nullptr);
    // The tick count whose encoder is nearest below the one seen.
    int ticks = 0;
    // The slack of 30 is under half the first step of 62.5, so a value slightly low still finds
    // its tick: 60 counts as 1, while 0 stays 0.
    while (fullPowerEncoder(ticks + 1) <= encoder + 30)
        ++ticks;
    if (ticks == lastTicks_) return; // the same state sent again
    lastTicks_ = ticks;
    lastTime_ = now;
    if (firstTicks_ < 0) {
        firstTicks_ = ticks;
        firstTime_ = now;
    }
}

double TickWatch::periodMs() const {
    // Two different tick counts are needed; this also avoids dividing by zero. Ticks 4 and 104
    // seen 5000 ms apart give 50 ms.
    if (firstTicks_ < 0 || lastTicks_ <= firstTicks_) return -1;
    return std::chrono::duration<double, std::milli>(lastTime_ - firstTime_).count() /
           (lastTicks_ - firstTicks_);
}

double measureTickPeriod(uint16_t viewerPort, int id, std::chrono::milliseconds span) {
    TestSocket viewer(viewerPort);
    if (!viewer.connected()) return -1;
    RecordCutter cutter;
    TickWatch watch(id);
    std::vector<std::string> fields;
    // The extra 20 seconds bound the wait if the robot's records never come.
    auto deadline = std::chrono::steady_clock::now() + span + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline && watch.span() < span) {
        std::string piece = viewer.receiveOnce(std::chrono::seconds(5));
        if (piece.empty() || piece == "<timeout>") break;
        cutter.append(piece.data(), piece.size());
        while (cutter.next(fields))
            watch.see(fields, std::chrono::steady_clock::now());
    }
    return watch.periodMs();
}

// Lingering for zero seconds makes close send a reset instead of an orderly end. The close happens
// when the by-value parameter is destroyed, so callers must move their socket in.
void resetConnection(arena::net::Socket socket) {
    linger off{1, 0};
    ::setsockopt(socket.fd(), SOL_SOCKET, SO_LINGER, &off, sizeof off);
}

int threadsBlockedInSend(pid_t pid) {
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (!dir) return -1;
    int blocked = 0;
    bool told = false;
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        // The first field is the number of the system call the thread is in.
        std::ifstream in(tasks + "/" + entry->d_name + "/syscall");
        long call = -1;
        // A thread that is running shows a word here instead of a number, and one that has ended
        // cannot be read; both are skipped. If no thread gave a number the result is -1, not 0.
        if (!(in >> call)) continue;
        told = true;
        if (call == SYS_sendto || call == SYS_sendmsg) ++blocked;
    }
    closedir(dir);
    return told ? blocked : -1;
}

// A robot found not alive after the move is registered again, up to five times. Any unexpected
// reply to the first two requests gives up at once.
bool registerAway(TestSocket& robot, const std::string& name, int x) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (robot.request("connect", name) != "1") return false;
        if (robot.request("positionX", std::to_string(x)) != "1") return false;
        if (robot.request("amIAlive") == "1") return true;
    }
    return false;
}

bool scriptOpen(const ServerProcess& server) {
    std::string fds = "/proc/" + std::to_string(server.pid()) + "/fd";
    DIR* dir = opendir(fds.c_str());
    if (!dir) return false;
    bool open = false;
    while (dirent* entry = readdir(dir)) {
        char target[4096];
        // readlink adds no terminator, hence the byte kept free for it. The "." and ".." entries
        // are no links, so they fail here and are skipped.
        ssize_t length = ::readlink((fds + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        if (std::string(target).find("outputSimulation.ms") != std::string::npos) open = true;
    }
    closedir(dir);
    return open;
}
