#pragma once
// The server's console lines: progress on standard output, failures on
// standard error. Every line goes through one bounded queue to a writer
// thread, so that a console nobody reads never holds up a tick, a request or
// the stop. While a ConsoleWriter runs, a line that finds the queue full is
// dropped and counted, and one later line says how many; without one, lines
// are written at once.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace arena {

// One progress line on standard output.
void consoleLine(std::string_view text);
// Text on standard output as it is (no line end added).
void consoleText(std::string_view text);
// One failure line on standard error.
void errorLine(std::string_view text);

// The writer thread, for as long as one of these lives (they may nest: the
// first starts it, the last drains the queue and joins it).
class ConsoleWriter {
  public:
    ConsoleWriter();
    ~ConsoleWriter();
    ConsoleWriter(const ConsoleWriter&) = delete;
    ConsoleWriter& operator=(const ConsoleWriter&) = delete;
};

} // namespace arena
