#pragma once
// The load tools' operating-system layer (Linux): an epoll set, non-blocking
// socket reads and writes, and arenasrv as a child process in a temporary
// directory. Everything else in the tools is plain C++.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// One epoll set; each descriptor is known by a key of the caller's.
class Poller {
  public:
    Poller();
    ~Poller();
    Poller(const Poller&) = delete;
    Poller& operator=(const Poller&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Watches `fd` for reading (and for writing when `writable`).
    bool add(int fd, uint64_t key, bool writable = false);
    bool modify(int fd, uint64_t key, bool writable);
    void remove(int fd);

    struct Event {
        uint64_t key;
        bool readable; // data, or the end or failure of the connection
        bool writable;
    };
    // Waits at most `milliseconds` (-1: for ever); the ready descriptors.
    const std::vector<Event>& wait(int milliseconds);

  private:
    int fd_ = -1;
    std::vector<Event> events_;
};

void setNonBlocking(int fd);
void setNoDelay(int fd);

// A read of at most `size` bytes: the count, 0 when the peer has closed,
// wouldBlock when nothing is there, failed on an error.
constexpr std::ptrdiff_t wouldBlock = -1;
constexpr std::ptrdiff_t failed = -2;
std::ptrdiff_t readSome(int fd, char* buffer, size_t size);
// A write: the bytes taken, wouldBlock or failed.
std::ptrdiff_t writeSome(int fd, const char* data, size_t size);
// Connects to 127.0.0.1:port (blocking descriptor). A full listen queue
// refuses or, on Linux, silently drops the handshake; both are retried, a
// dropped one after 200 ms rather than the system's 1 s, for up to 60 s,
// and counted in `retries`. -1 on failure.
int connectLoopback(uint16_t port, long long& retries);
// A connection waiting on a non-blocking listener, or -1.
int acceptOne(int listener);
void closeSocket(int fd);

// Descriptors of this process (entries of /proc/self/fd), -1 if unknown.
int openDescriptors();

// arenasrv as a child: standard input on a pipe (the stop word goes there),
// standard output to a file of its own temporary working directory.
class ServerChild {
  public:
    ServerChild() = default;
    ~ServerChild();
    ServerChild(const ServerChild&) = delete;
    ServerChild& operator=(const ServerChild&) = delete;

    // Starts `binary` with --robot-port 0 --viewer-port 0 and `args`, and
    // waits up to 10 s for the ports it names. False with `error` set.
    bool start(const std::string& binary, const std::vector<std::string>& args, std::string& error);
    uint16_t robotPort() const { return robotPort_; }
    uint16_t viewerPort() const { return viewerPort_; }
    // Types the stop word, waits for the end, removes the directory.
    void stop();

  private:
    int pid_ = -1;
    int input_ = -1;
    std::string dir_;
    uint16_t robotPort_ = 0;
    uint16_t viewerPort_ = 0;
};

} // namespace bench
