#pragma once
// The server runtime's calls into the operating system, all in this one file
// pair: accepting with a spare descriptor, stop signals as a descriptor, the
// console's standard input and the connection threads' priority.

#include <atomic>
#include <cctype>
#include <string>

#include "net.h"

namespace arena {

// A descriptor held back for the moment descriptors run out: closed then, so
// that a connection that arrives can be taken off the queue and refused.
class SpareDescriptor {
  public:
    SpareDescriptor() { reopen(); }
    ~SpareDescriptor() { release(); }
    SpareDescriptor(const SpareDescriptor&) = delete;
    SpareDescriptor& operator=(const SpareDescriptor&) = delete;
    void reopen(); // opens it again if released (fails quietly while none is free)
    void release();

  private:
    int fd_ = -1;
};

// The next accepted connection on `listener` and its peer's dotted address,
// or an invalid socket (after its error line, or when `stop` was set while
// waiting for a refused connection). When descriptors run out, a connection
// that arrives is refused (taken off the queue in the spare's slot and
// closed, with an error line) rather than left hanging.
net::Socket acceptConnection(int listener, std::string& peer, SpareDescriptor& spare,
                             const std::atomic<bool>& stop);

// SIGINT and SIGTERM, blocked in every thread started after construction, and
// readable as a descriptor (closed on destruction).
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    int fd() const { return fd_; }
    // Blocks until a stop signal arrives.
    void wait() const;

  private:
    int fd_ = -1;
};

// Reads whitespace-delimited words from the console, waking for stop signals.
class ConsoleWords {
  public:
    ConsoleWords(int inputFd, const StopSignals& signals)
        : input_(inputFd), signal_(signals.fd()) {}

    enum class Got { word, end, signal };
    Got next(std::string& word);

  private:
    // Moves the buffered text into `word` up to the white space after it:
    // true when a word is complete, false once the buffer is used up (it is
    // then emptied, and `word` may hold the start of a word still to come).
    bool takeBufferedWord(std::string& word) {
        while (at_ < buffer_.size()) {
            char c = buffer_[at_++];
            if (!std::isspace(static_cast<unsigned char>(c)))
                word.push_back(c);
            else if (!word.empty())
                return true;
        }
        buffer_.clear();
        at_ = 0;
        return false;
    }

    int input_;
    int signal_;
    std::string buffer_;
    size_t at_ = 0;
    bool ended_ = false;
};

// Asks the server to stop as SIGTERM does (the signal is taken from the
// StopSignals descriptor).
void requestStop();

// Writing beyond the file-size limit fails with an error instead of ending
// the process, so that a full recording is reported and the server goes on.
void ignoreFileSizeSignal();

// Lets the calling connection thread yield the processor to the simulation,
// the export and the listeners when the machine is saturated (nice +10 for
// this thread only); with processor time to spare it changes nothing.
void lowerConnectionPriority();

// The processors this process may run on (at least 1).
unsigned usableCores();

} // namespace arena
