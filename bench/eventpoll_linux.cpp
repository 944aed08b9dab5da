/*
 * Wraps epoll, TCP sockets and a child server process for the load tools. A socket comes from
 * connectLoopback or acceptOne, is registered with a Poller under a 64-bit key, and is read and
 * written with readSome and writeSome, which fold errno into wouldBlock and failed. ServerChild
 * runs the server in a temporary directory, learns its ports from the line it prints to a file
 * there, and keeps the write end of its standard input, through which stop asks it to end.
 */
#include "eventpoll.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sstream>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace bench {

Poller::Poller() : fd_(::epoll_create1(EPOLL_CLOEXEC)) {}

Poller::~Poller() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

// Without EPOLLET the registration is level-triggered: a socket with unread data is reported again
// by the next wait, so a caller need not drain it in one go.
epoll_event eventFor(uint64_t key, bool writable) {
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | (writable ? EPOLLOUT : 0u);
    event.data.u64 = key;
    return event;
}

} // namespace

bool Poller::add(int fd, uint64_t key, bool writable) {
    epoll_event event = eventFor(key, writable);
    return ::epoll_ctl(fd_, EPOLL_CTL_ADD, fd, &event) == 0;
}

// Replaces the key as well as the interest set, so the key has to be passed again even when only
// writable changes.
bool Poller::modify(int fd, uint64_t key, bool writable) {
    epoll_event event = eventFor(key, writable);
    return ::epoll_ctl(fd_, EPOLL_CTL_MOD, fd, &event) == 0;
}

void Poller::remove(int fd) {
    ::epoll_ctl(fd_, EPOLL_CTL_DEL, fd, nullptr);
}

// The result refers to events_, which the next wait overwrites, so one batch must be finished
// before the next is asked for. One call gives at most 256 events; further ready sockets turn up
// in later calls.
const std::vector<Poller::Event>& Poller::wait(int milliseconds) {
    epoll_event ready[256];
    events_.clear();
    int count = ::epoll_wait(fd_, ready, 256, milliseconds);
    // A failed or interrupted epoll_wait gives -1, so the loop does not run and the result is
    // empty, as after a timeout.
    for (int i = 0; i < count; ++i) {
        uint32_t e = ready[i].events;
        // Hang-ups and errors count as readable, so that the caller's next read meets the end of
        // the stream or the error.
        events_.push_back({ready[i].data.u64,
                           (e & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0,
                           (e & EPOLLOUT) != 0});
    }
    return events_;
}

void setNonBlocking(int fd) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void setNoDelay(int fd) {
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// A result of 0 means that the peer has closed its side (for a size above 0); wouldBlock and
// failed are told apart from it by value.
std::ptrdiff_t readSome(int fd, char* buffer, size_t size) {
    for (;;) {
        ssize_t got = ::recv(fd, buffer, size, 0);
        if (got >= 0) return got;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? wouldBlock : failed;
    }
}

std::ptrdiff_t writeSome(int fd, const char* data, size_t size) {
    for (;;) {
        // Without MSG_NOSIGNAL a write to a closed peer would raise SIGPIPE and could end the
        // whole tool; with it the call fails with EPIPE and gives failed.
        ssize_t sent = ::send(fd, data, size, MSG_NOSIGNAL);
        if (sent >= 0) return sent;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? wouldBlock : failed;
    }
}

// Gives a connected socket in blocking mode, or -1. The count in retries is added to, not reset,
// so one counter can serve many connections.
int connectLoopback(uint16_t port, long long& retries) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0) return -1;
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        int result = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        int error = result == 0 ? 0 : errno;
        if (error == EINPROGRESS) {
            pollfd watch{fd, POLLOUT, 0};
            if (::poll(&watch, 1, 200) == 1) {
                // A socket also turns writable when its connect fails, so the outcome is read from
                // SO_ERROR, which is 0 only on success.
                socklen_t length = sizeof error;
                ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
            } else {
                error = ETIMEDOUT;
            }
        }
        if (error == 0) {
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            setNoDelay(fd);
            return fd;
        }
        ::close(fd);
        // A refused or timed-out attempt is repeated on a new socket after 5 ms, until 60 seconds
        // have passed since the call; other errors end it at once.
        if ((error != ECONNREFUSED && error != EAGAIN && error != ETIMEDOUT) ||
            std::chrono::steady_clock::now() > deadline)
            return -1;
        ++retries;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int acceptOne(int listener) {
    for (;;) {
        // On Linux an accepted socket does not inherit the listener's O_NONBLOCK, so the flag is
        // given here. With a non-blocking listener, -1 also means that the queue is empty, which
        // ends an accept loop.
        int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd >= 0 || errno != EINTR) return fd;
    }
}

