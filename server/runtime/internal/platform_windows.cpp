// The server runtime's calls into Windows: the console control handler in
// place of stop signals, standard input read on a thread of its own, the
// console's output, and thread priority.

#include "platform.h"

#include <cctype>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <io.h>
#include <mutex>
#include <thread>
#include <windows.h>

#include "console.h"

namespace arena {

namespace {

// What the console control handler and the standard input reader tell the
// main thread; it waits on `changed` for either.
struct ConsoleEvents {
    std::mutex lock;
    std::condition_variable changed;
    bool stopped = false;
    bool readerStarted = false;
    std::string input;
    bool inputEnded = false;
    // Set once the server has shut down, so a console that is being closed
    // waits for the last file writes before Windows ends the process.
    bool finished = false;
};

ConsoleEvents& events() {
    static ConsoleEvents* shared = new ConsoleEvents; // used until the process ends
    return *shared;
}

BOOL WINAPI onConsoleControl(DWORD event) {
    ConsoleEvents& shared = events();
    std::unique_lock<std::mutex> hold(shared.lock);
    shared.stopped = true;
    shared.changed.notify_all();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // Returning ends the process: first let the server finish, within
        // the few seconds Windows grants.
        shared.changed.wait_for(hold, std::chrono::milliseconds(4500),
                                [&] { return shared.finished; });
    }
    return TRUE;
}

void readStandardInput(HANDLE input) {
    ConsoleEvents& shared = events();
    for (;;) {
        char chunk[512];
        DWORD count = 0;
        bool ok = ReadFile(input, chunk, sizeof chunk, &count, nullptr) != 0;
        std::lock_guard<std::mutex> hold(shared.lock);
        // A console gives 0 bytes for Ctrl+C; only a failure or a pipe's end
        // ends the input.
        if (!ok || (count == 0 && GetFileType(input) != FILE_TYPE_CHAR)) {
            shared.inputEnded = true;
            shared.changed.notify_all();
            return;
        }
        shared.input.append(chunk, count);
        shared.changed.notify_all();
    }
}

} // namespace

bool SpareDescriptor::reopen() {
    // Windows has no per-process descriptor table that runs out.
    return true;
}

void SpareDescriptor::release() {}

StopSignals::StopSignals() {
    ConsoleEvents& shared = events();
    {
        std::lock_guard<std::mutex> hold(shared.lock);
        shared.stopped = false;
        shared.finished = false;
    }
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

StopSignals::~StopSignals() {
    ConsoleEvents& shared = events();
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.finished = true;
    shared.changed.notify_all();
}

void StopSignals::request() {
    ConsoleEvents& shared = events();
    std::lock_guard<std::mutex> hold(shared.lock);
    shared.stopped = true;
    shared.changed.notify_all();
}

void StopSignals::wait() const {
    ConsoleEvents& shared = events();
    std::unique_lock<std::mutex> hold(shared.lock);
    shared.changed.wait(hold, [&] { return shared.stopped; });
}

ConsoleWords::ConsoleWords(int inputFd, const StopSignals& signals)
    : input_(inputFd), signals_(signals) {
    ConsoleEvents& shared = events();
    std::lock_guard<std::mutex> hold(shared.lock);
    if (!shared.readerStarted) {
        // Started before the prompt is printed, once per process: it stays
        // blocked in ReadFile until input comes, and the process ends it (a
        // blocking read of a console cannot be cancelled). It uses no socket.
        shared.readerStarted = true;
        std::thread(readStandardInput, reinterpret_cast<HANDLE>(_get_osfhandle(input_))).detach();
    }
}

ConsoleWords::Got ConsoleWords::next(std::string& word) {
    word.clear();
    ConsoleEvents& shared = events();
    for (;;) {
        if (takeBufferedWord(word)) return Got::word;
        if (ended_) return word.empty() ? Got::end : Got::word;

        std::unique_lock<std::mutex> hold(shared.lock);
        shared.changed.wait(
            hold, [&] { return shared.stopped || !shared.input.empty() || shared.inputEnded; });
        if (shared.stopped) return Got::signal;
        buffer_.swap(shared.input);
        if (buffer_.empty() && shared.inputEnded) ended_ = true;
    }
}

bool writeConsole(ConsoleStream stream, const std::string& text, const std::atomic<bool>& giveUp) {
    // The write itself blocks; a console given up is not written to again.
    if (giveUp) return false;
    std::FILE* file = stream == ConsoleStream::output ? stdout : stderr;
    bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
    return std::fflush(file) == 0 && ok;
}

void ignoreFileSizeSignal() {
    // Windows has no file-size signal: a write beyond a limit just fails.
}

void lowerConnectionPriority() {
    // The counterpart of nice +10 for this one thread.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

unsigned usableCores() {
    DWORD_PTR process = 0, system = 0;
    if (!::GetProcessAffinityMask(::GetCurrentProcess(), &process, &system) || process == 0)
        return 1;
    unsigned count = 0;
    for (; process != 0; process &= process - 1)
        ++count;
    return count;
}

} // namespace arena
