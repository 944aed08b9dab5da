// The server runtime's calls into Linux: signalfd and eventfd for the stop,
// poll on the console, and per-thread priority.

#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace arena {

bool SpareDescriptor::reopen() {
    // The open file only occupies a slot in the descriptor table. While it is held, another call
    // opens nothing and returns true.
    if (fd_ < 0) fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    return fd_ >= 0;
}

void SpareDescriptor::release() {
    if (fd_ >= 0) ::close(fd_);
    // Forgetting the number keeps a second release, such as the destructor's, from closing a
    // descriptor that has since been given the same number.
    fd_ = -1;
}

static_assert(sizeof(sigset_t) <= 128, "the saved mask fits");

StopSignals::StopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigset_t saved;
    // Blocked signals stay pending for signalfd to report instead of ending the process. Threads
    // inherit the mask, so those started earlier are not covered.
    pthread_sigmask(SIG_BLOCK, &stopSignals, &saved);
    std::memcpy(savedMask_, &saved, sizeof saved);
    // Non-blocking, so that the destructor's read loop ends once no signal is pending.
    signalFd_ = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

StopSignals::~StopSignals() {
    if (signalFd_ >= 0) {
        // The signals taken as the stop are consumed, so that none is
        // delivered when the mask is restored.
        signalfd_siginfo taken;
        while (::read(signalFd_, &taken, sizeof taken) == static_cast<ssize_t>(sizeof taken)) {
        }
        ::close(signalFd_);
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
    sigset_t saved;
    std::memcpy(&saved, savedMask_, sizeof saved);
    // This sets the mask of the calling thread only, so the object has to be destroyed in the
    // thread that constructed it.
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
}

void StopSignals::wait() const {
    pollfd watch[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    // Neither descriptor is read here, so both stay readable: after one stop, later waits return
    // at once and ConsoleWords::next sees it too.
    while (::poll(watch, 2, -1) < 0 && errno == EINTR) {
    }
}

void StopSignals::request() {
    uint64_t one = 1;
    ssize_t written = ::write(wakeFd_, &one, sizeof one);
    (void)written; // a counter at its limit has been woken already
}

ConsoleWords::ConsoleWords(int inputFd, const StopSignals& signals)
    : input_(inputFd), signals_(signals) {}

ConsoleWords::Got ConsoleWords::next(std::string& word) {
    word.clear();
    for (;;) {
        if (takeBufferedWord(word)) return Got::word;
        // Input that ends in "abc" without white space gives the word first, and the end on the
        // next call.
        if (ended_) return word.empty() ? Got::end : Got::word;
        pollfd watch[3] = {
            {input_, POLLIN, 0}, {signals_.signalFd_, POLLIN, 0}, {signals_.wakeFd_, POLLIN, 0}};
        if (::poll(watch, 3, -1) < 0) {
            if (errno == EINTR) continue;
            ended_ = true;
            continue;
        }
        // The stop goes before input that is ready at the same moment, but words already buffered
        // are returned before any poll.
        if ((watch[1].revents | watch[2].revents) & POLLIN) return Got::signal;
        // Hang-ups and errors also lead to the read, whose result of 0 or less sets ended_;
        // otherwise the poll would return at once forever.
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

bool writeConsole(ConsoleStream stream, const std::string& text, const std::atomic<bool>& giveUp) {
    const int fd = stream == ConsoleStream::output ? STDOUT_FILENO : STDERR_FILENO;
    size_t done = 0;
    while (done < text.size()) {
        // Wait until the console takes something, looking at `giveUp` before
        // every wait: a console given up is never waited for again. A pipe
        // that polls writable takes PIPE_BUF bytes without blocking.
        if (giveUp) return false;
        pollfd watch{fd, POLLOUT, 0};
        // Setting giveUp does not wake the poll, so the 100 ms limit bounds how long it goes
        // unnoticed.
        int ready = ::poll(&watch, 1, 100);
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        if (watch.revents & (POLLERR | POLLNVAL)) return false;
        // With a PIPE_BUF of 4096, a text of 10000 bytes goes out as 4096, 4096 and 1808 when each
        // write takes its whole chunk.
        size_t chunk = std::min<size_t>(text.size() - done, PIPE_BUF);
        ssize_t written = ::write(fd, text.data() + done, chunk);
        if (written < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return false;
        }
        done += static_cast<size_t>(written);
    }
    return true;
}

void ignoreFileSizeSignal() {
    std::signal(SIGXFSZ, SIG_IGN);
}

// Linux keeps the nice value per thread and accepts a thread id here.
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
