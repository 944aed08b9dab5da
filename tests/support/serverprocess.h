#pragma once
// The real arenasrv as a child process: free ports, its own temporary working
// directory, standard input on a pipe, standard output and error captured.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <string>
#include <sys/types.h>
#include <vector>

// A port that was free a moment ago on loopback (bound to port 0, then released).
uint16_t pickFreePort();

// Waits until `ready` is true, polling every few milliseconds, at most `limit`.
template <class Predicate>
bool waitUntil(Predicate ready, std::chrono::milliseconds limit = std::chrono::seconds(20));

class ServerProcess {
  public:
    // Starts arenasrv with --robot-port and --viewer-port set to the given
    // ports (0: the server binds free ones and names them, which is waited
    // for) plus `extraArgs`, in a fresh temporary directory.
    explicit ServerProcess(std::vector<std::string> extraArgs = {}, uint16_t robotPort = 0,
                           uint16_t viewerPort = 0, std::string workDir = "");
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    uint16_t robotPort() const { return robotPort_; }
    uint16_t viewerPort() const { return viewerPort_; }
    const std::string& dir() const { return dir_; }
    pid_t pid() const { return pid_; }

    std::string out() const; // everything written to standard output so far
    std::string err() const; // everything written to standard error so far
    // Waits until standard output holds `text` `count` times.
    bool waitForOut(const std::string& text, int count = 1,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    bool waitForErr(const std::string& text, int count = 1,
                    std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // Waits for both listeners' "Cekam na nove spojeni..." and the prompt.
    bool waitReady() const;

    void type(const std::string& text); // writes to the server's standard input
    void closeInput();
    void signal(int number);
    // Waits for the process to end; its exit code, or -1 (with a kill) on time-out,
    // or 128 + signal when a signal ended it.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(20));
    bool running();
    std::string readFile(const std::string& name) const; // a file of its working directory

  private:
    void readBoundPorts();

    uint16_t robotPort_ = 0;
    uint16_t viewerPort_ = 0;
    std::string dir_;
    bool ownsDir_ = false;
    pid_t pid_ = -1;
    int input_ = -1;
    int exitCode_ = -1;
};

template <class Predicate> bool waitUntil(Predicate ready, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        struct timespec pause {
            0, 5'000'000
        };
        nanosleep(&pause, nullptr);
    }
    return true;
}

// A whole file's bytes; "" when it cannot be read.
std::string readWholeFile(const std::string& path);

// Waits for the child `pid` to end: its exit code, or 128 + the signal that
// ended it; past `limit` the child is killed and -1 returned.
int reapChild(pid_t pid, std::chrono::milliseconds limit);

// Entries of /proc/<pid>/task and /proc/<pid>/fd; -1 when unreadable.
int threadCount(pid_t pid);
int openFileCount(pid_t pid);

// Occurrences of `needle` in `haystack`.
int countOf(const std::string& haystack, const std::string& needle);