void closeSocket(int fd) {
    if (fd >= 0) ::close(fd);
}

int openDescriptors() {
    DIR* dir = ::opendir("/proc/self/fd");
    if (!dir) return -1;
    // With descriptors 0, 1 and 2 open, the loop counts four entries, since opendir holds one too,
    // and the result is 3.
    int count = 0;
    while (dirent* entry = ::readdir(dir))
        if (entry->d_name[0] != '.') ++count;
    ::closedir(dir);
    return count - 1; // the directory's own descriptor
}

namespace {

std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

ServerChild::~ServerChild() {
    stop();
}

bool ServerChild::start(const std::string& binary, const std::vector<std::string>& args,
                        std::string& error) {
    // mkdtemp replaces the six X characters in place, so pattern holds the real name afterwards.
    std::string pattern = (std::filesystem::temp_directory_path() / "arenabench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        error = "cannot make a temporary directory";
        return false;
    }
    dir_ = pattern;
    // The path is made absolute because the child changes directory before execv. The caller's
    // arguments follow the two port options.
    std::vector<std::string> all{std::filesystem::absolute(binary).string(), "--robot-port", "0",
                                 "--viewer-port", "0"};
    all.insert(all.end(), args.begin(), args.end());
    int input[2];
    // Both ends close on exec, and the child keeps only the copy that dup2 puts on descriptor 0.
    // Were the write end to stay open in the server, it would never see the end of its input.
    if (::pipe2(input, O_CLOEXEC) != 0) {
        error = "cannot make a pipe";
        return false;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(input[0], 0);
        int out = ::open((dir_ + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        if (::chdir(dir_.c_str()) != 0) ::_exit(126);
        std::vector<char*> argv;
        for (std::string& arg : all)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(input[0]);
    // Stored before the result of fork is tested, so that stop closes the pipe after a failed fork
    // too.
    input_ = input[1];
    if (pid_ < 0) {
        error = "cannot start the server";
        return false;
    }
    unsigned robot = 0, viewer = 0;
    // Up to 2000 looks 5 ms apart, so about ten seconds for the server to name its ports.
    for (int i = 0; i < 2000 && robot == 0; ++i) {
        std::string out = readAll(dir_ + "/stdout");
        size_t at = out.find("robots on port ");
        // The line counts only once its newline is there; a half-written "robots on port 40" could
        // otherwise be read as port 40 when 4012 was meant.
        if (at != std::string::npos && out.find('\n', at) != std::string::npos)
            std::sscanf(out.c_str() + at, "robots on port %u, viewers on port %u", &robot, &viewer);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    robotPort_ = static_cast<uint16_t>(robot);
    viewerPort_ = static_cast<uint16_t>(viewer);
    if (robot == 0) error = "the server named no port";
    // After a failure the child may still be running; stop, also called by the destructor, ends it
    // and removes the directory.
    return robot != 0;
}

// Can be called again: pid_, input_ and dir_ are each reset once dealt with, so the destructor
// does nothing after an explicit stop.
void ServerChild::stop() {
    if (pid_ > 0) {
        // The stop word answers every waiting step, so that no client hangs.
        if (::write(input_, "a\n", 2) != 2) ::kill(pid_, SIGTERM);
        int status = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // waitpid gives 0 while the child runs. After 20 seconds it is killed and then waited for
        // without WNOHANG, so that no zombie is left.
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        pid_ = -1;
    }
    if (input_ >= 0) ::close(input_);
    input_ = -1;
    if (!dir_.empty()) {
        // The overload with an error code reports a failed removal without throwing, which matters
        // because the destructor runs this.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
        dir_.clear();
    }
}

} // namespace bench
