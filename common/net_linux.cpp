/*
 * Implements the socket layer on Linux system calls. listenTcp and connectTcp hold the new
 * descriptor in a Socket, so an early return closes it, and hand it out by move on success. The
 * send, receive and wait functions take a bare descriptor and leave its ownership with the caller.
 * Their failures stay in errno, which lastWasNotReady and lastErrorText read, so ask those before
 * another call on the same thread changes it.
 */
#include "net.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace arena::net {

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without this check a self-move would close the descriptor and leave the object empty.
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

int Socket::release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
}

void Socket::close() {
    if (fd_ >= 0) ::close(fd_);
    // Makes a second close do nothing; the system may have given the old number to another
    // descriptor by then.
    fd_ = -1;
}

Socket listenTcp(uint16_t port, int backlog, ListenError& error, const std::string& local) {
    Socket listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!listener.valid()) {
        error = ListenError::create;
        return {};
    }
    // Lets a restarted server bind while connections of its previous run are still in TIME_WAIT.
    int on = 1;
    ::setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    // Replaces INADDR_ANY when an address was given. No lookup is done, so a host name ends in
    // ListenError::address.
    if (!local.empty() && ::inet_pton(AF_INET, local.c_str(), &address.sin_addr) != 1) {
        error = ListenError::address;
        return {};
    }
    address.sin_port = htons(port);
    if (::bind(listener.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        error = errno == EADDRINUSE ? ListenError::inUse : ListenError::bind;
        return {};
    }
    if (::listen(listener.fd(), backlog) != 0) {
        error = ListenError::listen;
        return {};
    }
    error = ListenError::none;
    return listener;
}

uint16_t localPort(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

Socket connectTcp(const std::string& host, uint16_t port, ConnectError& error) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) {
        error = ConnectError::lookup;
        return {};
    }
    sockaddr_in address{};
    // The address is copied out before freeaddrinfo releases the list. Later results are not
    // tried.
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);
    address.sin_port = htons(port);

    Socket connection(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!connection.valid()) {
        error = ConnectError::create;
        return {};
    }
    int result;
    do {
        result = ::connect(connection.fd(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        error = ConnectError::connect;
        return {};
    }
    error = ConnectError::none;
    return connection;
}

// On false, part of the data may already have been sent, so repeating the call with the same
// buffer could send bytes twice.
bool sendAll(int fd, const void* data, size_t size) {
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t sent = ::send(fd, next, size, MSG_NOSIGNAL);
        if (sent < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // If 600 of 1000 bytes were taken, the next turn sends the remaining 400 from offset 600.
        next += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

std::ptrdiff_t receiveSome(int fd, void* buffer, size_t size) {
    for (;;) {
        ssize_t received = ::recv(fd, buffer, size, 0);
        if (received >= 0 || errno != EINTR) return received < 0 ? -1 : received;
    }
}

std::ptrdiff_t sendSome(int fd, const void* data, size_t size) {
    for (;;) {
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent >= 0 || errno != EINTR) return sent < 0 ? -1 : sent;
    }
}

bool lastWasNotReady() {
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

std::string lastErrorText() {
    return std::strerror(errno);
}

std::string dottedAddress(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

bool peerHasClosed(int fd) {
    // POLLRDHUP reports the peer's shutdown even while received data is still unread, so true does
    // not mean the input is used up. A failing poll counts as not closed.
    pollfd watch{fd, POLLRDHUP, 0};
    if (::poll(&watch, 1, 0) <= 0) return false;
    return (watch.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool readableNow(int fd) {
    pollfd watch{fd, POLLIN, 0};
    return ::poll(&watch, 1, 0) > 0;
}

void raiseOpenFilesLimit() {
    rlimit limit{};
    // Failures are ignored: the process goes on with the limit it had.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

namespace {
int waitFor(int fd, short events, int milliseconds) {
    // A fixed deadline keeps interrupts from stretching the wait: 100 ms interrupted after 40
    // polls again for about 60.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd watch{fd, events, 0};
        // The clamp to 0 matters because poll takes a negative timeout as waiting without limit.
        int ready = ::poll(&watch, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (ready > 0) return 1;
        if (ready == 0) return 0;
        if (errno != EINTR) return -1;
    }
}
} // namespace

int waitReadable(int fd, int milliseconds) {
    return waitFor(fd, POLLIN, milliseconds);
}

int waitWritable(int fd, int milliseconds) {
    return waitFor(fd, POLLOUT, milliseconds);
}

} // namespace arena::net
