#pragma once
// The socket layer: IPv4 TCP, blocking. On Linux (net_linux.cpp) every send
// has MSG_NOSIGNAL so a peer that goes away never raises SIGPIPE; on Windows
// (net_windows.cpp) Winsock is started for the whole process.

#include <cstddef>
#include <cstdint>
#include <string>

struct sockaddr_in;

namespace arena::net {

// An owned socket descriptor, closed when the owner goes out of scope.
class Socket {
  public:
    Socket() = default;
    explicit Socket(int fd) : fd_(fd) {}
    ~Socket() { close(); }
    Socket(Socket&& other) noexcept : fd_(other.release()) {}
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int fd() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void close();

  private:
    int fd_ = -1;
};

// inUse: the bind failed because another socket has the port; address: the
// address to bind to is not a dotted IPv4 address.
enum class ListenError { none, create, bind, listen, inUse, address };

// A socket listening at `port` (0: the system picks one) on the local IPv4
// address `address` (dotted; empty: every local address), with SO_REUSEADDR
// (exclusive use on Windows) and the given backlog.
Socket listenTcp(uint16_t port, int backlog, ListenError& error, const std::string& address = "");

// The local port a socket is bound to, 0 if unknown.
uint16_t localPort(int fd);

enum class ConnectError { none, lookup, create, connect };

// Resolves `host` (a name or a dotted IPv4 address, IPv4 only) and connects to
// its first address at `port`.
Socket connectTcp(const std::string& host, uint16_t port, ConnectError& error);

// Sends every byte, resuming after partial sends and interrupts.
bool sendAll(int fd, const void* data, size_t size);

// One receive of at most `size` bytes: the count, 0 when the peer has closed,
// -1 on failure.
std::ptrdiff_t receiveSome(int fd, void* buffer, size_t size);

// One send of at most `size` bytes: the count, -1 on failure; resumes after
// interrupts.
std::ptrdiff_t sendSome(int fd, const void* data, size_t size);

// The last failed send or receive of this thread only found a non-blocking
// socket not ready.
bool lastWasNotReady();
// The system's text for the error of this thread's last failed call.
std::string lastErrorText();

// The peer's IPv4 address in dotted decimal notation.
std::string dottedAddress(const sockaddr_in& address);

// True when the peer has closed its side or the connection failed; consumes
// nothing and does not block.
bool peerHasClosed(int fd);
// Something can be read at once (data, or the connection's end or failure).
bool readableNow(int fd);

// Waits until `fd` has something to read (or has closed): 1, 0 when
// `milliseconds` pass first, -1 on failure. Resumes after interrupts.
int waitReadable(int fd, int milliseconds);
// The same until `fd` can take more bytes (or has failed).
int waitWritable(int fd, int milliseconds);

// Many connections need many descriptors: raises the soft open-files limit
// to the hard one.
void raiseOpenFilesLimit();

} // namespace arena::net
