/*
 * Wraps the Linux calls for accepting, stopping, console input and scheduling. acceptConnection
 * retries short-lived failures itself and uses a spare descriptor to refuse a connection when the
 * table is full. StopSignals turns SIGINT and SIGTERM into a descriptor that is polled but not
 * read here, so a signal that has arrived stays visible to both wait and ConsoleWords::next. It
 * has to be constructed before the other threads start, because they inherit the blocked mask.
 */
#include "platform.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "console.h"

namespace arena {

void SpareDescriptor::reopen() {
    if (fd_ < 0) fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

void SpareDescriptor::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

net::Socket acceptConnection(int listener, std::string& peer, SpareDescriptor& spare,
                             const std::atomic<bool>& stop) {
    sockaddr_in address{};
    auto accepted = [&](int fd) {
        peer = net::dottedAddress(address);
        return net::Socket(fd);
    };
    for (;;) {
        spare.reopen();
        socklen_t length = sizeof address;
        int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd >= 0) return accepted(fd);
        int error = errno;
        if (error == EINTR || error == ECONNABORTED) continue;
        if (error != EMFILE && error != ENFILE) {
            errorLine("Problém s přijetím spojeni");
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            return {};
        }
        // A full table fails every accept at once, whether or not anyone is
        // waiting: refuse only a connection that has arrived.
        pollfd watch{listener, POLLIN, 0};
        // With nobody waiting, the 100 ms timeout gives a regular look at the stop flag; the next
        // pass also tries to reopen the spare.
        if (::poll(&watch, 1, 100) <= 0) {
            if (stop) return {};
            continue;
        }
        length = sizeof address;
        fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
        if (fd >= 0) return accepted(fd);
        if (errno != EMFILE && errno != ENFILE) continue;
        errorLine("Problém s přijetím spojeni");
        // Closing the spare frees one slot, which the accept below takes and gives back at once;
        // the next call of this function reopens the spare.
        spare.release();
        int waiting = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (waiting >= 0)
            ::close(waiting);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return {};
    }
}

StopSignals::StopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    fd_ = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);
}

StopSignals::~StopSignals() {
    if (fd_ >= 0) ::close(fd_);
}

void StopSignals::wait() const {
    pollfd watch{fd_, POLLIN, 0};
    while (::poll(&watch, 1, -1) < 0 && errno == EINTR) {
    }
}

ConsoleWords::Got ConsoleWords::next(std::string& word) {
    word.clear();
    for (;;) {
        if (takeBufferedWord(word)) return Got::word;
        // Input that ends without white space still gives its last word: for "12 ab" the calls
        // return 12, then ab, then end.
        if (ended_) return word.empty() ? Got::end : Got::word;
        pollfd watch[2] = {{input_, POLLIN, 0}, {signal_, POLLIN, 0}};
        if (::poll(watch, 2, -1) < 0) {
            if (errno == EINTR) continue;
            ended_ = true;
            continue;
        }
        // Looked at before the input, so a stop wins when both are ready; complete words already
        // buffered are still handed out first.
        if (watch[1].revents & POLLIN) return Got::signal;
        if (watch[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            char chunk[512];
            ssize_t count = ::read(input_, chunk, sizeof chunk);
            if (count < 0 && errno == EINTR) continue;
            if (count <= 0)
                ended_ = true;
            else
                buffer_.append(chunk, static_cast<size_t>(count));
        }
    }
}

void requestStop() {
    ::kill(::getpid(), SIGTERM);
}

void ignoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

// Linux keeps the nice value per thread, so passing the thread id limits the change to the caller.
void lowerConnectionPriority() {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), 10);
}

unsigned usableCores() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int count = CPU_COUNT(&set);
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

} // namespace arena
