// The Windows socket layer: Winsock 2, started once for the process, and the
// console set to show UTF-8, the encoding of every text the programs print.

#include "net.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace arena::net {

namespace {

// Process start and end on Windows: Winsock started before main and never
// cleaned up from here (a static destructor runs while threads the process
// has not joined may still use sockets; Windows releases Winsock with the
// process, and a server joins its own socket threads before main returns); the console's output code page switched to UTF-8 and back;
// standard output and error in binary mode, so that "\n" stays one byte as on
// Linux. Standard input stays in text mode: a console's Enter arrives as "\n".
class ProcessSetup {
  public:
    ProcessSetup() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        savedCodePage_ = GetConsoleOutputCP();
        if (savedCodePage_ != 0) SetConsoleOutputCP(CP_UTF8);
        _setmode(_fileno(stdout), _O_BINARY);
        _setmode(_fileno(stderr), _O_BINARY);
    }
    ~ProcessSetup() {
        std::fflush(stdout);
        std::fflush(stderr);
        if (savedCodePage_ != 0) SetConsoleOutputCP(savedCodePage_);
    }
    ProcessSetup(const ProcessSetup&) = delete;
    ProcessSetup& operator=(const ProcessSetup&) = delete;

  private:
    UINT savedCodePage_ = 0;
};

const ProcessSetup processSetup;

// Socket handles are kernel handles, whose values fit in 32 bits even in 64-bit
// processes, so an int holds them; INVALID_SOCKET becomes -1.
int toFd(SOCKET socket) {
    return socket == INVALID_SOCKET ? -1 : static_cast<int>(socket);
}

SOCKET toSocket(int fd) {
    return fd < 0 ? INVALID_SOCKET : static_cast<SOCKET>(fd);
}

// A stream socket that child processes do not inherit.
int newStreamSocket() {
    return toFd(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                           WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

} // namespace

Socket& Socket::operator=(Socket&& other) noexcept {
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
    if (fd_ >= 0) ::closesocket(toSocket(fd_));
    fd_ = -1;
}

Socket listenTcp(uint16_t port, int backlog, ListenError& error, const std::string& local) {
    Socket listener(newStreamSocket());
    if (!listener.valid()) {
        error = ListenError::create;
        return {};
    }
    // SO_REUSEADDR on Windows would let a second server take a port that is in
    // use; exclusive use makes that bind fail, as it does on Linux.
    BOOL on = TRUE;
    ::setsockopt(toSocket(listener.fd()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
                 reinterpret_cast<const char*>(&on), sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!local.empty() && ::inet_pton(AF_INET, local.c_str(), &address.sin_addr) != 1) {
        error = ListenError::address;
        return {};
    }
    address.sin_port = htons(port);
    if (::bind(toSocket(listener.fd()), reinterpret_cast<sockaddr*>(&address), sizeof address) !=
        0) {
        // With exclusive use a taken port may also answer "access denied".
        int reason = WSAGetLastError();
        error = reason == WSAEADDRINUSE || reason == WSAEACCES ? ListenError::inUse
                                                               : ListenError::bind;
        return {};
    }
    if (::listen(toSocket(listener.fd()), backlog) != 0) {
        error = ListenError::listen;
        return {};
    }
    error = ListenError::none;
    return listener;
}

uint16_t localPort(int fd) {
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(toSocket(fd), reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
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
    std::memcpy(&address, found->ai_addr, sizeof address);
    ::freeaddrinfo(found);
    address.sin_port = htons(port);

    Socket connection(newStreamSocket());
    if (!connection.valid()) {
        error = ConnectError::create;
        return {};
    }
    if (::connect(toSocket(connection.fd()), reinterpret_cast<sockaddr*>(&address),
                  sizeof address) != 0) {
        error = ConnectError::connect;
        return {};
    }
    error = ConnectError::none;
    return connection;
}

bool sendAll(int fd, const void* data, size_t size) {
    // Windows raises no signal for a peer that went away: a plain send.
    const char* next = static_cast<const char*>(data);
    while (size > 0) {
        int chunk = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
        int sent = ::send(toSocket(fd), next, chunk, 0);
        if (sent == SOCKET_ERROR) {
            if (WSAGetLastError() == WSAEINTR) continue;
            return false;
        }
        next += sent;
        size -= static_cast<size_t>(sent);
    }
    return true;
}

std::ptrdiff_t receiveSome(int fd, void* buffer, size_t size) {
    int chunk = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    for (;;) {
        int received = ::recv(toSocket(fd), static_cast<char*>(buffer), chunk, 0);
        if (received != SOCKET_ERROR) return received;
        if (WSAGetLastError() != WSAEINTR) return -1;
    }
}

std::ptrdiff_t sendSome(int fd, const void* data, size_t size) {
    int chunk = size > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    for (;;) {
        int sent = ::send(toSocket(fd), static_cast<const char*>(data), chunk, 0);
        if (sent != SOCKET_ERROR) return sent;
        if (WSAGetLastError() != WSAEINTR) return -1;
    }
}

bool lastWasNotReady() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}

std::string lastErrorText() {
    return "Winsock error " + std::to_string(WSAGetLastError());
}

std::string dottedAddress(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return text;
}

bool peerHasClosed(int fd) {
    // Windows has no read-hang-up event: a connection with nothing to read
    // that still polls readable has reached its end (or failed); a peek then
    // tells the two cases apart without consuming anything.
    WSAPOLLFD watch{toSocket(fd), POLLRDNORM, 0};
    if (::WSAPoll(&watch, 1, 0) <= 0) return false;
    if ((watch.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) return true;
    char next;
    int peeked = ::recv(toSocket(fd), &next, 1, MSG_PEEK);
    return peeked == 0 || (peeked == SOCKET_ERROR && WSAGetLastError() != WSAEWOULDBLOCK);
}

bool readableNow(int fd) {
    WSAPOLLFD watch{toSocket(fd), POLLRDNORM, 0};
    return ::WSAPoll(&watch, 1, 0) > 0;
}

void raiseOpenFilesLimit() {
    // Sockets on Windows are not bounded by a per-process descriptor limit.
}

namespace {
int waitFor(int fd, short events, int milliseconds) {
    // A closed or failed connection polls as hang-up or error: ready too.
    WSAPOLLFD watch{toSocket(fd), events, 0};
    int ready = ::WSAPoll(&watch, 1, milliseconds < 0 ? 0 : milliseconds);
    if (ready > 0) return 1;
    return ready == 0 ? 0 : -1;
}
} // namespace

int waitReadable(int fd, int milliseconds) {
    return waitFor(fd, POLLRDNORM, milliseconds);
}

int waitWritable(int fd, int milliseconds) {
    return waitFor(fd, POLLWRNORM, milliseconds);
}

} // namespace arena::net
