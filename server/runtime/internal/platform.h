#pragma once
// The server runtime's calls into the operating system, all in this header
// and one file per system (platform_linux.cpp, platform_windows.cpp): the
// spare descriptor for a full descriptor table, stop signals and the stop
// request, the console's standard input and output, and the priority of the
// I/O threads.

#include <atomic>
#include <cctype>
#include <string>

namespace arena {

// A descriptor held back for the moment descriptors run out: released then,
// so that a connection that arrives can be taken off the queue and refused.
class SpareDescriptor {
  public:
    SpareDescriptor() { reopen(); }
    ~SpareDescriptor() { release(); }
    SpareDescriptor(const SpareDescriptor&) = delete;
    SpareDescriptor& operator=(const SpareDescriptor&) = delete;
    // Opens it again if released: false while no descriptor is free.
    bool reopen();
    void release();

  private:
    int fd_ = -1;
};

// SIGINT and SIGTERM (Ctrl+C and the console's close on Windows), blocked in
// the constructing thread and every thread started after construction, until
// destruction; and request(), which any thread may call to stop as they do.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    // Blocks until a stop signal arrives or request() is called.
    void wait() const;
    void request();

  private:
    friend class ConsoleWords;
    int signalFd_ = -1;
    int wakeFd_ = -1;
    unsigned char savedMask_[128] = {}; // the constructing thread's signal mask before
};

// Reads whitespace-delimited words from the console, waking for stop signals.
// Reading starts at construction (on Windows its reader thread), before any
// prompt is printed.
class ConsoleWords {
  public:
    ConsoleWords(int inputFd, const StopSignals& signals);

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
    const StopSignals& signals_;
    std::string buffer_;
    size_t at_ = 0;
    bool ended_ = false;
};

// Where a console line goes.
enum class ConsoleStream { output, error };

// Writes `text` whole to standard output or error, waiting while the console
// takes nothing; false, with the rest unwritten, once `giveUp` is set while
// it waits (or on a write failure).
bool writeConsole(ConsoleStream stream, const std::string& text, const std::atomic<bool>& giveUp);

// Writing beyond the file-size limit fails with an error instead of ending
// the process, so that a full recording is reported and the server goes on.
void ignoreFileSizeSignal();

// Lets the calling I/O thread yield the processor to the simulation, the
// export and the console when the machine is saturated (nice +10 for this
// thread only); with processor time to spare it changes nothing.
void lowerConnectionPriority();

// The processors this process may run on (at least 1).
unsigned usableCores();

} // namespace arena
